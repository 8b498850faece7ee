// The SSE4.2 build's small-order kernels and tables (SSE2 instructions only: the SSE3 tables
// hold them too).
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_avx/SmallKernelEntries.h"
#include "simd/fft_sse42/FftKernelsSse42.h"

namespace simd::sse42
{
using fftdetail::SseVector;

void realFftOrder0Scaled (const float* src, float* dst, float scale) { dst[0] = src[0] * scale; }
PLV_REAL_FFT_ORDER1_KERNELS
PLV_REAL_FFT_KERNELS (2)
PLV_REAL_FFT_KERNELS (3)
PLV_REAL_FFT_KERNELS (4)
PLV_REAL_FFT_KERNELS (5)
PLV_COMPLEX_FFT_KERNELS (4, SseVector, 4, 4, output)
PLV_COMPLEX_FFT_KERNELS (5, SseVector, 4, 8, output)

namespace
{
constexpr FftKernelSlot none { nullptr, nullptr };
constexpr FftKernelSlot plain (FftKernel k) { return { k, nullptr }; }
constexpr FftKernelSlot scaled (ScaledFftKernel k) { return { nullptr, k }; }
} // namespace

constexpr FftKernelSlot realFftForwardKernels[24] = {
    plain (avx::realFftOrder0), plain (realFftOrder1), plain (realFftForwardOrder2), plain (realFftForwardOrder3),
    plain (realFftForwardOrder4), plain (realFftForwardOrder5),
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftForwardOrder2Scaled),
    scaled (realFftForwardOrder3Scaled), scaled (realFftForwardOrder4Scaled), scaled (realFftForwardOrder5Scaled),
    none, none, none, none, plain (complexFftForwardOrder4), plain (complexFftForwardOrder5),
    none, none, none, none, scaled (complexFftForwardOrder4Scaled), scaled (complexFftForwardOrder5Scaled),
};

constexpr FftKernelSlot realFftInverseKernels[24] = {
    plain (avx::realFftOrder0), plain (realFftOrder1), plain (realFftInverseOrder2), plain (realFftInverseOrder3),
    plain (realFftInverseOrder4), plain (realFftInverseOrder5),
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftInverseOrder2Scaled),
    scaled (realFftInverseOrder3Scaled), scaled (realFftInverseOrder4Scaled), scaled (realFftInverseOrder5Scaled),
    none, none, none, none, plain (complexFftInverseOrder4), plain (complexFftInverseOrder5),
    none, none, none, none, scaled (complexFftInverseOrder4Scaled), scaled (complexFftInverseOrder5Scaled),
};
} // namespace simd::sse42
