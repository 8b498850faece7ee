// The AVX split passes. Four bins per vector: low points in the lane order (k+1, k, k+3, k+2)
// and the partners n-k loaded in reverse halves, so that each lane pairs k with n - k and the
// pair-swapped table loads as a plain vector.
#include "simd/fft_avx/SplitPass.h"
#include "simd/fft_avx/AvxVector.h"
#include "simd/fft_avx/FftBuildTraits.h"
#include "simd/fft_avx/SplitPassWalk.h"

#include <immintrin.h>

namespace simd::avx
{
namespace
{
// Sign masks are built inside the functions: a static vector constant would run AVX code
// while the program loads, before anyone has checked that the processor has AVX.
__m256 conj (__m256 v) { return _mm256_xor_ps (v, _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f)); }
__m256 swapReIm (__m256 v) { return _mm256_permute_ps (v, 0xB1); }

__m256 loadLow (const float* p) { return _mm256_permute_ps (_mm256_loadu_ps (p), 0x4E); }
void storeLow (float* p, __m256 v) { _mm256_storeu_ps (p, _mm256_permute_ps (v, 0x4E)); }
/// Points hp-2, hp-1 into the upper half and hp, hp+1 into the lower half (hp = n - k - 1).
__m256 loadHigh (const float* p)
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p + 4)), _mm_loadu_ps (p), 1);
}
void storeHigh (float* p, __m256 v)
{
    _mm_storeu_ps (p + 4, _mm256_castps256_ps128 (v));
    _mm_storeu_ps (p, _mm256_extractf128_ps (v, 1));
}

/// (0.5 cos, 0.5 - 0.5 sin) table: X[k] = conj Z[h] + P, X[h] = conj Z[k] - conj P.
struct ForwardSingle { static void step (__m256 Z, __m256 H, __m256 T, __m256& Xk, __m256& Xh)
{
    const __m256 D = _mm256_addsub_ps (Z, H);
    const __m256 P = _mm256_add_ps (_mm256_mul_ps (_mm256_movehdup_ps (T), D),
                                    conj (_mm256_mul_ps (_mm256_moveldup_ps (T), swapReIm (D))));
    Xk = _mm256_add_ps (P, conj (H));
    // conj Z + (-re P, im P): a - b rounds as a + (-b), so equal for every non-NaN value (a NaN
    // lane of P may come out with the other sign bit)
    Xh = _mm256_addsub_ps (conj (Z), P);
} };

/// W = coarse * fine as (cos, -sin).
__m256 combinedTwiddle (__m256 cRe, __m256 cIm, __m256 F)
{
    return _mm256_addsub_ps (_mm256_mul_ps (cRe, F), _mm256_mul_ps (cIm, swapReIm (F)));
}

struct ForwardTwoLevel { static void step (__m256 Z, __m256 H, __m256 W, __m256& Xk, __m256& Xh)
{
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256 u = _mm256_mul_ps (half, Z);
    const __m256 v = _mm256_mul_ps (half, H);
    const __m256 S = _mm256_add_ps (u, conj (v));
    const __m256 Hd = _mm256_addsub_ps (u, v);
    const __m256 Q = _mm256_add_ps (_mm256_mul_ps (_mm256_movehdup_ps (W), Hd),
                                    conj (_mm256_mul_ps (_mm256_moveldup_ps (W), swapReIm (Hd))));
    Xk = _mm256_add_ps (S, Q);
    Xh = _mm256_addsub_ps (conj (S), Q);
} };

struct InverseStep { static void step (__m256 Y, __m256 H, __m256 T, __m256& Zk, __m256& Zh)
{
    const __m256 S = _mm256_add_ps (Y, conj (H));
    const __m256 D = _mm256_addsub_ps (Y, H);
    const __m256 P = _mm256_addsub_ps (_mm256_mul_ps (_mm256_movehdup_ps (T), D),
                                       _mm256_mul_ps (_mm256_moveldup_ps (T), swapReIm (D)));
    Zk = _mm256_add_ps (S, P);
    Zh = _mm256_addsub_ps (conj (S), P);
} };

constexpr int twoLevelPoints = 1 << (fftdetail::AvxRules::twoLevelSplitOrder - 1);

/// n/16 steps of eight bins (two groups of four); both groups are loaded before any store, and
/// a group's high-side store comes after its low-side store.
template <bool TwoLevel, typename Step>
void walk (const float* src, float* dst, int n, const pair* table)
{
    fftdetail::walkSplitSteps<AvxVector, TwoLevel, 8> (
        n, reinterpret_cast<const float*> (table), [=] (int a, const float* t, __m256 cRe, __m256 cIm) {
            const float* lo = src + 2 * a;
            const float* hi0 = src + 2 * (n - a - 3);
            const float* hi1 = src + 2 * (n - a - 7);
            const __m256 Z0 = loadLow (lo), Z1 = loadLow (lo + 8);
            const __m256 H0 = loadHigh (hi0), H1 = loadHigh (hi1);
            __m256 T0 = _mm256_loadu_ps (t), T1 = _mm256_loadu_ps (t + 8);
            if (TwoLevel)
            {
                T0 = combinedTwiddle (cRe, cIm, T0);
                T1 = combinedTwiddle (cRe, cIm, T1);
            }
            __m256 Xk0, Xh0, Xk1, Xh1;
            Step::step (Z0, H0, T0, Xk0, Xh0);
            Step::step (Z1, H1, T1, Xk1, Xh1);
            storeLow (dst + 2 * a, Xk0);
            storeHigh (dst + 2 * (n - a - 3), Xh0);
            storeLow (dst + 2 * a + 8, Xk1);
            storeHigh (dst + 2 * (n - a - 7), Xh1);
        });
}
} // namespace

void realFftForwardSplit (pair* data, int n, const pair* table)
{
    float* d = reinterpret_cast<float*> (data);
    n >= twoLevelPoints ? walk<true, ForwardTwoLevel> (d, d, n, table) : walk<false, ForwardSingle> (d, d, n, table);
}

void realFftInverseSplit (const pair* src, pair* dst, int n, const pair* table)
{
    const float* s = reinterpret_cast<const float*> (src);
    float* d = reinterpret_cast<float*> (dst);
    n >= twoLevelPoints ? walk<true, InverseStep> (s, d, n, table) : walk<false, InverseStep> (s, d, n, table);
}
} // namespace simd::avx
