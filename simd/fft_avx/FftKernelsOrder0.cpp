// Order-0 copies: plain moves, compiled for the SSE2 level because every build's table holds them.
#include "simd/fft_avx/FftKernels.h"

namespace simd::avx
{
void realFftOrder0 (const float* src, float* dst) { dst[0] = src[0]; }
void realFftOrder0Scaled (const float* src, float* dst, float scale) { dst[0] = src[0] * scale; }
} // namespace simd::avx
