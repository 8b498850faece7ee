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

namespace
{
struct Sse42FourStep
{
    using V = SseVector;
    using Rules = Sse42Rules;
    PLV_FOUR_STEP_BUILD_MEMBERS (sse42)
    PLV_FOUR_STEP_PLAIN_PERMUTE_MEMBERS
};
} // namespace

PLV_FOUR_STEP_ENTRY_DEFINITIONS (Sse42FourStep)

Status copyChecked (const void* src, void* dst, int bytes)
{
    return checkedCopy (src, dst, bytes, [] (const void* s, void* d, int n) { copyBytes (s, d, n); });
}
} // namespace simd::sse42
