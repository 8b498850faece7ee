// The SSE4.2 instantiation of the four-step complex FFT (SSE2 instructions only).
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_sse42/FftSse42.h"
#include "simd/fft_sse42/FourStepSse42.h"
#include "simd/vector/SimdVector.h"

namespace simd::sse42
{
using namespace simd::fftdetail;

namespace
{
struct Sse42FourStep
{
    using V = SseVector;
    using Rules = Sse42Rules;
    template <bool Inverse>
    static void passes (float* row, int n, const float* tw, float* w)
    {
        if (Inverse)
            complexFftInversePasses (row, n, tw, w, 0);
        else
            complexFftForwardPasses (row, n, tw, w, 0);
    }
    static void multiplyConstInPlace (float v, float* d, int len) { sse42::multiplyConstInPlace (v, d, len); }
    static void copyChecked (const void* s, void* d, int bytes) { sse42::copyChecked (s, d, bytes); }
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out) { return sse42::makeRadixTwiddles (m, s, T, out); }
    static void permute (const float* s, float* d, std::int64_t n, const int32* t) { bitReversePermutePlain (s, d, n, t); }
    static void permuteInPlace (float* d, std::int64_t n, const int32* t) { bitReversePermuteInPlacePlain (d, n, t); }
};
using Driver = FourStepDriver<Sse42FourStep>;
using V = SseVector;
using Rules = Sse42Rules;
} // namespace

PLV_FOUR_STEP_ENTRY_DEFINITIONS (Driver, V, Rules)

Status copyChecked (const void* src, void* dst, int bytes)
{
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    copyBytes (src, dst, bytes);
    return statusOk;
}
} // namespace simd::sse42
