// The AVX build's small-order kernels and its two kernel tables.
#include "simd/fft_avx/FftKernels.h"
#include "simd/fft_avx/SmallKernels.h"

namespace simd::avx
{
using namespace simd::fftdetail;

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
PLV_COMPLEX_KERNELS (6, 64)
#undef PLV_COMPLEX_KERNELS

namespace
{
constexpr FftKernelSlot none { nullptr, nullptr };
constexpr FftKernelSlot plain (FftKernel k) { return { k, nullptr }; }
constexpr FftKernelSlot scaled (ScaledFftKernel k) { return { nullptr, k }; }
} // namespace

const FftKernelSlot realFftForwardKernels[26] = {
    plain (realFftOrder0), plain (realFftOrder1), plain (realFftForwardOrder2),
    plain (realFftForwardOrder3), plain (realFftForwardOrder4), none,
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftForwardOrder2Scaled),
    scaled (realFftForwardOrder3Scaled), scaled (realFftForwardOrder4Scaled), none,
    none, none, none, none,
    plain (complexFftForwardOrder4), plain (complexFftForwardOrder5), plain (complexFftForwardOrder6),
    none, none, none, none,
    scaled (complexFftForwardOrder4Scaled), scaled (complexFftForwardOrder5Scaled),
    scaled (complexFftForwardOrder6Scaled),
};

const FftKernelSlot realFftInverseKernels[26] = {
    plain (realFftOrder0), plain (realFftOrder1), plain (realFftInverseOrder2),
    plain (realFftInverseOrder3), plain (realFftInverseOrder4), none,
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftInverseOrder2Scaled),
    scaled (realFftInverseOrder3Scaled), scaled (realFftInverseOrder4Scaled), none,
    none, none, none, none,
    plain (complexFftInverseOrder4), plain (complexFftInverseOrder5), plain (complexFftInverseOrder6),
    none, none, none, none,
    scaled (complexFftInverseOrder4Scaled), scaled (complexFftInverseOrder5Scaled),
    scaled (complexFftInverseOrder6Scaled),
};
} // namespace simd::avx
