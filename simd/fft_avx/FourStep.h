#pragma once
// Four-step complex FFT for the largest orders, written once over a vector vocabulary V, a
// build's rules and its mid-order passes (B). The array is bit-reversed into dst, each of the
// 2^k1 rows of 2^d points is transformed by the mid-order passes (or, when too long, by this
// scheme one level down), and the last k1 stages run down the columns, C columns at a time in
// the work area, with the row-column coupling folded into the column twiddles.
#include "simd/fft_avx/RadixPasses.h"

#include <cstring>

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

/// In-place bit reversal of n points by the swap list for log2 n bits.
inline void permuteBySwapListScalar (float* data, int n, const int32* list)
{
    if (n < 4)
        return;
    using Point = std::uint64_t;
    const int H = n / 2;
    auto get = [data] (int i) { Point v; std::memcpy (&v, data + 2 * i, 8); return v; };
    auto put = [data] (int i, Point v) { std::memcpy (data + 2 * i, &v, 8); };
    int pos = 0;
    for (; list[pos] != 0; pos += 2)
    {
        const int k = list[pos] / 4, c = list[pos + 1] / 4;
        const Point a0 = get (2 * k), a1 = get (2 * k + 1), a2 = get (H + 2 * k), a3 = get (H + 2 * k + 1);
        const Point c0 = get (2 * c), c1 = get (2 * c + 1), c2 = get (H + 2 * c), c3 = get (H + 2 * c + 1);
        put (2 * k, c0);
        put (2 * k + 1, c2);
        put (H + 2 * k, c1);
        put (H + 2 * k + 1, c3);
        put (2 * c, a0);
        put (2 * c + 1, a2);
        put (H + 2 * c, a1);
        put (H + 2 * c + 1, a3);
    }
    auto swapFixed = [&] (int k) {
        const Point a = get (2 * k + 1);
        put (2 * k + 1, get (H + 2 * k));
        put (H + 2 * k, a);
    };
    swapFixed (0);
    for (++pos; list[pos] != 0; ++pos)
        swapFixed (list[pos] / 4);
}
} // namespace
} // namespace simd::fftdetail
