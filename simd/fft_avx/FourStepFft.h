#pragma once
// The AVX build's four-step complex FFT (orders 20..29) and its helpers.
#include "simd/fft_avx/RealFft.h"

namespace simd::avx
{
/// Record bytes S, init bytes 0 and work bytes W of the four-step tables for 2^m points.
void realFftGetSizeLarge (int m, int* specBytes, int* initBytes, int* workBytes);
void realFftGetSizeLargeStep (int M, int* specBytes, int* initBytes, int* workBytes);

/// Builds the permutation table, the leaf twiddles and the column twiddles of every level from
/// tables (= rec + 136); returns their 32-byte aligned end.
uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables);
uint8* initLargeFftStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p);

/// n = 2^m points from src to dst (src == dst allowed), scaled when the record says so.
void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);
void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);
/// One bit-reversed row of a level below 0, in place; the result stays in the blocked layout.
void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w);
void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w);

void gatherBlock (const float* src, float* dst, int stride, int rows, int cols);
void scatterBlock (float* dst, const float* src, int stride, int rows, int cols, int interleave);
void permuteBySwapList (float* data, int n, const int32* swapList);
void columnRadix8Forward (float* data, int span, int groups, const float* twiddles);
void columnRadix4Forward (float* data, int span, int groups, const float* twiddles);
void columnRadix8Inverse (float* data, int span, int groups, const float* twiddles);
void columnRadix4Inverse (float* data, int span, int groups, const float* twiddles);
/// -8 for a null pointer, -6 for bytes <= 0; otherwise copies and returns 0.
Status copyChecked (const void* src, void* dst, int bytes);
} // namespace simd::avx
