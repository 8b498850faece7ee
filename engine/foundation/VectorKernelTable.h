#pragma once

#include "engine/foundation/EngineStatus.h"

class CtvkfFFT_If;

/// Instruction-set levels of the vector-operation table. Best is a request only (and the
/// level before the first fill); 1 and 2 are never a level.
enum class VectorLibraryLevel : int
{
    Best = -1,
    Generic = 0,
    SSE2 = 3,
    SSE3 = 4,
    SSE42 = 5,
    AVX = 6
};

/// The process-wide record of vector operations, one implementation per instruction-set
/// level, chosen once by initVectorLibrary. Callers never test the level: every entry has
/// one contract at every level, and results differ between levels only by rounding and by
/// the documented tie-break and NaN rules.
///
/// Conventions: the destination comes first; lengths are counts of floats unless named
/// `pairs` (a pair is a real and an imaginary part at consecutive positions). A packed
/// spectrum of n floats holds the real part of bin 0, the real part of bin n/2, then the
/// real and imaginary parts of bins 1 to n/2-1. No entry checks its pointers: callers pass
/// arrays of the stated lengths. Lengths below 1 change nothing, except that reductions
/// then write 0 to their result (stdDev also for n = 1).
struct VectorKernelTable
{
    /// `count` floats of uninitialised storage aligned for the level (8, 16 or 32 bytes);
    /// throws std::bad_alloc. Released by freeAndNull.
    float* (*allocFloats) (int count);
    /// Frees *p when it is not null and sets *p to null.
    void (*freeAndNull) (void** p);
    void (*zero) (float* dst, int n);
    /// The largest element and its index (generic level: the last of equal maxima).
    void (*maxWithIndex) (const float* src, float* max, int* index, int n);
    /// The smallest element and the index of the first of equal minima.
    void (*minWithIndex) (const float* src, float* min, int* index, int n);
    void (*mean) (const float* src, float* result, int n);
    /// Sample standard deviation (divisor n-1).
    void (*stdDev) (const float* src, float* result, int n);
    /// Square root of the mean of the squares.
    void (*rms) (const float* src, float* result, int n);
    /// dst[i] = the larger of dst[i] and src[i].
    void (*maxEveryInPlace) (float* dst, const float* src, int n);
    void (*addInPlace) (float* dst, const float* src, int n);
    void (*addConstInPlace) (float* dst, float value, int n);
    /// dst[i] = dst[i] - src[i].
    void (*subtractInPlace) (float* dst, const float* src, int n);
    void (*multiplyInPlace) (float* dst, const float* src, int n);
    void (*multiplyConstInPlace) (float* dst, float value, int n);
    /// dst[i] = dst[i] / divisor[i] (IEEE results for a zero divisor).
    void (*divideInPlace) (float* dst, const float* divisor, int n);
    /// dst[i] += a[i] x b[i].
    void (*addProduct) (float* dst, const float* a, const float* b, int n);
    /// Clears every sign bit.
    void (*absInPlace) (float* dst, int n);
    void (*expInPlace) (float* dst, int n);
    void (*sqrtInPlace) (float* dst, int n);
    /// Elements below `floor` become `replacement`, then every element its natural log.
    void (*lnWithFloor) (float* dst, float floor, float replacement, int n);
    void (*dotProduct) (const float* a, const float* b, float* result, int n);
    /// Elements below `level` become `value`.
    void (*thresholdLessThanValue) (float* dst, float level, float value, int n);
    /// Elements above `level` become `value`.
    void (*thresholdGreaterThanValue) (float* dst, float level, float value, int n);
    /// From re (bins 0..n/2) and im (bins 1..n/2-1; im[k-1] is bin k) to a packed spectrum.
    void (*packFromSplit) (float* packed, const float* re, const float* im, int n);
    void (*unpackToSplit) (float* re, float* im, const float* packed, int n);
    void (*complexAddInPlace) (float* dst, const float* src, int pairs);
    /// dst = dst x src for packed spectra: elements 0 and 1 as reals, the rest complex.
    void (*multiplyPackedInPlace) (float* dst, const float* src, int pairs);
    void (*spareNoOp)();
    /// dst[0] = pi; dst[k] = atan2(im, re) of pair k in (-pi, pi]. src is never written.
    void (*phase) (float* dst, const float* src, int pairs);
    /// acc += a x b with the packed layout of multiplyPackedInPlace.
    void (*complexMultiplyAccumulate) (float* acc, const float* a, const float* b, int pairs);
    /// dst[0] = |src[0]|; dst[k] = |pair k|. src is never written.
    void (*magnitude) (float* dst, const float* src, int pairs);
    /// Negates the imaginary parts of bins 1..n/2-1 (nothing when n < 4).
    void (*conjugatePacked) (float* packed, int n);
    /// Principal value in (-pi, pi].
    void (*wrapPhase) (float* dst, const float* src, int n);
    void (*sinCos) (float* sinOut, float* cosOut, const float* src, int n);
    int (*realIndex) (int k);
    int (*imagIndex) (int k);
    /// The FFT object of the table's level; see CtvkfFFT_If.h for the arguments.
    EngineStatus (*createFFT) (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
    /// Destroys an FFT object of the table's level and nulls *fft; InvalidArgument otherwise.
    /// Holders keep the table their object was made by and destroy it through that table,
    /// so a later change of level cannot strand the object.
    EngineStatus (*destroyFFT) (CtvkfFFT_If** fft);

    /// allocFloats, then zero: `count` zeroed floats. Throws std::bad_alloc.
    float* allocZeroed (int count) const
    {
        float* p = allocFloats (count);
        zero (p, count);
        return p;
    }

    /// The table of the current level; fills it for the best level on first use.
    /// A table stays valid for the whole process, also after the level is lowered.
    static const VectorKernelTable& get() noexcept;
};

/// Fills the table for the best level not above maxLevel (any negative value: no limit).
/// The first fill happens once, whatever the number of threads calling; later calls return
/// at once unless they ask for a lower level, which switches the table down for good.
void initVectorLibrary (int maxLevel);
inline void initVectorLibrary (VectorLibraryLevel maxLevel) { initVectorLibrary (static_cast<int> (maxLevel)); }

/// The current level, -1 before the first fill.
int getVectorLibraryLevel() noexcept;
