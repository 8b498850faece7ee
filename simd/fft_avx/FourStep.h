#pragma once
// Four-step complex FFT for the largest orders, written once over a vector vocabulary V, a
// build's rules and its mid-order passes (B). The array is bit-reversed into dst, each of the
// 2^k1 rows of 2^d points is transformed by the mid-order passes (or, when too long, by this
// scheme one level down), and the last k1 stages run down the columns, C columns at a time in
// the work area, with the row-column coupling folded into the column twiddles.
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RadixPasses.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace simd::fftdetail
{
namespace
{
/// The column passes' constant: the float nearest to sqrt(1/2).
constexpr float columnHalfSqrt2 = 0.70710677f;

struct ColumnPass
{
    int radix;
    int stagesBefore;
};

/// Radix 4 when 2, 4 or 6 stages remain, else radix 8; the last pass is always radix 4.
inline int columnPlan (int k1, ColumnPass* out)
{
    int t = 0, count = 0;
    while (t < k1)
    {
        const int rem = k1 - t;
        const int R = (rem == 2 || rem == 4 || rem == 6) ? 4 : 8;
        out[count++] = { R, t };
        t += R == 8 ? 3 : 2;
    }
    return count;
}

template <class V, class Rules>
struct FourStepTables
{
    static constexpr int W = V::width;

    /// Column twiddles of one level, per column block and per pass, from p.
    static void writeColumnTwiddles (float* p, int M, const float* source, int T)
    {
        const FourStepFactors f = Rules::factors (M);
        const int d = M - f.k1;
        const std::int64_t C = std::int64_t (1) << (f.k2 - f.k1);
        ColumnPass plan[8];
        const int passes = columnPlan (f.k1, plan);
        for (std::int64_t c0 = 0; c0 < (std::int64_t (1) << d); c0 += C)
            for (int i = 0; i < passes; ++i)
            {
                const int r = plan[i].radix == 8 ? 3 : 2;
                const int t = plan[i].stagesBefore;
                const std::int64_t S = C << t;
                const int logL = d + t + r;
                const bool last = i == passes - 1;
                const std::int64_t positions = last ? S / 2 : S;
                const int qMax = last ? 2 : plan[i].radix - 1;
                for (std::int64_t u0 = 0; u0 < positions; u0 += W)
                    for (int q = 1; q <= qMax; ++q)
                    {
                        for (int l = 0; l < W; ++l)
                        {
                            const std::int64_t u = u0 + l;
                            const std::int64_t pu = c0 + (u % C) + (u / C) * (std::int64_t (1) << d);
                            const pair w = rootFromSource (q * pu, logL, source, T);
                            p[l] = w.re;
                            p[W + l] = w.im;
                        }
                        p += 2 * W;
                    }
            }
    }
};

/// x * T (forward) or x * conj(T) (inverse), on V lanes of planar values.
template <class V, bool Inverse>
inline void complexMul (typename V::T& re, typename V::T& im, typename V::T tr, typename V::T ti)
{
    Butterflies<V, Inverse>::twiddle (re, im, tr, ti);
}

/// The last radix-4 column pass (one group, span S): twiddles stored for u < S/2 only, the
/// others derived by T1 (1 - i) h and -i T2.
template <class V, bool Inverse>
void lastColumnPass (float* data, std::int64_t S, const float* tw)
{
    using T = typename V::T;
    constexpr int W = V::width;
    const T h = V::set1 (columnHalfSqrt2);
    const std::int64_t half = S / 2;
    for (std::int64_t u = 0; u < S; u += W)
    {
        const bool upper = u >= half;
        const float* t = tw + 4 * ((upper ? u - half : u));
        T t1r = V::load (t), t1i = V::load (t + W), t2r = V::load (t + 2 * W), t2i = V::load (t + 3 * W);
        if (upper)
        {
            const T r1 = V::mul (V::add (t1r, t1i), h);
            const T i1 = V::mul (V::sub (t1i, t1r), h);
            t1r = r1;
            t1i = i1;
            const T r2 = t2i;
            const T i2 = V::sub (V::set1 (0.0f), t2r);
            t2r = r2;
            t2i = i2;
        }
        float* p0 = data + 2 * u;
        float* p1 = data + 2 * (u + S);
        float* p2 = data + 2 * (u + 2 * S);
        float* p3 = data + 2 * (u + 3 * S);
        T x0r = V::load (p0), x0i = V::load (p0 + W);
        T x1r = V::load (p1), x1i = V::load (p1 + W);
        T x2r = V::load (p2), x2i = V::load (p2 + W);
        T x3r = V::load (p3), x3i = V::load (p3 + W);
        complexMul<V, Inverse> (x1r, x1i, t2r, t2i);
        complexMul<V, Inverse> (x3r, x3i, t2r, t2i);
        const T ar = V::add (x0r, x1r), ai = V::add (x0i, x1i);
        const T br = V::sub (x0r, x1r), bi = V::sub (x0i, x1i);
        T vpr = V::add (x2r, x3r), vpi = V::add (x2i, x3i);
        T vmr = V::sub (x2r, x3r), vmi = V::sub (x2i, x3i);
        complexMul<V, Inverse> (vpr, vpi, t1r, t1i);
        complexMul<V, Inverse> (vmr, vmi, t1r, t1i);
        V::store (p0, V::add (ar, vpr));
        V::store (p0 + W, V::add (ai, vpi));
        V::store (p2, V::sub (ar, vpr));
        V::store (p2 + W, V::sub (ai, vpi));
        if (! Inverse)
        { // y1 = b - i v-, y3 = b + i v-
            V::store (p1, V::add (br, vmi));
            V::store (p1 + W, V::sub (bi, vmr));
            V::store (p3, V::sub (br, vmi));
            V::store (p3 + W, V::add (bi, vmr));
        }
        else
        {
            V::store (p1, V::sub (br, vmi));
            V::store (p1 + W, V::add (bi, vmr));
            V::store (p3, V::add (br, vmi));
            V::store (p3 + W, V::sub (bi, vmr));
        }
    }
}

/// Copies rows runs of cols points, run r from src + r*stride points, one after another.
inline void gatherRuns (const float* src, float* dst, std::int64_t stride, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        std::memcpy (dst + std::int64_t (2) * r * cols, src + 2 * r * stride, std::size_t (8) * cols);
}

/// The reverse copy; with interleave, src is read in the blocked layout of V lanes.
template <class V>
void scatterRuns (float* dst, const float* src, std::int64_t stride, int rows, int cols, bool interleave)
{
    constexpr int W = V::width;
    for (int r = 0; r < rows; ++r)
    {
        const float* s = src + std::int64_t (2) * r * cols;
        float* d = dst + 2 * r * stride;
        if (! interleave)
        {
            std::memcpy (d, s, std::size_t (8) * cols);
            continue;
        }
        for (int p = 0; p < cols; p += W)
            V::storeInterleaved (d + 2 * p, V::load (s + 2 * p), V::load (s + 2 * p + W));
    }
}

/// In-place bit reversal of n points by the swap list for log2 n bits. An entry 4k addresses the
/// point pairs (2k, 2k + 1) and (H + 2k, H + 2k + 1); each exchange is a 2 x 2 transpose of points
/// between two such pairs, moved as whole 16-byte pairs when the data is 16-byte aligned and point
/// by point otherwise. Both give the same bits.
template <typename Pairs>
void permuteBySwapListWith (float* data, int n, const int32* list)
{
    if (n < 4)
        return;
    const int H = n / 2;
    int pos = 0;
    for (; list[pos] != 0; pos += 2)
    {
        const int k = list[pos] / 4, c = list[pos + 1] / 4;
        const auto lowK = Pairs::load (data, 2 * k), highK = Pairs::load (data, H + 2 * k);
        const auto lowC = Pairs::load (data, 2 * c), highC = Pairs::load (data, H + 2 * c);
        Pairs::store (data, 2 * k, Pairs::firsts (lowC, highC));
        Pairs::store (data, H + 2 * k, Pairs::seconds (lowC, highC));
        Pairs::store (data, 2 * c, Pairs::firsts (lowK, highK));
        Pairs::store (data, H + 2 * c, Pairs::seconds (lowK, highK));
    }
    auto swapFixed = [&] (int k) {
        const auto low = Pairs::load (data, 2 * k), high = Pairs::load (data, H + 2 * k);
        Pairs::store (data, 2 * k, Pairs::firsts (low, high));
        Pairs::store (data, H + 2 * k, Pairs::seconds (low, high));
    };
    swapFixed (0);
    for (++pos; list[pos] != 0; ++pos)
        swapFixed (list[pos] / 4);
}

/// Two adjacent points as one aligned 16-byte vector.
struct AlignedPointPairs
{
    static __m128 load (const float* d, int p) { return _mm_load_ps (d + 2 * p); }
    static void store (float* d, int p, __m128 v) { _mm_store_ps (d + 2 * p, v); }
    static __m128 firsts (__m128 a, __m128 b) { return _mm_movelh_ps (a, b); }
    static __m128 seconds (__m128 a, __m128 b) { return _mm_movehl_ps (b, a); }
};

/// Two adjacent points as two 8-byte units, at any float alignment.
struct PointPairs
{
    struct T
    {
        std::uint64_t first, second;
    };
    static T load (const float* d, int p)
    {
        T v;
        std::memcpy (&v.first, d + 2 * p, 8);
        std::memcpy (&v.second, d + 2 * p + 2, 8);
        return v;
    }
    static void store (float* d, int p, T v)
    {
        std::memcpy (d + 2 * p, &v.first, 8);
        std::memcpy (d + 2 * p + 2, &v.second, 8);
    }
    static T firsts (T a, T b) { return { a.first, b.first }; }
    static T seconds (T a, T b) { return { a.second, b.second }; }
};

inline void permuteBySwapListPairs (float* data, int n, const int32* list)
{
    if ((reinterpret_cast<std::uintptr_t> (data) & 15) == 0)
        permuteBySwapListWith<AlignedPointPairs> (data, n, list);
    else
        permuteBySwapListWith<PointPairs> (data, n, list);
}

/// Plain whole-array m-bit reversal (out of place, or in place by exchanges) from the plain
/// table (entry i = 2 rev(i) over m - 2 bits): rev_m(4i + l) = rev_2(l) n/4 + rev(i).
inline std::int64_t plainReversed (std::int64_t p, std::int64_t n, const int32* table)
{
    const std::int64_t l = p & 3, i = p >> 2;
    return ((((l & 1) << 1) | (l >> 1)) * (n / 4)) + table[i] / 2;
}

inline void bitReversePermutePlain (const float* src, float* dst, std::int64_t n, const int32* table)
{
    for (std::int64_t p = 0; p < n; ++p)
        std::memcpy (dst + 2 * plainReversed (p, n, table), src + 2 * p, 8);
}

inline void bitReversePermuteInPlacePlain (float* data, std::int64_t n, const int32* table)
{
    for (std::int64_t p = 0; p < n; ++p)
    {
        const std::int64_t r = plainReversed (p, n, table);
        if (p < r)
        {
            float t[2];
            std::memcpy (t, data + 2 * p, 8);
            std::memcpy (data + 2 * p, data + 2 * r, 8);
            std::memcpy (data + 2 * r, t, 8);
        }
    }
}

/// The drivers of one build B: B::V, B::Rules, B::columnWidth, the mid-order passes,
/// multiplyConstInPlace, copyChecked, makeRadixTwiddles and the whole-array permutations.
template <class B>
struct FourStepDriver
{
    using V = typename B::V;
    using Rules = typename B::Rules;

    template <bool Inverse>
    static void columnPass (int R, float* data, std::int64_t S, std::int64_t groups, const float* tw)
    {
        if (groups == 1)
        {
            lastColumnPass<V, Inverse> (data, S, tw);
            return;
        }
        int spanLog = 0;
        while ((std::int64_t (1) << spanLog) < R * S) ++spanLog;
        runStageR<V, Inverse, Rules::columnSumsFirst> (R, data, data, StageOutput::blockedInPlace, R * S * groups, spanLog, tw,
                                                  columnHalfSqrt2);
    }

    /// Row step and column step of one level; the result is interleaved only at level 0.
    template <bool Inverse>
    static void rowsAndColumns (const RealFftSpec* rec, float* data, int M, int level, uint8* w)
    {
        const FourStepFactors f = Rules::factors (M);
        const int d = M - f.k1;
        const std::int64_t rowPoints = std::int64_t (1) << d;
        const bool scaled = Inverse ? rec->scaleInverse != 0 : rec->scaleForward != 0;
        for (std::int64_t j = 0; j < (std::int64_t (1) << f.k1); ++j)
        {
            float* row = data + 2 * j * rowPoints;
            if (d <= Rules::leafLimit)
            {
                B::template passes<Inverse> (row, int (rowPoints), rec->radixTwiddles, reinterpret_cast<float*> (w));
                if (scaled)
                    B::multiplyConstInPlace (rec->scale, row, int (2 * rowPoints));
            }
            else
            {
                rowsAndColumns<Inverse> (rec, row, d, level + 1, w);
            }
        }

        ColumnPass plan[8];
        const int passes = columnPlan (f.k1, plan);
        const float* tau = rec->columnTwiddles[level];
        float* block = reinterpret_cast<float*> (w);
        const int rows = 1 << f.k1;
        const int C = 1 << (f.k2 - f.k1);
        for (std::int64_t c0 = 0; c0 < rowPoints; c0 += C)
        {
            gatherRuns (data + 2 * c0, block, rowPoints, rows, C);
            std::int64_t S = C, groups = rows;
            for (int i = 0; i < passes; ++i)
            {
                const int R = plan[i].radix;
                groups /= R;
                columnPass<Inverse> (R, block, S, groups, tau);
                tau += 2 * (groups == 1 && R == 4 ? S : (R - 1) * S);
                S *= R;
            }
            scatterRuns<V> (data + 2 * c0, block, rowPoints, rows, C, level == 0);
        }
    }

    static void exchangeBlocks (float* data, std::int64_t a, std::int64_t b, std::int64_t P, const int32* list, float* w)
    {
        float* w2 = w + 8192;
        gatherRuns (data + 2 * a, w, P, 64, 64);
        gatherRuns (data + 2 * b, w2, P, 64, 64);
        permuteBySwapListPairs (w, 4096, list);
        permuteBySwapListPairs (w2, 4096, list);
        scatterRuns<V> (data + 2 * b, w, P, 64, 64, false);
        scatterRuns<V> (data + 2 * a, w2, P, 64, 64, false);
    }

    /// Copies src to dst in the build's chunks (the whole array when it is smaller than one).
    static void copyInChunks (const float* src, float* dst, int m)
    {
        const std::int64_t total = std::int64_t (8) << m;
        const std::int64_t chunk = total < Rules::copyChunkBytes ? total : Rules::copyChunkBytes;
        for (std::int64_t off = 0; off < total; off += chunk)
            B::copyChecked (reinterpret_cast<const uint8*> (src) + off, reinterpret_cast<uint8*> (dst) + off, int (chunk));
    }

    /// The m-bit reversal into dst: whole-array below the block threshold, else in 64 x 64
    /// blocks through the work area. An out-of-place call from the build's copy threshold
    /// copies first and permutes in place; below it the permutation reads src.
    static void bitReverse (const RealFftSpec* rec, const float* src, float* dst, int m, float* w)
    {
        const int32* bt = rec->bitReverseTable;
        if (src != dst && m >= Rules::copyFirstFromM)
        {
            copyInChunks (src, dst, m);
            src = dst;
        }
        if (m < Rules::blockReverseFromM)
        {
            if (src == dst)
                B::permuteInPlace (dst, std::int64_t (1) << m, bt);
            else
                B::permute (src, dst, std::int64_t (1) << m, bt);
            return;
        }
        const std::int64_t blocks = std::int64_t (1) << (m - 12);
        const std::int64_t P = std::int64_t (1) << (m - 6);
        const int32* list = bt + blocks;
        if (src != dst)
        {
            for (std::int64_t i = 0; i < blocks; ++i)
            {
                gatherRuns (src + 2 * std::int64_t (bt[i]), w, P, 64, 64);
                permuteBySwapListPairs (w, 4096, list);
                scatterRuns<V> (dst + 2 * 64 * i, w, P, 64, 64, false);
            }
            return;
        }
        for (std::int64_t i = 0; i < blocks; ++i)
        {
            const std::int64_t r = bt[i];
            if (64 * i < r)
                exchangeBlocks (dst, 64 * i, r, P, list, w);
            else if (64 * i == r)
            {
                gatherRuns (dst + 2 * r, w, P, 64, 64);
                permuteBySwapListPairs (w, 4096, list);
                scatterRuns<V> (dst + 2 * r, w, P, 64, 64, false);
            }
        }
    }

    template <bool Inverse>
    static void transform (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)
    {
        bitReverse (rec, src, dst, m, reinterpret_cast<float*> (w));
        rowsAndColumns<Inverse> (rec, dst, m, 0, w);
    }

    static uint8* initStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p)
    {
        const FourStepFactors f = Rules::factors (M);
        const int d = M - f.k1;
        if (d <= Rules::leafLimit)
        {
            auto* tw = reinterpret_cast<float*> (p);
            rec->radixTwiddles = tw;
            p = reinterpret_cast<uint8*> (B::makeRadixTwiddles (d, source, tableOrder, tw));
            rec->workBytes = int (r32 (std::int64_t (8) << d));
        }
        else
        {
            p = initStep (rec, d, source, tableOrder, level + 1, p);
        }
        auto* column = reinterpret_cast<float*> (p);
        // every factor table recurses at most twice, so a level always has its header slot
        if (level < 3)
            rec->columnTwiddles[level] = column;
        FourStepTables<V, Rules>::writeColumnTwiddles (column, M, source, tableOrder);
        if (rec->workBytes < (8 << f.k2))
            rec->workBytes = 8 << f.k2;
        return p + (std::int64_t (8) << (M - 1));
    }

    static uint8* init (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables)
    {
        const bool blocked = m >= Rules::blockReverseFromM;
        auto* p = reinterpret_cast<uint8*> (blocked ? makeBlockBitReverseTable (m, 6, tables) : makeBitReverseTable (m, tables));
        p = initStep (rec, m, source, tableOrder, 0, p);
        if (blocked && rec->workBytes < 65536)
            rec->workBytes = 65536;
        return p;
    }
};
} // namespace
} // namespace simd::fftdetail
