#pragma once
// Fixed-size transforms behind the kernel tables. Every size is written once here as a
// template; each build instantiates it in its own unit (unnamed namespace), so no code of one
// instruction set can be picked for another. All index arithmetic, loop counts and constants
// are compile-time values: each kernel compiles to straight-line code whose twiddle factors are
// immediate constants, and factors 0, 1 and -1 cost no multiplication.
//
// Every kernel reads its whole input into registers before it writes its first output, so
// src may equal dst and gives the same bits as separate buffers.
#include <cstdint>
#include <type_traits>
#include <utility>

#define PLV_INLINE inline __attribute__ ((always_inline))

namespace simd::fftdetail
{
namespace
{
/// sin(2 pi k / 64) for k = 0..16, each the float nearest to the exact value.
constexpr float sine64[17] = {
    0x0.0p+0f,         0x1.917a6cp-4f, 0x1.8f8b84p-3f, 0x1.294062p-2f, 0x1.87de2ap-2f, 0x1.e2b5d4p-2f,
    0x1.1c73b4p-1f,    0x1.44cf32p-1f, 0x1.6a09e6p-1f, 0x1.8bc806p-1f, 0x1.a9b662p-1f, 0x1.c38b30p-1f,
    0x1.d906bcp-1f,    0x1.e9f416p-1f, 0x1.f6297cp-1f, 0x1.fd88dap-1f, 0x1.0p+0f,
};

/// sin(2 pi a / n) for n dividing 64, by quadrant from the nearest-float table.
constexpr float sinTurn (int a, int n)
{
    const int k = (((a % n) + n) % n) * (64 / n);
    if (k <= 16) return sine64[k];
    if (k <= 32) return sine64[32 - k];
    if (k <= 48) return 0.0f - sine64[k - 32];
    return 0.0f - sine64[64 - k];
}

constexpr float cosTurn (int a, int n) { return sinTurn (a + n / 4, n); }

template <int Count, typename F, int... I>
PLV_INLINE void staticForEach (F&& f, std::integer_sequence<int, I...>)
{
    (f (std::integral_constant<int, I> {}), ...);
}

/// Calls f(std::integral_constant<int, i>) for i = 0 .. Count - 1, unrolled at compile time.
template <int Count, typename F>
PLV_INLINE void staticFor (F&& f)
{
    staticForEach<Count> (f, std::make_integer_sequence<int, Count> {});
}

/// Sum of values[Coef::index(i)] * Coef::at(i) for i = I .. Count - 1, the coefficients known at
/// compile time: a zero coefficient drops its term, 1 and -1 add or subtract it.
template <typename Coef, int I, int Count, bool Started>
PLV_INLINE float constantSum (const float* values, float acc)
{
    if constexpr (I == Count)
    {
        if constexpr (Started) return acc;
        else return 0.0f;
    }
    else
    {
        constexpr float c = Coef::at (I);
        const float x = values[Coef::index (I)];
        if constexpr (c == 0.0f)
            return constantSum<Coef, I + 1, Count, Started> (values, acc);
        else if constexpr (c == 1.0f)
        {
            if constexpr (Started) return constantSum<Coef, I + 1, Count, true> (values, acc + x);
            else return constantSum<Coef, I + 1, Count, true> (values, x);
        }
        else if constexpr (c == -1.0f)
        {
            if constexpr (Started) return constantSum<Coef, I + 1, Count, true> (values, acc - x);
            else return constantSum<Coef, I + 1, Count, true> (values, -x);
        }
        else
        {
            if constexpr (Started) return constantSum<Coef, I + 1, Count, true> (values, acc + x * c);
            else return constantSum<Coef, I + 1, Count, true> (values, x * c);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real kernels (scalar), N = 1 .. 32 samples.

/// Coefficients of odd bin B of an N-sample forward transform over the differences v[n].
template <int N, int B, bool Imaginary>
struct OddBinTerms
{
    static constexpr int index (int n) { return n; }
    static constexpr float at (int n) { return Imaginary ? 0.0f - sinTurn (B * n, N) : cosTurn (B * n, N); }
};

/// Coefficients of output n of the odd-bin half of an N-sample inverse: term 2k is Re of bin
/// 2k + 1, term 2k + 1 its Im, read from the packed spectrum after its first two floats.
template <int N, int Sample>
struct OddSampleTerms
{
    static constexpr int index (int i) { return 4 * (i / 2) + (i & 1); }
    static constexpr float at (int i)
    {
        const int bin = 2 * (i / 2) + 1;
        return (i & 1) ? 0.0f - sinTurn (bin * Sample, N) : cosTurn (bin * Sample, N);
    }
};

template <int N, bool Inverse>
PLV_INLINE void realPacked (const float* x, float* out);

/// The even bins of a packed spectrum of N = 2H samples form a packed spectrum of H samples:
/// its pair q (floats 2q, 2q + 1) sits at floats 4q, 4q + 1 (q = 0: bin 0 and bin N/2).
/// ToPacked moves them from the half-size spectrum into the packed one, else back.
template <int H, bool ToPacked>
PLV_INLINE void moveEvenBins (const float* from, float* to)
{
    staticFor<H / 2> ([&] (auto q) __attribute__ ((always_inline)) {
        constexpr int half = 2 * q, packed = 4 * q;
        constexpr int source = ToPacked ? half : packed, target = ToPacked ? packed : half;
        to[target] = from[source];
        to[target + 1] = from[source + 1];
    });
}

/// Packed spectrum of N samples (N > 2) by decimation in frequency: the even bins are the
/// half-size transform of the sums x[n] + x[n + N/2], the odd bins the sums over the differences.
template <int N>
PLV_INLINE void realForwardHalves (const float* x, float* out)
{
    constexpr int H = N / 2;
    float sum[H], diff[H], even[H];
    staticFor<H> ([&] (auto n) __attribute__ ((always_inline)) {
        sum[n] = x[n] + x[n + H];
        diff[n] = x[n] - x[n + H];
    });
    realPacked<H, false> (sum, even);
    moveEvenBins<H, true> (even, out);
    staticFor<H / 2> ([&] (auto q) __attribute__ ((always_inline)) {
        constexpr int bin = 2 * q + 1;
        out[2 * bin] = constantSum<OddBinTerms<N, bin, false>, 0, H, false> (diff, 0.0f);
        out[2 * bin + 1] = constantSum<OddBinTerms<N, bin, true>, 0, H, false> (diff, 0.0f);
    });
}

/// N samples (N > 2) from a packed spectrum (N times the inverse DFT): the even bins give E[n]
/// by the half-size inverse, the odd bins O[n]; x[n] = E[n] + O[n], x[n + N/2] = E[n] - O[n].
template <int N>
PLV_INLINE void realInverseHalves (const float* X, float* out)
{
    constexpr int H = N / 2;
    float even[H], E[H];
    moveEvenBins<H, false> (X, even);
    realPacked<H, true> (even, E);
    staticFor<H> ([&] (auto n) __attribute__ ((always_inline)) {
        const float half = constantSum<OddSampleTerms<N, n>, 0, H, false> (X + 2, 0.0f);
        const float odd = half + half;
        out[n] = E[n] + odd;
        out[n + H] = E[n] - odd;
    });
}

/// Packed spectrum of N samples, or N samples from one. One or two samples are the same in both
/// directions: a copy, or the sum and the difference.
template <int N, bool Inverse>
PLV_INLINE void realPacked (const float* x, float* out)
{
    if constexpr (N == 1)
        out[0] = x[0];
    else if constexpr (N == 2)
    {
        out[0] = x[0] + x[1];
        out[1] = x[0] - x[1];
    }
    else if constexpr (Inverse)
        realInverseHalves<N> (x, out);
    else
        realForwardHalves<N> (x, out);
}

template <int N, bool Inverse, bool Scaled>
PLV_INLINE void realKernel (const float* src, float* dst, float scale)
{
    float x[N], out[N];
    staticFor<N> ([&] (auto j) __attribute__ ((always_inline)) { x[j] = src[j]; });
    realPacked<N, Inverse> (x, out);
    staticFor<N> ([&] (auto j) __attribute__ ((always_inline)) { dst[j] = Scaled ? out[j] * scale : out[j]; });
}

// ---------------------------------------------------------------------------------------------
// Complex kernels over a build's vector vocabulary V: V::points complex points per vector,
// interleaved (re, im), with the operations listed in AvxVector.h and SseVector.h.

/// Multiplication by the quarter turn of the transform's direction (-i forward, +i inverse).
template <class V, bool Inverse>
PLV_INLINE typename V::T quarterTurn (typename V::T z)
{
    return Inverse ? V::negateReal (V::swapPairs (z)) : V::negateImag (V::swapPairs (z));
}

/// Multiplication by the eighth turn of the transform's direction: (z + quarterTurn(z)) sqrt(1/2).
template <class V, bool Inverse>
PLV_INLINE typename V::T eighthTurn (typename V::T z)
{
    return V::mul (V::add (z, quarterTurn<V, Inverse> (z)), V::set1 (sine64[8]));
}

template <class V, bool Inverse>
PLV_INLINE void dft2 (typename V::T* a)
{
    const typename V::T s = V::add (a[0], a[1]), d = V::sub (a[0], a[1]);
    a[0] = s;
    a[1] = d;
}

template <class V, bool Inverse>
PLV_INLINE void dft4 (typename V::T* a)
{
    using T = typename V::T;
    const T s02 = V::add (a[0], a[2]), d02 = V::sub (a[0], a[2]);
    const T s13 = V::add (a[1], a[3]), d13 = quarterTurn<V, Inverse> (V::sub (a[1], a[3]));
    a[0] = V::add (s02, s13);
    a[1] = V::add (d02, d13);
    a[2] = V::sub (s02, s13);
    a[3] = V::sub (d02, d13);
}

/// 8-point DFT in natural order: a radix-2 layer over elements four apart, the differences
/// turned by the eighth-turn powers, then two 4-point DFTs giving the even and the odd outputs.
template <class V, bool Inverse>
PLV_INLINE void dft8 (typename V::T* a)
{
    using T = typename V::T;
    T even[4], odd[4];
    staticFor<4> ([&] (auto k) __attribute__ ((always_inline)) {
        even[k] = V::add (a[k], a[k + 4]);
        odd[k] = V::sub (a[k], a[k + 4]);
    });
    odd[1] = eighthTurn<V, Inverse> (odd[1]);
    odd[2] = quarterTurn<V, Inverse> (odd[2]);
    odd[3] = quarterTurn<V, Inverse> (eighthTurn<V, Inverse> (odd[3]));
    dft4<V, Inverse> (even);
    dft4<V, Inverse> (odd);
    staticFor<4> ([&] (auto k) __attribute__ ((always_inline)) {
        a[2 * k] = even[k];
        a[2 * k + 1] = odd[k];
    });
}

template <class V, int Size, bool Inverse>
PLV_INLINE void dft (typename V::T* a)
{
    if constexpr (Size == 2) dft2<V, Inverse> (a);
    else if constexpr (Size == 4) dft4<V, Inverse> (a);
    else if constexpr (Size == 8) dft8<V, Inverse> (a);
}

/// The twiddle factors W_n^(jp) of an R x C decomposition, n = R C, as constant vectors: for
/// row p and the column vector holding columns j = P c .. P c + P - 1, the cosines duplicated
/// into both parts of each point and the sines with alternating sign.
template <int R, int C, int P>
struct TwiddleVectors
{
    alignas (32) float cosines[R][C / P][2 * P];
    alignas (32) float sines[R][C / P][2 * P];
};

template <int R, int C, int P>
constexpr TwiddleVectors<R, C, P> makeTwiddleVectors()
{
    TwiddleVectors<R, C, P> t {};
    for (int p = 0; p < R; ++p)
        for (int c = 0; c < C / P; ++c)
            for (int l = 0; l < P; ++l)
            {
                const int j = c * P + l;
                t.cosines[p][c][2 * l] = t.cosines[p][c][2 * l + 1] = cosTurn (j * p, R * C);
                t.sines[p][c][2 * l] = sinTurn (j * p, R * C);
                t.sines[p][c][2 * l + 1] = 0.0f - sinTurn (j * p, R * C);
            }
    return t;
}

template <int R, int C, int P>
constexpr TwiddleVectors<R, C, P> twiddleVectors = makeTwiddleVectors<R, C, P>();

enum class ScaleAt
{
    nowhere,
    input,
    output
};

/// The complex DFT of n = R C points, natural order in and out, with no reordering pass:
/// z[j + C r] is row r, column j. An R-point DFT down each column (across vectors), the
/// twiddles W_n^(jp), a transpose in P x P blocks of points, and a C-point DFT across the
/// columns (again across vectors), whose output q holds Z[p + R q] for the vector's rows p.
template <class V, int R, int C, bool Inverse, bool Aligned, ScaleAt At>
PLV_INLINE void complexKernelBody (const float* src, float* dst, float scale)
{
    using T = typename V::T;
    constexpr int P = V::points, CV = C / P, RV = R / P;
    static_assert (C % P == 0 && R % P == 0, "the decomposition must fill whole vectors");
    T rows[R][CV];
    staticFor<R> ([&] (auto r) __attribute__ ((always_inline)) {
        staticFor<CV> ([&] (auto c) __attribute__ ((always_inline)) {
            const T z = V::template loadPoints<Aligned> (src + 2 * (C * r + P * c));
            rows[r][c] = At == ScaleAt::input ? V::mul (z, V::set1 (scale)) : z;
        });
    });
    staticFor<CV> ([&] (auto c) __attribute__ ((always_inline)) {
        T column[R];
        staticFor<R> ([&] (auto r) __attribute__ ((always_inline)) { column[r] = rows[r][c]; });
        dft<V, R, Inverse> (column);
        staticFor<R> ([&] (auto p) __attribute__ ((always_inline)) {
            if constexpr (p == 0)
                rows[p][c] = column[p];
            else
            {
                constexpr const TwiddleVectors<R, C, P>& w = twiddleVectors<R, C, P>;
                const T z = column[p], turned = V::mul (V::swapPairs (z), V::load (w.sines[p][c]));
                const T scaled = V::mul (z, V::load (w.cosines[p][c]));
                rows[p][c] = Inverse ? V::sub (scaled, turned) : V::add (scaled, turned);
            }
        });
    });
    // rows[p][c] holds Y[p][j] for the vector's columns j; after the transpose cols[j][v] holds
    // Y[p][j] for the rows p = P v .. P v + P - 1.
    T cols[C][RV];
    staticFor<RV> ([&] (auto v) __attribute__ ((always_inline)) {
        staticFor<CV> ([&] (auto c) __attribute__ ((always_inline)) {
            T block[P];
            staticFor<P> ([&] (auto i) __attribute__ ((always_inline)) { block[i] = rows[P * v + i][c]; });
            V::transposePoints (block);
            staticFor<P> ([&] (auto i) __attribute__ ((always_inline)) { cols[P * c + i][v] = block[i]; });
        });
    });
    staticFor<RV> ([&] (auto v) __attribute__ ((always_inline)) {
        T across[C];
        staticFor<C> ([&] (auto j) __attribute__ ((always_inline)) { across[j] = cols[j][v]; });
        dft<V, C, Inverse> (across);
        staticFor<C> ([&] (auto q) __attribute__ ((always_inline)) {
            const T z = At == ScaleAt::output ? V::mul (across[q], V::set1 (scale)) : across[q];
            V::template storePoints<Aligned> (dst + 2 * (R * q + P * v), z);
        });
    });
}

/// Chooses the whole-vector path when both arrays are aligned to a vector; both paths do the
/// same arithmetic and give the same bits.
template <class V, int R, int C, bool Inverse, ScaleAt At>
PLV_INLINE void complexKernel (const float* src, float* dst, float scale)
{
    const auto bits = reinterpret_cast<std::uintptr_t> (src) | reinterpret_cast<std::uintptr_t> (dst);
    if ((bits & (sizeof (typename V::T) - 1)) == 0)
        complexKernelBody<V, R, C, Inverse, true, At> (src, dst, scale);
    else
        complexKernelBody<V, R, C, Inverse, false, At> (src, dst, scale);
}
} // namespace
} // namespace simd::fftdetail
