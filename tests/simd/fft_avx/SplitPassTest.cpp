// The AVX split passes against a scalar model of the same operations in the same order.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/SplitPass.h"

using namespace ffttest;
using simd::pair;

namespace
{
/// Scalar model: pair k with h = n - k, bins 1 .. n/2; the high-side result is written last.
void modelForward (pair* z, int n, const pair* table, bool twoLevel)
{
    // The loop includes k = n/2, where h equals k and both writes hit the same element. Zk and Zh
    // are copied first so that neither result is computed from the other.
    for (int k = 1; k <= n / 2; ++k)
    {
        const int h = n - k;
        const pair Zk = z[k], Zh = z[h];
        pair Xk, Xh;
        // Neighbouring table entries are stored swapped: bin 1 reads slot 1, bin 2 slot 0, bin 3
        // slot 3.
        const int slot = (k - 1) ^ 1; // pair-swapped order
        if (! twoLevel)
        {
            // The same split as the two-level branch with a = Wr / 2 and b = (1 + Wi) / 2, which
            // folds the halving into the table. It rounds differently, so the branches cannot be
            // merged in a bit-exact model.
            const float a = table[slot].re, b = table[slot].im;
            const float Dr = Zk.re - Zh.re, Di = Zk.im + Zh.im;
            const float Pr = b * Dr + a * Di, Pi = b * Di - a * Dr;
            Xk = { Zh.re + Pr, -Zh.im + Pi };
            Xh = { Zk.re - Pr, -Zk.im + Pi };
        }
        else
        {
            // The factor is a coarse entry times a fine one, with the coarse ones stored after the
            // 1024 fine ones. Bin 1026 gives j = 1 and r = 1, so it multiplies table[1025] by
            // table[0].
            const int j = (k - 1) / 1024, r = (k - 1) % 1024;
            const pair c = table[1024 + j], f = table[r ^ 1];
            const float Wr = c.re * f.re - c.im * f.im, Wi = c.re * f.im + c.im * f.re;
            const float ur = 0.5f * Zk.re, ui = 0.5f * Zk.im, vr = 0.5f * Zh.re, vi = 0.5f * Zh.im;
            const float Sr = ur + vr, Si = ui - vi, Hr = ur - vr, Hi = ui + vi;
            const float Qr = Wi * Hr + Wr * Hi, Qi = Wi * Hi - Wr * Hr;
            Xk = { Sr + Qr, Si + Qi };
            Xh = { Sr - Qr, -Si + Qi };
        }
        z[k] = Xk;
        z[h] = Xh;
    }
}

void modelInverse (const pair* y, pair* z, int n, const pair* table, bool twoLevel)
{
    // Results are collected in a separate vector, so y and z may be the same array.
    std::vector<pair> out (y, y + n);
    for (int k = 1; k <= n / 2; ++k)
    {
        const int h = n - k;
        const pair Yk = y[k], Yh = y[h];
        pair T;
        if (! twoLevel)
            T = table[(k - 1) ^ 1];
        else
        {
            const int j = (k - 1) / 1024, r = (k - 1) % 1024;
            const pair c = table[1024 + j], f = table[r ^ 1];
            T = { c.re * f.re - c.im * f.im, c.re * f.im + c.im * f.re };
        }
        const float Sr = Yk.re + Yh.re, Si = Yk.im - Yh.im, Dr = Yk.re - Yh.re, Di = Yk.im + Yh.im;
        const float Pr = T.im * Dr - T.re * Di, Pi = T.im * Di + T.re * Dr;
        out[std::size_t (k)] = { Sr + Pr, Si + Pi };
        out[std::size_t (h)] = { Sr - Pr, -Si + Pi };
    }
    // Starts at 1: point 0 of the destination keeps what the caller put there.
    for (int k = 1; k < n; ++k) z[k] = out[std::size_t (k)];
}

// Builds both split tables for one order and notes which layout they have, so that the model reads
// them the way the pass does.
struct Tables
{
    std::vector<float> source;
    std::vector<pair> forward, inverse;
    bool twoLevel;
    Tables (int order)
    {
        // Orders below 11 use the built-in sine table, which is of order 10; larger ones build
        // their own in source. T tells the table builders which order the sine table has.
        const int T = order < 11 ? 10 : order;
        const float* s = simd::quarterSineTable;
        if (order >= 11)
        {
            source.resize ((std::size_t (1) << order) / 4 + 16);
            simd::avx::makeQuarterSineTable (order, source.data());
            s = source.data();
        }
        // Enough for either layout: N / 4 entries for one level, or 1024 + N / 4096 for two.
        const std::size_t slots = (std::size_t (1) << order) / 4 + 1024;
        forward.resize (slots);
        inverse.resize (slots);
        simd::avx::makeForwardSplitTable (order, s, T, forward.data());
        simd::avx::makeInverseSplitTable (order, s, T, inverse.data());
        twoLevel = order >= 19;
    }
};

class SplitPass : public ::testing::TestWithParam<int>
{
};

TEST_P (SplitPass, MatchesScalarModelBitForBit)
{
    const int order = GetParam();
    const int n = 1 << (order - 1);
    Tables t (order);
    GuardedFloats z (2 * std::size_t (n), 4);
    fillRandom (z.get(), 2 * std::size_t (n), unsigned (order));
    // A NaN would spread into any result computed from it, and the bitwise comparison also accepts
    // an unchanged NaN, which == would not.
    z[0] = z[1] = std::nanf (""); // point 0 is neither read nor written
    std::vector<float> model (z.get(), z.get() + 2 * n);

    simd::avx::realFftForwardSplit (reinterpret_cast<pair*> (z.get()), n, t.forward.data());
    modelForward (reinterpret_cast<pair*> (model.data()), n, t.forward.data(), t.twoLevel);
    EXPECT_TRUE (bitwiseEqual (z.get(), model.data(), 2 * std::size_t (n))) << "forward";
    EXPECT_TRUE (z.guardsIntact());

    GuardedFloats out (2 * std::size_t (n), 8);
    out[0] = out[1] = 3.0f;
    std::vector<float> expect (model);
    expect[0] = expect[1] = 3.0f;
    // Both sides now start from the spectrum the forward pass left, so the inverse can match only
    // if the forward pass did.
    modelInverse (reinterpret_cast<const pair*> (model.data()), reinterpret_cast<pair*> (expect.data()), n,
                  t.inverse.data(), t.twoLevel);
    simd::avx::realFftInverseSplit (reinterpret_cast<const pair*> (z.get()), reinterpret_cast<pair*> (out.get()), n,
                                    t.inverse.data());
    EXPECT_TRUE (bitwiseEqual (out.get(), expect.data(), 2 * std::size_t (n))) << "inverse";
    simd::avx::realFftInverseSplit (reinterpret_cast<const pair*> (z.get()), reinterpret_cast<pair*> (z.get()), n,
                                    t.inverse.data());
    // Leaves out point 0, which is still NaN in z but 3 in expect. This call comes last because it
    // overwrites the spectrum.
    EXPECT_TRUE (bitwiseEqual (z.get() + 2, expect.data() + 2, 2 * std::size_t (n) - 2)) << "inverse in place";
    EXPECT_TRUE (out.guardsIntact() && z.guardsIntact());
}

// At bin 8 of 16 the bin is its own partner. The twiddle term adds nothing there, so the imaginary
// part just changes sign, and the sign of the real zero shows which of the two writes came last.
TEST (SplitPassEdge, QuarterBinIsConjugatedAndSignedZeroKept)
{
    const int order = 5, n = 16;
    Tables t (order);
    std::vector<float> z (32, 0.0f);
    z[16] = -0.0f; // Re Z[N/4] = -0: the high-side result (-0 - 0 = -0) wins over +0
    z[17] = 2.0f;
    simd::avx::realFftForwardSplit (reinterpret_cast<pair*> (z.data()), n, t.forward.data());
    EXPECT_EQ (z[17], -2.0f);
    EXPECT_TRUE (std::signbit (z[16]));
}

std::string name (const ::testing::TestParamInfo<int>& i) { return "order" + std::to_string (i.param); }
// Orders 5 to 22 cover the built-in sine table up to 10, a computed one from 11, and two-level
// split tables from 19.
INSTANTIATE_TEST_SUITE_P (Orders, SplitPass, ::testing::Range (5, 23), name);
} // namespace
