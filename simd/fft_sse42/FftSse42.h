#pragma once
// The SSE4.2 build's real-FFT internals behind the shared entry operations.
#include "simd/fft_avx/RealFft.h"

namespace simd::sse42
{
float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out);
void complexFftForward (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work);
void complexFftInverse (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work);
void complexFftForwardPasses (float* data, int n, const float* twiddles, float* work, int flag);
void complexFftInversePasses (float* data, int n, const float* twiddles, float* work, int flag);

float* makeQuarterSineTable (int order, float* table);
pair* makeForwardSplitTable (int order, const float* source, int tableOrder, pair* out);
pair* makeInverseSplitTable (int order, const float* source, int tableOrder, pair* out);
void realFftForwardSplit (pair* data, int n, const pair* table);
void realFftInverseSplit (const pair* src, pair* dst, int n, const pair* table);
} // namespace simd::sse42
