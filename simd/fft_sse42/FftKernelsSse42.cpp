// The SSE4.2 build's small-order kernels (SSE2 instructions only: the SSE3 tables hold them too).
#include "simd/fft_avx/SmallKernels.h"
#include "simd/fft_sse42/FftKernelsSse42.h"

namespace simd::sse42
{
using namespace simd::fftdetail;

void realFftOrder0Scaled (const float* src, float* dst, float scale) { dst[0] = src[0] * scale; }

void realFftOrder1 (const float* src, float* dst)
{
    const float x0 = src[0], x1 = src[1];
    dst[1] = x0 - x1;
    dst[0] = x0 + x1;
}

void realFftOrder1Scaled (const float* src, float* dst, float scale)
{
    const float x0 = src[0], x1 = src[1];
    dst[1] = (x0 - x1) * scale;
    dst[0] = (x0 + x1) * scale;
}

#define PLV_REAL_KERNELS(order, size)                                                                        \
    void realFftForwardOrder##order (const float* s, float* d) { realForwardKernel<size, false> (s, d, 1.0f); } \
    void realFftInverseOrder##order (const float* s, float* d) { realInverseKernel<size, false> (s, d, 1.0f); } \
    void realFftForwardOrder##order##Scaled (const float* s, float* d, float k) { realForwardKernel<size, true> (s, d, k); } \
    void realFftInverseOrder##order##Scaled (const float* s, float* d, float k) { realInverseKernel<size, true> (s, d, k); }
PLV_REAL_KERNELS (2, 4)
PLV_REAL_KERNELS (3, 8)
PLV_REAL_KERNELS (4, 16)
#undef PLV_REAL_KERNELS

#define PLV_COMPLEX_KERNELS(order, size)                                                                          \
    void complexFftForwardOrder##order (const float* s, float* d) { complexKernel<size, false, false> (s, d, 1.0f); } \
    void complexFftInverseOrder##order (const float* s, float* d) { complexKernel<size, true, false> (s, d, 1.0f); }  \
    void complexFftForwardOrder##order##Scaled (const float* s, float* d, float k) { complexKernel<size, false, true> (s, d, k); } \
    void complexFftInverseOrder##order##Scaled (const float* s, float* d, float k) { complexKernel<size, true, true> (s, d, k); }
PLV_COMPLEX_KERNELS (4, 16)
PLV_COMPLEX_KERNELS (5, 32)
#undef PLV_COMPLEX_KERNELS

namespace
{
constexpr FftKernelSlot none { nullptr, nullptr };
constexpr FftKernelSlot plain (FftKernel k) { return { k, nullptr }; }
constexpr FftKernelSlot scaled (ScaledFftKernel k) { return { nullptr, k }; }
} // namespace

const FftKernelSlot realFftForwardKernels[24] = {
    plain (avx::realFftOrder0), plain (realFftOrder1), plain (realFftForwardOrder2), plain (realFftForwardOrder3),
    plain (realFftForwardOrder4), none,
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftForwardOrder2Scaled),
    scaled (realFftForwardOrder3Scaled), scaled (realFftForwardOrder4Scaled), none,
    none, none, none, none, plain (complexFftForwardOrder4), plain (complexFftForwardOrder5),
    none, none, none, none, scaled (complexFftForwardOrder4Scaled), scaled (complexFftForwardOrder5Scaled),
};

const FftKernelSlot realFftInverseKernels[24] = {
    plain (avx::realFftOrder0), plain (realFftOrder1), plain (realFftInverseOrder2), plain (realFftInverseOrder3),
    plain (realFftInverseOrder4), none,
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftInverseOrder2Scaled),
    scaled (realFftInverseOrder3Scaled), scaled (realFftInverseOrder4Scaled), none,
    none, none, none, none, plain (complexFftInverseOrder4), plain (complexFftInverseOrder5),
    none, none, none, none, scaled (complexFftInverseOrder4Scaled), scaled (complexFftInverseOrder5Scaled),
};
} // namespace simd::sse42
