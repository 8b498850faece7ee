// The AVX instantiation of the mid-order complex FFT.
#include "simd/fft_avx/RadixFft.h"
#include "simd/fft_avx/AvxVector.h"
#include "simd/fft_avx/RadixPasses.h"

#include <immintrin.h>

namespace simd::avx
{
using namespace simd::fftdetail;

namespace
{
/// Radix 4 first at span 16; radix 8 when three stages remain, and early for odd sizes.
int planStages (int m, Stage* out)
{
    int s = 2, count = 0;
    while (s < m)
    {
        const int r = m - s;
        int R;
        if (r == 3)
            R = 8;
        else if (r <= 4)
            R = (s == 4 && (m & 1)) ? 8 : 4;
        else if (s == 2)
            R = 4;
        else if (m <= 11)
            R = 8;
        else
            R = (s == 4 && (m & 1)) ? 8 : 4;
        s += R == 8 ? 3 : 2;
        out[count++] = { R, s };
    }
    return count;
}

/// Span-16 stage: four-point groups in, eight-point groups out, in place, `points` points;
/// two 16-point blocks per iteration, one in each 128-bit half.
template <bool Inverse>
void span16Stage (float* w, std::int64_t points, const float* tw)
{
    using B = Butterflies<AvxVector, Inverse>;
    __m256 C[3], S[3];
    for (int j = 0; j < 3; ++j)
    {
        C[j] = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (tw + 8 * j));
        S[j] = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (tw + 8 * j + 4));
    }
    for (std::int64_t base = 0; base < points; base += 32)
    {
        float* p = w + 2 * base;
        __m256 re[4], im[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
        {
            const int j = rev2 (q);
            const __m256 a = _mm256_load_ps (p + 8 * q), b = _mm256_load_ps (p + 32 + 8 * q);
            re[j] = _mm256_permute2f128_ps (a, b, 0x20);
            im[j] = _mm256_permute2f128_ps (a, b, 0x31);
            if (q != 0)
                B::twiddle (re[j], im[j], C[j - 1], S[j - 1]);
        }
        B::radix4 (re, im);
        _mm256_store_ps (p + 0, _mm256_permute2f128_ps (re[0], re[1], 0x20));
        _mm256_store_ps (p + 8, _mm256_permute2f128_ps (im[0], im[1], 0x20));
        _mm256_store_ps (p + 16, _mm256_permute2f128_ps (re[2], re[3], 0x20));
        _mm256_store_ps (p + 24, _mm256_permute2f128_ps (im[2], im[3], 0x20));
        _mm256_store_ps (p + 32, _mm256_permute2f128_ps (re[0], re[1], 0x31));
        _mm256_store_ps (p + 40, _mm256_permute2f128_ps (im[0], im[1], 0x31));
        _mm256_store_ps (p + 48, _mm256_permute2f128_ps (re[2], re[3], 0x31));
        _mm256_store_ps (p + 56, _mm256_permute2f128_ps (im[2], im[3], 0x31));
    }
}

/// Rows of an 8 x 8 transpose: out[i] lane k = in[k] lane i.
inline __attribute__ ((always_inline)) void transpose8 (__m256* v)
{
    const __m256 t0 = _mm256_unpacklo_ps (v[0], v[1]), t1 = _mm256_unpackhi_ps (v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps (v[2], v[3]), t3 = _mm256_unpackhi_ps (v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps (v[4], v[5]), t5 = _mm256_unpackhi_ps (v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps (v[6], v[7]), t7 = _mm256_unpackhi_ps (v[6], v[7]);
    const __m256 u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xEE);
    v[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
    v[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
    v[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
    v[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
    v[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
    v[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
    v[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
    v[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
}

/// Gathers eight consecutive points from each quarter at `x`, forms their 4-point DFTs and
/// stores them as the groups g0 + t n/32 (t = 0..7) of w, in the four-point form.
template <bool Inverse>
inline __attribute__ ((always_inline)) void gatherEightGroups (const float* x, float* w, std::int64_t g0,
                                                                std::int64_t quarter, std::int64_t stride)
{
    // the halves are loaded so that the even/odd split leaves the points in natural lane order
    static constexpr int laneGroup[8] = { 0, 4, 2, 6, 1, 5, 3, 7 }; // rev3 of the lane
    __m256 re[4], im[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q)
    {
        const float* p = x + q * quarter;
        const __m256 a = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p)), _mm_loadu_ps (p + 8), 1);
        const __m256 b = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p + 4)), _mm_loadu_ps (p + 12), 1);
        re[q] = _mm256_shuffle_ps (a, b, 0x88);
        im[q] = _mm256_shuffle_ps (a, b, 0xDD);
    }
    const __m256 ar = _mm256_add_ps (re[0], re[2]), ai = _mm256_add_ps (im[0], im[2]);
    const __m256 e0r = _mm256_sub_ps (re[0], re[2]), e0i = _mm256_sub_ps (im[0], im[2]);
    const __m256 cr = _mm256_add_ps (re[1], re[3]), ci = _mm256_add_ps (im[1], im[3]);
    const __m256 e1r = _mm256_sub_ps (re[1], re[3]), e1i = _mm256_sub_ps (im[1], im[3]);
    __m256 v[8];
    v[0] = _mm256_add_ps (ar, cr);
    v[4] = _mm256_add_ps (ai, ci);
    v[2] = _mm256_sub_ps (ar, cr);
    v[6] = _mm256_sub_ps (ai, ci);
    if (! Inverse)
    {
        v[1] = _mm256_add_ps (e0r, e1i);
        v[5] = _mm256_sub_ps (e0i, e1r);
        v[3] = _mm256_sub_ps (e0r, e1i);
        v[7] = _mm256_add_ps (e0i, e1r);
    }
    else
    {
        v[1] = _mm256_sub_ps (e0r, e1i);
        v[5] = _mm256_add_ps (e0i, e1r);
        v[3] = _mm256_add_ps (e0r, e1i);
        v[7] = _mm256_sub_ps (e0i, e1r);
    }
    transpose8 (v);
#pragma GCC unroll 8
    for (int l = 0; l < 8; ++l)
    {
        float* out = w + 8 * (g0 + laneGroup[l] * stride);
        _mm_store_ps (out, _mm256_castps256_ps128 (v[l]));
        _mm_store_ps (out + 4, _mm256_extractf128_ps (v[l], 1));
    }
}

/// First pass of complexFftForward/Inverse, sixteen groups per bit-reversal entry read: entry
/// 16j gives the point offset P of the groups 2j (at P) and 2j + 1 (at P + n/8), both of which
/// feed eight groups n/32 apart. The table's terminating 0 ends the pass.
template <bool Inverse>
void firstPassGatherAvx (const float* src, float* w, std::int64_t n, const int32* bitReverse)
{
    const std::int64_t quarter = n / 2, stride = n / 32;
    std::int64_t P = 0;
    for (std::int64_t j = 0;; ++j)
    {
        gatherEightGroups<Inverse> (src + 2 * P, w, 2 * j, quarter, stride);
        gatherEightGroups<Inverse> (src + 2 * (P + n / 8), w, 2 * j + 1, quarter, stride);
        const int32 next = bitReverse[16 * (j + 1)];
        if (next == 0) break;
        P = 4 * std::int64_t (next);
    }
}

constexpr std::int64_t cacheBlock = 2048;

/// Runs the twiddled stages on w (after the first pass), the last one into `out`.
/// Above 2048 points the stages up to span 1024 or 2048 run block by block.
template <bool Inverse>
void runPlan (float* w, float* out, StageOutput lastMode, int m, const float* tw, bool firstPassDone,
              const float* reversedData)
{
    Stage plan[maxStages];
    const int stages = planStages (m, plan);
    const std::int64_t n = std::int64_t (1) << m;
    const float* stageTw[maxStages] = {};
    const float* t = tw;
    for (int i = 0; i < stages; ++i)
    {
        stageTw[i] = t;
        t += stageTwiddleFloats (plan[i]);
    }

    int early = 0; // stages confined to one cache block
    if (n > cacheBlock)
        while (early < stages - 1 && plan[early].spanLog <= 11)
            ++early;

    auto runOne = [&] (int i, float* data, std::int64_t points) {
        const bool last = i == stages - 1;
        runStageR<AvxVector, Inverse> (plan[i].radix, data, last ? out : data,
                                       last ? lastMode : StageOutput::blockedInPlace, points,
                                       plan[i].spanLog, stageTw[i]);
    };

    if (early > 0)
    {
        for (std::int64_t b = 0; b < n; b += cacheBlock)
        {
            float* block = w + 2 * b;
            if (! firstPassDone)
                firstPassReversed<Inverse, 512> (reversedData + 2 * b, block, cacheBlock);
            span16Stage<Inverse> (block, cacheBlock, stageTw[0]);
            for (int i = 1; i < early; ++i)
                runOne (i, block, cacheBlock);
        }
        for (int i = early; i < stages; ++i)
            runOne (i, w, n);
    }
    else
    {
        if (! firstPassDone)
            firstPassReversed<Inverse, 512> (reversedData, w, n);
        span16Stage<Inverse> (w, n, stageTw[0]);
        for (int i = 1; i < stages; ++i)
            runOne (i, w, n);
    }
}

bool aligned32 (const void* p) { return (reinterpret_cast<std::uintptr_t> (p) & 31) == 0; }

template <bool Inverse>
void complexFft (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
{
    const int m = log2Of (n);
    float* w = (src != dst && aligned32 (dst)) ? dst : work;
    firstPassGatherAvx<Inverse> (src, w, n, bitReverse);
    runPlan<Inverse> (w, dst, StageOutput::interleavedTo, m, twiddles, true, nullptr);
}

template <bool Inverse>
void complexFftPasses (float* data, int n, const float* twiddles, float* work, int flag)
{
    const int m = log2Of (n);
    float* w = aligned32 (data) ? data : work;
    const StageOutput last = flag == 1 ? StageOutput::interleavedTo : StageOutput::blockedTo;
    runPlan<Inverse> (w, data, last, m, twiddles, false, data);
}
struct AvxRadixFft
{
    static constexpr int width = AvxVector::width;
    static int planStages (int m, Stage* out) { return avx::planStages (m, out); }
    template <bool Inverse>
    static void transform (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
    {
        complexFft<Inverse> (src, dst, n, twiddles, bitReverse, work);
    }
    template <bool Inverse>
    static void passes (float* data, int n, const float* twiddles, float* work, int flag)
    {
        complexFftPasses<Inverse> (data, n, twiddles, work, flag);
    }
};
} // namespace

PLV_RADIX_FFT_ENTRY_DEFINITIONS (AvxRadixFft)
} // namespace simd::avx
