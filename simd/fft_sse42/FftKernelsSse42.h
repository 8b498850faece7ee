#pragma once
// The SSE4.2 kernel tables: 24 entries, complex orders 0..5 at [12..17], scaled at [18..23].
#include "simd/fft_avx/FftKernels.h"

namespace simd::sse42
{
extern const FftKernelSlot realFftForwardKernels[24];
extern const FftKernelSlot realFftInverseKernels[24];

void realFftOrder0Scaled (const float* src, float* dst, float scale);
PLV_REAL_FFT_KERNEL_DECLARATIONS
PLV_COMPLEX_FFT_KERNEL_DECLARATIONS (4)
PLV_COMPLEX_FFT_KERNEL_DECLARATIONS (5)
} // namespace simd::sse42
