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

struct Sse4Lanes
{
    using T = __m128;
    static constexpr int width = 4;
    static T add (T a, T b) { return _mm_add_ps (a, b); }
    static T sub (T a, T b) { return _mm_sub_ps (a, b); }
    static T mul (T a, T b) { return _mm_mul_ps (a, b); }
};

/// Span-16 stage: four-point groups in, eight-point groups out, in place, `points` points.
template <bool Inverse>
void span16Stage (float* w, std::int64_t points, const float* tw)
{
    using B = Butterflies<Sse4Lanes, Inverse>;
    __m128 C[3], S[3];
    for (int j = 0; j < 3; ++j)
    {
        C[j] = _mm_load_ps (tw + 8 * j);
        S[j] = _mm_load_ps (tw + 8 * j + 4);
    }
    for (std::int64_t base = 0; base < points; base += 16)
    {
        float* p = w + 2 * base;
        __m128 re[4], im[4];
        for (int q = 0; q < 4; ++q)
        {
            const int j = rev2 (q);
            re[j] = _mm_load_ps (p + 8 * q);
            im[j] = _mm_load_ps (p + 8 * q + 4);
            if (q != 0)
                B::twiddle (re[j], im[j], C[j - 1], S[j - 1]);
        }
        B::radix4 (re, im);
        _mm_store_ps (p + 0, re[0]);
        _mm_store_ps (p + 4, re[1]);
        _mm_store_ps (p + 8, im[0]);
        _mm_store_ps (p + 12, im[1]);
        _mm_store_ps (p + 16, re[2]);
        _mm_store_ps (p + 20, re[3]);
        _mm_store_ps (p + 24, im[2]);
        _mm_store_ps (p + 28, im[3]);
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
    const float* stageTw[maxStages];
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
                firstPassReversed<Inverse> (reversedData + 2 * b, block, cacheBlock);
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
            firstPassReversed<Inverse> (reversedData, w, n);
        span16Stage<Inverse> (w, n, stageTw[0]);
        for (int i = 1; i < stages; ++i)
            runOne (i, w, n);
    }
}

bool aligned32 (const void* p) { return (reinterpret_cast<std::uintptr_t> (p) & 31) == 0; }

template <bool Inverse>
void complexFft (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
{
    int m = 0;
    while ((1 << m) < n) ++m;
    float* w = (src != dst && aligned32 (dst)) ? dst : work;
    firstPassGather<Inverse> (src, w, n, bitReverse);
    runPlan<Inverse> (w, dst, StageOutput::interleavedTo, m, twiddles, true, nullptr);
}

template <bool Inverse>
void complexFftPasses (float* data, int n, const float* twiddles, float* work, int flag)
{
    int m = 0;
    while ((1 << m) < n) ++m;
    float* w = aligned32 (data) ? data : work;
    const StageOutput last = flag == 1 ? StageOutput::interleavedTo : StageOutput::blockedTo;
    runPlan<Inverse> (w, data, last, m, twiddles, false, data);
}
} // namespace

float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out)
{
    Stage plan[maxStages];
    const int stages = planStages (m, plan);
    return buildRadixTwiddles<AvxVector::width> (m, plan, stages, sineTable, tableOrder, out);
}

void complexFftForward (const float* src, float* dst, int n, const float* tw, const int32* br, float* work)
{
    complexFft<false> (src, dst, n, tw, br, work);
}

void complexFftInverse (const float* src, float* dst, int n, const float* tw, const int32* br, float* work)
{
    complexFft<true> (src, dst, n, tw, br, work);
}

void complexFftForwardPasses (float* data, int n, const float* tw, float* work, int flag)
{
    complexFftPasses<false> (data, n, tw, work, flag);
}

void complexFftInversePasses (float* data, int n, const float* tw, float* work, int flag)
{
    complexFftPasses<true> (data, n, tw, work, flag);
}
} // namespace simd::avx
