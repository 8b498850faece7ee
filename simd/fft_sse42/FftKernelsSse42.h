#pragma once
// The SSE4.2 kernel tables: 24 entries, complex orders 0..5 at [12..17], scaled at [18..23].
#include "simd/fft_avx/FftKernels.h"

namespace simd::sse42
{
extern const FftKernelSlot realFftForwardKernels[24];
extern const FftKernelSlot realFftInverseKernels[24];

void realFftOrder0Scaled (const float* src, float* dst, float scale);
void realFftOrder1 (const float* src, float* dst);
void realFftOrder1Scaled (const float* src, float* dst, float scale);
void realFftForwardOrder2 (const float* src, float* dst);
void realFftForwardOrder3 (const float* src, float* dst);
void realFftForwardOrder4 (const float* src, float* dst);
void realFftForwardOrder5 (const float* src, float* dst);
void realFftInverseOrder2 (const float* src, float* dst);
void realFftInverseOrder3 (const float* src, float* dst);
void realFftInverseOrder4 (const float* src, float* dst);
void realFftInverseOrder5 (const float* src, float* dst);
void realFftForwardOrder2Scaled (const float* src, float* dst, float scale);
void realFftForwardOrder3Scaled (const float* src, float* dst, float scale);
void realFftForwardOrder4Scaled (const float* src, float* dst, float scale);
void realFftForwardOrder5Scaled (const float* src, float* dst, float scale);
void realFftInverseOrder2Scaled (const float* src, float* dst, float scale);
void realFftInverseOrder3Scaled (const float* src, float* dst, float scale);
void realFftInverseOrder4Scaled (const float* src, float* dst, float scale);
void realFftInverseOrder5Scaled (const float* src, float* dst, float scale);
void complexFftForwardOrder4 (const float* src, float* dst);
void complexFftForwardOrder5 (const float* src, float* dst);
void complexFftInverseOrder4 (const float* src, float* dst);
void complexFftInverseOrder5 (const float* src, float* dst);
void complexFftForwardOrder4Scaled (const float* src, float* dst, float scale);
void complexFftForwardOrder5Scaled (const float* src, float* dst, float scale);
void complexFftInverseOrder4Scaled (const float* src, float* dst, float scale);
void complexFftInverseOrder5Scaled (const float* src, float* dst, float scale);
} // namespace simd::sse42
