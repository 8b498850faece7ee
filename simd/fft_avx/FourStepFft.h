#pragma once
// The AVX build's four-step complex FFT (orders 20..29) and its helpers.
#include "simd/fft_avx/FourStepEntries.h"

namespace simd::avx
{
PLV_FOUR_STEP_ENTRY_DECLARATIONS
/// -8 for a null pointer, -6 for bytes <= 0; otherwise copies and returns 0.
Status copyChecked (const void* src, void* dst, int bytes);
} // namespace simd::avx
