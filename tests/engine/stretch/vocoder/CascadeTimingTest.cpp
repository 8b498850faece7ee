// Beyond a combined factor of 6 the phase vocoder runs as a cascade: each analysed frame is
// synthesised once per stage; under strong compression its frames overlap many times over. A
// partial whose pitch moves must still follow the input's time line there, stretched or
// compressed: its vibrato is compared with the one a perfect rendering would have,
// read through the same measure, so that the measure's own delay drops out.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/VibratoContour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr double toneHz = 440.0;
constexpr double vibratoHz = 5.5;
// A partial that sweeps many bins within a frame comes out up to 1.7 dB low (3520 Hz in a cascade).
constexpr double levelWithinDb = 2.0;

struct CascadeCase
{
    EngineMode mode = EngineMode::Pro;
    float stretch = 1.0f;
    float pitch = 1.0f;
};

std::ostream& operator<< (std::ostream& os, const CascadeCase& c)
{
    return os << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch;
}

// A sine at `hz` whose vibrato of +-60 cents runs at `vibratoRate` Hz: a test tone, or a
// perfect rendering of one (its vibrato slowed by the stretch).
std::vector<float> sineAtVibrato (int frames, double hz, double vibratoRate)
{
    const double depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    std::vector<float> x (static_cast<size_t> (frames));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        x[i] = static_cast<float> (0.3 * std::sin (phase));
        phase += 2.0 * pi * hz * (1.0 + depth * std::sin (2.0 * pi * vibratoRate * i / rate)) / rate;
    }
    return x;
}

// The contour of the sine near `hz`, averaged over whole periods (which takes out the mirror
// image; a high partial takes as many as last about a millisecond, so that the rounding to whole
// frames leaves little of it).
std::vector<double> deviation (const std::vector<float>& y, double hz)
{
    const double periods = std::max (1.0, std::round (0.001 * hz));
    return protest::frequencyDeviation (y, rate, hz, static_cast<int> (std::lround (periods * rate / hz)));
}

// How much later (ms) the contour of `y` runs than the one of `ideal`, over the middle 60 %.
double lagMs (const std::vector<float>& y, const std::vector<float>& ideal, double hz, float stretch)
{
    return protest::contourLagMs (deviation (ideal, hz), deviation (y, hz), rate, vibratoHz, stretch);
}

// The 90th percentile over the middle 60 % of how far (cents) the contour of `y` lies from the
// one of `ideal`.
double contourCents (const std::vector<float>& y, const std::vector<float>& ideal, double hz)
{
    const auto a = deviation (ideal, hz);
    const auto b = deviation (y, hz);
    const int n = static_cast<int> (std::min (a.size(), b.size()));
    std::vector<double> cents;
    for (int i = n / 5; i < n - n / 5; ++i)
        cents.push_back (std::fabs (1200.0 * std::log2 ((1.0 + b[i]) / (1.0 + a[i]))));
    if (cents.empty())
        return 1.0e9;
    auto at = cents.begin() + static_cast<std::ptrdiff_t> (0.9 * static_cast<double> (cents.size()));
    std::nth_element (cents.begin(), at, cents.end());
    return *at;
}

// A 2 s vibrato sine at `hz` through the engine the way the plug-in drives it, and what a
// perfect rendering would be; the rendering is empty where its length comes out wrong.
struct VibratoRender
{
    std::vector<float> rendered, ideal;
    double shiftedHz = 0.0;
};

VibratoRender renderVibrato (const CascadeCase& c, double hz)
{
    const int frames = static_cast<int> (2.0 * rate);
    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = static_cast<long long> (static_cast<float> (frames) * c.stretch);
    VibratoRender r;
    r.rendered = protest::renderMonoLikePlugin (static_cast<int> (c.mode), sineAtVibrato (frames, hz, vibratoHz), s);
    if (static_cast<long long> (r.rendered.size()) != s.outputFrames)
        r.rendered.clear();
    r.shiftedHz = hz * c.pitch;
    r.ideal = sineAtVibrato (static_cast<int> (s.outputFrames), r.shiftedHz, vibratoHz / c.stretch);
    return r;
}

class CascadeTiming : public ::testing::TestWithParam<CascadeCase>
{
};

// The stages once held the frequency measured at a frame over all its repeats, and that
// frequency belongs halfway between the frame and the one before: the vibrato came out late by
// all but one of the stage hops, 3.9 ms at 2 x 4 and 9.3 ms at 4 x 4.
TEST_P (CascadeTiming, VibratoKeepsToTheStretchedTimeLine)
{
    const auto& c = GetParam();
    const auto r = renderVibrato (c, toneHz);
    ASSERT_FALSE (r.rendered.empty());
    protest::expectMiddleLevelWithin (r.rendered, r.ideal, -levelWithinDb, levelWithinDb);
    EXPECT_NEAR (lagMs (r.rendered, r.ideal, r.shiftedHz, c.stretch), 0.0, 1.0);
}

// A high partial under the same vibrato sweeps +-11 bins within one frame. The peak that
// stood for it was one of its smear's bins, not its loudest, and its frequency was the sweep's
// at another time: the contour came out square-ish, 26 to 30 cents off at the 90th percentile
// (a partial the upper band renders keeps within 5).
TEST_P (CascadeTiming, FastHighPartialFollowsItsContour)
{
    const auto& c = GetParam();
    const auto r = renderVibrato (c, 8.0 * toneHz);
    ASSERT_FALSE (r.rendered.empty());
    protest::expectMiddleLevelWithin (r.rendered, r.ideal, -levelWithinDb, levelWithinDb);
    EXPECT_LT (contourCents (r.rendered, r.ideal, r.shiftedHz), 12.0);
}

INSTANTIATE_TEST_SUITE_P (Factors, CascadeTiming,
                          ::testing::Values (CascadeCase { EngineMode::Pro, 2.0f, 4.0f }, CascadeCase { EngineMode::Pro, 4.0f, 2.0f },
                                             CascadeCase { EngineMode::Pro, 3.0f, 3.0f }, CascadeCase { EngineMode::Pro, 4.0f, 4.0f },
                                             CascadeCase { EngineMode::Efficient, 4.0f, 2.0f },
                                             CascadeCase { EngineMode::Mobile, 4.0f, 2.0f }));

class CompressionTiming : public ::testing::TestWithParam<CascadeCase>
{
};

// Under compression the vocoder's frames overlap many times over, and the output's phase is
// their weighted sum: each frame holds the frequency and phase of its centre, and strays from
// the moving pitch as the square of the distance from there. A synthesis window that rose
// steeply and fell slowly weighed each place's earlier frames more than its later ones, and the
// vibrato came out late by about the square of its rate in the output times that skew: 3.7 ms
// at 1 x 0.25, 1.8 ms at 0.5 x 0.5 and 0.9 ms at 0.25 x 1.
TEST_P (CompressionTiming, VibratoKeepsToTheCompressedTimeLine)
{
    const auto& c = GetParam();
    const auto r = renderVibrato (c, toneHz);
    ASSERT_FALSE (r.rendered.empty());
    protest::expectMiddleLevelWithin (r.rendered, r.ideal, -levelWithinDb, levelWithinDb);
    EXPECT_NEAR (lagMs (r.rendered, r.ideal, r.shiftedHz, c.stretch), 0.0, 0.25);
}

INSTANTIATE_TEST_SUITE_P (Factors, CompressionTiming,
                          ::testing::Values (CascadeCase { EngineMode::Pro, 1.0f, 0.25f }, CascadeCase { EngineMode::Pro, 0.25f, 1.0f },
                                             CascadeCase { EngineMode::Pro, 0.5f, 0.5f }));

// A tone whose two partials share one vibrato, 440 Hz and 3520 Hz, rendered through a cascade.
struct BandsCase
{
    EngineMode mode = EngineMode::Pro;
    float stretch = 1.0f;
    float pitch = 1.0f;
    double vibratoHz = 5.5;
};

std::ostream& operator<< (std::ostream& os, const BandsCase& c)
{
    return os << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch << " vibrato "
              << c.vibratoHz << " Hz";
}

// The two-partial vibrato tone rendered at the case's factors: the perfect rendering's contour
// for the low partial, the high partial's contour, and each partial's lag behind the perfect
// rendering (ms). Each contour is averaged over one period of the low partial, which takes out
// the other partial and the mirror image. Empty contours where the render came out short.
struct BandsContours
{
    std::vector<double> ideal, high;
    double lowLag = 0.0, highLag = 0.0;
};

BandsContours renderBands (const BandsCase& c)
{
    const int frames = static_cast<int> (4.0 * rate);
    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = static_cast<long long> (static_cast<float> (frames) * c.stretch);
    const auto x = protest::twoPartialVibrato (frames, rate, c.vibratoHz);
    const auto y = protest::renderMonoLikePlugin (static_cast<int> (c.mode), x, s);
    EXPECT_EQ (static_cast<long long> (y.size()), s.outputFrames);
    BandsContours b;
    if (static_cast<long long> (y.size()) != s.outputFrames)
        return b;
    protest::expectMiddleLevelWithin (y, x, -levelWithinDb, levelWithinDb);
    const double lowHz = toneHz * c.pitch;
    const int period = static_cast<int> (std::lround (rate / lowHz));
    b.ideal = protest::frequencyDeviation (sineAtVibrato (static_cast<int> (s.outputFrames), lowHz, c.vibratoHz / c.stretch), rate,
                                           lowHz, period);
    b.high = protest::frequencyDeviation (y, rate, 8.0 * lowHz, period);
    b.lowLag = protest::contourLagMs (b.ideal, protest::frequencyDeviation (y, rate, lowHz, period), rate, c.vibratoHz, c.stretch);
    b.highLag = protest::contourLagMs (b.ideal, b.high, rate, c.vibratoHz, c.stretch);
    return b;
}

class CascadeBandsTiming : public ::testing::TestWithParam<BandsCase>
{
};

// The high partial sweeps eight times as many bins as the low one: its bins read their own
// frequencies more than the partial's, and the peak's reading belonged to about the frame's
// centre rather than to the middle of the hop before it, where the repeats carried it on from.
// The high partial's vibrato ran ahead of the low one's, 2.0 ms at 2 x 4, 5.6 at 4 x 2 and 6.0
// at 4 x 4 (2.75 Hz; 6.5 and 5.2 ms in the other engine modes). At 8 Hz, where the high partial
// moves more than a bin per hop, its change was left out and it ran 1.1 ms behind instead
// (4 x 2). Each partial's contour is averaged
// over one period of the low partial (which takes out the other partial and the mirror image)
// and set against a perfect rendering's: both partials hold the same ripple at the rate of the
// cascade's hops, which correlated with itself when one contour was set against the other and
// read as no lag at all.
TEST_P (CascadeBandsTiming, HighPartialKeepsInStepWithTheLowOne)
{
    const BandsContours b = renderBands (GetParam());
    ASSERT_FALSE (b.ideal.empty());
    EXPECT_NEAR (b.highLag - b.lowLag, 0.0, 1.0) << "low partial " << b.lowLag << " ms, high partial " << b.highLag
                                                 << " ms behind a perfect rendering";
}

INSTANTIATE_TEST_SUITE_P (Factors, CascadeBandsTiming,
                          ::testing::Values (BandsCase { EngineMode::Pro, 2.0f, 4.0f, 2.75 }, BandsCase { EngineMode::Pro, 4.0f, 2.0f, 2.75 },
                                             BandsCase { EngineMode::Pro, 4.0f, 4.0f, 2.75 }, BandsCase { EngineMode::Pro, 4.0f, 2.0f, 8.0 },
                                             BandsCase { EngineMode::Efficient, 4.0f, 4.0f, 2.75 },
                                             BandsCase { EngineMode::Mobile, 4.0f, 4.0f, 2.75 }));

// Below a combined factor of 6 the vocoder runs one stage, with a hop of an eighth of the frame
// up to a factor of 2.2 and a 32nd from 3.2 to 5.2, and past a stretch of 2 it renders the high
// partial too. There the high partial moves 4.6 bins per hop (4 x 0.5 at 5.5 Hz), and its frame
// holds it as a smear whose bins each read their own frequency: the peak test found no peak
// where it rose fastest, its bins followed a peak far off, and it came back at the top of its
// swing as an onset. Its contour came out bent and late against a perfect rendering: 2.3 ms
// and 16 cents off at the 90th percentile at 4 x 0.5, 2.3 ms and 26 cents at 4 x 0.8, 1.5 ms
// and 16 cents in the efficient mode (the low partial within 0.4 ms). Each partial is set
// against a perfect rendering of its own, so that the ripple both share does not cancel.
class SingleStageBandsTiming : public ::testing::TestWithParam<BandsCase>
{
};

TEST_P (SingleStageBandsTiming, FastHighPartialFollowsItsContour)
{
    const BandsContours b = renderBands (GetParam());
    const int n = static_cast<int> (std::min (b.ideal.size(), b.high.size()));
    std::vector<double> cents;
    for (int i = n / 5; i < n - n / 5; ++i)
        cents.push_back (std::fabs (1200.0 * std::log2 ((1.0 + b.high[i]) / (1.0 + b.ideal[i]))));
    ASSERT_FALSE (cents.empty());
    auto at = cents.begin() + static_cast<std::ptrdiff_t> (0.9 * static_cast<double> (cents.size()));
    std::nth_element (cents.begin(), at, cents.end());
    EXPECT_NEAR (b.lowLag, 0.0, 1.0);
    EXPECT_NEAR (b.highLag, 0.0, 1.0);
    EXPECT_LT (*at, 13.5) << "cents off a perfect rendering at the 90th percentile";
}

INSTANTIATE_TEST_SUITE_P (Factors, SingleStageBandsTiming,
                          ::testing::Values (BandsCase { EngineMode::Pro, 4.0f, 0.5f, 5.5 }, BandsCase { EngineMode::Pro, 4.0f, 0.8f, 5.5 },
                                             BandsCase { EngineMode::Efficient, 4.0f, 0.5f, 5.5 }));

} // namespace
