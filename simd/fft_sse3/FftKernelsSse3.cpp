// The SSE3 kernel tables: the AVX order-0 copy and the SSE4.2 kernels, which use nothing beyond
// SSE2 and so run at the SSE3 and SSE2 levels unchanged.
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FftKernelsSse42.h"

namespace simd::sse3
{
const FftKernelSlot realFftForwardKernels[24] = {
    sse42::realFftForwardKernels[0],  sse42::realFftForwardKernels[1],  sse42::realFftForwardKernels[2],
    sse42::realFftForwardKernels[3],  sse42::realFftForwardKernels[4],  sse42::realFftForwardKernels[5],
    sse42::realFftForwardKernels[6],  sse42::realFftForwardKernels[7],  sse42::realFftForwardKernels[8],
    sse42::realFftForwardKernels[9],  sse42::realFftForwardKernels[10], sse42::realFftForwardKernels[11],
    sse42::realFftForwardKernels[12], sse42::realFftForwardKernels[13], sse42::realFftForwardKernels[14],
    sse42::realFftForwardKernels[15], sse42::realFftForwardKernels[16], sse42::realFftForwardKernels[17],
    sse42::realFftForwardKernels[18], sse42::realFftForwardKernels[19], sse42::realFftForwardKernels[20],
    sse42::realFftForwardKernels[21], sse42::realFftForwardKernels[22], sse42::realFftForwardKernels[23],
};
const FftKernelSlot realFftInverseKernels[24] = {
    sse42::realFftInverseKernels[0],  sse42::realFftInverseKernels[1],  sse42::realFftInverseKernels[2],
    sse42::realFftInverseKernels[3],  sse42::realFftInverseKernels[4],  sse42::realFftInverseKernels[5],
    sse42::realFftInverseKernels[6],  sse42::realFftInverseKernels[7],  sse42::realFftInverseKernels[8],
    sse42::realFftInverseKernels[9],  sse42::realFftInverseKernels[10], sse42::realFftInverseKernels[11],
    sse42::realFftInverseKernels[12], sse42::realFftInverseKernels[13], sse42::realFftInverseKernels[14],
    sse42::realFftInverseKernels[15], sse42::realFftInverseKernels[16], sse42::realFftInverseKernels[17],
    sse42::realFftInverseKernels[18], sse42::realFftInverseKernels[19], sse42::realFftInverseKernels[20],
    sse42::realFftInverseKernels[21], sse42::realFftInverseKernels[22], sse42::realFftInverseKernels[23],
};
} // namespace simd::sse3
