#pragma once
// The named kernel-table entries of one build, defined in the namespace where the macros are
// expanded from the templates of SmallKernels.h (which the build's unit instantiates with its
// own vector vocabulary).
#include "simd/fft_avx/SmallKernels.h"

/// The real kernels of orders 1..5 that every build's table names.
#define PLV_REAL_FFT_KERNEL_SET                                                                              \
    PLV_REAL_FFT_ORDER1_KERNELS                                                                              \
    PLV_REAL_FFT_KERNELS (2)                                                                                 \
    PLV_REAL_FFT_KERNELS (3)                                                                                 \
    PLV_REAL_FFT_KERNELS (4)                                                                                 \
    PLV_REAL_FFT_KERNELS (5)

/// realFftForwardOrder<order>, realFftInverseOrder<order> and their scaled forms.
#define PLV_REAL_FFT_KERNELS(order)                                                                           \
    void realFftForwardOrder##order (const float* s, float* d) { fftdetail::realKernel<1 << order, false, false> (s, d, 1.0f); } \
    void realFftInverseOrder##order (const float* s, float* d) { fftdetail::realKernel<1 << order, true, false> (s, d, 1.0f); }  \
    void realFftForwardOrder##order##Scaled (const float* s, float* d, float k) { fftdetail::realKernel<1 << order, false, true> (s, d, k); } \
    void realFftInverseOrder##order##Scaled (const float* s, float* d, float k) { fftdetail::realKernel<1 << order, true, true> (s, d, k); }

/// complexFftForwardOrder<order>, complexFftInverseOrder<order> and their scaled forms, as the
/// R x C decomposition over the vector vocabulary V, scaling the inputs or the outputs.
#define PLV_COMPLEX_FFT_KERNELS(order, V, R, C, scaleAt)                                                    \
    void complexFftForwardOrder##order (const float* s, float* d)                                            \
    {                                                                                                        \
        fftdetail::complexKernel<V, R, C, false, fftdetail::ScaleAt::nowhere> (s, d, 1.0f);                  \
    }                                                                                                        \
    void complexFftInverseOrder##order (const float* s, float* d)                                            \
    {                                                                                                        \
        fftdetail::complexKernel<V, R, C, true, fftdetail::ScaleAt::nowhere> (s, d, 1.0f);                   \
    }                                                                                                        \
    void complexFftForwardOrder##order##Scaled (const float* s, float* d, float k)                           \
    {                                                                                                        \
        fftdetail::complexKernel<V, R, C, false, fftdetail::ScaleAt::scaleAt> (s, d, k);                     \
    }                                                                                                        \
    void complexFftInverseOrder##order##Scaled (const float* s, float* d, float k)                           \
    {                                                                                                        \
        fftdetail::complexKernel<V, R, C, true, fftdetail::ScaleAt::scaleAt> (s, d, k);                      \
    }

/// Order 1 in both directions: the difference is written first, then element 0 is read again
/// for the sum, which in place still finds it unchanged.
#define PLV_REAL_FFT_ORDER1_KERNELS                                                                           \
    void realFftOrder1 (const float* src, float* dst)                                                        \
    {                                                                                                        \
        const float x1 = src[1];                                                                             \
        dst[1] = src[0] - x1;                                                                                \
        dst[0] = src[0] + x1;                                                                                \
    }                                                                                                        \
    void realFftOrder1Scaled (const float* src, float* dst, float scale)                                     \
    {                                                                                                        \
        const float x1 = src[1];                                                                             \
        dst[1] = (src[0] - x1) * scale;                                                                      \
        dst[0] = (src[0] + x1) * scale;                                                                      \
    }
