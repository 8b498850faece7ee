// A low note, or two close low partials, that fades in slowly after silence, stretched: along
// the fade, the window's spectrum of a rising tone is broad enough that neighbouring bins of one
// partial each stand as a peak of the low band, each reading its own frequency.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"
#include "engine/stretch/support/StretchTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct SlowFadeCase
{
    float stretch, pitch;
    double hz, fadeMs;
    EngineMode mode;
};

::testing::Message describe (const SlowFadeCase& c)
{
    return ::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << c.hz << " Hz, fade " << c.fadeMs
                                << " ms, engine " << static_cast<int> (c.mode);
}

// The case's note (fadedInSine) and its render, with the note's place and its fade's length in
// the output, stretched.
struct RenderedFade
{
    std::vector<float> input, output;
    double place, fade;
};

RenderedFade renderFade (const SlowFadeCase& c)
{
    RenderedFade r;
    r.input = protest::fadedInSine (c.fadeMs, c.hz, rate);
    r.output = protest::renderAtHostLength (static_cast<int> (c.mode), r.input, c.stretch, c.pitch);
    r.place = std::floor (0.5 * rate) * c.stretch;
    r.fade = c.fadeMs * 1e-3 * rate * c.stretch;
    return r;
}

// The note's steady level: the median of its envelope over the middle third of its 0.6 s,
// stretched. 0 where the render is too short to hold it, which every caller's level check fails.
double steadyLevelOfNote (const std::vector<double>& e, double place, float stretch)
{
    const double note = 0.6 * rate * stretch;
    if (place + 2.0 * note / 3.0 >= static_cast<double> (e.size()))
        return 0.0;
    std::vector<double> middle (e.begin() + static_cast<long> (place + note / 3), e.begin() + static_cast<long> (place + 2 * note / 3));
    std::nth_element (middle.begin(), middle.begin() + static_cast<long> (middle.size() / 2), middle.end());
    return middle[middle.size() / 2];
}

// Each neighbouring peak of a slowly fading low partial ran on at its own reading, pulled towards
// its own bin by the fade, and the partial's bins drifted out of phase with each other over the
// frames that follow the rise: a 40 ms fade of 220 Hz fell to 21 dB under its level and reached
// half of it 110 ms late at 4 x 1.26 (every engine; 4 x 4 as well, 1.5 x 4 34 ms late), a 20 ms
// fade dipped 5 to 20 dB. At 4 x 0.5 the envelope the frames after the rise followed, read per
// block, led the slow ramp by up to a block (half level 3.5 ms early). A fade of half a cycle of
// 100 Hz to one cycle, whose lobe peaks turned apart while the frames after the rise followed
// its envelope, came in with an accent (2.1 dB at 4 x 1.26) or dipped (5.4 dB in the mobile
// engine at 4 x 1). A cascade held a 40 ms fade of 100 Hz by its repeats' constant lifts, a
// ripple of some 4 % along the ramp (half level 3.6 ms early at 4 x 4). Within 1 dB of its level
// once faded, no accent, half its level within 2 ms of its stretched place.
TEST (SlowFade, LowNoteComesInOnTimeWithoutADip)
{
    const SlowFadeCase cases[] = { { 4.0f, 1.26f, 220.0, 40.0, EngineMode::Pro },     { 1.5f, 4.0f, 220.0, 40.0, EngineMode::Pro },
                                   { 4.0f, 4.0f, 220.0, 40.0, EngineMode::Pro },      { 3.0f, 1.0f, 200.0, 20.0, EngineMode::Efficient },
                                   { 2.0f, 2.0f, 220.0, 40.0, EngineMode::Mobile },   { 3.0f, 1.0f, 220.0, 20.0, EngineMode::Mobile },
                                   { 4.0f, 0.5f, 220.0, 40.0, EngineMode::Pro },      { 4.0f, 1.26f, 100.0, 5.0, EngineMode::Pro },
                                   { 4.0f, 1.0f, 100.0, 10.0, EngineMode::Mobile },   { 4.0f, 4.0f, 100.0, 40.0, EngineMode::Pro } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));
        const auto r = renderFade (c);
        ASSERT_EQ (static_cast<long long> (r.output.size()), std::llround (static_cast<double> (r.input.size()) * c.stretch));
        protest::expectFadedNoteOnTimeAtItsLevel (r.output, r.place, c.hz * c.pitch, c.fadeMs, c.stretch, rate);
    }
}

// A slow swell after silence, stretched: each frame reads the swell's start at a share of its own
// largest sample, which grows as the frames move along the swell, so the reading drifted further
// into it hop by hop; the frames after the one that placed the rise no longer took it for the
// same rise, and the flux rules held or restarted its partials. A 100 ms fade at 3 x 1 was 41 to
// 82 dB under its ramp for some 70 ms, at 2 x 2 and 4 x 1 60 to 93 dB, and a 60 ms fade dipped
// 10 dB near its end at 4 x 1. Along the whole stretched ramp, wherever it stands within 20 dB of
// the steady level, the note's envelope follows it.
TEST (SlowFade, SwellFollowsItsRampUnderExpansion)
{
    const SlowFadeCase cases[] = { { 3.0f, 1.0f, 440.0, 100.0, EngineMode::Pro },      { 2.0f, 2.0f, 1000.0, 200.0, EngineMode::Pro },
                            { 4.0f, 1.0f, 220.0, 60.0, EngineMode::Pro },       { 2.0f, 1.0f, 220.0, 100.0, EngineMode::Pro },
                            { 1.0f, 2.0f, 1000.0, 100.0, EngineMode::Pro },     { 3.0f, 1.0f, 220.0, 200.0, EngineMode::Efficient } };
    constexpr double toleranceDb = 2.0;       // the ramp within 2 dB: no dip, no early swell
    constexpr double audibleDb = -20.0;       // the ramp is judged where it stands this far under steady or less
    constexpr double stepMs = 5.0;            // one reading per 5 ms of output
    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));
        const auto r = renderFade (c);
        const auto& y = r.output;
        const double place = r.place, fade = r.fade;
        const auto e = protest::noteEnvelope (y, c.hz * c.pitch, rate);
        const double steady = steadyLevelOfNote (e, place, c.stretch);
        ASSERT_GT (steady, 0.4);
        const double step = stepMs * 1e-3 * rate;
        for (double at = 0.0; at <= fade; at += step)
        {
            const double ramp = at / fade;
            if (20.0 * std::log10 (ramp) < audibleDb)
                continue;
            const double level = e[static_cast<std::size_t> (std::lround (place + at))] / steady;
            EXPECT_NEAR (20.0 * std::log10 (std::max (level, 1e-6) / ramp), 0.0, toleranceDb) << (at * 1e3 / rate) << " ms after the place";
        }
    }
}

// A 30 or 40 ms fade where one stage expands at its longer hops (a factor up to 2.2), after
// silence or from the clip's first sample: each frame after the one that starts the rise holds
// it at the input's speed, twice as steep as it should come at a factor of 2, and the frames
// brought it in steps of a synthesis hop, the level up to 5 to 10 % of the steady level off
// the stretched ramp (a tremolo along the fade) and reaching half its level 2 to 5 ms late where
// a flat step fell on it. Along the fade the envelope keeps to the stretched ramp.
TEST (SlowFade, FadeKeepsToItsStretchedRampWithoutSteps)
{
    struct RampCase
    {
        float stretch, pitch;
        double fadeMs, silenceSeconds;
    };
    const RampCase cases[] = { { 4.0f, 0.5f, 40.0, 0.5 }, { 4.0f, 0.5f, 30.0, 0.5 }, { 2.0f, 1.0f, 40.0, 0.5 }, { 4.0f, 0.5f, 40.0, 0.0 } };
    constexpr double noteHz = 440.0;
    constexpr double tolerance = 0.025;  // of the steady level: the steps swung twice as far
    constexpr double judgedFrom = 0.15;  // share of the fade from which the ramp is judged (its foot is the rise's own)
    constexpr double stepMs = 1.0;       // one reading per millisecond of output, finer than a step
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", fade " << c.fadeMs << " ms after "
                                           << c.silenceSeconds << " s of silence");
        const auto x = protest::fadedInSine (c.fadeMs, noteHz, rate, c.silenceSeconds);
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), x, c.stretch, c.pitch);
        const double place = std::floor (c.silenceSeconds * rate) * c.stretch, fade = c.fadeMs * 1e-3 * rate * c.stretch;
        const auto e = protest::noteEnvelope (y, noteHz * c.pitch, rate);
        const double steady = steadyLevelOfNote (e, place, c.stretch);
        ASSERT_GT (steady, 0.4);
        double worst = 0.0, worstAt = 0.0;
        for (double at = judgedFrom * fade; at <= fade; at += stepMs * 1e-3 * rate)
        {
            const double off = std::fabs (e[static_cast<std::size_t> (std::lround (place + at))] / steady - at / fade);
            if (off > worst)
            {
                worst = off;
                worstAt = at;
            }
        }
        EXPECT_LT (worst, tolerance) << "at " << (worstAt * 1e3 / rate) << " ms after the place";
    }
}

// A fade of a low tone a third of a cycle to a cycle long where the vocoder expands, in one
// stage or a cascade: the frames after the rise's follow the envelope their frame kept. Read as
// the largest sample so far, that envelope stands flat between the tone's crests, and the
// stretch lengthened each flat into a step (a 10 ms fade of 100 Hz at 4 x 1 held a third of its
// level for 9 ms, then overshot); read along the crests, a fade shorter than a quarter cycle
// came out as a step. Along the stretched fade and as long again after it, the note's envelope
// keeps to that of the ideal render (the stretched ramp at the output pitch, read the same way).
TEST (SlowFade, ShortFadeOfALowToneKeepsToItsStretchedRamp)
{
    const SlowFadeCase cases[] = { { 4.0f, 1.0f, 100.0, 10.0, EngineMode::Pro },
                                   { 4.0f, 4.0f, 100.0, 3.0, EngineMode::Pro },
                                   { 3.0f, 4.0f, 100.0, 3.0, EngineMode::Pro } };
    constexpr double tolerance = 0.06;  // RMS, of the steady level: the staircase stood 0.07 off, the step 0.18 to 0.19
    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));
        const auto r = renderFade (c);
        const auto& y = r.output;
        const double place = r.place, fade = r.fade;
        const double hz = c.hz * c.pitch;
        std::vector<float> ideal (y.size(), 0.0f);
        for (std::size_t i = static_cast<std::size_t> (place); i < ideal.size(); ++i)
        {
            const double t = static_cast<double> (i) - place;
            ideal[i] = static_cast<float> (std::min (1.0, t / fade) * std::sin (2.0 * M_PI * hz * t / rate));
        }
        const auto e = protest::noteEnvelope (y, hz, rate), f = protest::noteEnvelope (ideal, hz, rate);
        const double steady = steadyLevelOfNote (e, place, c.stretch);
        ASSERT_GT (steady, 0.4);
        double sum = 0.0;
        const auto from = static_cast<std::size_t> (place), to = static_cast<std::size_t> (place + 2.0 * fade);
        for (std::size_t i = from; i < to; ++i)
            sum += std::pow (e[i] / steady - f[i], 2.0);
        EXPECT_LT (std::sqrt (sum / static_cast<double> (to - from)), tolerance);
    }
}

// Two low partials a few bins apart that fade in together: along the fade their broadened lobes
// meet in one run of neighbouring peaks, which is two partials, not one (joined, the quieter
// would turn at the louder one's rotation). Along the stretched fade each keeps its share.
TEST (SlowFade, NeighbouringLowPartialsKeepTheirShareAlongTheFade)
{
    constexpr double lowHz = 110.0, highHz = 140.0, lowLevel = 0.4, highLevel = 0.3, fadeMs = 60.0;
    constexpr double twoPi = 6.283185307179586;
    constexpr double shareToleranceDb = 2.0;  // room for what the other partial and the fade's spread leak into the reading
    const std::size_t silence = static_cast<std::size_t> (0.5 * rate), length = static_cast<std::size_t> (1.0 * rate);
    const double fadeFrames = fadeMs * 1e-3 * rate;
    std::vector<float> x (silence + length, 0.0f);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / rate, ramp = std::min (1.0, static_cast<double> (i) / fadeFrames);
        x[silence + i] = static_cast<float> (ramp * (lowLevel * std::sin (twoPi * lowHz * t) + highLevel * std::sin (twoPi * highHz * t)));
    }
    for (const float stretch : { 3.0f, 4.0f })
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << stretch);
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), x, stretch, 1.0f);
        // The stretched fade's first tenth of a second: long enough to tell 30 Hz apart.
        const int start = static_cast<int> (std::floor (static_cast<double> (silence) * stretch)), frames = static_cast<int> (0.1 * rate);
        ASSERT_LE (static_cast<std::size_t> (start + frames), y.size());
        const double low = stretchtest::toneAmplitude (y.data() + start, frames, rate, lowHz);
        const double high = stretchtest::toneAmplitude (y.data() + start, frames, rate, highHz);
        ASSERT_GT (low, 0.01 * lowLevel);
        EXPECT_NEAR (20.0 * std::log10 (high / low), 20.0 * std::log10 (highLevel / lowLevel), shareToleranceDb);
    }
}

// A click inside a slow swell, stretched: the frames that go on following the swell's rise took
// the click's peaks, faint at their windows' ends, for the swell's own and held them steady, so
// the click was smeared 20 to 44 ms ahead of itself at 3 x 1 and 4 x 1, within 6 dB of its peak.
// It must stay a click: its high band comes in at its stretched place, with nothing ahead of it,
// and keeps its peak.
TEST (SlowFade, ClickInsideASwellStaysAClick)
{
    struct ClickInSwell
    {
        float stretch;
        double fadeMs, clickMs;  // the swell's length, and the click's place in it
    };
    const ClickInSwell cases[] = { { 3.0f, 300.0, 150.0 }, { 4.0f, 300.0, 150.0 }, { 3.0f, 500.0, 400.0 }, { 4.0f, 500.0, 400.0 } };
    constexpr double clickPeak = 0.6;
    constexpr int clickFrames = 220;        // 5 ms
    constexpr double windowMs = 1.0;        // the high band's level over each millisecond
    constexpr double lookMs = 60.0;         // the span read each side of the click's place
    constexpr double aheadMs = 10.0;        // the click may come in this much early (its first window spread by the stretch)
    constexpr double quietAheadDb = -20.0;  // ahead of that, the high band stays this far under the click's peak
    constexpr double keptPeakDb = -3.0;     // the click keeps its peak within this of the input's: a smeared one spreads it
    const int window = static_cast<int> (windowMs * 1e-3 * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << ", fade " << c.fadeMs << " ms, click " << c.clickMs << " ms into it");
        auto x = protest::fadedInSine (c.fadeMs, 440.0, rate);
        const int click = static_cast<int> (0.5 * rate + c.clickMs * 1e-3 * rate);
        const auto burst = protest::whiteBursts ({ click }, static_cast<int> (x.size()), clickFrames, clickPeak, 7u);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += burst[i];
        const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Pro), x, c.stretch, 1.0f);
        const auto levels = protest::highBandLevels (y, window), inputLevels = protest::highBandLevels (x, window);
        const double inputPeak = *std::max_element (inputLevels.begin(), inputLevels.end());
        const auto at = [&] (double ms) { return static_cast<std::size_t> ((click * c.stretch + ms * 1e-3 * rate) / window); };
        ASSERT_LT (at (lookMs), levels.size());
        const double peak = *std::max_element (levels.begin() + static_cast<long> (at (-lookMs)), levels.begin() + static_cast<long> (at (lookMs)));
        const double ahead = *std::max_element (levels.begin() + static_cast<long> (at (-lookMs)), levels.begin() + static_cast<long> (at (-aheadMs)));
        ASSERT_GT (peak, 0.0);
        EXPECT_LT (20.0 * std::log10 (std::max (ahead, 1e-12) / peak), quietAheadDb);
        EXPECT_GT (20.0 * std::log10 (peak / inputPeak), keptPeakDb);
    }
}
} // namespace
