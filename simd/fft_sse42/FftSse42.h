#pragma once
// The SSE4.2 build's real-FFT internals behind the shared entry operations.
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RadixFftEntries.h"

namespace simd::sse42
{
PLV_RADIX_FFT_ENTRY_DECLARATIONS

PLV_REAL_FFT_TABLE_DECLARATIONS (pair)
PLV_REAL_FFT_SPLIT_DECLARATIONS (pair)
} // namespace simd::sse42
