// The AVX build's entry operations.
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RadixFft.h"
#include "simd/fft_avx/RealFftEntries.h"
#include "simd/fft_avx/SplitPass.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/vector/SimdVector.h"

namespace simd::avx
{
namespace
{
struct AvxBuild
{
    using Rules = fftdetail::AvxRules;
    static const FftKernelSlot* forwardKernels() { return realFftForwardKernels; }
    static const FftKernelSlot* inverseKernels() { return realFftInverseKernels; }
    static void zeroBytesChecked (void* dst, int bytes) { avx::zeroBytesChecked (dst, bytes); }
    static float* makeQuarterSineTable (int order, float* t) { return avx::makeQuarterSineTable (order, t); }
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out) { return avx::makeRadixTwiddles (m, s, T, out); }
    static uint8* initLargeFft (RealFftSpec* rec, int m, const float* s, int T, int32* tables)
    {
        return avx::initLargeFft (rec, m, s, T, tables);
    }
    static pair* makeForwardSplitTable (int o, const float* s, int T, pair* out) { return avx::makeForwardSplitTable (o, s, T, out); }
    static pair* makeInverseSplitTable (int o, const float* s, int T, pair* out) { return avx::makeInverseSplitTable (o, s, T, out); }
    static void complexForward (const float* src, float* dst, int n, const RealFftSpec* rec, float* w)
    {
        complexFftForward (src, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);
    }
    static void complexInverse (const float* src, float* dst, int n, const RealFftSpec* rec, float* w)
    {
        complexFftInverse (src, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);
    }
    static void complexFftForwardLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)
    {
        avx::complexFftForwardLarge (rec, s, d, m, w);
    }
    static void complexFftInverseLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)
    {
        avx::complexFftInverseLarge (rec, s, d, m, w);
    }
    static void realFftForwardSplit (pair* data, int n, const pair* t) { avx::realFftForwardSplit (data, n, t); }
    static void realFftInverseSplit (const pair* s, pair* d, int n, const pair* t) { avx::realFftInverseSplit (s, d, n, t); }
    static void multiplyConstInPlace (float v, float* d, int len) { avx::multiplyConstInPlace (v, d, len); }
};
} // namespace

Status realFftGetSize (int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return fftdetail::realFftGetSizeFor<fftdetail::AvxRules> (order, flag, specBytes, initBytes, workBytes);
}

Status realFftInit (RealFftSpec** spec, int order, int flag, int hint, uint8* specMemory, uint8* initBuffer)
{
    return fftdetail::realFftInitFor<AvxBuild> (spec, order, flag, hint, specMemory, initBuffer);
}

Status realFftForward (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)
{
    return fftdetail::realFftForwardFor<AvxBuild> (src, dst, spec, workBuffer);
}

Status realFftInverse (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)
{
    return fftdetail::realFftInverseFor<AvxBuild> (src, dst, spec, workBuffer);
}

Status zeroBytesChecked (void* dst, int bytes)
{
    if (dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    if (bytes <= 2097152)
        zeroBytes (dst, bytes);
    else
        zeroBytesStreaming (dst, bytes);
    return statusOk;
}
} // namespace simd::avx
