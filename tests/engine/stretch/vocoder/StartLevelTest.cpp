#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProTestSignals.h"
#include "engine/foundation/support/RandomFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

using protest::WindowPeaks;

WindowPeaks windowPeaksFrom (const std::vector<float>& y, size_t start) { return protest::windowPeaksFrom (y, start, rate); }

/// Every window from `first` on stays within 0.5 dB of the steady peak, up to the last third:
/// the clip's end (silence follows it) is not part of the steady span.
void expectLevelHeld (const WindowPeaks& p, size_t first)
{
    for (size_t k = first; k < 2 * p.peaks.size() / 3; ++k)
        EXPECT_NEAR (20.0 * std::log10 (p.peaks[k] / p.steady), 0.0, 0.5) << "window " << k;
}

struct StartCase
{
    int mode;
    float stretch, pitch;
    double phase;  ///< the sine's phase at the clip's first frame
};

// A steady sine from the clip's first frame: the peak of every 10 ms window of the output,
// from the first one on, stays within 0.5 dB of the steady peak (the median window peak of the
// middle third).
void expectSteadyFromTheStart (const StartCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << c.mode << " stretch " << c.stretch << " pitch " << c.pitch
                                       << " phase " << c.phase);
    std::vector<float> x (static_cast<size_t> (0.3 * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 440.0 * static_cast<double> (i) / rate + c.phase));

    const auto y = protest::renderAtHostLength (c.mode, x, c.stretch, c.pitch);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));

    const auto p = windowPeaksFrom (y, 0);
    ASSERT_GT (p.steady, 0.4);
    expectLevelHeld (p, 0);
}
} // namespace

// Whatever the factors and the sine's phase at the clip's start (a phase other than 0 starts
// with a step), the first frames keep the steady level: frames that reach back before the clip
// may neither lift the start to stand in for missing overlap, nor thin it with the silence
// they would find there, nor ring on the step.
TEST (StartLevel, SteadySineKeepsItsLevelFromTheFirstFrame)
{
    const float factors[] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f };
    for (int mode : { 0, 4 })  // general and dialogue modes
        for (float stretch : factors)
            for (float pitch : factors)
                for (double phase : { 0.0, 0.8, M_PI / 2.0, 2.5 })
                    expectSteadyFromTheStart ({ mode, stretch, pitch, phase });
}

namespace
{
struct ToneAfterSilenceCase
{
    int mode;
    float stretch, pitch;
    bool onTime;             ///< also check where the tone comes in
    bool formants = false;   ///< formant preservation on
    double onsetLevel = 0.3; ///< share of the steady peak whose first sample marks the onset
    bool quietBefore = false; ///< the tone's period before its place stays 6 dB under it
};

// A sine that starts after half a second of silence: from 10 ms after its stretched place (the
// attack's own window) the peak of every 10 ms window stays within 0.5 dB of the steady peak,
// and, where asked, the tone comes in at its place: its first sample at `onsetLevel` of the
// steady peak lies within 1 ms of where a sine of phase 0 reaches that level, and where asked
// the period before that place holds no echo of the tone within 6 dB of its level.
void expectToneComesInAtItsLevel (const ToneAfterSilenceCase& c)
{
    SCOPED_TRACE (::testing::Message() << "mode " << c.mode << " stretch " << c.stretch << " pitch " << c.pitch
                                       << " formants " << c.formants);
    const size_t silence = static_cast<size_t> (0.5 * rate);
    std::vector<float> x (silence + static_cast<size_t> (0.4 * rate), 0.0f);
    for (size_t i = silence; i < x.size(); ++i)
        x[i] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 440.0 * static_cast<double> (i - silence) / rate));

    const auto y = protest::renderAtHostLength (c.mode, x, c.stretch, c.pitch, c.formants);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));

    const long start = std::lround (static_cast<double> (silence) * c.stretch);
    const auto p = windowPeaksFrom (y, static_cast<size_t> (start));
    ASSERT_GT (p.steady, 0.4);
    expectLevelHeld (p, 1);
    const double steady = p.steady;

    if (! c.onTime)
        return;
    size_t onset = 0;
    while (onset < y.size() && std::fabs (y[onset]) < c.onsetLevel * steady)
        ++onset;
    const double rise = std::asin (c.onsetLevel) / (2.0 * M_PI * 440.0 * c.pitch) * rate;
    EXPECT_NEAR ((static_cast<double> (onset) - static_cast<double> (start) - rise) * 1000.0 / rate, 0.0, 1.0)
        << "onset error (ms)";
    if (! c.quietBefore)
        return;
    const long period = std::lround (rate / (440.0 * c.pitch));
    float echo = 0.0f;
    for (long i = std::max (0L, start - period); i < start; ++i)
        echo = std::max (echo, std::fabs (y[static_cast<size_t> (i)]));
    EXPECT_LT (20.0 * std::log10 (std::max (static_cast<double> (echo), 1e-9) / steady), -6.0) << "echo (dB)";
}
} // namespace

// A tone after silence has no earlier frames to overlap with: the frames that bring it in may
// not lift it beyond its steady level (a lift for the overlap they lack must shrink along the
// frame as the frames after it fill in, and a rise found again a hop later is no new onset),
// nor come in before or after its place. At the short analysis hops of a vocoder ratio
// (stretch x pitch) above 2.2 the tone's onset is taken in the frame nearest its start, not
// where its energy's centroid has caught up with a frame's centre (over 30 ms late at a
// stretch of 4), and under compression it is placed by its start, not by the crest of its
// frame (1.6 ms early at 1 x 0.25). Below a vocoder factor of 1/4 the frame that starts the tone
// stands in for the silent frames before it too (it came in 1.4 to 3 dB low over its first
// 20 ms at 0.25 x 0.25 and 0.5 x 0.25). Where the vocoder expands, the frame after the one that
// starts the tone keeps its bins with their peaks: run on bin by bin it was smeared over its
// whole length, and the tone dipped by 0.7 to 1.6 dB 10 to 30 ms in (2.5 x 1, 3 x 1, 4 x 0.7).
// At a vocoder factor of 4 the frames after the one that starts the tone take the gain that
// makes up for the sound they lack (see ToneAfterSilenceHoldsItsLevelWhereOneStageExpandsStrongly).
// Not yet held: the first sample at 30 % at 0.25 x 0.5 and at pitch 0.25 with a stretch of 0.5
// or below, which an echo 7.5 to 9 dB under the tone reaches a period early. There the level is
// held here, and the next test holds where the tone reaches half its level and the echo's depth.
TEST (StartLevel, ToneAfterSilenceComesInOnTimeAtItsLevel)
{
    const ToneAfterSilenceCase cases[] = {
        { 0, 0.25f, 0.5f, false }, { 0, 0.25f, 1.0f, true }, { 0, 0.25f, 2.0f, true }, { 0, 0.25f, 4.0f, true },
        { 0, 0.5f, 0.5f, true },  { 0, 0.5f, 1.0f, true },  { 0, 0.5f, 2.0f, true },  { 0, 0.5f, 4.0f, true },
        { 0, 1.0f, 0.5f, true },  { 0, 1.0f, 1.0f, true },  { 0, 1.0f, 2.0f, true },  { 0, 2.0f, 0.5f, true },
        { 0, 2.0f, 1.0f, true },  { 0, 4.0f, 0.25f, true }, { 0, 1.0f, 0.25f, true }, { 0, 2.0f, 0.25f, true },
        { 0, 1.5f, 2.0f, true },  { 0, 1.0f, 4.0f, true },  { 0, 2.0f, 2.0f, true },  { 0, 2.0f, 4.0f, true },
        { 0, 2.5f, 1.0f, true },  { 0, 3.0f, 1.0f, true },  { 0, 4.0f, 0.7f, true },
        { 0, 4.0f, 1.0f, true },        { 0, 4.0f, 2.0f, true },        { 0, 4.0f, 4.0f, true },
        { 0, 0.25f, 0.25f, false }, { 0, 0.5f, 0.25f, false },
    };
    for (const auto& c : cases)
        expectToneComesInAtItsLevel (c);
    // Dialogue mode keeps the level wherever its pitch is not at the lowest.
    const float factors[] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f };
    for (float stretch : factors)
        for (float pitch : { 0.5f, 1.0f, 2.0f, 4.0f })
            expectToneComesInAtItsLevel ({ 4, stretch, pitch, false });
}

// Far under compression (a vocoder factor below 1/4, here at pitch 0.25 or 0.5) the tone was
// placed by the crest of its frame, which lies near the frame's centre wherever the tone starts:
// it reached half its level 1.3 to 1.7 ms early, after an echo 3 dB under it a period before.
// (At 0.25 x 0.5 the first sample at 30 % is left to this test: the echo, now 10 dB under the
// tone, reaches just that level a period early.)
TEST (StartLevel, ToneAfterSilenceReachesHalfItsLevelOnTimeFarUnderCompression)
{
    for (bool formants : { false, true })
        for (float stretch : { 0.25f, 0.5f, 0.8f })
            expectToneComesInAtItsLevel ({ 0, stretch, 0.25f, true, formants, 0.5, true });
    expectToneComesInAtItsLevel ({ 0, 0.25f, 0.5f, true, false, 0.5, true });
}

// With formants preserved the tone's first frames hold the spectrum of its step out of silence
// besides the sine. Taken for partials, that spectrum had the correction lift those frames (by
// 17 dB at pitch 0.25, with an echo before the tone) or, at pitch 2 and 4, sink them under the
// envelope's fall beside the sine, so that the tone came in 20 to 110 ms late.
TEST (StartLevel, ToneAfterSilenceComesInOnTimeAtItsLevelWithFormantsPreserved)
{
    const ToneAfterSilenceCase cases[] = {
        { 0, 1.0f, 0.25f, true, true }, { 0, 1.0f, 0.5f, true, true }, { 0, 0.5f, 0.5f, true, true },
        { 0, 2.0f, 0.5f, true, true },  { 0, 1.0f, 2.0f, true, true }, { 0, 2.0f, 2.0f, true, true },
        { 0, 0.5f, 4.0f, true, true },  { 0, 2.0f, 4.0f, true, true }, { 0, 4.0f, 4.0f, true, true },
    };
    for (const auto& c : cases)
        expectToneComesInAtItsLevel (c);
}

namespace
{
struct HarmonicNoteCase
{
    float stretch, pitch;
    double levelDb; ///< how far from the steady level the note may lie from 10 ms after its place on
};

// Root-mean-square level of y over `ms` milliseconds from `from`, dB against `steady`.
double windowLevelDb (const std::vector<float>& y, size_t from, double ms, double steady)
{
    const size_t n = static_cast<size_t> (ms * rate / 1000.0);
    return 20.0 * std::log10 (std::max (protest::rms (y, from, from + n), 1e-12) / steady);
}

// A note of gently falling partials after half a second of silence, with formants preserved:
// no 5 ms of the 40 ms before its stretched place reach 30 dB under its steady level, and from
// 10 ms after that place on every 5 ms stay within `levelDb` of it for 100 ms.
void expectHarmonicNoteComesInCleanly (const HarmonicNoteCase& c)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch);
    constexpr double preEchoDb = -30.0;  // far under the note, where the vocoder itself keeps it without formants
    constexpr double windowMs = 5.0, beforeMs = 40.0, settleMs = 10.0, heldMs = 100.0;
    const int silence = static_cast<int> (0.5 * rate);
    const auto x = protest::harmonicNoteAfterSilence (silence, static_cast<int> (1.2 * rate), rate);
    const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch, true);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
    const size_t place = static_cast<size_t> (std::lround (silence * c.stretch));
    const double steady = protest::rms (y, place + static_cast<size_t> (0.35 * rate * c.stretch),
                                        place + static_cast<size_t> (0.6 * rate * c.stretch));
    ASSERT_GT (steady, 0.05) << "the note's steady level";
    const size_t step = static_cast<size_t> (windowMs * rate / 1000.0);
    for (size_t at = place - static_cast<size_t> (beforeMs * rate / 1000.0); at + step <= place; at += step / 5)
        EXPECT_LT (windowLevelDb (y, at, windowMs, steady), preEchoDb) << (static_cast<double> (at) - place) / rate * 1000.0 << " ms";
    const size_t settled = place + static_cast<size_t> (settleMs * rate / 1000.0);
    for (size_t at = settled; at + step <= settled + static_cast<size_t> (heldMs * rate / 1000.0); at += step)
        EXPECT_NEAR (windowLevelDb (y, at, windowMs, steady), 0.0, c.levelDb) << (static_cast<double> (at) - place) / rate * 1000.0 << " ms";
}
} // namespace

// The formant correction is a filter whose response reaches both ways: a note that starts
// within the stage's frame must not come out before its start, or the vocoder takes that echo
// for the note (a burst 6 to 12 dB under it, up to 30 ms early, then the note low). A sine
// passes the stage unchanged, so only a note of several partials reaches it. At combined factors
// of 8 and 16 the vocoder brings such a note in up to 4.5 dB low for 100 ms with formants off
// too, when the note has the spectrum the warp gives it: that much is held there.
TEST (StartLevel, HarmonicNoteAfterSilenceComesInWithoutEchoWithFormantsPreserved)
{
    const HarmonicNoteCase cases[] = { { 4.0f, 4.0f, 4.5f }, { 4.0f, 2.0f, 3.0f }, { 2.0f, 4.0f, 2.5f }, { 0.5f, 2.0f, 2.0f } };
    for (const auto& c : cases)
        expectHarmonicNoteComesInCleanly (c);
}

namespace
{
struct FadeInCase
{
    float stretch, pitch;
};

const size_t fadeSilence = static_cast<size_t> (0.5 * rate);

std::vector<float> fadedInSine (double fadeMs, double hz) { return protest::fadedInSine (fadeMs, hz, rate); }

// A sine after half a second of silence that fades in linearly over `fadeMs`: no 10 ms window
// from its stretched place on peaks more than 1 dB above the steady peak, and once the
// stretched fade is over none falls more than 1 dB below it.
void expectFadeInHeld (const FadeInCase& c, double fadeMs, double hz = 440.0, bool formants = false,
                       EngineMode mode = EngineMode::Pro)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << fadeMs << " ms, " << hz
                                       << " Hz, formants " << formants << ", engine " << static_cast<int> (mode));
    const size_t silence = fadeSilence;
    const auto x = fadedInSine (fadeMs, hz);

    const auto y = protest::renderAtHostLength (static_cast<int> (mode), x, c.stretch, c.pitch, formants);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
    const auto p = windowPeaksFrom (y, static_cast<size_t> (std::lround (static_cast<double> (silence) * c.stretch)));
    ASSERT_GT (p.steady, 0.4);
    const size_t faded = static_cast<size_t> (std::ceil (fadeMs * c.stretch / 10.0));
    protest::expectNoAccentOrDip (p, faded);
}
} // namespace

// Under compression the frames before a fade-in's start already carry some of it: the frame
// that places the rise may not lift its copy for overlap those frames gave (it came in up to
// 4.5 dB loud for a 10 ms fade).
TEST (StartLevel, FadedInToneComesInWithoutAccent)
{
    const FadeInCase cases[] = { { 0.5f, 1.0f }, { 1.0f, 0.7f }, { 0.8f, 0.8f }, { 0.25f, 1.0f }, { 0.5f, 0.7f } };
    for (const auto& c : cases)
        for (double fadeMs : { 10.0, 20.0, 40.0 })
            expectFadeInHeld (c, fadeMs);
}

// Where the vocoder does not compress, a fade-in was taken as an onset a hop late, by the crest
// of its frame, and that frame was raised by a click's gain for the window's weight at the crest
// (a 20 ms fade came in 1.3 to 2.2 dB loud). The rise out of quiet decides the frames around it
// at every factor, and its frame's lift follows the overlap the frames before it lack.
TEST (StartLevel, FadedInToneComesInWithoutAccentWhereTheVocoderExpands)
{
    const FadeInCase cases[] = { { 0.25f, 4.0f }, { 1.0f, 1.26f }, { 2.0f, 2.0f },  { 1.5f, 0.8f },
                                 { 0.5f, 3.0f },  { 3.0f, 1.26f }, { 1.0f, 4.0f }, { 0.8f, 4.0f } };
    for (const auto& c : cases)
        for (double fadeMs : { 10.0, 20.0, 40.0 })
            expectFadeInHeld (c, fadeMs);
}

// Under compression the frame that starts a fade-in stands in for the silent frames before it,
// yet holds the fade at the input's speed: resampled to a low pitch, the fade lasted up to four
// times as long as it should, and the tone dipped by 1 to 2 dB once the stretched fade was over
// (1 x 0.25 after a 10 or 20 ms fade, 0.5 x 0.5 after a 20 ms one).
//
// Below a vocoder factor of 1/4 a slow fade-in, taken as an onset by the crest of a later frame,
// stayed 2 to 3.4 dB low once faded (a 40 ms fade at 0.5 x 0.25 and 0.25 x 0.25).
TEST (StartLevel, FadedInToneHoldsItsLevelOnceFadedWhereALowPitchCompresses)
{
    const FadeInCase cases[] = { { 1.0f, 0.25f }, { 2.0f, 0.25f }, { 0.5f, 0.5f }, { 1.0f, 0.5f }, { 0.5f, 0.25f }, { 0.25f, 0.25f } };
    for (const auto& c : cases)
        for (double fadeMs : { 10.0, 20.0, 40.0 })
            expectFadeInHeld (c, fadeMs);
}

// A tone above the band the vocoder keeps to itself: a rise that started in the vocoder and
// was handed to the upper band once steady lost up to 9.6 dB over its first 30 ms, as the two
// renditions of the partial overlapped out of phase.
TEST (StartLevel, FadedInHighToneHoldsItsLevelOnceFadedWhereALowPitchCompresses)
{
    const FadeInCase cases[] = { { 1.0f, 0.25f }, { 2.0f, 0.25f }, { 0.5f, 0.5f } };
    for (const auto& c : cases)
        for (double fadeMs : { 10.0, 20.0 })
            expectFadeInHeld (c, fadeMs, 2500.0);
}

// Beyond a combined factor of 6 each analysed frame is synthesised once per stage, and its
// repeats all held the level its window gathers. After silence the frames whose windows still
// reach back into the quiet held a tone at up to half its level, over their span stretched by
// the whole factor: a step or a 10 ms fade dipped by 1.4 to 2.9 dB 10 to 40 ms after its place
// (a 10 ms fade at 2500 Hz as much), in every engine that runs the cascade. Near the end of a
// 20 ms fade the rise, still growing, was taken for a new onset and restarted with an onset's
// gain: 2 dB loud at 4 x 4.
TEST (StartLevel, FadedInToneHoldsItsLevelInACascade)
{
    const FadeInCase cases[] = { { 2.0f, 4.0f }, { 4.0f, 2.0f }, { 3.0f, 3.0f }, { 4.0f, 4.0f } };
    for (const auto& c : cases)
        for (double fadeMs : { 0.0, 10.0, 20.0 })
            expectFadeInHeld (c, fadeMs);
    for (const auto& c : { FadeInCase { 3.0f, 3.0f }, FadeInCase { 4.0f, 4.0f } })
        expectFadeInHeld (c, 10.0, 2500.0);
    for (double fadeMs : { 0.0, 10.0 })
    {
        expectFadeInHeld ({ 4.0f, 2.0f }, fadeMs, 440.0, false, EngineMode::Efficient);
        expectFadeInHeld ({ 3.0f, 3.0f }, fadeMs, 440.0, false, EngineMode::Mobile);
    }
}

namespace
{
// The same faded-in sine: the output's envelope (at the shifted frequency) first reaches half
// its steady level within 2 ms of where the stretched fade reaches half its level (its
// stretched place plus half the stretched fade). Read from the first sample at half the steady
// peak instead, the time jumped by half a cycle of the tone (4.5 ms at 110 Hz) as a crest fell
// just under or over that level.
void expectFadeInOnTime (const FadeInCase& c, double fadeMs, double hz = 440.0, bool formants = false, double withinMs = 2.0,
                         double silenceSeconds = 0.5)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << fadeMs << " ms, " << hz
                                       << " Hz, formants " << formants << ", after " << silenceSeconds << " s");
    const auto x = protest::fadedInSine (fadeMs, hz, rate, silenceSeconds);
    const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch, formants);
    const double place = static_cast<double> (static_cast<size_t> (silenceSeconds * rate)) * c.stretch;
    const auto p = windowPeaksFrom (y, static_cast<size_t> (std::lround (place)));
    ASSERT_GT (p.steady, 0.4);
    EXPECT_NEAR (protest::halfLevelOffsetMs (y, place, hz * c.pitch, fadeMs, c.stretch, rate), 0.0, withinMs) << "half level (ms)";
}
} // namespace

// Under expansion each frame after the one that starts a tone after silence holds the tone's
// rise where its own analysis has it, at the input's speed, and so a hop's difference later than
// the frame before it: over the first 50 ms fewer and fewer frames held the sound, and at the
// short hops of a single stage at a vocoder factor of 3 to 6 the tone dipped by 1 to 1.6 dB, in
// steps of a synthesis hop, stepped or faded in, at 440 and 2500 Hz; where the frames' weak
// peaks, which the rise spreads about the tone, ran on at their own frequencies, it came in
// 1.2 dB loud. A 10 ms fade of 440 Hz reached half its level 10 to 13 ms early (at 2500 Hz
// the first sample at half the level is within 2.1 ms, and the envelope's crossing within 1 ms).
TEST (StartLevel, ToneAfterSilenceHoldsItsLevelWhereOneStageExpandsStrongly)
{
    const FadeInCase cases[] = { { 4.0f, 1.0f }, { 4.0f, 1.26f }, { 3.0f, 2.0f }, { 4.0f, 0.8f }, { 1.5f, 4.0f } };
    for (const auto& c : cases)
        for (double hz : { 440.0, 2500.0 })
        {
            for (double fadeMs : { 0.0, 10.0, 20.0 })
                expectFadeInHeld (c, fadeMs, hz);
            if (hz < 1000.0)
                expectFadeInOnTime (c, 10.0, hz);
        }
}

// A tone that lies between two bins (220 Hz: 20.4 bins of the frame at 44.1 kHz) and comes in
// over a few milliseconds: while the rise fills part of a frame's window, a bin off the tone's
// frequency reads its phase step pulled towards its own, by a share that changes from frame to
// frame. The frames after the rise must turn the tone by its frequency, or they stand at
// different angles and cancel it for as long as the rise stays in their windows, some 100 ms
// stretched. Faded in over 5 or 10 ms, single stage at a vocoder factor of 4 to 5, no window
// peaks more than 1 dB over or under the steady level once faded.
TEST (StartLevel, ToneBetweenTwoBinsAfterSilenceHoldsItsLevelWhereOneStageExpandsStrongly)
{
    constexpr double betweenBins = 220.0;
    const FadeInCase cases[] = { { 4.0f, 1.0f }, { 4.0f, 1.26f } };
    for (const auto& c : cases)
        for (double fadeMs : { 5.0, 10.0 })
            expectFadeInHeld (c, fadeMs, betweenBins);
}

// Below a vocoder factor of 2.2, where four frames or fewer overlap, the frames after a rise
// keep the constant lift: following the rise's envelope there, their gains grew large, and a
// harmonic tone after silence swung by up to 1.7 dB for hundreds of milliseconds after it came
// in (1.5 x 1.26). No window from the attack's first on peaks more than 1 dB over the steady level.
TEST (StartLevel, HarmonicToneAfterSilenceHoldsItsLevelAtLongerHops)
{
    const FadeInCase cases[] = { { 0.5f, 4.0f }, { 1.0f, 2.0f }, { 2.0f, 1.0f }, { 1.5f, 1.26f } };
    std::vector<float> x (fadeSilence + static_cast<size_t> (0.6 * rate), 0.0f);
    const auto tone = protest::harmonicTone (150.0, static_cast<int> (x.size() - fadeSilence), rate);
    std::copy (tone.begin(), tone.end(), x.begin() + static_cast<long> (fadeSilence));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch);
        const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch);
        const auto p = windowPeaksFrom (y, static_cast<size_t> (std::lround (static_cast<double> (fadeSilence) * c.stretch)));
        ASSERT_GT (p.steady, 0.2);
        for (size_t k = 0; k < 2 * p.peaks.size() / 3; ++k)
            EXPECT_LE (20.0 * std::log10 (p.peaks[k] / p.steady), 1.0) << "window " << k;
    }
}

// At the short hops of a vocoder factor above 2.2 a slow fade-in counts as a rise out of quiet:
// taken for energy late in the frame, a 40 ms fade was held silent until it had nearly arrived
// (14 to 77 ms late).
TEST (StartLevel, SlowFadeInComesInOnTimeAtShortHops)
{
    const FadeInCase cases[] = { { 2.0f, 2.0f }, { 1.0f, 4.0f }, { 0.8f, 4.0f }, { 4.0f, 1.0f }, { 3.0f, 1.26f } };
    for (const auto& c : cases)
        expectFadeInOnTime (c, 40.0);
}

// At the longer hops of the other factors too a slow fade-in is a rise out of quiet placed by its
// start: taken as an onset by the crest of a later frame, a 40 ms fade came in 4 to 9 ms early,
// under compression and under expansion up to a factor of 2.2. (At pitch 0.25 the first sample
// at half the level lies up to half a cycle, 4.5 ms, after the envelope's crossing: too coarse
// for this measure.)
TEST (StartLevel, SlowFadeInComesInOnTimeAtLongHops)
{
    const FadeInCase cases[] = { { 0.5f, 1.0f }, { 1.0f, 0.7f }, { 0.8f, 0.8f }, { 1.0f, 0.5f }, { 0.5f, 0.5f },
                                 { 2.0f, 1.0f }, { 1.5f, 1.0f }, { 1.0f, 1.26f }, { 1.0f, 2.0f } };
    for (const auto& c : cases)
        expectFadeInOnTime (c, 40.0);
}

// Under compression too the frames after the one that starts a fade-in go on from it while the
// rise fills part of their windows, and a tone between two bins (220 Hz: 20.4 bins) read its
// phase step pulled towards each bin by a share that changes from frame to frame: the frames
// stood at different angles and partly cancelled the tone along the fade. A 40 ms fade came in
// about 1 ms late at a vocoder factor of 1/4 to 3/4, which resampling to pitch 0.25 stretches
// to 3.4 to 4.7 ms (1 x 0.25, 2 x 0.25).
TEST (StartLevel, SlowFadeInOfAToneBetweenTwoBinsComesInOnTimeUnderCompression)
{
    constexpr double betweenBins = 220.0;
    const FadeInCase cases[] = { { 1.0f, 0.25f }, { 2.0f, 0.25f }, { 1.5f, 0.25f }, { 0.5f, 1.0f } };
    for (const auto& c : cases)
        expectFadeInOnTime (c, 40.0, betweenBins);
}

// Under compression the frame that starts a fade-in puts its content out moved by the rise's
// distance from its centre times the factor less one, and takes the gain that makes the frames
// after it add up to the rise at the output's speed. Those frames are not moved: each holds the
// rise where its own analysis has it. Read as if they were moved with the rise's frame, they
// held more or less than they do by that move, which depends on where the fade falls on the
// frame grid: a 20 ms fade at 2 x 0.25 came in from 0.4 ms late to 2.7 ms early as its place
// moved over 50 ms.
TEST (StartLevel, FadeInComesInOnTimeUnderCompressionWhereverItMeetsTheFrameGrid)
{
    constexpr double withinMs = 1.25;
    for (double silenceMs : { 500.0, 510.0, 520.0, 530.0, 540.0, 550.0 })
        expectFadeInOnTime ({ 2.0f, 0.25f }, 20.0, 440.0, false, withinMs, silenceMs * 1e-3);
}

namespace
{
struct AheadCase
{
    float stretch, pitch;
    double hz, fadeMs;
};

// A sine that comes in after silence, as a step or over a short fade: the largest sample over
// the 50 ms before its stretched place stays `allowedDb` under the steady peak, wherever the
// tone meets the frame grid. Each silence is a whole number of output frames at every factor
// taken (a multiple of 16, the inverse of the least vocoder factor here), so that the place
// falls on a frame and an ideal render is silent up to it.
void expectNothingAheadOfPlace (const AheadCase& c, double allowedDb)
{
    for (double silenceFrames : { 22048.0, 22064.0, 22400.0 })
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << c.hz << " Hz, fade "
                                           << c.fadeMs << " ms, after " << silenceFrames << " frames");
        const auto x = protest::fadedInSine (c.fadeMs, c.hz, rate, silenceFrames / rate);
        const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch);
        const long place = std::lround (silenceFrames * c.stretch);
        const auto p = windowPeaksFrom (y, static_cast<size_t> (place));
        ASSERT_GT (p.steady, 0.4);
        float ahead = 0.0f;
        for (long i = place - static_cast<long> (0.05 * rate); i < place; ++i)
            ahead = std::max (ahead, std::fabs (y[static_cast<size_t> (i)]));
        EXPECT_LT (20.0 * std::log10 (std::max (static_cast<double> (ahead), 1e-9) / p.steady), allowedDb)
            << "largest sample ahead of the place (dB)";
    }
}
} // namespace

// Far under compression the frames after the one that starts a tone hold it an analysis hop
// less a synthesis hop earlier each, at full level where it came out: the place their windows
// start from is the tone's edge in them. Cut there at a whole frame of the vocoder's output, the
// edge lay up to a frame ahead of the tone's place, which resampling to pitch 0.25 stretches to
// four output frames: a short fade came in as a step of those frames' share, its first samples
// ahead of the place (3 and 5 ms at 0.25 x 0.25: 16 to 22 dB under the tone). And the frame that
// starts the tone put its first sample over the quiet level at its compressed place with the
// sound about it at the input's speed, so that a sine's zero crossing, a frame before that
// sample, came out nearly a whole frame early: where the later frames start, the tone stood in
// its first cycle, and a step of 1 kHz read 18 to 26 dB under the tone ahead of its place.
TEST (StartLevel, ToneAfterSilenceBringsNothingAheadOfItsPlaceFarUnderCompression)
{
    constexpr double allowedDb = -30.0;  // ahead of its place, the tone's first samples are heard as a click
    const AheadCase cases[] = { { 0.25f, 0.25f, 220.0, 3.0 }, { 0.25f, 0.25f, 440.0, 3.0 },  { 0.25f, 0.25f, 440.0, 5.0 },
                                { 0.5f, 0.25f, 440.0, 3.0 },  { 0.25f, 0.25f, 100.0, 0.0 },  { 0.25f, 0.25f, 220.0, 0.0 },
                                { 0.25f, 0.25f, 440.0, 0.0 }, { 0.25f, 0.25f, 1000.0, 0.0 }, { 0.5f, 0.25f, 440.0, 0.0 },
                                { 0.5f, 0.25f, 1000.0, 0.0 }, { 1.0f, 0.25f, 1000.0, 0.0 },  { 0.25f, 0.5f, 1000.0, 0.0 } };
    for (const auto& c : cases)
        expectNothingAheadOfPlace (c, allowedDb);
}

// With formants preserved at pitch 0.25 as well: kept to the onset rule there, a 40 ms fade came
// in 4 to 22 ms early (0.5 x 0.25 to 3 x 0.25). A 2500 Hz tone keeps the measure fine enough at
// that pitch.
TEST (StartLevel, SlowFadeInComesInOnTimeWithFormantsAtPitchAQuarter)
{
    const FadeInCase cases[] = { { 0.5f, 0.25f }, { 0.8f, 0.25f }, { 3.0f, 0.25f } };
    for (const auto& c : cases)
        expectFadeInOnTime (c, 40.0, 2500.0, true);
}

// With formants preserved a faded-in sine comes in as it does without: a lone partial carries no
// formant. The frames that hold its rise out of silence also hold that rise's spectrum, whose
// ripples far above the sine were taken for partials and lifted to its level: the tone came in
// with an echo before its place and then up to 3.6 dB loud, dipped by up to 3.7 dB, or came in
// 4 to 19 ms off its place (a 40 ms fade of 2500 Hz at 1 x 0.25: -2.7 dB, 19 ms late). Every
// fade reaches half its level within 2 ms of where it should.
TEST (StartLevel, FadedInToneComesInOnTimeAtItsLevelWithFormantsPreserved)
{
    const FadeInCase cases[] = { { 1.0f, 0.5f }, { 0.5f, 0.5f }, { 0.8f, 0.5f }, { 1.0f, 0.7f }, { 2.0f, 0.25f } };
    for (const auto& c : cases)
        for (double hz : { 440.0, 2500.0 })
        {
            for (double fadeMs : { 10.0, 20.0, 40.0 })
            {
                expectFadeInHeld (c, fadeMs, hz, true);
                expectFadeInOnTime (c, fadeMs, hz, true);
            }
        }
}

// A fade-in above the band the vocoder keeps to itself comes from the upper band's grains, each
// read at the input's speed about its mark, up to half a period (some 5 ms of input for a lone
// 2500 Hz partial, whose marks lie 14 cycles apart) from the place it stands for at the stretch.
// Over the rise the grains held the level of another place, and the fade reached half its level
// where the marks happened to fall: 2.1 to 4 ms early (0.8 x 0.5, 0.8 x 0.6, 1.5 x 1, 2 x 1.26)
// or 2.6 to 3.6 ms late (0.8 x 0.35, 0.65 x 0.5, 1.5 x 0.8). Levelled to the input they stand
// for, the grains bring it in within 1 ms of its place, at its level, with or without formants.
// The grain whose rising half first holds the fade cross-fades with one that read the quiet
// before it: levelled as if that grain held its share, it brought the fade in at its window's
// rise (2.4 ms late at 1.5 x 0.25, 1.2 ms at 1 x 0.25).
TEST (StartLevel, FadedHighToneComesInOnTimeWhereTheUpperBandCarriesIt)
{
    struct Case
    {
        float stretch, pitch;
        double fadeMs;
        bool formants;
    };
    const Case cases[] = { { 0.8f, 0.5f, 10.0, true },  { 0.8f, 0.5f, 10.0, false }, { 0.8f, 0.6f, 20.0, false },
                           { 0.8f, 0.35f, 40.0, true }, { 0.65f, 0.5f, 40.0, false }, { 1.5f, 1.0f, 10.0, false },
                           { 2.0f, 1.26f, 10.0, true }, { 1.5f, 0.8f, 20.0, false }, { 1.5f, 0.25f, 10.0, false },
                           { 1.5f, 0.25f, 10.0, true }, { 1.0f, 0.25f, 10.0, true } };
    for (const auto& c : cases)
    {
        expectFadeInHeld ({ c.stretch, c.pitch }, c.fadeMs, 2500.0, c.formants);
        expectFadeInOnTime ({ c.stretch, c.pitch }, c.fadeMs, 2500.0, c.formants, 1.0);
    }
}

// Below a vocoder factor of 1/4 a tone above the band the vocoder keeps to itself comes in as
// one below it does. The upper band's rendition of the rise came in late and was ramped in over
// the quiet before it, while the vocoder's few frames of the rise faded out under it: a 10 ms
// fade at 2500 Hz came in 8 dB low and 26 ms late at 0.25 x 0.25, one at 5000 Hz 8 dB low at
// 0.8 x 0.25, and a 2500 Hz fade at 0.25 x 0.7 came in 2 dB loud.
TEST (StartLevel, FadedInHighToneComesInOnTimeAtItsLevelBelowAFactorOfAQuarter)
{
    const FadeInCase cases[] = { { 0.25f, 0.25f }, { 0.8f, 0.25f }, { 0.25f, 0.7f } };
    for (const auto& c : cases)
        for (double hz : { 2500.0, 5000.0 })
        {
            for (double fadeMs : { 10.0, 20.0, 40.0 })
                expectFadeInHeld (c, fadeMs, hz);
            for (double fadeMs : { 10.0, 20.0 })
                expectFadeInHeld (c, fadeMs, hz, true);
            expectFadeInOnTime (c, 10.0, hz);
        }
}

// Under compression a step out of silence above that band is kept with the vocoder too: handed
// to the upper band a few hops after its start, the two renditions overlapped out of phase, and
// the tone dipped (2500 Hz at 2 x 0.25 by 8 dB, 5000 Hz at 1 x 0.25 by 6 dB) or peaked (5000 Hz
// at 0.5 x 1 by 3 dB, 2500 Hz at 1 x 0.7 by 1.2 dB).
TEST (StartLevel, HighToneAfterSilenceHoldsItsLevelUnderCompression)
{
    const FadeInCase cases[] = { { 2.0f, 0.25f }, { 1.0f, 0.25f }, { 0.5f, 1.0f }, { 1.0f, 0.7f }, { 0.8f, 0.8f } };
    for (const auto& c : cases)
        for (double hz : { 2500.0, 5000.0 })
            expectFadeInHeld (c, 0.0, hz);
}

namespace
{
// 5 ms bursts of noise (peak 1.5) every half second in silence.
const size_t burstEvery = static_cast<size_t> (0.5 * rate), burstLength = static_cast<size_t> (0.005 * rate);

std::vector<float> noiseBursts (int count)
{
    std::vector<float> x ((static_cast<size_t> (count) + 1) * burstEvery, 0.0f);
    for (int b = 0; b < count; ++b)
    {
        const auto noise = randomFloats (static_cast<int> (burstLength), 40u + static_cast<unsigned> (b));
        float largest = 0.0f;
        for (float v : noise)
            largest = std::max (largest, std::fabs (v));
        for (size_t i = 0; i < burstLength; ++i)
            x[(static_cast<size_t> (b) + 1) * burstEvery + i] = 1.5f * noise[i] / largest;
    }
    return x;
}

using protest::energy;

// Each burst's energy within 30 ms of its stretched place, against the input's, in dB (none
// when the output's length is wrong).
void measureBurstLevels (std::vector<double>& levels, int count, float stretch, float pitch = 1.0f, bool formants = false)
{
    levels.clear();
    const auto x = noiseBursts (count);
    const auto y = protest::renderAtHostLength (0, x, stretch, pitch, formants);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * stretch));
    const long reach = std::lround (0.03 * rate);
    for (int b = 0; b < count; ++b)
    {
        const long at = static_cast<long> ((static_cast<size_t> (b) + 1) * burstEvery);
        const long place = std::lround ((static_cast<double> (at) + 0.5 * static_cast<double> (burstLength)) * stretch);
        levels.push_back (10.0 * std::log10 (std::max (1e-30, energy (y, place - reach, place + reach))
                                             / energy (x, at, at + static_cast<long> (burstLength))));
    }
}

// Over six bursts the mean level lies within `below` dB under 0 and 1 dB over it, and the lowest
// burst at most 0.5 dB further under.
void expectBurstsKeepTheirEnergy (float stretch, double below)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << stretch);
    std::vector<double> levels;
    measureBurstLevels (levels, 6, stretch);
    ASSERT_EQ (levels.size(), 6u);
    double sum = 0.0, lowest = 1e9;
    for (double db : levels)
    {
        sum += db;
        lowest = std::min (lowest, db);
    }
    EXPECT_GT (sum / static_cast<double> (levels.size()), -below) << "mean (dB)";
    EXPECT_LT (sum / static_cast<double> (levels.size()), 1.0) << "mean (dB)";
    EXPECT_GT (lowest, -below - 0.5) << "lowest (dB)";
}
} // namespace

// A burst of noise after silence is no sustained rise: the frames after the one that starts it
// hold it only where their analysis windows, a longer hop further on, weigh it less than their
// synthesis windows do, so they do not fill the later part of that frame as they fill a tone's.
// The frame keeps the constant lift for the overlap the silent frames before it lack. Lifted
// only as for a tone, along the windows' products, a 5 ms burst lost 1 to 1.7 dB more energy
// under compression (2.5 dB at a stretch of 0.25, 1.3 dB at 0.5).
// Not yet held: at a stretch of 0.25 the bursts still come out 1.7 dB low.
TEST (StartLevel, NoiseBurstAfterSilenceKeepsItsEnergyUnderCompression)
{
    expectBurstsKeepTheirEnergy (0.25f, 2.5);
    expectBurstsKeepTheirEnergy (0.5f, 1.0);
    expectBurstsKeepTheirEnergy (0.8f, 1.0);
}

// Under compression with the pitch lowered a burst comes out longer and louder than it went in.
// Every burst stays within 6 dB of the input's energy, and where a burst falls between the frames
// moves its level by no more than 2 dB: an onset behind a frame's centre takes a gain for the
// windows' weight there, and weighed with the steep fall of the compression synthesis window
// that gain went to its bound, so that bursts behind the centre came out 1 to 1.7 dB louder than
// those at it (the twelve spread over 2.3 to 2.5 dB). With formants preserved the envelope stage
// weighs each burst's own spectrum, and the spread is the noise's more than the frames': only
// the 6 dB bound holds there.
TEST (StartLevel, NoiseBurstAfterSilenceKeepsOneLevelUnderCompressionAndLowering)
{
    const FadeInCase cases[] = { { 1.0f, 0.25f }, { 0.8f, 0.25f }, { 1.0f, 0.5f }, { 0.5f, 0.5f } };
    for (const auto& c : cases)
        for (bool formants : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " formants " << formants);
            std::vector<double> levels;
            measureBurstLevels (levels, 12, c.stretch, c.pitch, formants);
            ASSERT_EQ (levels.size(), 12u);
            for (size_t b = 0; b < levels.size(); ++b)
                EXPECT_LT (std::fabs (levels[b]), 6.0) << "burst " << b << " (dB)";
            const auto [lowest, highest] = std::minmax_element (levels.begin(), levels.end());
            if (! formants)
            {
                EXPECT_LT (*highest - *lowest, 2.0) << "spread (dB), lowest " << *lowest << ", highest " << *highest;
            }
        }
}

// Where the vocoder expands in one stage, a rise out of silence above that band comes whole from
// the upper band, from the frame that starts it on: started in the vocoder and handed over two
// hops later, the two renditions overlapped out of phase, and a step or a 10 ms fade of 2500 Hz
// dipped by up to 3.3 dB 20 to 30 ms in (1.5 x 1, 2 x 1, 1.5 x 1.26) or peaked by up to 1.7 dB
// (0.25 x 4, 2 x 1.26). The upper band's rendition of a step, which leads it by up to 2 ms, is
// held silent before the place the vocoder found for it.
TEST (StartLevel, HighToneAfterSilenceHoldsItsLevelUnderExpansion)
{
    const FadeInCase cases[] = { { 1.5f, 1.0f }, { 2.0f, 1.0f }, { 1.5f, 0.8f }, { 1.5f, 1.26f },
                                 { 2.0f, 1.26f }, { 0.25f, 4.0f }, { 0.8f, 4.0f } };
    for (const auto& c : cases)
        for (bool formants : { false, true })
        {
            for (double fadeMs : { 0.0, 10.0, 20.0 })
                expectFadeInHeld (c, fadeMs, 2500.0, formants);
            expectFadeInOnTime (c, 0.0, 2500.0, formants);
        }
}

// Under expansion at the longer hops of a factor up to 2.2 the frames after the one that starts
// a step out of silence hold it again within a fraction of a hop: lifted by the constant that
// stands in for them from the rise on, that frame put an accent of 0.8 to 1.3 dB on the tone's
// first 10 to 20 ms (1.05 dB at 0.8 x 1.26 and 1.26 x 0.8, 1.27 dB for 2500 Hz at 3 x 0.5).
// No 10 ms window from the stretched place on peaks more than 0.75 dB over the steady peak.
TEST (StartLevel, StepAfterSilenceComesInWithoutAccentAtFactorsNearOne)
{
    struct Case
    {
        float stretch, pitch;
        double fadeMs, hz;
    };
    const Case cases[] = { { 0.8f, 1.26f, 0.0, 440.0 }, { 1.26f, 0.8f, 0.0, 440.0 }, { 3.0f, 0.5f, 0.0, 2500.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << c.fadeMs << " ms, " << c.hz << " Hz");
        const auto y = protest::renderAtHostLength (0, fadedInSine (c.fadeMs, c.hz), c.stretch, c.pitch);
        const auto p = windowPeaksFrom (y, static_cast<size_t> (std::lround (static_cast<double> (fadeSilence) * c.stretch)));
        ASSERT_GT (p.steady, 0.4);
        for (size_t k = 0; k < 2 * p.peaks.size() / 3; ++k)
            EXPECT_LE (20.0 * std::log10 (p.peaks[k] / p.steady), 0.75) << "window " << k;
    }
}

// The Mobile engine's vocoder expands in one stage up to a factor of 6 and, at the short hops
// above 2.2, each frame held a rise out of silence where its own analysis has it: the frames
// before the one nearest its start put it out early, and fewer and fewer of those after held
// it, so a step or a fade-in dipped by 1.2 to 3.3 dB over its first 30 ms (4 x 0.8 by 3.3 dB,
// 3 x 1 by 2.7 dB, a 10 ms fade at 4 x 1.26 by 1.8 dB), at 440 and 2500 Hz alike.
TEST (StartLevel, ToneAfterSilenceHoldsItsLevelWhereTheMobileEngineExpandsStrongly)
{
    const FadeInCase cases[] = { { 4.0f, 1.0f }, { 4.0f, 0.8f }, { 3.0f, 1.0f }, { 3.0f, 1.26f }, { 4.0f, 1.26f }, { 2.0f, 2.0f } };
    for (const auto& c : cases)
        for (double hz : { 440.0, 2500.0 })
            for (double fadeMs : { 0.0, 10.0, 20.0 })
                expectFadeInHeld (c, fadeMs, hz, false, EngineMode::Mobile);
}

// In the Mobile engine's cascade each analysed frame's repeats held a fade-in after silence where
// that frame has it, so the frames before the one nearest its start put it out early, and those
// after it held less and less of it: a 10 ms fade dipped 1.1 dB at 4 x 3 (440 and 2500 Hz) and
// at 4 x 4 (2500 Hz).
TEST (StartLevel, FadedInToneHoldsItsLevelInTheMobileEnginesCascade)
{
    const FadeInCase cases[] = { { 4.0f, 3.0f }, { 4.0f, 4.0f }, { 4.0f, 2.0f }, { 2.0f, 4.0f }, { 3.0f, 3.0f } };
    for (const auto& c : cases)
        for (double hz : { 440.0, 2500.0 })
            for (double fadeMs : { 10.0, 20.0 })
                expectFadeInHeld (c, fadeMs, hz, false, EngineMode::Mobile);
}

// In a cascade the repeats that follow a tone's onset after silence went on from it by the
// phase step that restarted the onset instead of the tone's frequency, out of phase with the
// onset's own frame, and each repeat after it held the rise where its own analysis had it: a
// 2500 Hz tone fell 20 dB for 2 ms just after its place, and over the first 10 to 40 ms the
// level rose in steps of a stage hop and fell by up to 5 dB between them (its windows dipped
// 1 to 2 dB at 3 x 3, 4 x 2 and 4 x 3). At 440 Hz the frames about the rise read the tone
// some 6 Hz low, and the repeats beat against the frames around them by up to 1 dB (3 x 4,
// 4 x 3).
TEST (StartLevel, ToneAfterSilenceHoldsItsLevelOverACascadesRepeats)
{
    for (const auto& c : { FadeInCase { 3.0f, 3.0f }, FadeInCase { 4.0f, 2.0f }, FadeInCase { 4.0f, 3.0f } })
        expectFadeInHeld (c, 0.0, 2500.0);
    for (const auto& c : { FadeInCase { 3.0f, 4.0f }, FadeInCase { 4.0f, 3.0f } })
        expectFadeInHeld (c, 0.0);
    expectFadeInHeld ({ 4.0f, 2.0f }, 0.0, 2500.0, false, EngineMode::Efficient);
}

// A cascade synthesises each analysed frame over several hops, all from the frame's centre on.
// A rise out of quiet up to half a hop behind the centre of the frame nearest it was placed by
// that frame, in its first repeat, before its centre, where the earlier frames' repeats held the
// quiet: a step dipped by 1 to 4 dB over its first 10 ms, by where it started between the
// frames (4 x 2 to 4 x 4), and the frames after it, which took a fade for no rise they follow,
// started a 10 or 20 ms fade as a step, 17 to 35 ms before it should reach half its level.
// Wherever it starts, a note after silence comes in within 1 dB of its level, and within 2 ms
// of its stretched place.
TEST (StartLevel, NoteAfterSilenceComesInOnTimeAtItsLevelWhereverItStartsInACascadesHop)
{
    struct Case
    {
        float stretch, pitch;
        int late;  ///< frames of silence past the half second
        double fadeMs;
    };
    const Case cases[] = { { 4.0f, 3.0f, 32, 0.0 },   { 4.0f, 4.0f, 32, 0.0 },    { 4.0f, 2.0f, 64, 0.0 },
                           { 4.0f, 2.0f, 32, 0.0 },   { 4.0f, 3.0f, 1323, 0.0 },  { 4.0f, 3.0f, 1323, 10.0 },
                           { 4.0f, 2.0f, 1323, 10.0 }, { 4.0f, 4.0f, 1323, 20.0 }, { 4.0f, 3.5f, 1323, 20.0 } };
    for (const auto& c : cases)
        for (const auto mode : { EngineMode::Pro, EngineMode::Efficient })
        {
            SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << c.late
                                               << " frames late, fade " << c.fadeMs << " ms, engine " << static_cast<int> (mode));
            const double silence = 0.5 + static_cast<double> (c.late) / rate;
            const auto x = protest::fadedInSine (c.fadeMs, 440.0, rate, silence);
            const auto y = protest::renderAtHostLength (static_cast<int> (mode), x, c.stretch, c.pitch);
            const double place = std::floor (silence * rate) * c.stretch;
            protest::expectFadedNoteOnTimeAtItsLevel (y, place, 440.0 * c.pitch, c.fadeMs, c.stretch, rate);
        }
}

// The Mobile engine's cascade took a step out of silence as any other frame content: every frame
// whose window held the step's edge put it out where its own analysis had it, the frames before
// the one nearest it a hop's worth of the whole factor early each, and the tone swelled in from
// some 60 ms before its place, reaching half its level 8 to 16 ms early (4 x 2 to 4 x 4, 3 x 3),
// wherever it started between the frames, with accents up to 1.1 dB. Wherever it starts, with
// formants off and on, it comes in within 1 dB of its level and within 2 ms of its stretched
// place.
TEST (StartLevel, StepAfterSilenceComesInOnTimeAtItsLevelInTheMobileEnginesCascade)
{
    const FadeInCase cases[] = { { 4.0f, 2.0f }, { 3.0f, 3.0f }, { 4.0f, 3.0f }, { 4.0f, 4.0f } };
    for (const auto& c : cases)
        for (const int late : { 0, 45, 90 })
            for (const bool formants : { false, true })
            {
                SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", " << late
                                                   << " frames late, formants " << formants);
                const double silence = 0.5 + static_cast<double> (late) / rate;
                const auto x = protest::fadedInSine (0.0, 440.0, rate, silence);
                const auto y = protest::renderAtHostLength (static_cast<int> (EngineMode::Mobile), x, c.stretch, c.pitch, formants);
                const double place = std::floor (silence * rate) * c.stretch;
                protest::expectFadedNoteOnTimeAtItsLevel (y, place, 440.0 * c.pitch, 0.0, c.stretch, rate);
            }
}

// A recording's faint hiss under the quiet before a note (here uniform noise at 0.006, 38 dB
// under the tone's peak) crosses 1 % of the tone's peak now and then, and the note was not taken
// for a rise out of quiet: under compression it came in with the constant lift of a click (up
// to 1.8 dB loud over 10 to 20 ms), and under strong expansion the frames before it held it
// back (28 to 40 ms late, its first windows 30 dB under its level, at 4 x 1, 3 x 3 and 4 x 4).
// Over the hiss it comes in as after silence: within 1 dB of its level and 2 ms of its place.
TEST (StartLevel, ToneOverAFaintNoiseFloorComesInOnTimeAtItsLevel)
{
    struct Case
    {
        float stretch, pitch;
        double fadeMs;
    };
    const Case cases[] = { { 0.5f, 1.0f, 0.0 }, { 1.0f, 0.5f, 0.0 }, { 0.8f, 1.0f, 10.0 }, { 4.0f, 1.0f, 0.0 },
                           { 3.0f, 3.0f, 0.0 }, { 4.0f, 4.0f, 10.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " fade " << c.fadeMs << " ms");
        auto x = fadedInSine (c.fadeMs, 440.0);
        const auto hiss = randomFloats (static_cast<int> (x.size()), 77u, -0.006f, 0.006f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += hiss[i];
        const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch);
        const double place = static_cast<double> (fadeSilence) * c.stretch;
        const auto p = windowPeaksFrom (y, static_cast<size_t> (std::lround (place)));
        ASSERT_GT (p.steady, 0.4);
        const size_t faded = static_cast<size_t> (std::ceil (c.fadeMs * c.stretch / 10.0));
        protest::expectNoAccentOrDip (p, faded);
        size_t half = 0;
        while (half < y.size() && std::fabs (y[half]) < 0.5 * p.steady)
            ++half;
        const double expected = place + 0.5 * c.fadeMs * 1e-3 * rate * c.stretch;
        EXPECT_NEAR ((static_cast<double> (half) - expected) * 1000.0 / rate, 0.0, 2.0) << "half level (ms)";
    }
}
