#pragma once
// The AVX build's mid-order complex FFT (n = 2^7 .. 2^18 points) and its passes on
// bit-reversed data, used by the real FFT's radix class and by the four-step rows.
#include "simd/fft_avx/RealFft.h"

namespace simd::avx
{
/// Writes the radix twiddles of 2^m points at out (32-byte aligned); returns out + 8n bytes.
float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out);

/// Natural order in and out; src == dst or disjoint, any float alignment. The work buffer
/// (8n bytes, 32-byte aligned) is used when src == dst or dst is not 32-byte aligned.
void complexFftForward (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work);
void complexFftInverse (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work);

/// In place on bit-reversed input; flag 1 leaves interleaved pairs, any other value the
/// blocked layout (groups of 8 points: 8 real parts, then 8 imaginary parts).
void complexFftForwardPasses (float* data, int n, const float* twiddles, float* work, int flag);
void complexFftInversePasses (float* data, int n, const float* twiddles, float* work, int flag);
} // namespace simd::avx
