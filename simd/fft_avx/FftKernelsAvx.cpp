// The AVX build's small-order kernels and its two kernel tables.
#include "simd/fft_avx/AvxVector.h"
#include "simd/fft_avx/FftKernels.h"
#include "simd/fft_avx/SmallKernelEntries.h"

namespace simd::avx
{
// Instantiates the small-order kernels over AvxVector and places their addresses in one constant
// table per direction. A caller picks a kernel by position alone, the order added to the base of
// its group, so the order of the slots is the contract with the callers.
PLV_REAL_FFT_KERNEL_SET
PLV_COMPLEX_FFT_KERNELS (4, AvxVector, 4, 4, output)
PLV_COMPLEX_FFT_KERNELS (5, AvxVector, 4, 8, input)
PLV_COMPLEX_FFT_KERNELS (6, AvxVector, 8, 8, input)

// Complex orders 0..3 are never selected: their slots stay empty.
#define PLV_AVX_KERNEL_TABLE(Dir)                                                                            \
    {                                                                                                        \
        PLV_REAL_FFT_KERNEL_SLOTS (Dir, realFftOrder0), {}, {}, {}, {},                                      \
        PLV_COMPLEX_FFT_KERNEL_SLOT (Dir, 4), PLV_COMPLEX_FFT_KERNEL_SLOT (Dir, 5),                          \
        PLV_COMPLEX_FFT_KERNEL_SLOT (Dir, 6), {}, {}, {}, {},                                                \
        PLV_COMPLEX_FFT_SCALED_KERNEL_SLOT (Dir, 4), PLV_COMPLEX_FFT_SCALED_KERNEL_SLOT (Dir, 5),            \
        PLV_COMPLEX_FFT_SCALED_KERNEL_SLOT (Dir, 6),                                                         \
    }
constexpr FftKernelSlot realFftForwardKernels[26] = PLV_AVX_KERNEL_TABLE (Forward);
// The four empty slots ahead of each complex group keep the positions right: scaled complex order
// 5 lands at 19 + 5 = 24. The extern declaration in the header must come first, since a constexpr
// array without it would be local to this unit.
constexpr FftKernelSlot realFftInverseKernels[26] = PLV_AVX_KERNEL_TABLE (Inverse);
#undef PLV_AVX_KERNEL_TABLE
} // namespace simd::avx
