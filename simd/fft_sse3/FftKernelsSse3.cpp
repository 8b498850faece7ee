// The SSE3 kernel tables: the SSE4.2 tables themselves, whose kernels use nothing beyond SSE2
// and so run at the SSE3 and SSE2 levels unchanged. A reference bound at compile time keeps
// them constant data: nothing has to run before a transform at these levels can use them.
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FftKernelsSse42.h"

namespace simd::sse3
{
constexpr const FftKernelSlot (&realFftForwardKernels)[24] = sse42::realFftForwardKernels;
constexpr const FftKernelSlot (&realFftInverseKernels)[24] = sse42::realFftInverseKernels;
} // namespace simd::sse3
