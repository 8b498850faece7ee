// The SSE4.2 instantiation of the four-step complex FFT (SSE2 instructions only).
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/fft_sse42/FftSse42.h"
#include "simd/fft_sse42/FourStepSse42.h"
#include "simd/vector/SimdVector.h"

namespace simd::sse42
{
using namespace simd::fftdetail;

PLV_FOUR_STEP_BUILD (Sse42FourStep, sse42, SseVector, Sse42Rules, PLV_FOUR_STEP_PLAIN_PERMUTE_MEMBERS)

Status copyChecked (const void* src, void* dst, int bytes)
{
    return checkedCopy (src, dst, bytes, [] (const void* s, void* d, int n) { copyBytes (s, d, n); });
}
} // namespace simd::sse42
