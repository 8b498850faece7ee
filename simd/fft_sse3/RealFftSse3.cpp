// The SSE3 build's entry operations (SSE2 instructions only). Order 17 runs as a separate
// bit-reversal permutation followed by the passes on bit-reversed data.
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RealFftEntries.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/vector/SimdVector.h"

namespace simd::sse3
{
namespace
{
constexpr int permutedPoints = 65536;

struct Sse3Build
{
    using Rules = fftdetail::Sse3Rules;
    static const FftKernelSlot* forwardKernels() { return realFftForwardKernels; }
    static const FftKernelSlot* inverseKernels() { return realFftInverseKernels; }
    static void zeroBytesChecked (void* dst, int bytes) { sse3::zeroBytesChecked (dst, bytes); }
    static float* makeQuarterSineTable (int order, float* t) { return sse3::makeQuarterSineTable (order, t); }
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out) { return sse3::makeRadixTwiddles (m, s, T, out); }
    static uint8* initLargeFft (RealFftSpec* rec, int m, const float* s, int T, int32* tables)
    {
        return sse3::initLargeFft (rec, m, s, T, tables);
    }
    static pair* makeForwardSplitTable (int o, const float* s, int T, pair* out)
    {
        return reinterpret_cast<pair*> (sse3::makeForwardSplitTable (o, s, T, reinterpret_cast<float*> (out)));
    }
    static pair* makeInverseSplitTable (int o, const float* s, int T, pair* out)
    {
        return reinterpret_cast<pair*> (sse3::makeInverseSplitTable (o, s, T, reinterpret_cast<float*> (out)));
    }
    static void complexForward (const float* src, float* dst, int n, const RealFftSpec* rec, float* w)
    {
        if (n == permutedPoints)
        {
            if (src == dst)
                bitReversePermuteInPlace (dst, n, rec->bitReverseTable);
            else
                bitReversePermute (src, dst, n, rec->bitReverseTable);
            complexFftForwardPasses (dst, n, rec->radixTwiddles, w, 1);
            return;
        }
        complexFftForward (src, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);
    }
    static void complexInverse (const float*, float* dst, int n, const RealFftSpec* rec, float* w)
    {
        if (n == permutedPoints)
        {
            bitReversePermuteInPlace (dst, n, rec->bitReverseTable);
            complexFftInversePasses (dst, n, rec->radixTwiddles, w, 1);
            return;
        }
        complexFftInverse (dst, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);
    }
    static void complexFftForwardLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)
    {
        sse3::complexFftForwardLarge (rec, s, d, m, w);
    }
    static void complexFftInverseLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)
    {
        sse3::complexFftInverseLarge (rec, s, d, m, w);
    }
    static void realFftForwardSplit (pair* data, int n, const pair* t)
    {
        sse3::realFftForwardSplit (data, n, reinterpret_cast<const float*> (t));
    }
    static void realFftInverseSplit (const pair* s, pair* d, int n, const pair* t)
    {
        sse3::realFftInverseSplit (s, d, n, reinterpret_cast<const float*> (t));
    }
    static void multiplyConstInPlace (float v, float* d, int len) { sse3::multiplyConstInPlace (v, d, len); }
};
} // namespace

Status realFftInit (RealFftSpec** spec, int order, int flag, int hint, uint8* specMemory, uint8* initBuffer)
{
    return fftdetail::realFftInitFor<Sse3Build> (spec, order, flag, hint, specMemory, initBuffer);
}

Status realFftForward (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)
{
    return fftdetail::realFftForwardFor<Sse3Build> (src, dst, spec, workBuffer);
}

Status realFftInverse (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)
{
    return fftdetail::realFftInverseFor<Sse3Build> (src, dst, spec, workBuffer);
}

Status zeroBytesChecked (void* dst, int bytes)
{
    if (dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    zeroBytes (dst, bytes);
    return statusOk;
}
} // namespace simd::sse3
