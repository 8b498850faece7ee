// Integer table builders shared by all three builds; compiled for the SSE2 level.
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FftBuildTraits.h"

#include <cstdint>

namespace simd
{
namespace
{
using fftdetail::alignUp32;

/// rev(i) from rev(i - 1) over `bits` bits by a reversed-carry increment.
int reversedIncrement (int r, int bits)
{
    int d = (1 << bits) >> 1;
    while (d != 0 && d <= r)
    {
        r -= d;
        d >>= 1;
    }
    return r + d;
}

/// visit (i, rev(i)) for i = 1 .. 2^bits - 1 in increasing order, rev over `bits` bits.
template <typename Visit>
void forEachReversed (int bits, Visit visit)
{
    int r = 0;
    for (int i = 1; i < (1 << bits); ++i)
    {
        r = reversedIncrement (r, bits);
        visit (i, r);
    }
}
} // namespace

int32* makeBitReverseTable (int m, int32* table)
{
    if (m < 2)
        return table;
    const int bits = m - 2;
    const int L = 1 << bits;
    forEachReversed (bits, [table] (int i, int r) { table[i] = 2 * r; });
    table[0] = 0;
    table[L] = 0;
    return alignUp32 (table + L + 1);
}

int32* makeBitReverseSwapList (int B, int32* list)
{
    if (B < 2)
        return list;
    const int bits = B - 2;
    const int L = 1 << bits;
    int front = 0;
    int back = L - 1;
    forEachReversed (bits, [&] (int k, int r) {
        if (k < r)
        {
            list[front++] = 4 * k;
            list[front++] = 4 * r;
        }
        else if (k == r)
        {
            list[back--] = 4 * k;
        }
    });
    list[front] = 0;
    list[L] = 0;
    return alignUp32 (list + L + 1);
}

int32* makeBlockBitReverseTable (int m, int b, int32* table)
{
    const int bits = m - 2 * b;
    const int count = 1 << bits;
    table[0] = 0;
    forEachReversed (bits, [table, b] (int i, int r) { table[i] = r << b; });
    return makeBitReverseSwapList (2 * b, table + count);
}
} // namespace simd
