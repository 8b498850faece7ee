#pragma once
// The AVX build's mid-order complex FFT (n = 2^7 .. 2^18 points) and its passes on
// bit-reversed data, used by the real FFT's radix class and by the four-step rows. Its vectors
// are 32 bytes wide: groups of 8 points, 32-byte alignment.
#include "simd/fft_avx/RadixFftEntries.h"

namespace simd::avx
{
PLV_RADIX_FFT_ENTRY_DECLARATIONS
} // namespace simd::avx
