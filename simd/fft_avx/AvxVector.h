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
