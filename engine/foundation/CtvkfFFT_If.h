#pragma once

#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineStatus.h"

/// Window applied to each frame by an FFT object's forward transform.
enum class FftWindowType : int
{
    Rectangular = 0,
    Sine = 1,
    Hann = 2,
    Hamming = 3,
    Blackman = 4,
    Triangular = 5,
    TriangularSquared = 6,
    Zero = 7
};

/// An FFT object transforms frames of a fixed length, zero-padded to the FFT size N and
/// windowed. Every implementation gives the same result to rounding: forward yields the
/// unscaled spectrum X[k] = sum of x[j] e^(-2 pi i j k / N) as a packed spectrum of N
/// floats (bin 0, bin N/2, then real and imaginary parts of bins 1 to N/2-1), and the
/// inverse of a forward transform gives N times the frame. One thread at a time per object.
///
/// Made and destroyed by VectorKernelTable::createFFT / destroyFFT of the current level.
class CtvkfFFT_If : public CEngineAllocated
{
public:
    /// Reads frameLength floats from src (the rest up to N counts as zeros), windows them
    /// and writes the N-float packed spectrum to dst. dst may be src, which must then hold
    /// N floats; otherwise src is not changed.
    virtual void forward (float* dst, const float* src) = 0;
    /// Reads an N-float packed spectrum and writes the first frameLength samples of N times
    /// the inverse transform to dst. src is never changed; dst may be src.
    virtual void inverse (float* dst, const float* src) = 0;
    /// Builds the kernel tables; 0 on success, the kernel's status otherwise.
    virtual int initTables() = 0;
    virtual void freeTables() = 0;
    /// Allocates the buffers and tables (throws std::bad_alloc); 0 on success, non-zero when
    /// a kernel refused the size.
    virtual int init() = 0;
    virtual ~CtvkfFFT_If() = default;

    virtual int getFftSize() const = 0;
    virtual int getFrameLength() const = 0;
    virtual int getWindowType() const = 0;
};

/// The largest FFT size any level supports.
constexpr int kMaxFftSize = 1 << 29;

/// Checks the arguments of every createFFT: frameLength and zeroPadFactor positive powers
/// of two, frameLength a multiple of 4, N = frameLength x zeroPadFactor at most kMaxFftSize,
/// windowType 0 to 7. On Ok stores N in *fftSize.
EngineStatus checkFftArguments (int frameLength, int zeroPadFactor, int windowType, int* fftSize);

/// Fills window[0..length-1] for a window type 0 to 7, in single precision.
/// Sine and Hann never reach 0 at the ends, Hamming and Blackman are symmetric over
/// length-1, the triangular types start at 0 and are mirrored.
void makeWindow (float* window, int length, int windowType);
