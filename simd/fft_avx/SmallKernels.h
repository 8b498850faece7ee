#pragma once
// Fixed-size transforms behind the kernel tables, written once as templates over the size,
// the direction and the scaling; each build instantiates them in its own unit (unnamed
// namespace). All inputs are read into registers or a local array before any output is
// written, so src may equal dst. Constants are the nearest floats of the exact roots of
// unity, taken from the quarter-sine table.
#include "simd/fft_avx/FftTables.h"

namespace simd::fftdetail
{
namespace
{
/// (cos, sin) of 2 pi a / N for N <= 1024 from the nearest-float quarter-sine table.
struct UnitRoot
{
    float c;
    float s;
};

inline UnitRoot unitRoot (int a, int N)
{
    const float* t = simd::quarterSineTable;
    const int stride = 1024 / N;
    const int Q = N / 4;
    a &= N - 1;
    if (a <= Q) return { t[(Q - a) * stride], t[a * stride] };
    if (a <= 2 * Q) return { -t[(a - Q) * stride], t[(2 * Q - a) * stride] };
    if (a <= 3 * Q) return { -t[(3 * Q - a) * stride], -t[(a - 2 * Q) * stride] };
    return { t[(a - 3 * Q) * stride], -t[(4 * Q - a) * stride] };
}

/// Real forward transform of N <= 32 samples into the packed layout, by decimation in
/// frequency: the even bins are the half-size transform of s[n] = x[n] + x[n + N/2], the odd
/// bins come from d[n] = x[n] - x[n + N/2]. A constant signal thus gives exact zeros.
template <int N>
void realForwardPacked (const float* x, float* out)
{
    if constexpr (N == 1)
    {
        out[0] = x[0];
    }
    else if constexpr (N == 2)
    {
        out[0] = x[0] + x[1];
        out[1] = x[0] - x[1];
    }
    else
    {
        constexpr int H = N / 2;
        float sum[H], diff[H], even[H];
        for (int n = 0; n < H; ++n)
        {
            sum[n] = x[n] + x[n + H];
            diff[n] = x[n] - x[n + H];
        }
        realForwardPacked<H> (sum, even);
        out[0] = even[0];
        out[1] = even[1];
        for (int q = 1; q < H / 2; ++q)
        {
            out[4 * q] = even[2 * q];
            out[4 * q + 1] = even[2 * q + 1];
        }
        for (int q = 0; q < H / 2; ++q)
        {
            const int k = 2 * q + 1;
            float re = diff[0], im = 0.0f;
            for (int n = 1; n < H; ++n)
            {
                const UnitRoot w = unitRoot (k * n, N);
                re += diff[n] * w.c;
                im -= diff[n] * w.s;
            }
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
}

template <int N, bool Scaled>
void realForwardKernel (const float* src, float* dst, float scale)
{
    float x[N];
    for (int j = 0; j < N; ++j) x[j] = src[j];
    float out[N];
    realForwardPacked<N> (x, out);
    for (int j = 0; j < N; ++j) dst[j] = Scaled ? out[j] * scale : out[j];
}

/// Real inverse of N <= 16: x[n] = R0 + (-1)^n R(N/2) + 2 sum (Re_q cos - Im_q sin).
template <int N, bool Scaled>
void realInverseKernel (const float* src, float* dst, float scale)
{
    float X[N];
    for (int j = 0; j < N; ++j) X[j] = src[j];
    float out[N];
    for (int n = 0; n < N; ++n)
    {
        float acc = 0.0f;
        for (int q = 1; q < N / 2; ++q)
        {
            const UnitRoot w = unitRoot (q * n, N);
            acc += X[2 * q] * w.c - X[2 * q + 1] * w.s;
        }
        const float edge = (n & 1) ? X[0] - X[1] : X[0] + X[1];
        out[n] = edge + (acc + acc);
    }
    for (int n = 0; n < N; ++n) dst[n] = Scaled ? out[n] * scale : out[n];
}

/// Complex DFT of n points (natural order in and out), radix-2 decimation in time on a
/// local copy. Scaled kernels multiply every input by scale as they load it.
template <int n, bool Inverse, bool Scaled>
void complexKernel (const float* src, float* dst, float scale)
{
    float re[n], im[n];
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    for (int j = 0; j < n; ++j)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((j >> b) & 1) << (bits - 1 - b);
        const float a = src[2 * j], b = src[2 * j + 1];
        re[r] = Scaled ? a * scale : a;
        im[r] = Scaled ? b * scale : b;
    }
    for (int half = 1; half < n; half *= 2)
    {
        const int span = 2 * half;
        for (int k = 0; k < half; ++k)
        {
            const UnitRoot w = unitRoot (k * (n / span), n);
            const float wr = w.c, wi = Inverse ? w.s : -w.s;
            for (int b = 0; b < n; b += span)
            {
                const int p = b + k, q = p + half;
                const float tr = re[q] * wr - im[q] * wi;
                const float ti = re[q] * wi + im[q] * wr;
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] = re[p] + tr;
                im[p] = im[p] + ti;
            }
        }
    }
    for (int j = 0; j < n; ++j)
    {
        dst[2 * j] = re[j];
        dst[2 * j + 1] = im[j];
    }
}
} // namespace
} // namespace simd::fftdetail
