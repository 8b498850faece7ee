#pragma once
// The SSE2 vocabulary the shared FFT passes are written against: 4 floats per vector. Only
// SSE2 instructions, so the SSE4.2 pieces that the SSE3 and SSE2 levels borrow may use it.
// Everything has internal linkage.
#include <cstdint>
#include <emmintrin.h>

namespace simd::fftdetail
{
namespace
{
/// Whether p may be used with the SSE builds' aligned 16-byte loads and stores.
inline bool aligned16 (const void* p) { return (reinterpret_cast<std::uintptr_t> (p) & 15) == 0; }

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

    // Complex points, interleaved (re, im): two per vector.
    static constexpr int points = 2;
    static T swapPairs (T z) { return _mm_shuffle_ps (z, z, 0xB1); }
    static T negateReal (T z) { return _mm_xor_ps (z, _mm_setr_ps (-0.0f, 0, -0.0f, 0)); }
    static T negateImag (T z) { return _mm_xor_ps (z, _mm_setr_ps (0, -0.0f, 0, -0.0f)); }

    /// Whole aligned vectors when aligned; otherwise unaligned loads and one store per point.
    template <bool Aligned>
    static T loadPoints (const float* p)
    {
        if constexpr (Aligned) return _mm_load_ps (p);
        else return _mm_loadu_ps (p);
    }
    template <bool Aligned>
    static void storePoints (float* p, T v)
    {
        if constexpr (Aligned)
            _mm_store_ps (p, v);
        else
        {
            _mm_storel_pi (reinterpret_cast<__m64*> (p), v);
            _mm_storeh_pi (reinterpret_cast<__m64*> (p + 2), v);
        }
    }

    /// Transposes two vectors of two points each as a 2 x 2 matrix of points.
    static void transposePoints (T* v)
    {
        const T a = v[0], b = v[1];
        v[0] = _mm_movelh_ps (a, b);
        v[1] = _mm_movehl_ps (b, a);
    }

    /// Writes `width` points as interleaved pairs (re, im) at p, any float alignment.
    static void storeInterleaved (float* p, T re, T im)
    {
        _mm_storeu_ps (p, _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re, im));
    }
};
} // namespace
} // namespace simd::fftdetail
