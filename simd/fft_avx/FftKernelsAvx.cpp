// The AVX build's small-order kernels and its two kernel tables.
#include "simd/fft_avx/AvxVector.h"
#include "simd/fft_avx/FftKernels.h"
#include "simd/fft_avx/SmallKernelEntries.h"

namespace simd::avx
{
PLV_REAL_FFT_ORDER1_KERNELS
PLV_REAL_FFT_KERNELS (2)
PLV_REAL_FFT_KERNELS (3)
PLV_REAL_FFT_KERNELS (4)
PLV_REAL_FFT_KERNELS (5)
PLV_COMPLEX_FFT_KERNELS (4, AvxVector, 4, 4, output)
PLV_COMPLEX_FFT_KERNELS (5, AvxVector, 4, 8, input)
PLV_COMPLEX_FFT_KERNELS (6, AvxVector, 8, 8, input)

namespace
{
constexpr FftKernelSlot none { nullptr, nullptr };
constexpr FftKernelSlot plain (FftKernel k) { return { k, nullptr }; }
constexpr FftKernelSlot scaled (ScaledFftKernel k) { return { nullptr, k }; }
} // namespace

constexpr FftKernelSlot realFftForwardKernels[26] = {
    plain (realFftOrder0), plain (realFftOrder1), plain (realFftForwardOrder2),
    plain (realFftForwardOrder3), plain (realFftForwardOrder4), plain (realFftForwardOrder5),
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftForwardOrder2Scaled),
    scaled (realFftForwardOrder3Scaled), scaled (realFftForwardOrder4Scaled), scaled (realFftForwardOrder5Scaled),
    none, none, none, none,
    plain (complexFftForwardOrder4), plain (complexFftForwardOrder5), plain (complexFftForwardOrder6),
    none, none, none, none,
    scaled (complexFftForwardOrder4Scaled), scaled (complexFftForwardOrder5Scaled),
    scaled (complexFftForwardOrder6Scaled),
};

constexpr FftKernelSlot realFftInverseKernels[26] = {
    plain (realFftOrder0), plain (realFftOrder1), plain (realFftInverseOrder2),
    plain (realFftInverseOrder3), plain (realFftInverseOrder4), plain (realFftInverseOrder5),
    scaled (realFftOrder0Scaled), scaled (realFftOrder1Scaled), scaled (realFftInverseOrder2Scaled),
    scaled (realFftInverseOrder3Scaled), scaled (realFftInverseOrder4Scaled), scaled (realFftInverseOrder5Scaled),
    none, none, none, none,
    plain (complexFftInverseOrder4), plain (complexFftInverseOrder5), plain (complexFftInverseOrder6),
    none, none, none, none,
    scaled (complexFftInverseOrder4Scaled), scaled (complexFftInverseOrder5Scaled),
    scaled (complexFftInverseOrder6Scaled),
};
} // namespace simd::avx
