#pragma once
// The SSE3 build's real-FFT internals (SSE2 instructions only: the build also runs at the
// SSE2 level).
#include "simd/fft_avx/FftKernels.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FourStepEntries.h"
#include "simd/fft_avx/RadixFftEntries.h"

namespace simd::sse3
{
extern const FftKernelSlot (&realFftForwardKernels)[24];
extern const FftKernelSlot (&realFftInverseKernels)[24];

PLV_RADIX_FFT_ENTRY_DECLARATIONS

// The split tables hold planar groups of four bins (first components of bins 4g+2, 4g+1,
// 4g+4, 4g+3, then the second components); two-level coarse entries stay interleaved pairs.
PLV_REAL_FFT_TABLE_DECLARATIONS (float)
PLV_REAL_FFT_SPLIT_DECLARATIONS (float)

PLV_FOUR_STEP_ENTRY_DECLARATIONS
/// -8 for a null pointer, -6 for bytes < 1; otherwise copyBytes and 0.
Status copyChecked (const void* src, void* dst, int bytes);
/// Copies bytes bytes between non-overlapping buffers at any alignment and returns dst;
/// nothing for bytes <= 0. From 512 KB on it asks CPUID (every time) for the cache share and
/// streams past the cache when the copy is at least half of it.
void* copyBytes (const void* src, void* dst, int bytes);
/// Whether copyBytes streams when `remaining` bytes are left after its head (asks CPUID from
/// 512 KB on); the head rule that skips the query is copyBytes's own.
bool copyStreams (int remaining);
/// The cache one processor may use, by CPUID leaves 0, 4 and 2 (GenuineIntel only), or -1.
int copyCacheShare();
} // namespace simd::sse3
