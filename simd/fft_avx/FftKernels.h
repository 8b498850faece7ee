#pragma once
// Small-order kernel tables. Index layout (AVX, 26 entries): [0..5] real kernel of order k,
// [6..11] the same scaled, [12..18] complex kernel of order c, [19..25] scaled. The SSE tables
// have 24 entries: complex orders 0..5 at [12..17], scaled at [18..23]. The complex entries
// of orders 0..3, which no size class selects, are left null so that the indices of the others
// hold. Every table is constant data, complete before any code runs.
#include "simd/fft_avx/RealFft.h"

namespace simd
{
using FftKernel = void (*) (const float* src, float* dst);
using ScaledFftKernel = void (*) (const float* src, float* dst, float scale);

/// One table slot: an unscaled slot fills `plain`, a scaled slot fills `scaled`.
struct FftKernelSlot
{
    FftKernel plain;
    ScaledFftKernel scaled;
};

namespace avx
{
extern const FftKernelSlot realFftForwardKernels[26];
extern const FftKernelSlot realFftInverseKernels[26];

// Order 0 is a plain copy; compiled for the SSE2 level because the SSE tables hold it.
void realFftOrder0 (const float* src, float* dst);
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
void complexFftForwardOrder6 (const float* src, float* dst);
void complexFftInverseOrder4 (const float* src, float* dst);
void complexFftInverseOrder5 (const float* src, float* dst);
void complexFftInverseOrder6 (const float* src, float* dst);
void complexFftForwardOrder4Scaled (const float* src, float* dst, float scale);
void complexFftForwardOrder5Scaled (const float* src, float* dst, float scale);
void complexFftForwardOrder6Scaled (const float* src, float* dst, float scale);
void complexFftInverseOrder4Scaled (const float* src, float* dst, float scale);
void complexFftInverseOrder5Scaled (const float* src, float* dst, float scale);
void complexFftInverseOrder6Scaled (const float* src, float* dst, float scale);
} // namespace avx
} // namespace simd
