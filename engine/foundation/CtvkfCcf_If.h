#pragma once

#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineStatus.h"

class CtvkfFFT_If;
struct VectorKernelTable;

/// Full linear cross-correlation of two real signals of up to n samples each, through one
/// forward FFT of each, a conjugate spectral product and one inverse FFT, optionally
/// normalised by the signals' sample standard deviations.
class CtvkfCcf_If : public CEngineAllocated
{
public:
    virtual ~CtvkfCcf_If();
    CtvkfCcf_If (const CtvkfCcf_If&) = delete;
    CtvkfCcf_If& operator= (const CtvkfCcf_If&) = delete;

    /// Correlates a (lengths[0] samples) with b (lengths[1] samples), each length 1 to n:
    /// r(k) = sum over m of a[m + k] b[m]. Writes lengths[0] + lengths[1] - 1 values to dst
    /// (when dst is not null): lags -(lengths[1] - 1) to lengths[0] - 1 in increasing
    /// order, so dst[lengths[1] - 1] is the zero lag. With normalisation every value is
    /// divided by min(lenA, lenB) x sA x sB, and is 0 when that is 0 or not finite.
    /// False, writing nothing, for lengths out of range.
    bool compute (float* dst, const float* a, const float* b, const int lengths[2]);

    int getFftSize() const { return fftSize; }
    int getMaxLength() const { return maxLength; }

private:
    friend EngineStatus createCcf (CtvkfCcf_If** out, int n, bool normalise);
    CtvkfCcf_If (int n, int fftSize, bool normalise) noexcept;

    int fftSize;
    float* bufA = nullptr;
    float* bufB = nullptr;
    CtvkfFFT_If* fft = nullptr;
    bool normalise;
    int maxLength;
    const VectorKernelTable* table = nullptr; ///< the level the FFT object belongs to
};

/// Makes a correlator for signals of up to n samples (FFT size max(4, next power of two of
/// 2n)). InvalidArgument for a null out, n < 1 or n > 2^28; an FFT failure is returned;
/// std::bad_alloc propagates with nothing leaked. *out is null unless Ok.
EngineStatus createCcf (CtvkfCcf_If** out, int n, bool normalise);
/// Deletes *ccf and sets it to null; InvalidArgument for null.
EngineStatus destroyCcf (CtvkfCcf_If** ccf);
