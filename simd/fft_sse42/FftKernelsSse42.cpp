// The SSE4.2 build's small-order kernels and tables (SSE2 instructions only: the SSE3 tables
// hold them too).
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_avx/SmallKernelEntries.h"
#include "simd/fft_sse42/FftKernelsSse42.h"

namespace simd::sse42
{
using fftdetail::SseVector;

void realFftOrder0Scaled (const float* src, float* dst, float scale) { dst[0] = src[0] * scale; }
PLV_REAL_FFT_KERNEL_SET
PLV_COMPLEX_FFT_KERNELS (4, SseVector, 4, 4, output)
PLV_COMPLEX_FFT_KERNELS (5, SseVector, 4, 8, output)

// Order 0 unscaled is the AVX build's plain move; complex orders 0..3 are never selected.
#define PLV_SSE_KERNEL_TABLE(Dir)                                                                            \
    {                                                                                                        \
        PLV_REAL_FFT_KERNEL_SLOTS (Dir, avx::realFftOrder0), {}, {}, {}, {},                                 \
        PLV_COMPLEX_FFT_KERNEL_SLOT (Dir, 4), PLV_COMPLEX_FFT_KERNEL_SLOT (Dir, 5), {}, {}, {}, {},          \
        PLV_COMPLEX_FFT_SCALED_KERNEL_SLOT (Dir, 4), PLV_COMPLEX_FFT_SCALED_KERNEL_SLOT (Dir, 5),            \
    }
constexpr FftKernelSlot realFftForwardKernels[24] = PLV_SSE_KERNEL_TABLE (Forward);
constexpr FftKernelSlot realFftInverseKernels[24] = PLV_SSE_KERNEL_TABLE (Inverse);
#undef PLV_SSE_KERNEL_TABLE
} // namespace simd::sse42
