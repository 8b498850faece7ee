// The SSE3 build's split tables (planar groups of four bins) and split passes on separated
// real and imaginary vectors. SSE2 only; the results equal the AVX passes bit for bit, since
// every part comes from the same products and sums that differ at most in operand order.
#include "simd/fft_avx/SplitPassWalk.h"
#include "simd/fft_avx/SplitTableBuilder.h"
#include "simd/fft_avx/SseVector.h"
#include "simd/fft_sse3/FftSse3.h"

#include <emmintrin.h>

namespace simd::sse3
{
using namespace simd::fftdetail;

namespace
{
float* buildPlanarSplitTable (SplitDirection dir, int order, const float* s, int tableOrder, float* out)
{
    const std::int64_t N = std::int64_t (1) << order;
    // Steps through a sine table built for a larger order: order 10 read from a table of order 12
    // takes every fourth entry. tableOrder must not be below order, or the shift count is
    // negative.
    const std::int64_t stride = std::int64_t (1) << (tableOrder - order);
    const std::int64_t quarter = N / 4;
    const bool twoLevel = order >= Sse3Rules::twoLevelSplitOrder;
    // With two levels only 1024 fine bins are stored; the coarse entries after them extend these
    // to the whole quarter.
    const std::int64_t bins = twoLevel ? 1024 : quarter;
    // Matches the lane order of loadLow for a = 4g + 1, so a group can be multiplied without
    // shuffling. Group 0 holds the first components of bins 2, 1, 4, 3 in out[0..3] and their
    // second components in out[4..7]. Change both places together.
    static constexpr int binOrder[4] = { 2, 1, 4, 3 };
    for (std::int64_t g = 0; g < bins / 4; ++g)
        for (int l = 0; l < 4; ++l)
        {
            const SplitEntryValues e = splitEntry (dir, twoLevel, s, quarter, 4 * g + binOrder[l], stride);
            out[8 * g + l] = e.first;
            out[8 * g + 4 + l] = e.second;
        }
    std::int64_t floats = 2 * bins;
    if (twoLevel)
    {
        for (std::int64_t j = 0; 1024 * j < quarter; ++j)
        {
            // Cosine and negated sine of bin 1024 j, the cosine read backwards from the end of the
            // quarter. Subtracting from 0.0f keeps the zero at j = 0 positive, where a unary minus
            // would give -0.
            out[floats + 2 * j] = s[(quarter - 1024 * j) * stride];
            out[floats + 2 * j + 1] = 0.0f - s[1024 * j * stride];
        }
        floats += 2 * (quarter / 1024);
    }
    return alignUp32 (out + floats);
}

// Four complex points with real and imaginary parts in separate vectors, so that a complex product
// needs no shuffles.
struct Halves
{
    __m128 re, im;
};

/// Low points a .. a+3 in the lane order (a+1, a, a+3, a+2).
Halves loadLow (const float* p)
{
    const __m128 v0 = _mm_loadu_ps (p), v1 = _mm_loadu_ps (p + 4);
    // 0x22 picks the real parts as a+1, a, a+3, a+2 and 0x77 the imaginary parts in the same
    // order.
    return { _mm_shuffle_ps (v0, v1, 0x22), _mm_shuffle_ps (v0, v1, 0x77) };
}
/// High points n-a-1, n-a, n-a-3, n-a-2 (p at point n-a-3).
Halves loadHigh (const float* p)
{
    const __m128 h0 = _mm_loadu_ps (p + 4), h1 = _mm_loadu_ps (p);
    // Lane by lane the indices here and in loadLow add up to n, which pairs each bin k with its
    // mirror n - k without reversing a vector.
    return { _mm_shuffle_ps (h0, h1, 0x88), _mm_shuffle_ps (h0, h1, 0xDD) };
}
/// Low points a .. a+3 back in natural order, as two 128-bit blocks (measured faster here than
/// four 64-bit stores).
void storeLow (float* p, Halves x)
{
    const __m128 lo = _mm_unpacklo_ps (x.re, x.im), hi = _mm_unpackhi_ps (x.re, x.im);
    // 0x4E swaps the two points of each block, undoing the lane order of loadLow; storeHigh needs
    // no swap.
    _mm_storeu_ps (p, _mm_shuffle_ps (lo, lo, 0x4E));
    _mm_storeu_ps (p + 4, _mm_shuffle_ps (hi, hi, 0x4E));
}
void storeHigh (float* p, Halves x)
{
    _mm_storeu_ps (p + 4, _mm_unpacklo_ps (x.re, x.im));
    _mm_storeu_ps (p, _mm_unpackhi_ps (x.re, x.im));
}

struct ForwardSingle
{
    // With D = L - conj(H) and P = (B - iA) D, gives Xk = conj(H) + P and Xh = conj(L - P).
    // Nothing is halved here, so the table values are not interchangeable with those of
    // ForwardTwoLevel. L = (3, 1), H = (1, 1), A = B = 0.5 give P = (2, 0), Xk = (3, -1), Xh = (1,
    // -1).
    static void step (Halves L, Halves H, __m128 A, __m128 B, Halves& Xk, Halves& Xh)
    {
        const __m128 Dr = _mm_sub_ps (L.re, H.re), Di = _mm_add_ps (L.im, H.im);
        const __m128 Pr = _mm_add_ps (_mm_mul_ps (Di, A), _mm_mul_ps (Dr, B));
        const __m128 Pi = _mm_sub_ps (_mm_mul_ps (Di, B), _mm_mul_ps (Dr, A));
        Xk = { _mm_add_ps (H.re, Pr), _mm_sub_ps (Pi, H.im) };
        Xh = { _mm_sub_ps (L.re, Pr), _mm_sub_ps (Pi, L.im) };
    }
};

struct ForwardTwoLevel
{
    // Halves the inputs first, then with S and D the half sum and half difference of L and
    // conj(H), and Q = -iW D, gives Xk = S + Q and Xh = conj(S - Q). L = (3, 1), H = (1, 1), W =
    // (1, 0) give S = (2, 0), Q = (1, -1), Xk = (3, -1), Xh = (1, -1).
    static void step (Halves L, Halves H, __m128 Wr, __m128 Wi, Halves& Xk, Halves& Xh)
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 lr = _mm_mul_ps (L.re, half), li = _mm_mul_ps (L.im, half);
        const __m128 hr = _mm_mul_ps (H.re, half), hi = _mm_mul_ps (H.im, half);
        const __m128 Dr = _mm_sub_ps (lr, hr), Di = _mm_add_ps (li, hi);
        const __m128 Sr = _mm_add_ps (lr, hr), Si = _mm_sub_ps (li, hi);
        const __m128 Qr = _mm_add_ps (_mm_mul_ps (Di, Wr), _mm_mul_ps (Dr, Wi));
        const __m128 Qi = _mm_sub_ps (_mm_mul_ps (Di, Wi), _mm_mul_ps (Dr, Wr));
        Xk = { _mm_add_ps (Sr, Qr), _mm_add_ps (Qi, Si) };
        Xh = { _mm_sub_ps (Sr, Qr), _mm_sub_ps (Qi, Si) };
    }
};

struct InverseStep
{
    // Undoes the forward step up to a factor of 2, as the sums are not halved: with P = i conj(T)
    // D, Zk = S + P and Zh = conj(S - P). L = (3, -1), H = (1, -1), T = (1, 0) give Zk = (6, 2)
    // and Zh = (2, 2), twice the points the forward example started from.
    static void step (Halves L, Halves H, __m128 Tr, __m128 Ti, Halves& Zk, Halves& Zh)
    {
        const __m128 Dr = _mm_sub_ps (L.re, H.re), Di = _mm_add_ps (L.im, H.im);
        const __m128 Sr = _mm_add_ps (L.re, H.re), Si = _mm_sub_ps (L.im, H.im);
        const __m128 Pr = _mm_sub_ps (_mm_mul_ps (Dr, Ti), _mm_mul_ps (Di, Tr));
        const __m128 Pi = _mm_add_ps (_mm_mul_ps (Dr, Tr), _mm_mul_ps (Di, Ti));
        Zk = { _mm_add_ps (Sr, Pr), _mm_add_ps (Pi, Si) };
        Zh = { _mm_sub_ps (Sr, Pr), _mm_sub_ps (Pi, Si) };
    }
};

// The passes see n = N/2 complex points, hence the order less one. It must agree with the
// builder's own order test, or a pass would read the wrong table layout.
constexpr int twoLevelPoints = 1 << (Sse3Rules::twoLevelSplitOrder - 1);

/// n/8 steps of four bins; one table group (or fine group) per step.
template <bool TwoLevel, typename Step>
void walk (const float* src, float* dst, int n, const float* table)
{
    walkSplitSteps<SseVector, TwoLevel, 4> (n, table, [=] (int a, const float* t, __m128 cr, __m128 ci) {
        // Both sides are loaded before either is stored, which in-place use needs. In the last
        // step the ranges also share point n/2: for n = 16, a = 5 loads points 5 to 8 and 8 to 11.
        const Halves L = loadLow (src + 2 * a), H = loadHigh (src + 2 * (n - a - 3));
        // Aligned loads, so the table must start on a 16-byte boundary.
        __m128 A = _mm_load_ps (t), B = _mm_load_ps (t + 4);
        if (TwoLevel)
        {
            // Complex product of the coarse entry (cr, ci) and the fine entry (A, B), giving the
            // full twiddle for these four bins.
            const __m128 Wr = _mm_sub_ps (_mm_mul_ps (cr, A), _mm_mul_ps (ci, B));
            const __m128 Wi = _mm_add_ps (_mm_mul_ps (B, cr), _mm_mul_ps (A, ci));
            A = Wr;
            B = Wi;
        }
        Halves Xk, Xh;
        Step::step (L, H, A, B, Xk, Xh);
        storeLow (dst + 2 * a, Xk);
        // Stored after the low side, so at the shared point n/2 the value of Xh is the one that
        // remains.
        storeHigh (dst + 2 * (n - a - 3), Xh);
    });
}
} // namespace

float* makeQuarterSineTable (int order, float* table) { return computeQuarterSineTable (order, table); }

float* makeForwardSplitTable (int order, const float* source, int tableOrder, float* out)
{
    return buildPlanarSplitTable (SplitDirection::forward, order, source, tableOrder, out);
}

float* makeInverseSplitTable (int order, const float* source, int tableOrder, float* out)
{
    return buildPlanarSplitTable (SplitDirection::inverse, order, source, tableOrder, out);
}

void realFftForwardSplit (pair* data, int n, const float* table)
{
    float* d = reinterpret_cast<float*> (data);
    n >= twoLevelPoints ? walk<true, ForwardTwoLevel> (d, d, n, table) : walk<false, ForwardSingle> (d, d, n, table);
}

void realFftInverseSplit (const pair* src, pair* dst, int n, const float* table)
{
    const float* s = reinterpret_cast<const float*> (src);
    float* d = reinterpret_cast<float*> (dst);
    // InverseStep serves both table forms, since the two-level walk has already combined its
    // entries into one twiddle.
    n >= twoLevelPoints ? walk<true, InverseStep> (s, d, n, table) : walk<false, InverseStep> (s, d, n, table);
}
} // namespace simd::sse3
