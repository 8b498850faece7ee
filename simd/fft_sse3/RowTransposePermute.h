#pragma once
// The SSE3 build's whole-array bit reversals by rows of 4 x 4 points (SSE only, internal
// linkage). With i = a (n/4) + 4b + c (a, c < 4), rev_m(i) = rev_2(c) (n/4) + 4 rev_(m-4)(b)
// + rev_2(a): row b (four points from each quarter) goes to row rev_(m-4)(b), transposed.
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/RealFft.h"
#include "simd/fft_avx/SseVector.h"

#include <cstdint>
#include <xmmintrin.h>

namespace simd::sse3
{
namespace
{
using fftdetail::aligned16;
using fftdetail::bitReversePermuteInPlacePlain;
using fftdetail::bitReversePermutePlain;
using Row = __m128[4][2]; // quarter a: points (a, 0), (a, 1) and (a, 2), (a, 3)

/// rev_(m-4)(b), from the plain table's entry 2 rev_(m-2)(b).
inline std::int64_t rowPartner (const int32* table, std::int64_t b) { return table[b] / 8; }

template <bool Aligned>
inline void loadRow (const float* data, std::int64_t quarter, std::int64_t b, Row& x)
{
    for (int a = 0; a < 4; ++a)
    {
        const float* p = data + 2 * (a * quarter + 4 * b);
        x[a][0] = Aligned ? _mm_load_ps (p) : _mm_loadu_ps (p);
        x[a][1] = Aligned ? _mm_load_ps (p + 4) : _mm_loadu_ps (p + 4);
    }
}

enum class RowStore { aligned, unaligned, halves };

inline void storeTwo (float* p, __m128 v, RowStore how)
{
    if (how == RowStore::aligned)
        _mm_store_ps (p, v);
    else if (how == RowStore::unaligned)
        _mm_storeu_ps (p, v);
    else
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (p), v);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p + 2), v);
    }
}

/// Quarter rev_2(c) of row b receives column c of the quarters 0, 2, 1, 3.
inline void storeRowTransposed (float* data, std::int64_t quarter, std::int64_t b, const Row& x, RowStore how)
{
    const __m128 out[4][2] = {
        { _mm_movelh_ps (x[0][0], x[2][0]), _mm_movelh_ps (x[1][0], x[3][0]) }, // column 0
        { _mm_movelh_ps (x[0][1], x[2][1]), _mm_movelh_ps (x[1][1], x[3][1]) }, // column 2
        { _mm_movehl_ps (x[2][0], x[0][0]), _mm_movehl_ps (x[3][0], x[1][0]) }, // column 1
        { _mm_movehl_ps (x[2][1], x[0][1]), _mm_movehl_ps (x[3][1], x[1][1]) }, // column 3
    };
    for (int a = 0; a < 4; ++a)
    {
        float* p = data + 2 * (a * quarter + 4 * b);
        storeTwo (p, out[a][0], how);
        storeTwo (p + 4, out[a][1], how);
    }
}

template <bool Aligned>
void permuteRowsInPlace (float* data, std::int64_t n, const int32* table)
{
    const std::int64_t quarter = n / 4;
    const RowStore how = Aligned ? RowStore::aligned : RowStore::unaligned;
    for (std::int64_t b = n / 16 - 1; b >= 0; --b)
    {
        const std::int64_t p = rowPartner (table, b);
        if (p < b) continue; // exchanged when b was p
        Row x, y;
        loadRow<Aligned> (data, quarter, b, x);
        if (p == b)
        {
            storeRowTransposed (data, quarter, b, x, how);
            continue;
        }
        loadRow<Aligned> (data, quarter, p, y);
        storeRowTransposed (data, quarter, p, x, how);
        storeRowTransposed (data, quarter, b, y, how);
    }
}

/// Up to 65,536 points the source is read in descending row order and the destination
/// written scattered; above, the destination is written in ascending order.
template <bool Aligned>
void permuteRows (const float* src, float* dst, std::int64_t n, const int32* table)
{
    const std::int64_t quarter = n / 4, rows = n / 16;
    const RowStore how = Aligned ? RowStore::aligned : RowStore::halves;
    Row x;
    if (n <= 65536)
        for (std::int64_t b = rows - 1; b >= 0; --b)
        {
            loadRow<Aligned> (src, quarter, b, x);
            storeRowTransposed (dst, quarter, rowPartner (table, b), x, how);
        }
    else
        for (std::int64_t b = 0; b < rows; ++b)
        {
            loadRow<Aligned> (src, quarter, rowPartner (table, b), x);
            storeRowTransposed (dst, quarter, b, x, how);
        }
}

inline void permuteByRowsInPlace (float* data, std::int64_t n, const int32* table)
{
    if (n < 16) // no whole row
    {
        bitReversePermuteInPlacePlain (data, n, table);
        return;
    }
    if (aligned16 (data))
        permuteRowsInPlace<true> (data, n, table);
    else
        permuteRowsInPlace<false> (data, n, table);
}

inline void permuteByRows (const float* src, float* dst, std::int64_t n, const int32* table)
{
    if (n < 16) // no whole row
    {
        bitReversePermutePlain (src, dst, n, table);
        return;
    }
    if (aligned16 (src) && aligned16 (dst))
        permuteRows<true> (src, dst, n, table);
    else
        permuteRows<false> (src, dst, n, table);
}
} // namespace
} // namespace simd::sse3
