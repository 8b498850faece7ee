// The SSE4.2 build's entry operations (SSE2 instructions only, apart from the estimate of flag 4).
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RealFftEntries.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/fft_sse42/FftKernelsSse42.h"
#include "simd/fft_sse42/FftSse42.h"
#include "simd/fft_sse42/FourStepSse42.h"
#include "simd/vector/SimdVector.h"

namespace simd::sse42
{
namespace
{
struct Sse42Build
{
    using Rules = fftdetail::Sse42Rules;
    static const FftKernelSlot* forwardKernels() { return realFftForwardKernels; }
    static const FftKernelSlot* inverseKernels() { return realFftInverseKernels; }
    static void zeroBytesChecked (void* dst, int bytes) { sse42::zeroBytesChecked (dst, bytes); }
    static float* makeQuarterSineTable (int order, float* t) { return sse42::makeQuarterSineTable (order, t); }
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out) { return sse42::makeRadixTwiddles (m, s, T, out); }
    static uint8* initLargeFft (RealFftSpec* rec, int m, const float* s, int T, int32* tables)
    {
        return sse42::initLargeFft (rec, m, s, T, tables);
    }
    static pair* makeForwardSplitTable (int o, const float* s, int T, pair* out) { return sse42::makeForwardSplitTable (o, s, T, out); }
    static pair* makeInverseSplitTable (int o, const float* s, int T, pair* out) { return sse42::makeInverseSplitTable (o, s, T, out); }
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
        sse42::complexFftForwardLarge (rec, s, d, m, w);
    }
    static void complexFftInverseLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)
    {
        sse42::complexFftInverseLarge (rec, s, d, m, w);
    }
    static void realFftForwardSplit (pair* data, int n, const pair* t) { sse42::realFftForwardSplit (data, n, t); }
    static void realFftInverseSplit (const pair* s, pair* d, int n, const pair* t) { sse42::realFftInverseSplit (s, d, n, t); }
    static void multiplyConstInPlace (float v, float* d, int len) { sse42::multiplyConstInPlace (v, d, len); }
};
} // namespace

Status realFftInit (RealFftSpec** spec, int order, int flag, int hint, uint8* specMemory, uint8* initBuffer)
{
    return fftdetail::realFftInitFor<Sse42Build> (spec, order, flag, hint, specMemory, initBuffer);
}

Status realFftForward (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)
{
    return fftdetail::realFftForwardFor<Sse42Build> (src, dst, spec, workBuffer);
}

Status realFftInverse (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)
{
    return fftdetail::realFftInverseFor<Sse42Build> (src, dst, spec, workBuffer);
}

Status zeroBytesChecked (void* dst, int bytes)
{
    if (dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    zeroBytes (dst, bytes);
    return statusOk;
}
} // namespace simd::sse42
