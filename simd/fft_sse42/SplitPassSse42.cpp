// The SSE4.2 split passes: two bins per vector, the same operations in the same order as the
// AVX passes, so the results are the same bits. Written with SSE2 alone (an add-subtract is an
// addition of the sign-flipped operand, which rounds identically).
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/SplitTableBuilder.h"
#include "simd/fft_sse42/FftSse42.h"

#include <emmintrin.h>

namespace simd::sse42
{
using namespace simd::fftdetail;

namespace
{
__m128 conj (__m128 v) { return _mm_xor_ps (v, _mm_setr_ps (0.0f, -0.0f, 0.0f, -0.0f)); }
__m128 negReal (__m128 v) { return _mm_xor_ps (v, _mm_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f)); }
__m128 swapReIm (__m128 v) { return _mm_shuffle_ps (v, v, 0xB1); }
__m128 dupRe (__m128 v) { return _mm_shuffle_ps (v, v, 0xA0); }
__m128 dupIm (__m128 v) { return _mm_shuffle_ps (v, v, 0xF5); }
/// (a0 - b0, a1 + b1, ...)
__m128 addSub (__m128 a, __m128 b) { return _mm_add_ps (a, negReal (b)); }

__m128 loadLow (const float* p)
{
    const __m128 v = _mm_loadu_ps (p);
    return _mm_shuffle_ps (v, v, 0x4E);
}
void storeLow (float* p, __m128 v) { _mm_storeu_ps (p, _mm_shuffle_ps (v, v, 0x4E)); }

struct ForwardSingle
{
    static void step (__m128 Z, __m128 H, __m128 T, __m128& Xk, __m128& Xh)
    {
        const __m128 D = addSub (Z, H);
        const __m128 P = _mm_add_ps (_mm_mul_ps (dupIm (T), D), conj (_mm_mul_ps (dupRe (T), swapReIm (D))));
        Xk = _mm_add_ps (P, conj (H));
        Xh = _mm_add_ps (conj (Z), negReal (P));
    }
};

struct ForwardTwoLevel
{
    static void step (__m128 Z, __m128 H, __m128 W, __m128& Xk, __m128& Xh)
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 u = _mm_mul_ps (half, Z), v = _mm_mul_ps (half, H);
        const __m128 S = _mm_add_ps (u, conj (v));
        const __m128 Hd = addSub (u, v);
        const __m128 Q = _mm_add_ps (_mm_mul_ps (dupIm (W), Hd), conj (_mm_mul_ps (dupRe (W), swapReIm (Hd))));
        Xk = _mm_add_ps (S, Q);
        Xh = _mm_add_ps (conj (S), negReal (Q));
    }
};

struct InverseStep
{
    static void step (__m128 Y, __m128 H, __m128 T, __m128& Zk, __m128& Zh)
    {
        const __m128 S = _mm_add_ps (Y, conj (H));
        const __m128 D = addSub (Y, H);
        const __m128 P = addSub (_mm_mul_ps (dupIm (T), D), _mm_mul_ps (dupRe (T), swapReIm (D)));
        Zk = _mm_add_ps (S, P);
        Zh = _mm_add_ps (conj (S), negReal (P));
    }
};

__m128 combinedTwiddle (__m128 cRe, __m128 cIm, __m128 F)
{
    return addSub (_mm_mul_ps (cRe, F), _mm_mul_ps (cIm, swapReIm (F)));
}

constexpr int twoLevelPoints = 1 << 20;

/// n/8 steps of four bins (two groups of two); both groups are loaded before any store, and
/// the high-side store of a group comes after its low-side store.
template <bool TwoLevel, typename Step>
void walk (const float* src, float* dst, int n, const pair* table)
{
    const float* tab = reinterpret_cast<const float*> (table);
    const int coarseCount = TwoLevel ? n / 2048 : 1;
    const float* coarse = tab + 2 * 1024;
    int a = 1;
    for (int j = 0; j < coarseCount; ++j)
    {
        const __m128 cRe = _mm_set1_ps (TwoLevel ? coarse[2 * j] : 0.0f);
        const __m128 cIm = _mm_set1_ps (TwoLevel ? coarse[2 * j + 1] : 0.0f);
        const int steps = TwoLevel ? 256 : n / 8;
        const float* t = tab;
        for (int s = 0; s < steps; ++s, a += 4, t += 8)
        {
            const __m128 Z0 = loadLow (src + 2 * a), Z1 = loadLow (src + 2 * a + 4);
            const __m128 H0 = _mm_loadu_ps (src + 2 * (n - a - 1)), H1 = _mm_loadu_ps (src + 2 * (n - a - 3));
            __m128 T0 = _mm_load_ps (t), T1 = _mm_load_ps (t + 4);
            if (TwoLevel)
            {
                T0 = combinedTwiddle (cRe, cIm, T0);
                T1 = combinedTwiddle (cRe, cIm, T1);
            }
            __m128 Xk0, Xh0, Xk1, Xh1;
            Step::step (Z0, H0, T0, Xk0, Xh0);
            Step::step (Z1, H1, T1, Xk1, Xh1);
            storeLow (dst + 2 * a, Xk0);
            _mm_storeu_ps (dst + 2 * (n - a - 1), Xh0);
            storeLow (dst + 2 * a + 4, Xk1);
            _mm_storeu_ps (dst + 2 * (n - a - 3), Xh1);
        }
    }
}
} // namespace

float* makeQuarterSineTable (int order, float* table) { return computeQuarterSineTable (order, table); }

pair* makeForwardSplitTable (int order, const float* source, int tableOrder, pair* out)
{
    return buildInterleavedSplitTable (SplitDirection::forward, Sse42Rules::twoLevelSplitOrder, order, source, tableOrder, out);
}

pair* makeInverseSplitTable (int order, const float* source, int tableOrder, pair* out)
{
    return buildInterleavedSplitTable (SplitDirection::inverse, Sse42Rules::twoLevelSplitOrder, order, source, tableOrder, out);
}

void realFftForwardSplit (pair* data, int n, const pair* table)
{
    float* d = reinterpret_cast<float*> (data);
    if (n >= twoLevelPoints)
        walk<true, ForwardTwoLevel> (d, d, n, table);
    else
        walk<false, ForwardSingle> (d, d, n, table);
}

void realFftInverseSplit (const pair* src, pair* dst, int n, const pair* table)
{
    const float* s = reinterpret_cast<const float*> (src);
    float* d = reinterpret_cast<float*> (dst);
    if (n >= twoLevelPoints)
        walk<true, InverseStep> (s, d, n, table);
    else
        walk<false, InverseStep> (s, d, n, table);
}
} // namespace simd::sse42
