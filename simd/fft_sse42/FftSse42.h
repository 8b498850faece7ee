#pragma once
// The SSE4.2 build's real-FFT internals behind the shared entry operations.
#include "simd/fft_avx/RadixFftEntries.h"

namespace simd::sse42
{
PLV_RADIX_FFT_ENTRY_DECLARATIONS

float* makeQuarterSineTable (int order, float* table);
pair* makeForwardSplitTable (int order, const float* source, int tableOrder, pair* out);
pair* makeInverseSplitTable (int order, const float* source, int tableOrder, pair* out);
void realFftForwardSplit (pair* data, int n, const pair* table);
void realFftInverseSplit (const pair* src, pair* dst, int n, const pair* table);
} // namespace simd::sse42
