#pragma once
// The AVX vocabulary the shared FFT passes are written against: 8 floats per vector.
// Included only by AVX units; everything has internal linkage.
#include <immintrin.h>

namespace simd::avx
{
namespace
{
struct AvxVector
{
    using T = __m256;
    static constexpr int width = 8;
    static T load (const float* p) { return _mm256_load_ps (p); }
    static T loadu (const float* p) { return _mm256_loadu_ps (p); }
    static void store (float* p, T v) { _mm256_store_ps (p, v); }
    static void storeu (float* p, T v) { _mm256_storeu_ps (p, v); }
    static T set1 (float x) { return _mm256_set1_ps (x); }
    static T add (T a, T b) { return _mm256_add_ps (a, b); }
    static T sub (T a, T b) { return _mm256_sub_ps (a, b); }
    static T mul (T a, T b) { return _mm256_mul_ps (a, b); }

    // Complex points, interleaved (re, im): four per vector.
    static constexpr int points = 4;
    static T swapPairs (T z) { return _mm256_permute_ps (z, 0xB1); }
    static T negateReal (T z) { return _mm256_xor_ps (z, _mm256_setr_ps (-0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f, 0)); }
    static T negateImag (T z) { return _mm256_xor_ps (z, _mm256_setr_ps (0, -0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f)); }

    /// Whole 256-bit accesses when aligned, otherwise two 128-bit halves.
    template <bool Aligned>
    static T loadPoints (const float* p)
    {
        if constexpr (Aligned) return _mm256_load_ps (p);
        else return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p)), _mm_loadu_ps (p + 4), 1);
    }
    template <bool Aligned>
    static void storePoints (float* p, T v)
    {
        if constexpr (Aligned)
            _mm256_store_ps (p, v);
        else
        {
            _mm_storeu_ps (p, _mm256_castps256_ps128 (v));
            _mm_storeu_ps (p + 4, _mm256_extractf128_ps (v, 1));
        }
    }

    /// Transposes four vectors of four points each as a 4 x 4 matrix of points.
    static void transposePoints (T* v)
    {
        const __m256d a = _mm256_castps_pd (v[0]), b = _mm256_castps_pd (v[1]);
        const __m256d c = _mm256_castps_pd (v[2]), d = _mm256_castps_pd (v[3]);
        const __m256d ab0 = _mm256_unpacklo_pd (a, b), ab1 = _mm256_unpackhi_pd (a, b);
        const __m256d cd0 = _mm256_unpacklo_pd (c, d), cd1 = _mm256_unpackhi_pd (c, d);
        v[0] = _mm256_castpd_ps (_mm256_permute2f128_pd (ab0, cd0, 0x20));
        v[1] = _mm256_castpd_ps (_mm256_permute2f128_pd (ab1, cd1, 0x20));
        v[2] = _mm256_castpd_ps (_mm256_permute2f128_pd (ab0, cd0, 0x31));
        v[3] = _mm256_castpd_ps (_mm256_permute2f128_pd (ab1, cd1, 0x31));
    }

    /// Writes `width` points as interleaved pairs (re, im) at p, any float alignment.
    static void storeInterleaved (float* p, T re, T im)
    {
        const __m256 lo = _mm256_unpacklo_ps (re, im); // r0 i0 r1 i1 | r4 i4 r5 i5
        const __m256 hi = _mm256_unpackhi_ps (re, im); // r2 i2 r3 i3 | r6 i6 r7 i7
        _mm256_storeu_ps (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
};
} // namespace
} // namespace simd::avx
