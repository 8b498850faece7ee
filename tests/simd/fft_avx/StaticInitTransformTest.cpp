// Transforms of the kernel-table orders run from a static initialiser of this unit, which may
// run before any initialiser of the FFT libraries: the tables must be complete constant data
// by then. Each build's results are checked afterwards against the reference.
#include "FftTestSupport.h"

using namespace ffttest;

namespace
{
struct EarlyTransforms
{
    /// Per order 0..6, the forward spectrum and the inverse of that spectrum.
    std::vector<float> forward[7];
    std::vector<float> roundTrip[7];
    std::vector<float> input[7];
};

template <typename Size, typename Init, typename Transform>
EarlyTransforms runEarly (Size size, Init init, Transform forward, Transform inverse)
{
    EarlyTransforms r;
    for (int order = 0; order <= 6; ++order)
    {
        const std::size_t N = std::size_t (1) << order;
        int s = 0, i = 0, w = 0;
        size (order, simd::fftScaleNone, 1, &s, &i, &w);
        std::vector<simd::uint8> spec (std::size_t (s) + 32), initBuffer (std::size_t (i) + 32), work (std::size_t (w) + 32);
        simd::RealFftSpec* rec = nullptr;
        init (&rec, order, simd::fftScaleNone, 1, spec.data(), initBuffer.data());
        r.input[order].resize (N);
        fillRandom (r.input[order].data(), N, unsigned (order) + 11u);
        r.forward[order].assign (N, 0.0f);
        r.roundTrip[order].assign (N, 0.0f);
        forward (r.input[order].data(), r.forward[order].data(), rec, work.data());
        inverse (r.forward[order].data(), r.roundTrip[order].data(), rec, work.data());
    }
    return r;
}

const EarlyTransforms sse3Early = runEarly (simd::sse3::realFftGetSize, simd::sse3::realFftInit, simd::sse3::realFftForward, simd::sse3::realFftInverse);
const EarlyTransforms sse42Early = runEarly (simd::sse42::realFftGetSize, simd::sse42::realFftInit, simd::sse42::realFftForward, simd::sse42::realFftInverse);

void expectCorrect (const EarlyTransforms& r)
{
    for (int order = 0; order <= 6; ++order)
    {
        const std::size_t N = std::size_t (1) << order;
        const std::vector<double> ref = referencePacked (r.input[order].data(), N);
        EXPECT_LE (compare (r.forward[order].data(), ref).relativeMax, 1e-6) << "order " << order;
        std::vector<double> scaled (N);
        for (std::size_t i = 0; i < N; ++i) scaled[i] = double (r.input[order][i]) * double (N);
        EXPECT_LE (compare (r.roundTrip[order].data(), scaled).relativeMax, 1e-5) << "order " << order;
    }
}

TEST (StaticInitTransform, Sse3BuildWorksBeforeTheLibrariesInitialise) { expectCorrect (sse3Early); }
TEST (StaticInitTransform, Sse42BuildWorksBeforeTheLibrariesInitialise) { expectCorrect (sse42Early); }
} // namespace
