#pragma once
// The SSE2 vocabulary the shared FFT passes are written against: 4 floats per vector. Only
// SSE2 instructions, so the SSE4.2 pieces that the SSE3 and SSE2 levels borrow may use it.
// Everything has internal linkage.
#include <emmintrin.h>

namespace simd::fftdetail
{
namespace
{
struct SseVector
{
    using T = __m128;
    static constexpr int width = 4;
    static T load (const float* p) { return _mm_load_ps (p); }
    static T loadu (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, T v) { _mm_store_ps (p, v); }
    static void storeu (float* p, T v) { _mm_storeu_ps (p, v); }
    static T set1 (float x) { return _mm_set1_ps (x); }
    static T add (T a, T b) { return _mm_add_ps (a, b); }
    static T sub (T a, T b) { return _mm_sub_ps (a, b); }
    static T mul (T a, T b) { return _mm_mul_ps (a, b); }

    /// Writes `width` points as interleaved pairs (re, im) at p, any float alignment.
    static void storeInterleaved (float* p, T re, T im)
    {
        _mm_storeu_ps (p, _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re, im));
    }
};
} // namespace
} // namespace simd::fftdetail
