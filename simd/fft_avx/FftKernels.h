#pragma once
// Small-order kernel tables. Index layout (AVX, 26 entries): [0..5] real kernel of order k,
// [6..11] the same scaled, [12..18] complex kernel of order c, [19..25] scaled. The SSE tables
// have 24 entries: complex orders 0..5 at [12..17], scaled at [18..23]. The complex entries
// of orders 0..3, which no size class selects, are left null so that the indices of the others
// hold. Every table is constant data, complete before any code runs.
#include "simd/fft_avx/RealFft.h"

/// The named real kernels of orders 1..5 of one build, declared inside the build's namespace.
#define PLV_REAL_FFT_KERNEL_DECLARATIONS                                                                     \
    void realFftOrder1 (const float* src, float* dst);                                                       \
    void realFftOrder1Scaled (const float* src, float* dst, float scale);                                    \
    PLV_FFT_KERNEL_FAMILY_DECLARATIONS (realFft, 2)                                                          \
    PLV_FFT_KERNEL_FAMILY_DECLARATIONS (realFft, 3)                                                          \
    PLV_FFT_KERNEL_FAMILY_DECLARATIONS (realFft, 4)                                                          \
    PLV_FFT_KERNEL_FAMILY_DECLARATIONS (realFft, 5)

/// complexFftForwardOrder<order>, complexFftInverseOrder<order> and their scaled forms.
#define PLV_COMPLEX_FFT_KERNEL_DECLARATIONS(order) PLV_FFT_KERNEL_FAMILY_DECLARATIONS (complexFft, order)

#define PLV_FFT_KERNEL_FAMILY_DECLARATIONS(kind, order)                                                      \
    void kind##ForwardOrder##order (const float* src, float* dst);                                           \
    void kind##InverseOrder##order (const float* src, float* dst);                                           \
    void kind##ForwardOrder##order##Scaled (const float* src, float* dst, float scale);                      \
    void kind##InverseOrder##order##Scaled (const float* src, float* dst, float scale);

/// The twelve real slots that open every kernel table, in direction Dir (Forward or Inverse):
/// orders 0..5 unscaled, then scaled. order0 names the unscaled order-0 kernel the table holds.
#define PLV_REAL_FFT_KERNEL_SLOTS(Dir, order0)                                                               \
    kernelSlot (order0), kernelSlot (realFftOrder1), kernelSlot (realFft##Dir##Order2),                      \
    kernelSlot (realFft##Dir##Order3), kernelSlot (realFft##Dir##Order4), kernelSlot (realFft##Dir##Order5), \
    kernelSlot (realFftOrder0Scaled), kernelSlot (realFftOrder1Scaled), kernelSlot (realFft##Dir##Order2Scaled), \
    kernelSlot (realFft##Dir##Order3Scaled), kernelSlot (realFft##Dir##Order4Scaled),                        \
    kernelSlot (realFft##Dir##Order5Scaled)

/// The slots of complex order `order` in direction Dir, unscaled and scaled.
#define PLV_COMPLEX_FFT_KERNEL_SLOT(Dir, order) kernelSlot (complexFft##Dir##Order##order)
#define PLV_COMPLEX_FFT_SCALED_KERNEL_SLOT(Dir, order) kernelSlot (complexFft##Dir##Order##order##Scaled)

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

/// The slot of an unscaled or of a scaled kernel, chosen by the kernel's type.
constexpr FftKernelSlot kernelSlot (FftKernel k) { return { k, nullptr }; }
constexpr FftKernelSlot kernelSlot (ScaledFftKernel k) { return { nullptr, k }; }

namespace avx
{
extern const FftKernelSlot realFftForwardKernels[26];
extern const FftKernelSlot realFftInverseKernels[26];

// Order 0 is a plain copy; compiled for the SSE2 level because the SSE tables hold it.
void realFftOrder0 (const float* src, float* dst);
void realFftOrder0Scaled (const float* src, float* dst, float scale);

PLV_REAL_FFT_KERNEL_DECLARATIONS
PLV_COMPLEX_FFT_KERNEL_DECLARATIONS (4)
PLV_COMPLEX_FFT_KERNEL_DECLARATIONS (5)
PLV_COMPLEX_FFT_KERNEL_DECLARATIONS (6)
} // namespace avx
} // namespace simd
