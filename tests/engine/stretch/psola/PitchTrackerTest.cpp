#include "engine/stretch/psola/CPitchTrack.h"
#include "engine/stretch/psola/CPTAnalysisNew.h"
#include "engine/stretch/support/TrackerSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct TrackDeleter
{
    void operator() (CPitchTrack* t) const { destroyPitchTrack (&t); }
};
using TrackPtr = std::unique_ptr<CPitchTrack, TrackDeleter>;

TrackPtr makeTracker (int rate, int variant = 1)
{
    CPitchTrack* t = nullptr;
    EXPECT_EQ (createPitchTrack (&t, rate, 1, variant), EngineStatus::Ok);
    return TrackPtr (t);
}

struct Track
{
    std::vector<PitchTrackResult> results;  // one per call that analysed a frame
    int octaveCorrections = 0;
};

// Feeds the signal in blocks and keeps the result after each block that analysed a frame.
Track run (CPitchTrack& t, const std::vector<float>& x, int block = 512)
{
    Track out;
    PitchTrackResult r {};
    for (size_t pos = 0; pos + static_cast<size_t> (block) <= x.size(); pos += static_cast<size_t> (block))
    {
        const long long before = t.getFramesAnalysed();
        EXPECT_EQ (t.analyse (x.data() + pos, block, &r), 0);
        if (t.getFramesAnalysed() == before)
            continue;
        out.results.push_back (r);
        if (t.getAnalysis().octaveCorrected())
            ++out.octaveCorrections;
    }
    return out;
}
} // namespace

TEST (PitchTracker, RefusesBadArguments)
{
    CPitchTrack* t = reinterpret_cast<CPitchTrack*> (1);
    EXPECT_EQ (createPitchTrack (&t, 7999, 1, 1), EngineStatus::SampleRateOutOfRange);
    EXPECT_EQ (t, nullptr);
    EXPECT_EQ (createPitchTrack (&t, 44100, 0, 1), EngineStatus::InvalidArgument);
    EXPECT_EQ (createPitchTrack (&t, 44100, 1, 2), EngineStatus::InvalidArgument);
    EXPECT_EQ (destroyPitchTrack (nullptr), EngineStatus::InvalidArgument);
    EXPECT_EQ (destroyPitchTrack (&t), EngineStatus::InvalidArgument);

    auto tracker = makeTracker (8000);
    std::vector<float> x (16385, 0.0f);
    PitchTrackResult r { 123.0f, 1.0f, 2.0f, 3.0f, 4.0f };
    EXPECT_EQ (tracker->analyse (x.data(), 16385, &r), toInt (EngineStatus::InvalidArgument));
    EXPECT_EQ (r.f0, 123.0f);
    EXPECT_EQ (tracker->analyse (x.data(), 16384, nullptr), toInt (EngineStatus::InvalidArgument));
    // At 8000 Hz a full call grows to more than the ring holds; it is taken in pieces.
    EXPECT_EQ (tracker->analyse (x.data(), 16384, &r), 0);
    EXPECT_EQ (tracker->getFramesAnalysed(), (16384 * 11025 / 8000 - 8 - 128) / 128 + 1);
}

TEST (PitchTracker, FirstFrameAfterOneHopThenOnePerHop)
{
    auto t = makeTracker (11025);
    EXPECT_EQ (t->getHop(), 128);
    const auto x = trackersignals::voicedTone (200.0, 4096, 11025.0, 300.0);
    PitchTrackResult r {};
    // Equal rates: the resampler keeps 8 frames of history in front of the first output.
    const int first = t->getResamplerFrames();
    EXPECT_EQ (first, 136);
    t->analyse (x.data(), first - 1, &r);
    EXPECT_EQ (t->getFramesAnalysed(), 0);
    t->analyse (x.data() + first - 1, 1, &r);
    EXPECT_EQ (t->getFramesAnalysed(), 1);
    EXPECT_EQ (t->getResamplerFrames(), 128);
    t->analyse (x.data() + first, 128, &r);
    EXPECT_EQ (t->getFramesAnalysed(), 2);

    t->reset();
    EXPECT_EQ (t->getFramesAnalysed(), 0);
    EXPECT_EQ (t->getResamplerFrames(), 136);
}

TEST (PitchTracker, HarmonicTonesAcrossTheRange)
{
    struct Case
    {
        int rate;
        double f0;
        double snrDb;
    };
    const Case cases[] = { { 44100, 60.0, 300.0 }, { 44100, 110.0, 20.0 }, { 48000, 220.0, 10.0 },
                           { 44100, 440.0, 300.0 }, { 22050, 700.0, 20.0 }, { 48000, 1000.0, 300.0 },
                           { 96000, 150.0, 30.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.f0 << " Hz at " << c.rate << " Hz, SNR " << c.snrDb);
        auto t = makeTracker (c.rate);
        const auto x = trackersignals::voicedTone (c.f0, c.rate / 2, c.rate, c.snrDb);
        const auto track = run (*t, x);
        // Past the first window every frame is voiced and within 1 % of f0.
        for (size_t i = track.results.size() / 2; i < track.results.size(); ++i)
        {
            const auto& r = track.results[i];
            ASSERT_GT (r.voicing, 0.0f) << "block " << i;
            ASSERT_NEAR (r.f0, c.f0, 0.01 * c.f0) << "block " << i;
            ASSERT_TRUE (std::isfinite (r.uncertainty));
        }
    }
}

TEST (PitchTracker, SilenceIsUnvoicedWithoutNaN)
{
    auto t = makeTracker (44100);
    const std::vector<float> silence (44100 / 4, 0.0f);
    const auto track = run (*t, silence);
    ASSERT_FALSE (track.results.empty());
    for (const auto& r : track.results)
    {
        ASSERT_EQ (r.voicing, 0.0f);
        ASSERT_EQ (r.f0, 0.0f);
        ASSERT_FLOAT_EQ (r.level, 1e-12f);
        ASSERT_TRUE (std::isfinite (r.uncertainty));
        ASSERT_TRUE (std::isfinite (r.levelChange));
    }

    // A constant (DC) input is filtered to near silence by the analysis: still no NaN.
    const std::vector<float> dc (44100 / 4, 0.25f);
    const auto constant = run (*t, dc);
    for (const auto& r : constant.results)
        ASSERT_TRUE (std::isfinite (r.f0) && std::isfinite (r.voicing) && std::isfinite (r.uncertainty));
}

TEST (PitchTracker, NoiseIsMostlyUnvoiced)
{
    auto t = makeTracker (44100);
    const auto track = run (*t, trackersignals::whiteNoise (44100, 0.1));
    int voiced = 0;
    for (const auto& r : track.results)
        voiced += r.voicing > 0.0f ? 1 : 0;
    EXPECT_LT (voiced, static_cast<int> (track.results.size()) / 3);
}

TEST (PitchTracker, OctaveCandidateIsCorrectedByTheHistory)
{
    const int rate = 44100;
    // With weak odd harmonics the harmonic product favours twice the fundamental.
    const double oddGain = std::pow (10.0, -13.0 / 20.0);
    const auto trap = trackersignals::voicedTone (150.0, rate / 2, rate, 300.0, 1, oddGain);

    auto fresh = makeTracker (rate);
    const auto alone = run (*fresh, trap);
    EXPECT_NEAR (alone.results.back().f0, 300.0, 3.0) << "without history the octave wins";

    auto t = makeTracker (rate);
    auto x = trackersignals::voicedTone (150.0, rate / 2, rate, 300.0);
    x.insert (x.end(), trap.begin(), trap.end());
    const auto track = run (*t, x);
    EXPECT_GT (track.octaveCorrections, 10);
    for (size_t i = track.results.size() / 4; i < track.results.size(); ++i)
        ASSERT_NEAR (track.results[i].f0, 150.0, 1.5) << "block " << i;
}

TEST (PitchTracker, SmallVariantTracksToo)
{
    auto t = makeTracker (44100, 0);
    EXPECT_EQ (t->getFftSize(), 4096);
    EXPECT_EQ (t->getHop(), 256);
    const auto track = run (*t, trackersignals::voicedTone (200.0, 22050, 44100.0, 300.0));
    EXPECT_NEAR (track.results.back().f0, 200.0, 2.0);
    EXPECT_GT (track.results.back().voicing, 0.0f);
}

// The fine position of f0 is the top of the parabola through the magnitudes at a - 1, a and
// a + 1, in bins above a - 1, on a grid of thirtieths of a bin.
TEST (PitchTracker, RefinementFindsTheTopOfTheFittedParabola)
{
    struct Case
    {
        float below, at, above;
        double top;  // bins above a - 1
        const char* what;
    };
    const Case cases[] = {
        { 0.5f, 1.0f, 0.5f, 1.0, "symmetric peak at a" },
        { 0.2f, 1.0f, 0.6f, 1.0 + 1.0 / 6.0, "peak leaning up" },
        { 0.6f, 1.0f, 0.2f, 1.0 - 1.0 / 6.0, "peak leaning down" },
        { 0.0f, 1.0f, 0.0f, 1.0, "isolated peak with silent neighbours" },
        // A peak centred on a + 1 seen from a: the parabola still rises at a + 1.
        { 0.01f, 0.5f, 1.0f, 2.0, "rising through a + 1" },
        { 0.0f, 0.5f, 1.0f, 2.0, "rising from silence" },
        { 1.0f, 0.5f, 0.01f, 0.0, "falling from a - 1" },
    };
    for (const Case& c : cases)
    {
        std::vector<float> magnitude (64, 0.0f);
        magnitude[19] = c.below;
        magnitude[20] = c.at;
        magnitude[21] = c.above;
        EXPECT_NEAR (CPTAnalysisNew::refineAt (magnitude.data(), 20, 128), c.top, 1.0 / 30.0 + 1e-6) << c.what;
    }
}

// Uncertainty: the peak's width (bins above a quarter of its height, over max(a / 8, 25 Hz in
// bins)) plus 2 - min(2, H[a]^2 / geometric mean of H around a). Worked by hand for an 8192
// FFT at 11025 Hz (25 Hz is 18 bins; the mean runs over bins 82 to 117).
TEST (PitchTracker, UncertaintyWeighsWidthAndProminence)
{
    std::vector<float> product (4096, 0.02f);
    product[100] = 0.1f;  // narrow but weak: H^2 / mean = 0.478
    EXPECT_NEAR (CPTAnalysisNew::uncertaintyAt (product.data(), 100, 8192), 2.0 / 18.0 + 2.0 - 0.47815, 2e-4);

    std::fill (product.begin(), product.end(), 0.01f);
    product[99] = product[101] = 0.2f;
    product[100] = 0.4f;  // strong and sharp: H^2 / mean = 12.2, counted as 2
    EXPECT_NEAR (CPTAnalysisNew::uncertaintyAt (product.data(), 100, 8192), 4.0 / 18.0, 2e-4);

    std::fill (product.begin(), product.end(), 0.3f);  // flat: spans the whole range
    EXPECT_NEAR (CPTAnalysisNew::uncertaintyAt (product.data(), 100, 8192), 4095.0 / 18.0 + 2.0 - 0.3, 1e-3);
}

// The autocorrelation across frequency of the peak-picked spectrum matches a direct one in
// double precision at every lag (the transform leaves out the Nyquist term, worth about 1e-5).
TEST (PitchTracker, SpectralAutocorrelationMatchesADirectOne)
{
    CPTAnalysisNew* raw = nullptr;
    ASSERT_EQ (createPTAnalysis (&raw, 11025, 8192, 1024), EngineStatus::Ok);
    std::unique_ptr<CPTAnalysisNew> analysis (raw);
    std::vector<float> frame (8192, 0.0f);
    unsigned seed = 99u;
    for (int i = 0; i < 1024; ++i)
    {
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::sin (2.0 * M_PI * 173.0 * k * i / 11025.0 + k) / k;
        seed = seed * 1664525u + 1013904223u;
        frame[static_cast<size_t> (i)] = static_cast<float> (0.3 * v + 0.05 * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5));
    }
    PitchTrackResult result {};
    analysis->analyseFrame (frame.data(), result);

    // The peak-picked copy: bins below g silent, local maxima between g and h kept with four
    // bins on each side, everything from h - 4 up kept.
    const int n = 8192, half = n / 2, g = std::max (6, n * 25 / 11025), h = n * 200 / 11025;
    const float* s = analysis->normalisedSpectrum();
    std::vector<double> picked (static_cast<size_t> (half), 0.0);
    for (int k = g; k < h; ++k)
        if (s[k] > s[k - 1] && s[k] >= s[k + 1])
            for (int j = k - 4; j <= k + 4; ++j)
                picked[static_cast<size_t> (j)] = s[j];
    for (int k = h - 4; k < half; ++k)
        picked[static_cast<size_t> (k)] = s[k];

    std::vector<double> direct (static_cast<size_t> (half), 0.0);
    for (int lag = 0; lag < half; ++lag)
        for (int k = 0; k + lag < half; ++k)
            direct[static_cast<size_t> (lag)] += picked[static_cast<size_t> (k)] * picked[static_cast<size_t> (k + lag)];
    const float* a = analysis->spectralAutocorrelation();
    ASSERT_GT (a[0], 0.0f);
    double worst = 0.0;
    for (int lag = 0; lag < half; ++lag)
        worst = std::max (worst, std::fabs (a[lag] / a[0] - direct[static_cast<size_t> (lag)] / direct[0]));
    EXPECT_LT (worst, 1e-4);
}
