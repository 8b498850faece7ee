#pragma once
// Mid-order complex FFT written once over a vector vocabulary V (V::width lanes) and a stage
// plan; each build instantiates it in its own unit (unnamed namespace).
//
// Decimation in time: a first pass gathers the input in bit-reversed order and does the
// radix-4 butterflies of span 4, leaving groups of four points (four real parts, then four
// imaginary parts). The later stages work in the blocked layout of V::width points per group,
// radix 4 or 8, in place; the last one writes natural-order interleaved pairs (or, for the
// passes on bit-reversed data, the blocked layout).
#include "simd/fft_avx/FftBuildTraits.h"

#include <cstdint>
#include <xmmintrin.h>

namespace simd::fftdetail
{
namespace
{
struct Stage
{
    int radix;
    int spanLog; ///< log2 of the span this stage produces
};

constexpr int maxStages = 16;

/// The order m of a transform of n = 2^m points.
inline int log2Of (int n)
{
    int m = 0;
    while ((1 << m) < n) ++m;
    return m;
}

/// (cos, -sin) of 2 pi a / L from the quarter-sine source of table order T; zeros stay +0.
inline pair rootFromSource (std::int64_t a, int logL, const float* s, int T)
{
    const std::int64_t e = std::int64_t (1) << (T - logL);
    const std::int64_t Q = (std::int64_t (1) << logL) / 4;
    if (a <= Q) return { s[(Q - a) * e], 0.0f - s[a * e] };
    if (a <= 2 * Q) return { 0.0f - s[(a - Q) * e], 0.0f - s[(2 * Q - a) * e] };
    if (a <= 3 * Q) return { 0.0f - s[(3 * Q - a) * e], s[(a - 2 * Q) * e] };
    return { s[(a - 3 * Q) * e], s[(4 * Q - a) * e] };
}

inline int stageTwiddleFloats (const Stage& st) { return 2 * (st.radix - 1) * ((1 << st.spanLog) / st.radix); }

/// Radix twiddles of every twiddled stage in plan order: per group of indices and per
/// exponent j = 1 .. R-1, the cosines then the negated sines of the group.
template <int W>
float* buildRadixTwiddles (int m, const Stage* plan, int stages, const float* source, int T, float* out)
{
    if (m <= 3)
        return out;
    float* p = out;
    for (int i = 0; i < stages; ++i)
    {
        const int R = plan[i].radix;
        const int e = plan[i].spanLog;
        const int indices = (1 << e) / R;
        const int gw = indices < W ? indices : W;
        for (int g = 0; g < indices / gw; ++g)
            for (int j = 1; j < R; ++j)
            {
                for (int l = 0; l < gw; ++l)
                {
                    const pair w = rootFromSource (std::int64_t (j) * (g * gw + l), e, source, T);
                    p[l] = w.re;
                    p[gw + l] = w.im;
                }
                p += 2 * gw;
            }
    }
    return out + 2 * (std::int64_t (1) << m);
}

constexpr int rev2 (int q) { return ((q & 1) << 1) | (q >> 1); }
constexpr int rev3 (int q) { return ((q & 1) << 2) | (q & 2) | (q >> 2); }

/// Complex values of V lanes in the blocked layout, and the butterflies on them. With
/// SumsFirst the radix-8 rotations by odd multiples of pi/4 scale sums and differences,
/// c (u +- v), instead of adding scaled parts.
// Inlined into every pass: as calls, the arrays of vectors would go through memory.
#define PLV_BUTTERFLY inline __attribute__ ((always_inline))

template <class V, bool Inverse, bool SumsFirst = false>
struct Butterflies
{
    using T = typename V::T;

    static PLV_BUTTERFLY void twiddle (T& re, T& im, T C, T S)
    {
        if (! Inverse)
        {
            const T r = V::sub (V::mul (re, C), V::mul (im, S));
            const T i = V::add (V::mul (re, S), V::mul (im, C));
            re = r;
            im = i;
        }
        else
        {
            const T r = V::add (V::mul (re, C), V::mul (im, S));
            const T i = V::sub (V::mul (im, C), V::mul (re, S));
            re = r;
            im = i;
        }
    }

    /// 4-point DFT of y0..y3 in place: X0 = a + c, X1 = e0 -+ i e1, X2 = a - c, X3 = e0 +- i e1.
    static PLV_BUTTERFLY void radix4 (T* re, T* im)
    {
        const T ar = V::add (re[0], re[2]), ai = V::add (im[0], im[2]);
        const T e0r = V::sub (re[0], re[2]), e0i = V::sub (im[0], im[2]);
        const T cr = V::add (re[1], re[3]), ci = V::add (im[1], im[3]);
        const T e1r = V::sub (re[1], re[3]), e1i = V::sub (im[1], im[3]);
        re[0] = V::add (ar, cr);
        im[0] = V::add (ai, ci);
        re[2] = V::sub (ar, cr);
        im[2] = V::sub (ai, ci);
        if (! Inverse)
        {
            re[1] = V::add (e0r, e1i);
            im[1] = V::sub (e0i, e1r);
            re[3] = V::sub (e0r, e1i);
            im[3] = V::add (e0i, e1r);
        }
        else
        {
            re[1] = V::sub (e0r, e1i);
            im[1] = V::add (e0i, e1r);
            re[3] = V::add (e0r, e1i);
            im[3] = V::sub (e0i, e1r);
        }
    }

    /// 8-point DFT of y0..y7 in place; h is the single-precision constant of the W, W^3 rotations.
    static PLV_BUTTERFLY void radix8 (T* re, T* im, T h, T minusH)
    {
        T er[4] = { re[0], re[2], re[4], re[6] }, ei[4] = { im[0], im[2], im[4], im[6] };
        T orr[4] = { re[1], re[3], re[5], re[7] }, oi[4] = { im[1], im[3], im[5], im[7] };
        radix4 (er, ei);
        radix4 (orr, oi);
        // W^1 O_1, W^2 O_2, W^3 O_3 with W = e^(-+2 pi i / 8)
        T w1r, w1i, w2r, w2i, w3r, w3i;
        if constexpr (SumsFirst)
        {
            const T s1 = V::add (orr[1], oi[1]), d1 = V::sub (orr[1], oi[1]);
            const T s3 = V::add (orr[3], oi[3]), d3 = V::sub (orr[3], oi[3]);
            if (! Inverse)
            {
                w1r = V::mul (h, s1);            // c (u + v)
                w1i = V::mul (minusH, d1);       // c (v - u)
                w3r = V::mul (minusH, d3);       // c (v - u)
                w3i = V::mul (minusH, s3);       // -c (u + v)
            }
            else
            {
                w1r = V::mul (h, d1);            // c (u - v)
                w1i = V::mul (h, s1);            // c (u + v)
                w3r = V::mul (minusH, s3);       // -c (u + v)
                w3i = V::mul (h, d3);            // c (u - v)
            }
            w2r = oi[2];
            w2i = orr[2];
            re[2] = Inverse ? V::sub (er[2], w2r) : V::add (er[2], w2r);
            im[2] = Inverse ? V::add (ei[2], w2i) : V::sub (ei[2], w2i);
            re[6] = Inverse ? V::add (er[2], w2r) : V::sub (er[2], w2r);
            im[6] = Inverse ? V::sub (ei[2], w2i) : V::add (ei[2], w2i);
        }
        else if (! Inverse)
        {
            w1r = V::add (V::mul (h, orr[1]), V::mul (h, oi[1]));
            w1i = V::sub (V::mul (h, oi[1]), V::mul (h, orr[1]));
            w3r = V::sub (V::mul (minusH, orr[3]), V::mul (minusH, oi[3]));
            w3i = V::add (V::mul (minusH, oi[3]), V::mul (minusH, orr[3]));
            w2r = oi[2];
            w2i = orr[2];
            re[2] = V::add (er[2], w2r);
            im[2] = V::sub (ei[2], w2i);
            re[6] = V::sub (er[2], w2r);
            im[6] = V::add (ei[2], w2i);
        }
        else
        {
            w1r = V::sub (V::mul (h, orr[1]), V::mul (h, oi[1]));
            w1i = V::add (V::mul (h, orr[1]), V::mul (h, oi[1]));
            w3r = V::add (V::mul (minusH, orr[3]), V::mul (minusH, oi[3]));
            w3i = V::sub (V::mul (minusH, oi[3]), V::mul (minusH, orr[3]));
            w2r = oi[2];
            w2i = orr[2];
            re[2] = V::sub (er[2], w2r);
            im[2] = V::add (ei[2], w2i);
            re[6] = V::add (er[2], w2r);
            im[6] = V::sub (ei[2], w2i);
        }
        re[0] = V::add (er[0], orr[0]);
        im[0] = V::add (ei[0], oi[0]);
        re[4] = V::sub (er[0], orr[0]);
        im[4] = V::sub (ei[0], oi[0]);
        re[1] = V::add (er[1], w1r);
        im[1] = V::add (ei[1], w1i);
        re[5] = V::sub (er[1], w1r);
        im[5] = V::sub (ei[1], w1i);
        re[3] = V::add (er[3], w3r);
        im[3] = V::add (ei[3], w3i);
        re[7] = V::sub (er[3], w3r);
        im[7] = V::sub (ei[3], w3i);
    }
};

/// The single-precision constants of the mid-order radix-8 rotations: one ulp above sqrt(1/2).
constexpr float midOrderHalfSqrt2 = 0.70710683f;

enum class StageOutput { blockedInPlace, blockedTo, interleavedTo };

/// The R butterflies of one group of V::width indices: inputs at in + q * stride floats, twiddles
/// from `tw` (2 (R - 1) vectors: per exponent the cosines, then the negated sines), results to
/// out + r * stride floats in the stage's output form.
template <class V, bool Inverse, int R, StageOutput mode, bool SumsFirst, class Twiddles>
PLV_BUTTERFLY void butterflyGroup (const float* in, float* out, std::int64_t stride, const Twiddles& tw,
                                   typename V::T h, typename V::T minusH)
{
    using B = Butterflies<V, Inverse, SumsFirst>;
    using T = typename V::T;
    constexpr int W = V::width;
    T re[R], im[R];
#pragma GCC unroll 8
    for (int q = 0; q < R; ++q)
    {
        const float* p = in + q * stride;
        const int j = R == 4 ? rev2 (q) : rev3 (q);
        re[j] = V::load (p);
        im[j] = V::load (p + W);
        if (q != 0)
            B::twiddle (re[j], im[j], tw[2 * (j - 1)], tw[2 * (j - 1) + 1]);
    }
    if constexpr (R == 4)
        B::radix4 (re, im);
    else
        B::radix8 (re, im, h, minusH);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
    {
        float* o = out + r * stride;
        if constexpr (mode == StageOutput::interleavedTo)
            V::storeInterleaved (o, re[r], im[r]);
        else if constexpr (mode == StageOutput::blockedTo)
        {
            V::storeu (o, re[r]);
            V::storeu (o + W, im[r]);
        }
        else
        {
            V::store (o, re[r]);
            V::store (o + W, im[r]);
        }
    }
}

/// A stage's twiddle group read from the table as it is used.
template <class V>
struct TableTwiddles
{
    const float* t;
    PLV_BUTTERFLY typename V::T operator[] (int i) const { return V::load (t + i * V::width); }
};

/// One twiddle group held in registers for a whole sweep.
template <class V, int R>
struct HeldTwiddles
{
    typename V::T v[2 * (R - 1)];
    explicit HeldTwiddles (const float* t)
    {
        for (int i = 0; i < 2 * (R - 1); ++i) v[i] = V::load (t + i * V::width);
    }
    PLV_BUTTERFLY typename V::T operator[] (int i) const { return v[i]; }
};

/// One radix-R stage of span 2^spanLog over `points` points of `data` (blocked layout, V lanes).
/// A stage whose blocks hold a single group (span R * V::width) keeps that group's twiddles in
/// registers; the others read the stage's part of the table from the start for every block.
template <class V, bool Inverse, int R, StageOutput mode, bool SumsFirst = false>
void runStageTo (float* data, float* out, std::int64_t points, int spanLog, const float* tw,
               float hConst = midOrderHalfSqrt2)
{
    using T = typename V::T;
    constexpr int W = V::width;
    const std::int64_t d = std::int64_t (1) << spanLog;
    const std::int64_t quarter = d / R;
    const std::int64_t groups = quarter / W;
    const T h = V::set1 (hConst), minusH = V::set1 (-hConst);
    float* const target = mode == StageOutput::blockedInPlace ? data : out;
    const std::int64_t stride = 2 * quarter;
    if (groups == 1)
    {
        const HeldTwiddles<V, R> held (tw);
        for (std::int64_t base = 0; base < points; base += d)
            butterflyGroup<V, Inverse, R, mode, SumsFirst> (data + 2 * base, target + 2 * base, stride, held, h, minusH);
        return;
    }
    for (std::int64_t base = 0; base < points; base += d)
    {
        const float* t = tw;
        const float* in = data + 2 * base;
        float* o = target + 2 * base;
        for (std::int64_t g = 0; g < groups; ++g, t += 2 * (R - 1) * W, in += 2 * W, o += 2 * W)
            butterflyGroup<V, Inverse, R, mode, SumsFirst> (in, o, stride, TableTwiddles<V> { t }, h, minusH);
    }
}

template <class V, bool Inverse, int R, bool SumsFirst>
void runStage (float* data, float* out, StageOutput mode, std::int64_t points, int spanLog, const float* tw,
               float hConst)
{
    switch (mode)
    {
        case StageOutput::blockedInPlace: runStageTo<V, Inverse, R, StageOutput::blockedInPlace, SumsFirst> (data, out, points, spanLog, tw, hConst); break;
        case StageOutput::blockedTo: runStageTo<V, Inverse, R, StageOutput::blockedTo, SumsFirst> (data, out, points, spanLog, tw, hConst); break;
        case StageOutput::interleavedTo: runStageTo<V, Inverse, R, StageOutput::interleavedTo, SumsFirst> (data, out, points, spanLog, tw, hConst); break;
    }
}

template <class V, bool Inverse, bool SumsFirst = false>
void runStageR (int R, float* data, float* out, StageOutput mode, std::int64_t points, int spanLog, const float* tw,
                float hConst = midOrderHalfSqrt2)
{
    if (R == 4)
        runStage<V, Inverse, 4, SumsFirst> (data, out, mode, points, spanLog, tw, hConst);
    else
        runStage<V, Inverse, 8, SumsFirst> (data, out, mode, points, spanLog, tw, hConst);
}

/// Radix-4 butterflies of span 4 on x0..x3 (x_q = point b + q n/4), into the four-point form.
template <bool Inverse>
inline void firstButterfly (const float* x0, const float* x1, const float* x2, const float* x3, float* out)
{
    const float ar = x0[0] + x2[0], ai = x0[1] + x2[1];
    const float e0r = x0[0] - x2[0], e0i = x0[1] - x2[1];
    const float cr = x1[0] + x3[0], ci = x1[1] + x3[1];
    const float e1r = x1[0] - x3[0], e1i = x1[1] - x3[1];
    out[0] = ar + cr;
    out[4] = ai + ci;
    out[2] = ar - cr;
    out[6] = ai - ci;
    if (! Inverse)
    {
        out[1] = e0r + e1i;
        out[5] = e0i - e1r;
        out[3] = e0r - e1i;
        out[7] = e0i + e1r;
    }
    else
    {
        out[1] = e0r - e1i;
        out[5] = e0i + e1r;
        out[3] = e0r + e1i;
        out[7] = e0i - e1r;
    }
}

/// First pass on bit-reversed data: points 4g .. 4g+3 hold x0, x2, x1, x3 of group g. Each
/// iteration takes eight points (one 64-byte line) in array order and, with a non-zero
/// PrefetchBytes, asks for the line that far ahead, which the hardware prefetcher may not reach
/// in time at the start of a block. Each build passes its own distance (0: no prefetch).
template <bool Inverse, int PrefetchBytes>
void firstPassReversed (const float* data, float* w, std::int64_t points)
{
    for (std::int64_t g0 = 0; g0 < points / 4; g0 += 2)
    {
        if (PrefetchBytes > 0)
            _mm_prefetch (reinterpret_cast<const char*> (data + 8 * g0) + PrefetchBytes, _MM_HINT_T0);
        for (std::int64_t g = g0; g < g0 + 2; ++g)
        {
            const float* x = data + 8 * g;
            float out[8];
            firstButterfly<Inverse> (x, x + 4, x + 2, x + 6, out);
            for (int i = 0; i < 8; ++i) w[8 * g + i] = out[i];
        }
    }
}
/// The stages of a plan in order over the whole array (no cache blocking): the first pass has
/// filled w; the last stage writes `out`.
template <class V, bool Inverse, bool SumsFirst = false>
void runPlanWhole (float* w, float* out, StageOutput lastMode, std::int64_t n, const Stage* plan, int stages,
                   const float* tw)
{
    for (int i = 0; i < stages; ++i)
    {
        const bool last = i == stages - 1;
        runStageR<V, Inverse, SumsFirst> (plan[i].radix, w, last ? out : w, last ? lastMode : StageOutput::blockedInPlace, n,
                               plan[i].spanLog, tw);
        tw += stageTwiddleFloats (plan[i]);
    }
}
} // namespace
} // namespace simd::fftdetail
