// Above the split the general mode stretches by grains, below it by the phase vocoder: a tone
// with partials on both sides must come out with one time line. A 440 Hz and a 3520 Hz partial
// sharing one vibrato, rendered through the Pro engine the way the plug-in drives it, keep
// their vibratos in step. A steady tone cannot show this: the upper band's grains read from the
// wrong place in the clip still carry the right pitch.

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
constexpr double lowHz = 440.0, highHz = 3520.0;
constexpr double vibratoHz = 5.5;
// Both bands carry a steady partial at its level (measured within half a dB).
constexpr double levelWithinDb = 1.0;

struct TimingCase
{
    float stretch = 1.0f;
    float pitch = 1.0f;
    bool formants = false;
    int start = 0; // frames of the tone's own time line before the clip starts
};

std::ostream& operator<< (std::ostream& os, const TimingCase& c)
{
    return os << "stretch " << c.stretch << " pitch " << c.pitch << " formants " << (c.formants ? "on" : "off")
              << " start " << c.start;
}

// How much later (ms) the high partial's vibrato runs than the low one's, over the middle 60 %.
// Each partial's contour is averaged over one period of the lower partial, which takes out the
// other partial and the mirror image (both lie on whole multiples of the lower partial's
// frequency away). Longer averages would cut into the high partial's own swing (+-3.5 % of
// 3520 Hz is +-123 Hz): four periods put a null of the average at 110 Hz, and the contour read
// through it moved by several ms with the grains' phases.
double vibratoLagMs (const std::vector<float>& y, float stretch, float pitch, double upperHz = highHz, double lowerHz = lowHz)
{
    const int period = static_cast<int> (std::lround (rate / (lowerHz * pitch)));
    const auto lo = protest::frequencyDeviation (y, rate, lowerHz * pitch, period);
    const auto hi = protest::frequencyDeviation (y, rate, upperHz * pitch, period);
    return protest::contourLagMs (lo, hi, rate, vibratoHz, stretch);
}

// The lag of the partial at `upperHz` behind the one at lowHz, both moved by the pitch, in `x`
// rendered at the case's factors as the plug-in renders it.
double renderedLagMs (const TimingCase& c, const std::vector<float>& x, double upperHz = highHz, double lowerHz = lowHz)
{
    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.formantPreservation = c.formants;
    s.outputFrames = static_cast<long long> (static_cast<float> (x.size()) * c.stretch);
    const auto y = protest::renderMonoLikePlugin (0, x, s);
    if (static_cast<long long> (y.size()) != s.outputFrames)
    {
        ADD_FAILURE() << "rendered " << y.size() << " frames, not " << s.outputFrames;
        return std::nan ("");
    }
    protest::expectMiddleLevelWithin (y, x, c.formants ? protest::formantsTwoPartialLowestDb : -levelWithinDb, levelWithinDb);
    return vibratoLagMs (y, c.stretch, c.pitch, upperHz, lowerHz);
}

class UpperBandTiming : public ::testing::TestWithParam<TimingCase>
{
};

// The upper band once ran 10 to 23 ms ahead at these factors (its grains read a formant hop
// too far into the clip). Then it still ran up to 11 ms ahead when stretched and 8 ms behind
// when compressed, as far as a vibrato's pitch moves over one or two of its marks' periods: its
// marks were spaced by the period one further on, and a grain's span took the period after its
// mark whatever the stretch. At combined factors of about 1/3 the walk stood at the newest mark
// for up to half the grains and spaced them by the span before it: 4.8 to 6.9 ms behind at
// 1 x 0.35 and 0.7 x 0.5, 1.1 to 1.6 ms at 0.25 and 0.3 x 1.26 with formants preserved.
// Below a combined factor of 2/7 the walk ran past the newest mark at most grains, the upper
// band's data ending too soon after where it read: 1.9 to 5.4 ms behind at 0.25 x 1 down to
// 0.6 x 0.3.
TEST_P (UpperBandTiming, BothBandsKeepOneVibratoInStep)
{
    const auto& c = GetParam();
    EXPECT_NEAR (renderedLagMs (c, protest::twoPartialVibrato (static_cast<int> (2.0 * rate), rate)), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Factors, UpperBandTiming,
                          ::testing::Values (TimingCase { 1.5f, 1.0f, false }, TimingCase { 2.0f, 1.0f, false },
                                             TimingCase { 2.0f, 2.0f, false }, TimingCase { 1.5f, 2.0f, false },
                                             TimingCase { 1.0f, 1.26f, false }, TimingCase { 1.0f, 0.8f, false },
                                             TimingCase { 1.0f, 0.5f, false }, TimingCase { 0.5f, 1.0f, false },
                                             TimingCase { 0.5f, 1.26f, false }, TimingCase { 1.0f, 1.26f, true },
                                             TimingCase { 1.5f, 1.26f, true }, TimingCase { 0.5f, 1.0f, true },
                                             TimingCase { 1.0f, 0.35f, false }, TimingCase { 0.7f, 0.5f, false },
                                             TimingCase { 0.25f, 1.26f, true }, TimingCase { 0.3f, 1.26f, true },
                                             TimingCase { 0.25f, 1.0f, false }, TimingCase { 0.8f, 0.25f, false },
                                             TimingCase { 0.4f, 0.5f, false }, TimingCase { 0.6f, 0.3f, false },
                                             TimingCase { 0.3f, 0.6f, false }));

class WarpedEnvelopeTiming : public ::testing::TestWithParam<TimingCase>
{
};

// Stretched by more than 2 the vocoder takes the whole band, as the formant stage hands it on.
// That stage corrected each frame by the envelope at the warped place over the envelope at the
// bin; beside the high partial the bin lay on the envelope's fall from the partial, so the
// correction lifted the skirt below it by up to 54 dB and tilted its lobe. A vibrato sweeping
// the partial through those frames came out with the high partial's 1 to 7 ms late or 3 ms
// early, by where the clip's start put the frames, with formants preserved at 4 x 1.26
// (within 0.1 ms without).
TEST_P (WarpedEnvelopeTiming, BothPartialsKeepOneVibratoAtSeveralClipStarts)
{
    const auto& c = GetParam();
    const auto tone = protest::twoPartialVibrato (static_cast<int> (2.0 * rate) + c.start, rate);
    const std::vector<float> x (tone.begin() + c.start, tone.end());
    EXPECT_NEAR (renderedLagMs (c, x), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Starts, WarpedEnvelopeTiming,
                          ::testing::Values (TimingCase { 4.0f, 1.26f, true, 0 }, TimingCase { 4.0f, 1.26f, true, 93 },
                                             TimingCase { 4.0f, 1.26f, true, 186 }));

// Two partials at `lowerHz` and eight times that at 0.3 each, sharing one vibrato of +-60 cents.
std::vector<float> partialPairVibrato (int frames, double lowerHz)
{
    const double depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    std::vector<float> x (static_cast<size_t> (frames));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        x[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (lowerHz * phase) + 0.3 * std::sin (8.0 * lowerHz * phase));
        phase += 2.0 * pi * (1.0 + depth * std::sin (2.0 * pi * vibratoHz * i / rate)) / rate;
    }
    return x;
}

class PartialPairTiming : public ::testing::TestWithParam<TimingCase>
{
};

// Between two partials further apart than the envelope resolves, the estimate holds the
// smoothing's fall into the valley. The lower partial's warped place lay on that fall, so its
// correction rode up and down it as the vibrato swept the partial (by 18 dB for 330 Hz under
// 2640 Hz at a warp of 2), and the vocoder put its vibrato 1 to 4 ms behind the upper one's.
TEST_P (PartialPairTiming, BothPartialsKeepOneVibratoWithFormantsPreserved)
{
    const auto& c = GetParam();
    constexpr double lowerHz = 330.0;
    EXPECT_NEAR (renderedLagMs (c, partialPairVibrato (static_cast<int> (2.0 * rate), lowerHz), 8.0 * lowerHz, lowerHz), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Factors, PartialPairTiming,
                          ::testing::Values (TimingCase { 1.5f, 2.0f, true }, TimingCase { 2.0f, 2.0f, true },
                                             TimingCase { 1.0f, 1.26f, true }));

// A 440 Hz tone whose 8th to 11th harmonics lie above the split: there the marks are spaced
// by two of its cycles (some 200 frames, shorter than the analysis frame's half), where a lone
// partial's are spaced by some 20 of its own (250 frames). The 10th harmonic's vibrato keeps
// in step with the fundamental's (its neighbours and the mirror image lie on whole multiples
// of the fundamental's frequency away, and the average over its period takes them out).
std::vector<float> harmonicVibrato (int frames)
{
    const double depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    std::vector<float> x (static_cast<size_t> (frames));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        double sum = 0.3 * std::sin (lowHz * phase);
        for (int k = 8; k <= 11; ++k)
            sum += 0.1 * std::sin (k * lowHz * phase);
        x[static_cast<size_t> (i)] = static_cast<float> (sum);
        phase += 2.0 * pi * (1.0 + depth * std::sin (2.0 * pi * vibratoHz * i / rate)) / rate;
    }
    return x;
}

class UpperHarmonicsTiming : public ::testing::TestWithParam<TimingCase>
{
};

// Each mark took the period measured from the mark before on: two frames (512 long) a period
// apart, whose middle lay half a frame less a period past the middle of the interval the mark
// placed, 56 frames here. The marks followed the waveform's period that late, and their phase
// on it moved with the vibrato. Under compression the walk skips marks and the output keeps
// their phase, in the frames before the pitch change: the 10th harmonic ran 1.8 ms behind the
// fundamental at 0.3 x 0.6, 2.1 to 2.4 ms at 0.5 and 0.7 x 0.5 and 4.1 ms at a pitch of 0.25.
TEST_P (UpperHarmonicsTiming, HarmonicsAboveTheSplitKeepTheVibratoInStep)
{
    const auto& c = GetParam();
    EXPECT_NEAR (renderedLagMs (c, harmonicVibrato (static_cast<int> (2.0 * rate)), 10.0 * lowHz), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Factors, UpperHarmonicsTiming,
                          ::testing::Values (TimingCase { 0.8f, 0.25f, false }, TimingCase { 1.0f, 0.25f, false },
                                             TimingCase { 0.5f, 0.25f, false }, TimingCase { 0.5f, 0.5f, false },
                                             TimingCase { 0.7f, 0.5f, false }, TimingCase { 0.3f, 0.6f, false }));

// A lone partial above the split, with a vibrato of +-60 cents at `vibratoHz`.
std::vector<float> highVibrato (int frames, double vibratoHz)
{
    const double depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    std::vector<float> x (static_cast<size_t> (frames));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        x[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (highHz * phase));
        phase += 2.0 * pi * (1.0 + depth * std::sin (2.0 * pi * vibratoHz * i / rate)) / rate;
    }
    return x;
}

struct LevelCase
{
    TimingCase factors;
    double vibratoHz = 8.0;
};

std::ostream& operator<< (std::ostream& os, const LevelCase& c)
{
    return os << c.factors << " vibrato " << c.vibratoHz << " Hz";
}

class UpperBandLevel : public ::testing::TestWithParam<LevelCase>
{
};

// The upper band renders a partial above the split, while the vocoder's bins of it go to that
// band as long as they are steady; where the vocoder kept some bins for itself its rendition,
// out of phase with the band's, cancelled it. Where a vibrato's sweep turns, the partial's
// energy gathers in a few bins that held little of it some hops before, and the vocoder took
// that for an onset: the partial's level notched by 12 to 24 dB for a few ms at each turn at
// 8 Hz, and by 8 to 14 dB at 5.5 Hz at unit stretch and above. Its level, read over 5.8 ms (some
// 20 of its periods), stays within 2 dB of its median over the middle 60 %.
TEST_P (UpperBandLevel, AVibratoPartialAboveTheSplitKeepsItsLevel)
{
    const auto& c = GetParam();
    protest::RenderSettings s;
    s.stretch = c.factors.stretch;
    s.pitch = c.factors.pitch;
    s.formantPreservation = c.factors.formants;
    const auto x = highVibrato (static_cast<int> (2.0 * rate), c.vibratoHz);
    s.outputFrames = static_cast<long long> (static_cast<float> (x.size()) * c.factors.stretch);
    const auto y = protest::renderMonoLikePlugin (0, x, s);
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);

    constexpr int span = 256;
    std::vector<double> window (span), level;
    double weights = 0.0;
    for (int i = 0; i < span; ++i)
        weights += window[static_cast<size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / span);
    const size_t from = y.size() / 5, to = y.size() * 4 / 5;
    for (size_t at = from; at + span <= to; at += 16)
    {
        double sum = 0.0;
        for (int i = 0; i < span; ++i)
        {
            const double v = y[at + static_cast<size_t> (i)];
            sum += window[static_cast<size_t> (i)] * v * v;
        }
        level.push_back (std::sqrt (sum / weights));
    }
    ASSERT_FALSE (level.empty());
    std::vector<double> sorted = level;
    std::nth_element (sorted.begin(), sorted.begin() + static_cast<long> (sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    ASSERT_GT (median, 0.0);
    const auto [lowest, highest] = std::minmax_element (level.begin(), level.end());
    EXPECT_GT (20.0 * std::log10 (*lowest / median), -2.0) << "at output frame " << from + 16 * static_cast<size_t> (lowest - level.begin());
    EXPECT_LT (20.0 * std::log10 (*highest / median), 2.0);
}

INSTANTIATE_TEST_SUITE_P (Factors, UpperBandLevel,
                          ::testing::Values (LevelCase { { 0.5f, 1.0f, false } }, LevelCase { { 1.0f, 0.8f, false } },
                                             LevelCase { { 1.0f, 1.26f, false } }, LevelCase { { 1.5f, 1.26f, false } },
                                             LevelCase { { 1.5f, 1.26f, true } },
                                             LevelCase { { 1.0f, 1.26f, false }, 5.5 },
                                             LevelCase { { 1.5f, 1.26f, true }, 5.5 }));

} // namespace
