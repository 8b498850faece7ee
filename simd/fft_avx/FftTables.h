#pragma once
// Tables that init writes into the record so that no transform evaluates a sine or cosine:
// the quarter-sine source every trigonometric table is read from, the permutation tables and
// the split tables. Builders return the next 32-byte boundary after what they wrote.
#include "simd/fft_avx/RealFft.h"

namespace simd
{
/// sin(2 pi k / 1024), k = 0 .. 256: the source of every order up to 10 (stride 2^(10 - order)).
extern const float quarterSineTable[257];

/// 2 rev(i) for i < 2^(m-2) (rev over m - 2 bits), then 0. Writes nothing for m < 2.
int32* makeBitReverseTable (int m, int32* table);
/// rev(i) 2^b over m - 2b bits, then the swap list for 2b bits.
int32* makeBlockBitReverseTable (int m, int b, int32* table);
/// Pairs (4k, 4 rev(k)) from the front, fixed points 4k from position L-1 down, two zeros.
int32* makeBitReverseSwapList (int B, int32* list);

namespace avx
{
/// sin(2 pi i / N) for i = 0 .. N/4, computed in double; order 11..29.
float* makeQuarterSineTable (int order, float* table);
pair* makeForwardSplitTable (int order, const float* source, int tableOrder, pair* out);
pair* makeInverseSplitTable (int order, const float* source, int tableOrder, pair* out);
} // namespace avx
} // namespace simd
