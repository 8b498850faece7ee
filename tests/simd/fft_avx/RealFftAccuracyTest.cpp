// Whole real transforms of every order against a double-precision DFT, the round trip for
// every scaling flag, and the bitwise invariances (in place, misaligned, no work buffer).
#include "FftTestSupport.h"

#include <cstdio>

using namespace ffttest;

namespace
{
/// Relative RMS error bound of a forward transform: single-precision rounding grows with the
/// number of stages, about 0.6e-7 per stage on random data; 1.5e-7 per stage leaves margin.
double forwardBound (int order) { return 1.5e-7 * double (order + 2); }
/// The round trip passes through two transforms.
double roundTripBound (int order) { return 2.0 * forwardBound (order); }

/// One order's transform set-up, a random signal x and room for its spectrum X and the
/// inverse y.
template <typename B>
struct RandomSignal
{
    RandomSignal (int order, unsigned seed) : N (std::size_t (1) << order), fft (order), x (N), X (N), y (N)
    {
        fillRandom (x.get(), N, seed);
    }
    // N comes first because members are initialised in declaration order and the buffers take
    // their length from it. The tests also unpack all five members with a structured binding,
    // which goes by position, so a reordered or added member has to be matched there.
    const std::size_t N;
    FftSetup<B> fft;
    GuardedFloats x, X, y;
};

// Compares the forward spectrum with the reference, then feeds that same spectrum to the inverse,
// so the second figure holds the error of both transforms. The ASSERT lines return from this
// function on a bad status, so no buffer is judged after a failed call.
template <typename B>
void forwardMatchesReferenceAndRoundTrips (int order)
{
    RandomSignal<B> t (order, 1234u + unsigned (order));
    auto& [N, fft, x, X, y] = t;
    const std::vector<double> ref = referencePacked (x.get(), N);

    ASSERT_EQ (B::forward (x.get(), X.get(), fft.spec, fft.work()), 0);
    const ErrorFigures fwd = compare (X.get(), ref);
    // The bound rises with the order: order 10 allows 1.5e-7 * 12 = 1.8e-6, and the round trip
    // twice that. The + 2 keeps it above zero at order 0.
    EXPECT_LE (fwd.relativeRms, forwardBound (order));
    EXPECT_TRUE (X.guardsIntact());

    ASSERT_EQ (B::inverse (X.get(), y.get(), fft.spec, fft.work()), 0);
    std::vector<double> nx (N);
    // This set-up divides by N in neither direction, so the round trip returns x times N: at order
    // 3 an input of 0.5 must come back as 4.0.
    for (std::size_t i = 0; i < N; ++i) nx[i] = double (x[i]) * double (N);
    const ErrorFigures back = compare (y.get(), nx);
    EXPECT_LE (back.relativeRms, roundTripBound (order));
    EXPECT_TRUE (y.guardsIntact());
    std::printf ("%s order %2d: forward rms %.3g max %.3g, round trip rms %.3g\n", B::name, order, fwd.relativeRms,
                 fwd.relativeMax, back.relativeRms);
}

// X and y from the plain out-of-place calls are the reference; each variant must repeat them bit
// for bit, with no tolerance.
template <typename B>
void inPlaceMisalignedAndScratchGiveTheSameBits (int order)
{
    RandomSignal<B> t (order, 99u + unsigned (order));
    auto& [N, fft, x, X, y] = t;
    ASSERT_EQ (B::forward (x.get(), X.get(), fft.spec, fft.work()), 0);
    ASSERT_EQ (B::inverse (X.get(), y.get(), fft.spec, fft.work()), 0);

    GuardedFloats buf (N, 4);
    std::memcpy (buf.get(), x.get(), N * 4);
    ASSERT_EQ (B::forward (buf.get(), buf.get(), fft.spec, fft.work()), 0);
    EXPECT_TRUE (bitwiseEqual (buf.get(), X.get(), N)) << "forward in place";
    // Continues from the spectrum the forward call left in buf, so it can match y only if the step
    // before matched X. A null work pointer makes the transform allocate its own scratch.
    ASSERT_EQ (B::inverse (buf.get(), buf.get(), fft.spec, nullptr), 0);
    EXPECT_TRUE (bitwiseEqual (buf.get(), y.get(), N)) << "inverse in place, scratch";
    EXPECT_TRUE (buf.guardsIntact());

    GuardedFloats src (N, 12), dst (N, 8);
    std::memcpy (src.get(), x.get(), N * 4);
    ASSERT_EQ (B::forward (src.get(), dst.get(), fft.spec, nullptr), 0);
    EXPECT_TRUE (bitwiseEqual (dst.get(), X.get(), N)) << "forward misaligned, scratch";
    // Has to stand before the inverse below, which writes its result into src.
    EXPECT_TRUE (bitwiseEqual (src.get(), x.get(), N)) << "src only read";
    ASSERT_EQ (B::inverse (dst.get(), src.get(), fft.spec, fft.work()), 0);
    EXPECT_TRUE (bitwiseEqual (src.get(), y.get(), N)) << "inverse misaligned";
    EXPECT_TRUE (src.guardsIntact() && dst.guardsIntact());
}

// The forward result is checked against the scaled reference, and the round trip against x times
// both factors and N. Because the errors are relative, scaling does not change the bounds.
template <typename B>
void scalingFlagsApplyTheirFactors (int order)
{
    const std::size_t N = std::size_t (1) << order;
    GuardedFloats x (N), X (N), y (N);
    fillRandom (x.get(), N, 7u + unsigned (order));
    const std::vector<double> ref = referencePacked (x.get(), N);
    const double invN = 1.0 / double (N);
    struct Case { int flag; double forwardScale, inverseScale; };
    for (const Case c : { Case { 1, invN, 1.0 }, Case { 2, 1.0, invN }, Case { 4, std::sqrt (invN), std::sqrt (invN) } })
    {
        // The scale is stored in the record at set-up, so each flag needs its own.
        FftSetup<B> fft (order, c.flag);
        ASSERT_EQ (B::forward (x.get(), X.get(), fft.spec, fft.work()), 0);
        EXPECT_LE (compare (X.get(), ref, c.forwardScale).relativeRms, forwardBound (order)) << "flag " << c.flag;
        ASSERT_EQ (B::inverse (X.get(), y.get(), fft.spec, fft.work()), 0);
        std::vector<double> expect (N);
        // Comes to 1 for each of the three flags, apart from rounding, so the round trip gives
        // back x itself. At order 4, flag 4 scales by 0.25 each way: 0.25 * 0.25 * 16 = 1.
        const double total = c.forwardScale * c.inverseScale * double (N);
        for (std::size_t i = 0; i < N; ++i) expect[i] = double (x[i]) * total;
        EXPECT_LE (compare (y.get(), expect).relativeRms, roundTripBound (order)) << "flag " << c.flag;
    }
}

// Each build gets its own fixture class, because the orders are instantiated per fixture and the
// builds run different ranges. A test added here runs for all three builds.
#define PLV_ACCURACY_SUITE(Fixture, Build)                                                              \
    class Fixture : public ::testing::TestWithParam<int>                                                \
    {                                                                                                   \
    };                                                                                                  \
    TEST_P (Fixture, ForwardMatchesReferenceAndRoundTrips) { forwardMatchesReferenceAndRoundTrips<Build> (GetParam()); } \
    TEST_P (Fixture, InPlaceMisalignedAndScratchGiveTheSameBits) { inPlaceMisalignedAndScratchGiveTheSameBits<Build> (GetParam()); } \
    TEST_P (Fixture, ScalingFlagsApplyTheirFactors) { scalingFlagsApplyTheirFactors<Build> (GetParam()); }
PLV_ACCURACY_SUITE (AvxAccuracy, AvxBuild)
PLV_ACCURACY_SUITE (Sse42Accuracy, Sse42Build)
PLV_ACCURACY_SUITE (Sse3Accuracy, Sse3Build)

std::string orderName (const ::testing::TestParamInfo<int>& info) { return "order" + std::to_string (info.param); }

// Range leaves out its end, so this runs orders 0 to 19. The AVX build changes to the four-step
// path at order 20, where the next suite starts.
INSTANTIATE_TEST_SUITE_P (Small, AvxAccuracy, ::testing::Range (0, 20), orderName);
INSTANTIATE_TEST_SUITE_P (Large, AvxAccuracy, ::testing::Range (20, 23), orderName);
INSTANTIATE_TEST_SUITE_P (Larger, AvxAccuracy, ::testing::Range (23, 25), orderName);
// Buffers get very big here: at order 29 each float buffer takes 2 GiB, and the double-precision
// reference another 4 GiB.
INSTANTIATE_TEST_SUITE_P (Huge, AvxAccuracy, ::testing::Range (25, 30), orderName);
// Order 19 is already four-step in this build, so the small suite covers the first order of that
// path too.
INSTANTIATE_TEST_SUITE_P (Small, Sse42Accuracy, ::testing::Range (0, 20), orderName);
// The SSE4.2 four-step path shares its driver with the AVX one; routinely orders 20 and 21,
// the rest with the opt-in orders.
INSTANTIATE_TEST_SUITE_P (Large, Sse42Accuracy, ::testing::Range (20, 22), orderName);
INSTANTIATE_TEST_SUITE_P (Huge, Sse42Accuracy, ::testing::Range (22, 30), orderName);
// This build changes over one order earlier still, so orders 18 and 19 here are four-step.
INSTANTIATE_TEST_SUITE_P (Small, Sse3Accuracy, ::testing::Range (0, 20), orderName);
INSTANTIATE_TEST_SUITE_P (Large, Sse3Accuracy, ::testing::Range (20, 22), orderName);
INSTANTIATE_TEST_SUITE_P (Huge, Sse3Accuracy, ::testing::Range (22, 30), orderName);
} // namespace
