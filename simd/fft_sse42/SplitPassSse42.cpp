// The SSE4.2 split passes: two bins per vector, the same operations in the same order as the
// AVX passes, so the results are the same bits. The passes use the SSE3 duplicate loads and
// add-subtract as the AVX passes do (a - b equals a + (-b) for every non-NaN value); only the
// SSE4.2 level runs them, and the table builders stay SSE2.
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/SplitTableBuilder.h"
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_sse42/FftSse42.h"

#include <pmmintrin.h>

// Only the passes below (and the shared walk, which must inline their steps) are compiled for
// SSE3; they have internal linkage, so no SSE2 caller can share a copy of them.
#if defined(__clang__)
#pragma clang attribute push (__attribute__ ((target ("sse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse3")
#endif
#include "simd/fft_avx/SplitPassWalk.h"

namespace simd::sse42
{
using namespace simd::fftdetail;

namespace
{
__m128 conj (__m128 v) { return _mm_xor_ps (v, _mm_setr_ps (0.0f, -0.0f, 0.0f, -0.0f)); }
__m128 swapReIm (__m128 v) { return _mm_shuffle_ps (v, v, 0xB1); }
__m128 dupRe (__m128 v) { return _mm_moveldup_ps (v); }
__m128 dupIm (__m128 v) { return _mm_movehdup_ps (v); }
/// (a0 - b0, a1 + b1, ...); a - b rounds as a + (-b), so for every non-NaN value this equals adding
/// b with its real parts negated (a NaN in b may come out with the other sign bit)
__m128 addSub (__m128 a, __m128 b) { return _mm_addsub_ps (a, b); }

/// Low-side points k + 1 and k (at p) as single 64-bit points, in the lane order (k + 1, k).
__m128 loadLow (const float* p)
{
    const __m128 v = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p + 2));
    return _mm_loadh_pi (v, reinterpret_cast<const __m64*> (p));
}
void storeLow (float* p, __m128 v)
{
    _mm_storel_pi (reinterpret_cast<__m64*> (p + 2), v);
    _mm_storeh_pi (reinterpret_cast<__m64*> (p), v);
}

/// High-side blocks of two points: whole aligned 128-bit accesses, or 64-bit halves.
template <bool Aligned>
__m128 loadHigh (const float* p)
{
    if (Aligned) return _mm_load_ps (p);
    const __m128 v = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    return _mm_loadh_pi (v, reinterpret_cast<const __m64*> (p + 2));
}
template <bool Aligned>
void storeHigh (float* p, __m128 v)
{
    if (Aligned)
    {
        _mm_store_ps (p, v);
        return;
    }
    _mm_storel_pi (reinterpret_cast<__m64*> (p), v);
    _mm_storeh_pi (reinterpret_cast<__m64*> (p + 2), v);
}

struct ForwardSingle
{
    static void step (__m128 Z, __m128 H, __m128 Tre, __m128 Tim, __m128& Xk, __m128& Xh)
    {
        const __m128 D = addSub (Z, H);
        const __m128 P = _mm_add_ps (_mm_mul_ps (Tim, D), conj (_mm_mul_ps (Tre, swapReIm (D))));
        Xk = _mm_add_ps (P, conj (H));
        Xh = addSub (conj (Z), P); // conj Z - (re P, -im P)
    }
};

struct ForwardTwoLevel
{
    static void step (__m128 Z, __m128 H, __m128 Wre, __m128 Wim, __m128& Xk, __m128& Xh)
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 u = _mm_mul_ps (half, Z), v = _mm_mul_ps (half, H);
        const __m128 S = _mm_add_ps (u, conj (v));
        const __m128 Hd = addSub (u, v);
        const __m128 Q = _mm_add_ps (_mm_mul_ps (Wim, Hd), conj (_mm_mul_ps (Wre, swapReIm (Hd))));
        Xk = _mm_add_ps (S, Q);
        Xh = addSub (conj (S), Q);
    }
};

struct InverseStep
{
    static void step (__m128 Y, __m128 H, __m128 Tre, __m128 Tim, __m128& Zk, __m128& Zh)
    {
        const __m128 S = _mm_add_ps (Y, conj (H));
        const __m128 D = addSub (Y, H);
        const __m128 P = addSub (_mm_mul_ps (Tim, D), _mm_mul_ps (Tre, swapReIm (D)));
        Zk = _mm_add_ps (S, P);
        Zh = addSub (conj (S), P);
    }
};

/// The twiddles of two entries spread over both floats of their points: single-level straight
/// from the table by the duplicate loads, two-level as the product of coarse and fine entry.
template <bool TwoLevel>
void twiddles (const float* t, __m128 cRe, __m128 cIm, __m128& re, __m128& im)
{
    const __m128 F = _mm_load_ps (t);
    if (! TwoLevel)
    {
        re = dupRe (F);
        im = dupIm (F);
        return;
    }
    const __m128 W = addSub (_mm_mul_ps (cRe, F), _mm_mul_ps (cIm, swapReIm (F)));
    re = dupRe (W);
    im = dupIm (W);
}

constexpr int twoLevelPoints = 1 << (Sse42Rules::twoLevelSplitOrder - 1);

/// n/8 steps of four bins (two groups of two); both groups are loaded before any store, and
/// the high-side store of a group comes after its low-side store.
template <bool TwoLevel, bool Aligned, typename Step>
void walk (const float* src, float* dst, int n, const pair* table)
{
    walkSplitSteps<SseVector, TwoLevel, 4> (n, reinterpret_cast<const float*> (table),
                                            [=] (int a, const float* t, __m128 cRe, __m128 cIm) {
        const __m128 Z0 = loadLow (src + 2 * a), Z1 = loadLow (src + 2 * a + 4);
        const __m128 H0 = loadHigh<Aligned> (src + 2 * (n - a - 1));
        const __m128 H1 = loadHigh<Aligned> (src + 2 * (n - a - 3));
        __m128 T0re, T0im, T1re, T1im;
        twiddles<TwoLevel> (t, cRe, cIm, T0re, T0im);
        twiddles<TwoLevel> (t + 4, cRe, cIm, T1re, T1im);
        __m128 Xk0, Xh0, Xk1, Xh1;
        Step::step (Z0, H0, T0re, T0im, Xk0, Xh0);
        Step::step (Z1, H1, T1re, T1im, Xk1, Xh1);
        storeLow (dst + 2 * a, Xk0);
        storeHigh<Aligned> (dst + 2 * (n - a - 1), Xh0);
        storeLow (dst + 2 * a + 4, Xk1);
        storeHigh<Aligned> (dst + 2 * (n - a - 3), Xh1);
    });
}

/// The aligned path needs both arrays on 16-byte boundaries.
template <bool TwoLevel, typename Step>
void walkAligned (const float* src, float* dst, int n, const pair* table)
{
    if (aligned16 (src) && aligned16 (dst))
        walk<TwoLevel, true, Step> (src, dst, n, table);
    else
        walk<TwoLevel, false, Step> (src, dst, n, table);
}

void forwardPass (float* data, int n, const pair* table)
{
    n >= twoLevelPoints ? walkAligned<true, ForwardTwoLevel> (data, data, n, table)
                        : walkAligned<false, ForwardSingle> (data, data, n, table);
}
void inversePass (const float* src, float* dst, int n, const pair* table)
{
    n >= twoLevelPoints ? walkAligned<true, InverseStep> (src, dst, n, table)
                        : walkAligned<false, InverseStep> (src, dst, n, table);
}
} // namespace
} // namespace simd::sse42
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace simd::sse42
{
float* makeQuarterSineTable (int order, float* table) { return computeQuarterSineTable (order, table); }

pair* makeForwardSplitTable (int order, const float* source, int tableOrder, pair* out)
{
    return buildInterleavedSplitTable (SplitDirection::forward, Sse42Rules::twoLevelSplitOrder, order, source, tableOrder, out);
}

pair* makeInverseSplitTable (int order, const float* source, int tableOrder, pair* out)
{
    return buildInterleavedSplitTable (SplitDirection::inverse, Sse42Rules::twoLevelSplitOrder, order, source, tableOrder, out);
}

void realFftForwardSplit (pair* data, int n, const pair* table) { forwardPass (reinterpret_cast<float*> (data), n, table); }

void realFftInverseSplit (const pair* src, pair* dst, int n, const pair* table)
{
    inversePass (reinterpret_cast<const float*> (src), reinterpret_cast<float*> (dst), n, table);
}
} // namespace simd::sse42
