// Results the builds must share bit for bit: the split passes always, whole transforms where
// the builds' stage plans coincide.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/SplitPass.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FftSse42.h"

using namespace ffttest;

namespace
{
/// Runs check (order, n, table, threshold) for every order of the split passes, 5 to 22: n
/// complex points, the quarter-sine table the passes read and the order up to which it
/// serves (the built-in table up to order 10, a table made for the order above that).
template <typename Check>
void forEverySplitOrder (Check check)
{
    for (int order = 5; order <= 22; ++order)
    {
        const int n = 1 << (order - 1);
        std::vector<float> made;
        if (order >= 11)
        {
            made.resize (std::size_t (n) / 2 + 16);
            simd::avx::makeQuarterSineTable (order, made.data());
        }
        check (order, n, made.empty() ? simd::quarterSineTable : made.data(), order < 11 ? 10 : order);
    }
}

TEST (CrossBuild, Sse42SplitPassesEqualTheAvxOnes)
{
    forEverySplitOrder ([] (int order, int n, const float* s, int T) {
        // The passes choose their form by their build's switch (two-level from order 19 in the
        // AVX build, from 21 in this one); orders 19 and 20 have no common form.
        if (order == 19 || order == 20)
            return;
        for (const bool sseForm : { false, true })
        {
            std::vector<simd::pair> f (std::size_t (n) / 2 + 1100), inv (f.size());
            if (sseForm)
            {
                simd::sse42::makeForwardSplitTable (order, s, T, f.data());
                simd::sse42::makeInverseSplitTable (order, s, T, inv.data());
            }
            else
            {
                simd::avx::makeForwardSplitTable (order, s, T, f.data());
                simd::avx::makeInverseSplitTable (order, s, T, inv.data());
            }
            const std::size_t floats = 2 * std::size_t (n);
            std::vector<float> a (floats), ia (floats, 1.0f);
            fillRandom (a.data(), a.size(), unsigned (order));
            const std::vector<float> input (a);
            simd::avx::realFftForwardSplit (reinterpret_cast<simd::pair*> (a.data()), n, f.data());
            simd::avx::realFftInverseSplit (reinterpret_cast<const simd::pair*> (a.data()), reinterpret_cast<simd::pair*> (ia.data()), n, inv.data());
            // 16-byte aligned data takes the whole-vector path, data 8 bytes off it the 64-bit
            // halves; the inverse takes the aligned path only when both ends are aligned
            struct Placement { int srcOffset, dstOffset; };
            for (const Placement p : { Placement { 0, 0 }, Placement { 8, 8 }, Placement { 0, 8 }, Placement { 8, 0 } })
            {
                SCOPED_TRACE ("order " + std::to_string (order) + " src+" + std::to_string (p.srcOffset) + " dst+"
                              + std::to_string (p.dstOffset));
                GuardedFloats b (floats, p.srcOffset), ib (floats, p.dstOffset);
                std::copy (input.begin(), input.end(), b.get());
                simd::sse42::realFftForwardSplit (reinterpret_cast<simd::pair*> (b.get()), n, f.data());
                EXPECT_TRUE (bitwiseEqual (a.data(), b.get(), floats)) << "forward";
                std::fill (ib.get(), ib.get() + floats, 1.0f);
                simd::sse42::realFftInverseSplit (reinterpret_cast<const simd::pair*> (b.get()), reinterpret_cast<simd::pair*> (ib.get()), n, inv.data());
                EXPECT_TRUE (bitwiseEqual (ia.data(), ib.get(), floats)) << "inverse";
                EXPECT_TRUE (b.guardsIntact() && ib.guardsIntact());
            }
        }
    });
}

TEST (CrossBuild, Sse3PlanarSplitPassesEqualTheAvxOnes)
{
    forEverySplitOrder ([] (int order, int n, const float* s, int T) {
        std::vector<simd::pair> f (std::size_t (n) / 2 + 1100), inv (f.size());
        std::vector<simd::pair> pf (f.size()), pinv (f.size());
        simd::avx::makeForwardSplitTable (order, s, T, f.data());
        simd::avx::makeInverseSplitTable (order, s, T, inv.data());
        simd::sse3::makeForwardSplitTable (order, s, T, reinterpret_cast<float*> (pf.data()));
        simd::sse3::makeInverseSplitTable (order, s, T, reinterpret_cast<float*> (pinv.data()));
        std::vector<float> a (2 * std::size_t (n)), b (a.size()), ia (a.size(), 1.0f), ib (a.size(), 1.0f);
        fillRandom (a.data(), a.size(), unsigned (order) + 50u);
        b = a;
        simd::avx::realFftForwardSplit (reinterpret_cast<simd::pair*> (a.data()), n, f.data());
        simd::sse3::realFftForwardSplit (reinterpret_cast<simd::pair*> (b.data()), n, reinterpret_cast<const float*> (pf.data()));
        EXPECT_TRUE (bitwiseEqual (a.data(), b.data(), a.size())) << "forward, order " << order;
        simd::avx::realFftInverseSplit (reinterpret_cast<const simd::pair*> (a.data()), reinterpret_cast<simd::pair*> (ia.data()), n, inv.data());
        simd::sse3::realFftInverseSplit (reinterpret_cast<const simd::pair*> (a.data()), reinterpret_cast<simd::pair*> (ib.data()), n,
                                         reinterpret_cast<const float*> (pinv.data()));
        EXPECT_TRUE (bitwiseEqual (ia.data(), ib.data(), ia.size())) << "inverse, order " << order;
    });
}

template <typename A, typename B>
void expectSameTransforms (int order)
{
    const std::size_t N = std::size_t (1) << order;
    FftSetup<A> a (order);
    FftSetup<B> b (order);
    std::vector<float> x (N), XA (N), XB (N), ya (N), yb (N);
    fillRandom (x.data(), N, unsigned (order));
    A::forward (x.data(), XA.data(), a.spec, a.work());
    B::forward (x.data(), XB.data(), b.spec, b.work());
    EXPECT_TRUE (bitwiseEqual (XA.data(), XB.data(), N)) << A::name << " / " << B::name << " forward, order " << order;
    A::inverse (XA.data(), ya.data(), a.spec, a.work());
    B::inverse (XA.data(), yb.data(), b.spec, b.work());
    EXPECT_TRUE (bitwiseEqual (ya.data(), yb.data(), N)) << A::name << " / " << B::name << " inverse, order " << order;
}

TEST (CrossBuild, Sse3AgreesWhereThePlansCoincide)
{
    expectSameTransforms<AvxBuild, Sse3Build> (9);
    expectSameTransforms<Sse42Build, Sse3Build> (7);
}

TEST (CrossBuild, AvxAndSse42AgreeWhereTheirPlansCoincide)
{
    for (int order : { 8, 11 })
        expectSameTransforms<AvxBuild, Sse42Build> (order);
}
} // namespace
