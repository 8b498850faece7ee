#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/formant/CSpectralEnvelopeV3.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> tone (int frames, double hz)
{
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[i] = 0.5f * static_cast<float> (std::sin (2.0 * pi * hz * i / 44100.0));
    return x;
}

// Level (dB against a sine of peak `amplitude`) of the component at `cycles` per frame in the
// Blackman-windowed span of y from `start`.
double componentLevelDb (const std::vector<float>& y, size_t start, int length, double cycles, double amplitude)
{
    double re = 0.0, im = 0.0, sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = 2.0 * pi * i / (length - 1);
        const double w = 0.42 - 0.5 * std::cos (t) + 0.08 * std::cos (2.0 * t);
        const double v = w * y[start + static_cast<size_t> (i)];
        re += v * std::cos (2.0 * pi * cycles * i);
        im -= v * std::sin (2.0 * pi * cycles * i);
        sum += w;
    }
    return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / sum / amplitude);
}

struct Split
{
    Split() { EXPECT_EQ (createFFTSplit (&stage, 44100, 1, 1500.0f, 1024, 0), EngineStatus::Ok); }
    ~Split() { delete stage; }

    // Runs x through in blocks of 512 and returns the full and upper bands.
    void run (const std::vector<float>& x, std::vector<float>& full, std::vector<float>& upper)
    {
        std::vector<float> f (1024), u (1024);
        float* fo[1] = { f.data() };
        float* uo[1] = { u.data() };
        for (size_t at = 0; at + 512 <= x.size(); at += 512)
        {
            float* in[1] = { const_cast<float*> (x.data() + at) };
            const int n = stage->process (in, fo, uo, 512);
            full.insert (full.end(), f.begin(), f.begin() + n);
            upper.insert (upper.end(), u.begin(), u.begin() + n);
        }
    }
    CFFTSplitV3* stage = nullptr;
};

// The full band against the input it should pass unchanged (half a frame later), dB.
double errorAgainstDelayedInputDb (const std::vector<float>& full, const std::vector<float>& x)
{
    double error = 0.0, level = 0.0;
    for (size_t i = 4096; i < full.size(); ++i)
    {
        error += (full[i] - x[i - 512]) * (full[i] - x[i - 512]);
        level += x[i - 512] * x[i - 512];
    }
    return 10.0 * std::log10 (error / level);
}
} // namespace

TEST (FormantStage, UnitWarpDelaysTheInputByHalfAFrame)
{
    Split s;
    EXPECT_EQ (s.stage->getCutoffBin(), 34);
    EXPECT_EQ (s.stage->getUnwarpedBins(), 8);
    const auto x = protest::harmonicTone (180.0, 16384, 44100.0);
    std::vector<float> full, upper;
    s.run (x, full, upper);
    ASSERT_EQ (full.size(), x.size());
    double worst = 0.0;
    for (size_t i = 512; i < full.size(); ++i)
        worst = std::max (worst, static_cast<double> (std::fabs (full[i] - x[i - 512])));
    EXPECT_LT (worst, 1e-4);
}

TEST (FormantStage, UpperBandKeepsHighAndDropsLowFrequencies)
{
    for (double hz : { 300.0, 5000.0 })
    {
        Split s;
        std::vector<float> full, upper;
        s.run (tone (16384, hz), full, upper);
        const double ratio = protest::rms (upper, 4096, 16384) / protest::rms (full, 4096, 16384);
        if (hz < 1500.0)
            EXPECT_LT (ratio, 0.01) << hz;
        else
            EXPECT_NEAR (ratio, 1.0, 0.01) << hz;
    }
}

// A lone partial carries no formant: whatever the warp, the stage hands it on as it came in
// (delayed by half a frame), neither sunk nor surrounded by its own lifted leakage.
TEST (FormantStage, LonePartialPassesUnchangedAtAnyWarp)
{
    for (double hz : { 220.0, 1000.0, 3000.0 })
        for (float warp : { 0.5f, 2.0f, 3.0f })
        {
            SCOPED_TRACE (::testing::Message() << hz << " Hz, warp " << warp);
            Split s;
            s.stage->setWarpFactor (warp);
            const auto x = tone (16384, hz);
            std::vector<float> full, upper;
            s.run (x, full, upper);
            ASSERT_EQ (full.size(), x.size());
            EXPECT_LT (errorAgainstDelayedInputDb (full, x), -80.0);
        }
}

// A click beside a lone partial carries no formant either. Its flat spectrum ripples against
// the partial's leakage into peaks that stand out like partials; taken for them, they had the
// correction sink a band beside the tone by up to 40 dB and spread the click over the frame.
// And where the warp reads beyond the spectrum the click goes on whole (the pitch change moves
// that part beyond the output's band, but the vocoder places the click from all of it).
TEST (FormantStage, ClickBesideALonePartialPassesUnchangedAtAnyWarp)
{
    for (float warp : { 2.0f, 3.0f, 4.0f })
    {
        SCOPED_TRACE (::testing::Message() << "warp " << warp);
        Split s;
        s.stage->setWarpFactor (warp);
        auto x = tone (32768, 220.0);
        // Each click meets the frame grid at another place.
        for (int k = 0; k < 12; ++k)
            x[static_cast<size_t> (4096 + 2048 * k + 71 * k)] += 0.8f;
        std::vector<float> full, upper;
        s.run (x, full, upper);
        ASSERT_EQ (full.size(), x.size());
        EXPECT_LT (errorAgainstDelayedInputDb (full, x), -80.0);
    }
}

// A lone partial that starts after silence (at once or fading in) and stops carries no formant
// either. The frames around its start and stop hold the spectrum of that step, whose ripples far
// from the partial stand 60 to 80 dB below it; taken for partials, they would be lifted to the
// partial's level, and through the vocoder the tone would come in with an echo before it, an
// accent, or a dip and late. A frame whose partial is lost among them must not take the bare
// warped envelope.
TEST (FormantStage, LonePartialFadingInPassesUnchangedAtAnyWarp)
{
    for (double hz : { 440.0, 2500.0 })
        for (double fadeMs : { 0.0, 10.0, 40.0 })
            for (float warp : { 0.25f, 0.5f, 0.7f })
            {
                SCOPED_TRACE (::testing::Message() << hz << " Hz, fade " << fadeMs << " ms, warp " << warp);
                Split s;
                s.stage->setWarpFactor (warp);
                const double fade = std::max (1.0, fadeMs * 44.1);
                std::vector<float> x (16 * 6144 + 8192, 0.0f);
                // Sixteen notes, each meeting the frame grid at another place.
                for (int start = 4609; start < 16 * 6144; start += 6144 + 33)
                    for (int i = start; i < start + 4096; ++i)
                    {
                        const double t = i - start;
                        x[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::min (1.0, t / fade) * std::sin (2.0 * pi * hz * t / 44100.0));
                    }
                std::vector<float> full, upper;
                s.run (x, full, upper);
                ASSERT_EQ (full.size(), x.size());
                EXPECT_LT (errorAgainstDelayedInputDb (full, x), -80.0);
            }
}

namespace
{
// Ten equal partials of 300 Hz at a peak of 0.4 (all in sine phase, so the peak is that of the sum).
double brightSample (int i)
{
    double v = 0.0;
    for (int k = 1; k <= 10; ++k)
        v += std::sin (2.0 * pi * 300.0 * k * i / 44100.0);
    return v;
}

struct StepCase
{
    bool bright;   ///< ten equal partials that stop at `cut`; otherwise a sine of 0.5 that starts there
    float warp;
    int cut;
};

// A sound that stops or starts inside a frame: the stage's output keeps the input's peak within
// 1 dB around the step, and a sine that starts there comes out where it went in.
void expectStepKeepsItsLevelAndPlace (const StepCase& c)
{
    SCOPED_TRACE (::testing::Message() << (c.bright ? "bright tone stopping" : "sine starting") << " at " << c.cut
                                       << ", warp " << c.warp);
    std::vector<float> x (40960, 0.0f);
    double scale = 0.0;
    for (int i = 0; i < 2048; ++i)
        scale = std::max (scale, std::fabs (brightSample (i)));
    for (int i = 0; i < static_cast<int> (x.size()); ++i)
        if (c.bright && i < c.cut)
            x[i] = static_cast<float> (0.4 * brightSample (i) / scale);
        else if (! c.bright && i >= c.cut)
            x[i] = static_cast<float> (0.5 * std::sin (2.0 * pi * 440.0 * (i - c.cut) / 44100.0));

    Split s;
    s.stage->setWarpFactor (c.warp);
    std::vector<float> full, upper;
    s.run (x, full, upper);
    ASSERT_EQ (full.size(), x.size());
    float in = 0.0f, out = 0.0f;
    for (int i = c.cut - 4096; i < c.cut + 4096; ++i)
    {
        in = std::max (in, std::fabs (x[i]));
        out = std::max (out, std::fabs (full[i + 512]));
    }
    EXPECT_NEAR (20.0 * std::log10 (out / in), 0.0, 1.0) << "peak around the step against the input's (dB)";
    if (c.bright)
        return;
    int first = 0;
    while (first < static_cast<int> (full.size()) - 512 && std::fabs (full[first + 512]) < 0.15f)
        ++first;
    int expected = c.cut;
    while (std::fabs (x[expected]) < 0.15f)
        ++expected;
    EXPECT_NEAR (first, expected, 2) << "first sample at 30 % of the sine's peak";
}
} // namespace

// A sound that stops or starts within a frame puts the spectrum of its step beside its partials:
// that spectrum is no formant. Taken for partials, it would have the correction raise it to the
// partials' level (a bright tone's last frame, a sine's first, at warps below 1) or sink a sine's
// first frames (at warps above 1, a late start).
TEST (FormantStage, SoundStartingOrStoppingInAFrameKeepsItsLevelAndPlace)
{
    for (bool bright : { true, false })
        for (float warp : { 0.25f, 0.5f, 2.0f, 4.0f })
            for (int cut : { 20480 + 96, 20480 + 128, 20480 + 288, 20480 + 352 })
                expectStepKeepsItsLevelAndPlace ({ bright, warp, cut });
}

// Twenty equal partials whose phases are drawn at random: how their window leakage meets in
// a frame changes from frame to frame, but the envelope rests on the partials alone and is
// flat, so at every warp the stage hands each partial on at its level, in every stretch of
// 93 ms. The leakage beyond the highest partial now and then rises to a chance peak, which must
// not hold the envelope (it would take level off the upper partials for a few frames).
TEST (FormantStage, RandomPhasedPartialsKeepTheirLevelAtAnyWarp)
{
    constexpr int partials = 20, frames = 4 * 44100, span = 4096;
    constexpr double f0 = 220.0, amplitude = 0.04;
    for (unsigned seed : { 3u, 11u })
        for (float warp : { 2.0f, 4.0f })
        {
            SCOPED_TRACE (::testing::Message() << "seed " << seed << ", warp " << warp);
            std::mt19937 draw (seed);
            std::vector<float> x (frames, 0.0f);
            for (int k = 1; k <= partials; ++k)
            {
                const double phase = 2.0 * pi * static_cast<double> (draw()) / 4294967296.0;
                for (int i = 0; i < frames; ++i)
                    x[i] += static_cast<float> (amplitude * std::sin (2.0 * pi * k * f0 * i / 44100.0 + phase));
            }
            Split s;
            s.stage->setWarpFactor (warp);
            std::vector<float> full, upper;
            s.run (x, full, upper);

            double worst = 0.0;
            for (size_t start = 2048; start + span <= full.size(); start += span / 2)
                for (int k = 1; k <= partials; ++k)
                {
                    const double level = componentLevelDb (full, start, span, k * f0 / 44100.0, amplitude);
                    worst = std::fabs (level) > std::fabs (worst) ? level : worst;
                }
            EXPECT_NEAR (worst, 0.0, 0.5) << "worst partial level (dB)";
        }
}

// The correction is a filter whose response reaches both ways: a note that starts within a frame
// must not come out before its start (23 dB under the note 2 ms before it, at a warp of 4, is
// enough for the vocoder to take it for the note's start). Both bands keep the silence before a
// note whose partials the warp corrects each differently, wherever the note meets the frames.
TEST (FormantStage, NoteAfterSilenceLeavesTheSilenceBeforeIt)
{
    constexpr double quietDb = -60.0; // far under the vocoder's own spread before a note (about -50 dB)
    for (float warp : { 0.5f, 2.0f, 4.0f })
        for (int start : { 20480, 20480 + 34, 20480 + 200, 20480 + 400 })
        {
            SCOPED_TRACE (::testing::Message() << "warp " << warp << ", note at " << start);
            const auto x = protest::harmonicNoteAfterSilence (start, 20480 + 16384 + 1024, 44100.0);
            Split s;
            s.stage->setWarpFactor (warp);
            std::vector<float> full, upper;
            s.run (x, full, upper);
            ASSERT_EQ (full.size(), x.size());
            float before = 0.0f, beforeUpper = 0.0f, after = 0.0f;
            for (int i = 512; i < start + 512; ++i)
            {
                before = std::max (before, std::fabs (full[i]));
                beforeUpper = std::max (beforeUpper, std::fabs (upper[i]));
            }
            for (int i = start + 512; i < static_cast<int> (full.size()); ++i)
                after = std::max (after, std::fabs (full[i]));
            ASSERT_GT (after, 0.1f) << "the note itself";
            EXPECT_LT (20.0 * std::log10 (std::max (before, 1e-12f) / after), quietDb) << "full band before the note (dB)";
            EXPECT_LT (20.0 * std::log10 (std::max (beforeUpper, 1e-12f) / after), quietDb) << "upper band before the note (dB)";
        }
}

TEST (FormantStage, BuffersShortCallsAndFlushesWithNullInput)
{
    Split s;
    std::vector<float> x (300, 0.25f), f (1024), u (1024);
    float* in[1] = { x.data() };
    float* fo[1] = { f.data() };
    float* uo[1] = { u.data() };
    EXPECT_EQ (s.stage->process (in, fo, uo, 300), 0);
    EXPECT_EQ (s.stage->process (in, fo, uo, 300), 512);
    EXPECT_EQ (s.stage->process (nullptr, fo, uo, 0), 512);
    EXPECT_EQ (s.stage->process (nullptr, fo, uo, 0), 512);
    for (float v : f)
        EXPECT_TRUE (std::isfinite (v));
    std::vector<float> huge (static_cast<size_t> (s.stage->getFreeInput() + 1));
    float* hin[1] = { huge.data() };
    EXPECT_EQ (s.stage->process (hin, fo, uo, static_cast<int> (huge.size())), 0);
}

TEST (FormantStage, FactoryRefusals)
{
    CFFTSplitV3* s = nullptr;
    EXPECT_EQ (createFFTSplit (&s, 7999, 1, 1500.0f, 1024, 0), EngineStatus::SampleRateOutOfRange);
    EXPECT_EQ (createFFTSplit (&s, 44100, 0, 1500.0f, 1024, 0), EngineStatus::ChannelCountOutOfRange);
    EXPECT_EQ (createFFTSplit (&s, 44100, 49, 1500.0f, 1024, 0), EngineStatus::ChannelCountOutOfRange);
    EXPECT_EQ (s, nullptr);
    // A split frequency beyond Nyquist keeps the cut-off at the last bin.
    ASSERT_EQ (createFFTSplit (&s, 8000, 1, 30000.0f, 256, 0), EngineStatus::Ok);
    EXPECT_EQ (s->getCutoffBin(), 128);
    delete s;
}

TEST (SpectralEnvelope, FlatSilentAndPeakedSpectra)
{
    CSpectralEnvelopeV3* e = nullptr;
    ASSERT_EQ (createSpectralEnvelope (&e, 256), EngineStatus::Ok);
    e->setOrder (16);
    std::vector<float> mag (256), env (256);

    std::fill (mag.begin(), mag.begin() + 128, 0.5f);
    EXPECT_EQ (e->compute (mag.data(), env.data()), 1);
    for (float v : env)
        EXPECT_NEAR (v, 0.5f, 1e-3f);

    std::fill (mag.begin(), mag.end(), 0.0f);
    e->compute (mag.data(), env.data());
    for (float v : env)
    {
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_GT (v, 0.0f);
        EXPECT_LT (v, 1e-20f);
    }

    std::vector<float> peaked (256, 0.0f);
    for (int k = 0; k < 128; ++k)
        peaked[k] = 0.01f + (k == 40 ? 10.0f : 0.0f);
    mag = peaked;
    e->compute (mag.data(), env.data());
    for (int k = 0; k < 128; ++k)
        EXPECT_LE (std::log (peaked[k]) - std::log (env[2 * k]), 1.0f + 1e-3f) << k;

    e->setOrder (1000);
    EXPECT_EQ (e->getOrder(), 128);
    // An all-zero lifter never settles: the rounds stop at their limit with finite values.
    e->setOrder (0);
    mag = peaked;
    EXPECT_EQ (e->compute (mag.data(), env.data()), CSpectralEnvelopeV3::maxRounds);
    for (float v : env)
        EXPECT_TRUE (std::isfinite (v));
    delete e;
}

// The envelope must not resolve the partials: on a periodic frame the order in use stays
// below the period in quefrency (at most 0.7 of it), high notes included, while a low voice,
// whose period lies well beyond the order, and noise keep the order the voicing asked for.
// Nor does the order fall far below the period's share, which would smooth the formants away.
TEST (FormantStage, EnvelopeOrderStaysBelowThePartialsPeriod)
{
    struct Case
    {
        const char* signal;
        double f0;
        int lifter;
    };
    const Case cases[] = { { "harmonic", 880.0, 128 }, { "harmonic", 660.0, 128 }, { "harmonic", 440.0, 512 },
                           { "harmonic", 220.0, 512 }, { "vowel", 330.0, 128 },    { "vowel", 150.0, 512 },
                           { "vowel", 150.0, 128 },    { "vowel", 220.0, 128 },    { "harmonic", 300.0, 8 },
                           { "noise", 0.0, 512 },      { "harmonic", 1320.0, 512 }, { "harmonic", 1760.0, 128 },
                           { "harmonic", 1760.0, 512 }, { "harmonic", 2093.0, 128 }, { "harmonic", 3136.0, 128 },
                           { "vowel", 100.0, 512 },    { "vowel", 250.0, 512 },    { "vowel", 250.0, 128 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.signal << " " << c.f0 << " Hz, lifter " << c.lifter);
        std::vector<float> x;
        if (std::string (c.signal) == "harmonic")
            x = protest::harmonicTone (c.f0, 8192, 44100.0);
        else if (std::string (c.signal) == "vowel")
            x = protest::syntheticVowel (c.f0, 8192, 44100.0);
        else
        {
            unsigned state = 12345u;
            for (int i = 0; i < 8192; ++i)
            {
                state = state * 1664525u + 1013904223u;
                x.push_back (static_cast<float> (state >> 8) / 16777216.0f - 0.5f);
            }
        }
        Split s;
        s.stage->setLifterLength (c.lifter);
        s.stage->setWarpFactor (1.26f);
        std::vector<float> full, upper;
        s.run (x, full, upper);

        const int asked = s.stage->getEnvelopeOrder();
        EXPECT_EQ (asked, std::min (std::max (c.lifter, 16), 256));
        const double period = c.f0 > 0.0 ? 44100.0 / c.f0 : 1e9;
        if (asked <= 0.7 * period)
            EXPECT_EQ (s.stage->getOrderInUse(), asked);
        else
        {
            EXPECT_LE (s.stage->getOrderInUse(), 0.7 * period + 1.0);
            EXPECT_GE (s.stage->getOrderInUse(), 0.7 * period - 2.0);
        }
    }
}
