#pragma once
// The SSE4.2 build's four-step complex FFT (orders 19..29).
#include "simd/fft_avx/RealFft.h"

namespace simd::sse42
{
uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables);
void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);
void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);
/// -8 for a null pointer, -6 for bytes <= 0; otherwise copies and returns 0.
Status copyChecked (const void* src, void* dst, int bytes);
} // namespace simd::sse42
