// Integer table builders shared by all three builds; compiled for the SSE2 level.
#include "simd/fft_avx/FftTables.h"

#include <cstdint>

namespace simd
{
namespace
{
template <typename T>
T* next32 (T* p)
{
    auto v = reinterpret_cast<std::uintptr_t> (p);
    return reinterpret_cast<T*> ((v + 31) & ~std::uintptr_t (31));
}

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
} // namespace

int32* makeBitReverseTable (int m, int32* table)
{
    if (m < 2)
        return table;
    const int bits = m - 2;
    const int L = 1 << bits;
    int r = 0;
    for (int i = 1; i < L; ++i)
    {
        r = reversedIncrement (r, bits);
        table[i] = 2 * r;
    }
    table[0] = 0;
    table[L] = 0;
    return next32 (table + L + 1);
}

int32* makeBitReverseSwapList (int B, int32* list)
{
    if (B < 2)
        return list;
    const int bits = B - 2;
    const int L = 1 << bits;
    int front = 0;
    int back = L - 1;
    int r = 0;
    for (int k = 1; k < L; ++k)
    {
        r = reversedIncrement (r, bits);
        if (k < r)
        {
            list[front++] = 4 * k;
            list[front++] = 4 * r;
        }
        else if (k == r)
        {
            list[back--] = 4 * k;
        }
    }
    list[front] = 0;
    list[L] = 0;
    return next32 (list + L + 1);
}

int32* makeBlockBitReverseTable (int m, int b, int32* table)
{
    const int bits = m - 2 * b;
    const int count = 1 << bits;
    int r = 0;
    table[0] = 0;
    for (int i = 1; i < count; ++i)
    {
        r = reversedIncrement (r, bits);
        table[i] = r << b;
    }
    return makeBitReverseSwapList (2 * b, table + count);
}
} // namespace simd
