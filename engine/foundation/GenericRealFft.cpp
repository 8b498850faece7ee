#include "engine/foundation/GenericRealFft.h"

#include <cmath>
#include <utility>

// The real transform runs as a complex FFT of m = n/2 points over the even and odd samples
// packed as z[j] = x[2j] + i x[2j+1], followed by a recombination pass that separates the
// spectra of the even and odd halves. The complex FFT is decimation in time over
// bit-reversed input, two radix-2 stages fused into each radix-4 stage, with one plain
// radix-2 stage first when log2 m is odd.
//
// cosSinTable layout: the complex FFT's twiddles (cos, sin of 2 pi k / m for
// k < max(1, 3m/4)), then the recombination twiddles (cos, sin of 2 pi k / n for
// k = 1 to n/4). bitReversal[0] and [1] record the float counts of the two parts.

namespace
{
int twiddleEntries (int m) { return m < 4 ? 1 : 3 * m / 4; }

void buildTables (int n, int* sizes, float* table)
{
    const int m = n / 2;
    const double twoPi = 6.283185307179586476925286766559;
    const int tw = twiddleEntries (m);
    for (int k = 0; k < tw; ++k)
    {
        const double angle = twoPi * k / m;
        table[2 * k] = static_cast<float> (std::cos (angle));
        table[2 * k + 1] = static_cast<float> (std::sin (angle));
    }
    float* rc = table + 2 * tw;
    for (int k = 1; k <= n / 4; ++k)
    {
        const double angle = twoPi * k / n;
        rc[2 * (k - 1)] = static_cast<float> (std::cos (angle));
        rc[2 * (k - 1) + 1] = static_cast<float> (std::sin (angle));
    }
    sizes[0] = 2 * tw;
    sizes[1] = 2 * (n / 4);
}

void bitReverse (float* a, int m)
{
    for (int i = 0, j = 0; i < m - 1; ++i)
    {
        if (i < j)
        {
            std::swap (a[2 * i], a[2 * j]);
            std::swap (a[2 * i + 1], a[2 * j + 1]);
        }
        int bit = m >> 1;
        while (bit <= j)
        {
            j -= bit;
            bit >>= 1;
        }
        j += bit;
    }
}

// Multiplies (xr, xi) by the twiddle e^(-i angle) (forward) or e^(+i angle) (inverse),
// given cos and sin of the angle.
template <bool Inverse>
inline void rotate (float& xr, float& xi, float c, float s)
{
    const float sn = Inverse ? -s : s;
    const float r = xr * c + xi * sn;
    const float i = xi * c - xr * sn;
    xr = r;
    xi = i;
}

template <bool Inverse>
void radix4Butterfly (float* p0, float* p1, float* p2, float* p3, float u1r, float u1i, float u2r,
                      float u2i, float u3r, float u3i)
{
    const float u0r = p0[0], u0i = p0[1];
    const float sr = u0r + u1r, si = u0i + u1i; // u0 + u1
    const float dr = u0r - u1r, di = u0i - u1i; // u0 - u1
    const float tr = u2r + u3r, ti = u2i + u3i; // u2 + u3
    const float er = u2r - u3r, ei = u2i - u3i; // u2 - u3
    p0[0] = sr + tr;
    p0[1] = si + ti;
    p2[0] = sr - tr;
    p2[1] = si - ti;
    // forward: out1 = d - i e, out3 = d + i e; the inverse swaps the two
    const float mr = Inverse ? -ei : ei, mi = Inverse ? er : -er; // -i e (forward)
    p1[0] = dr + mr;
    p1[1] = di + mi;
    p3[0] = dr - mr;
    p3[1] = di - mi;
}

template <bool Inverse>
void complexFft (float* a, int m, const float* tw)
{
    bitReverse (a, m);
    int h = 1;
    int log2m = 0;
    while ((1 << log2m) < m)
        ++log2m;
    if ((log2m & 1) != 0)
    {
        for (int b = 0; b < m; b += 2)
        {
            float* x = a + 2 * b;
            const float r0 = x[0], i0 = x[1];
            x[0] = r0 + x[2];
            x[1] = i0 + x[3];
            x[2] = r0 - x[2];
            x[3] = i0 - x[3];
        }
        h = 2;
    }
    for (; 4 * h <= m; h *= 4)
    {
        const int block = 4 * h;
        const int stride = m / block;
        for (int b = 0; b < m; b += block)
        {
            float* p = a + 2 * b;
            radix4Butterfly<Inverse> (p, p + 2 * h, p + 4 * h, p + 6 * h, p[2 * h], p[2 * h + 1], p[4 * h],
                                      p[4 * h + 1], p[6 * h], p[6 * h + 1]);
            for (int j = 1; j < h; ++j)
            {
                const float* w1 = tw + 2 * (j * stride);
                const float* w2 = tw + 2 * (2 * j * stride);
                const float* w3 = tw + 2 * (3 * j * stride);
                float* q = p + 2 * j;
                float u1r = q[2 * h], u1i = q[2 * h + 1];
                float u2r = q[4 * h], u2i = q[4 * h + 1];
                float u3r = q[6 * h], u3i = q[6 * h + 1];
                // Of the two fused radix-2 stages the first combines elements h apart with
                // w^2, the second elements 2h apart with w: so +h meets w^2, +2h meets w
                // and +3h meets w^3.
                rotate<Inverse> (u1r, u1i, w2[0], w2[1]);
                rotate<Inverse> (u2r, u2i, w1[0], w1[1]);
                rotate<Inverse> (u3r, u3i, w3[0], w3[1]);
                radix4Butterfly<Inverse> (q, q + 2 * h, q + 4 * h, q + 6 * h, u1r, u1i, u2r, u2i, u3r, u3i);
            }
        }
    }
}

// From the complex spectrum Z of z[j] = x[2j] + i x[2j+1] to the packed real spectrum X.
void splitForward (float* a, int m, const float* rc)
{
    const float r0 = a[0], i0 = a[1];
    a[0] = r0 + i0;
    a[1] = r0 - i0;
    for (int k = 1; 2 * k < m; ++k)
    {
        float* zk = a + 2 * k;
        float* zm = a + 2 * (m - k);
        const float c = rc[2 * (k - 1)], s = rc[2 * (k - 1) + 1];
        // E = (Z[k] + conj Z[m-k]) / 2, D = (Z[k] - conj Z[m-k]) / 2, O = -i D
        const float er = 0.5f * (zk[0] + zm[0]), ei = 0.5f * (zk[1] - zm[1]);
        const float dr = 0.5f * (zk[0] - zm[0]), di = 0.5f * (zk[1] + zm[1]);
        const float orr = di, oi = -dr;
        // W O with W = e^(-2 pi i k / n)
        const float wr = c * orr + s * oi, wi = c * oi - s * orr;
        zk[0] = er + wr;
        zk[1] = ei + wi;
        zm[0] = er - wr;
        zm[1] = wi - ei;
    }
    a[m + 1] = -a[m + 1]; // bin n/4 is the conjugate of Z[m/2]
}

// The inverse of splitForward: from the packed spectrum X to Z (exactly, without factor).
void splitInverse (float* a, int m, const float* rc)
{
    const float x0 = a[0], xm = a[1];
    a[0] = 0.5f * (x0 + xm);
    a[1] = 0.5f * (x0 - xm);
    for (int k = 1; 2 * k < m; ++k)
    {
        float* xk = a + 2 * k;
        float* xmk = a + 2 * (m - k);
        const float c = rc[2 * (k - 1)], s = rc[2 * (k - 1) + 1];
        const float er = 0.5f * (xk[0] + xmk[0]), ei = 0.5f * (xk[1] - xmk[1]);
        const float dr = 0.5f * (xk[0] - xmk[0]), di = 0.5f * (xk[1] + xmk[1]);
        // O = D e^(+2 pi i k / n)
        const float orr = dr * c - di * s, oi = dr * s + di * c;
        xk[0] = er - oi;
        xk[1] = ei + orr;
        xmk[0] = er + oi;
        xmk[1] = orr - ei;
    }
    a[m + 1] = -a[m + 1];
}
} // namespace

int realFftBitReversalInts (int n)
{
    return static_cast<int> (std::sqrt (static_cast<double> (n / 2))) + 2;
}

int realFftTableFloats (int n) { return 5 * (n / 4) + 1; }

void realFFT (int n, int sign, float* a, int* bitReversal, float* cosSinTable)
{
    if (n < 4 || (n & (n - 1)) != 0)
        return;
    const int m = n / 2;
    if (bitReversal[0] != 2 * twiddleEntries (m) || bitReversal[1] != 2 * (n / 4))
        buildTables (n, bitReversal, cosSinTable);
    const float* tw = cosSinTable;
    const float* rc = cosSinTable + bitReversal[0];

    if (sign >= 0)
    {
        complexFft<false> (a, m, tw);
        splitForward (a, m, rc);
    }
    else
    {
        splitInverse (a, m, rc);
        complexFft<true> (a, m, tw);
    }
}

int log2Ceil (int n)
{
    if (n < 2)
        return 0;
    int bits = 0;
    while (bits < 31 && (1u << bits) < static_cast<unsigned> (n))
        ++bits;
    return bits;
}

int nextPowerOfTwo (int n)
{
    if (n < 1)
        return 1;
    if (n > (1 << 30))
        return 0;
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
