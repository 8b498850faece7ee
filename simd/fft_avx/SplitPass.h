#pragma once
// Split passes between the half-length complex spectrum Z of the signal read as pairs and
// bins 1 .. n-1 of the packed real spectrum. Bins k and n - k are handled together.
#include "simd/fft_avx/RealFft.h"

namespace simd::avx
{
/// Forward, in place: Z -> X for bins 1 .. n-1. n is a multiple of 16.
void realFftForwardSplit (pair* data, int n, const pair* table);
/// Inverse: Y (bins 1 .. n-1 of src) -> 2 Z in dst; src may equal dst.
void realFftInverseSplit (const pair* src, pair* dst, int n, const pair* table);
} // namespace simd::avx
