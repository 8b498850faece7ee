#pragma once
// The SSE4.2 build's four-step complex FFT (orders 19..29).
#include "simd/fft_avx/FourStepEntries.h"

namespace simd::sse42
{
PLV_FOUR_STEP_ENTRY_DECLARATIONS
/// -8 for a null pointer, -6 for bytes <= 0; otherwise copyBytes and 0.
Status copyChecked (const void* src, void* dst, int bytes);
/// Copies bytes bytes between non-overlapping buffers at any alignment; nothing for bytes <= 0.
/// From 1 MB on it asks CPUID for the cache size (every time) and streams past the cache when
/// the copy is at least half of it. Needs SSSE3 (runs at the SSE4.2 level only).
void copyBytes (const void* src, void* dst, int bytes);
/// Whether copyBytes streams when `remaining` bytes are left after its head (asks CPUID from
/// 1 MB on).
bool copyStreams (int remaining);
} // namespace simd::sse42
