#pragma once
// Tables that init writes into the record so that no transform evaluates a sine or cosine:
// the quarter-sine source every trigonometric table is read from, the permutation tables and
// the split tables. Builders return the next 32-byte boundary after what they wrote.
#include "simd/fft_avx/RealFft.h"

/// The table builders of one build whose split tables hold `Table` elements, declared inside
/// the build's namespace: the computed quarter-sine source (sin(2 pi i / N) for i = 0 .. N/4,
/// in double, order 11..29) and the forward and inverse split tables.
#define PLV_REAL_FFT_TABLE_DECLARATIONS(Table)                                                               \
    float* makeQuarterSineTable (int order, float* table);                                                   \
    Table* makeForwardSplitTable (int order, const float* source, int tableOrder, Table* out);               \
    Table* makeInverseSplitTable (int order, const float* source, int tableOrder, Table* out);

/// The split passes over tables of `Table` elements: forward in place, inverse from src to dst.
#define PLV_REAL_FFT_SPLIT_DECLARATIONS(Table)                                                               \
    void realFftForwardSplit (pair* data, int n, const Table* table);                                        \
    void realFftInverseSplit (const pair* src, pair* dst, int n, const Table* table);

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
PLV_REAL_FFT_TABLE_DECLARATIONS (pair)
} // namespace avx
} // namespace simd
