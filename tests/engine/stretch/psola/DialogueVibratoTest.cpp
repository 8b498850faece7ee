// A tone whose pitch moves (a vibrato) keeps to its contour in dialogue mode, where the walk
// repeats and skips periods of the waveform.

#include "engine/stretch/cores/CpliventaLUMOV3.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/VibratoContour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;
constexpr double pi = 3.14159265358979323846;
constexpr int lumoMode = static_cast<int> (EngineMode::Lumo);
constexpr double lowHz = 440.0, highHz = 3520.0, vibratoHz = 5.5;
const double vibratoDepth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
// The walk copies whole periods of a steady tone (its level measured within 0.15 dB).
constexpr double levelWithinDb = 0.5;

/// How far (cents) a partial of the output strays from the input's contour, stretched and
/// moved by the pitch: the 90th percentile over the middle 60 % of both partials.
double strayCents (const std::vector<float>& y, float stretch, float pitch)
{
    // An average over one period of the lower partial takes out the upper one, its eighth.
    const int period = static_cast<int> (std::lround (rate / (lowHz * pitch)));
    std::vector<double> stray;
    for (double hz : { lowHz, highHz })
    {
        const auto d = protest::frequencyDeviation (y, rate, hz * pitch, period);
        const int n = static_cast<int> (d.size());
        for (int j = n / 5; j < n - n / 5; ++j)
        {
            const double t = (j * protest::contourDecimation + period) / static_cast<double> (rate);
            const double want = 1.0 + vibratoDepth * std::sin (2.0 * pi * vibratoHz * t / stretch);
            stray.push_back (std::fabs (1200.0 * std::log2 (std::max (1.0 + d[j], 1e-3) / want)));
        }
    }
    if (stray.empty())
        return 1e9;
    std::sort (stray.begin(), stray.end());
    return stray[stray.size() * 9 / 10];
}

struct Factors
{
    float stretch, pitch;
};

/// Renders x in dialogue mode as the plug-in does, to round(x's length x stretch) frames.
std::vector<float> renderDialogue (const std::vector<float>& x, Factors f)
{
    protest::RenderSettings s;
    s.stretch = f.stretch;
    s.pitch = f.pitch;
    s.outputFrames = static_cast<long long> (std::lround (x.size() * static_cast<double> (f.stretch)));
    return protest::renderMonoLikePlugin (lumoMode, x, s, rate);
}
} // namespace

// The walk repeats a grain where the output needs more periods than the input has (a raised
// pitch, a stretch) and skips one where it needs fewer. The marks are spaced by a period
// measured over a window reaching ahead of them, in whole frames: a repeat spaced by that
// broke the waveform by the difference each time, so that on a vibrato the pitch ran ahead of
// the input and its partials strayed 21 to 30 cents from the contour (90th percentile); spaced by
// the waveform's own period there, 13 to 15.
TEST (DialogueVibrato, RepeatedAndSkippedPeriodsKeepToTheContour)
{
    const std::vector<float> x = protest::twoPartialVibrato (static_cast<int> (2.5 * rate), rate);
    for (const Factors f : { Factors { 1.0f, 1.26f }, Factors { 1.5f, 1.26f }, Factors { 2.0f, 1.0f },
                             Factors { 1.0f, 2.0f }, Factors { 1.0f, 0.8f } })
    {
        const std::vector<float> y = renderDialogue (x, f);
        ASSERT_EQ (static_cast<long long> (y.size()), std::lround (x.size() * static_cast<double> (f.stretch)));
        protest::expectMiddleLevelWithin (y, x, -levelWithinDb, levelWithinDb);
        const double stray = strayCents (y, f.stretch, f.pitch);
        std::printf ("%.2f x %.2f: the partials stray %.2f cents (90th percentile)\n", f.stretch, f.pitch, stray);
        EXPECT_LT (stray, 18.0) << "stretch " << f.stretch << ", pitch " << f.pitch;
    }
}

namespace
{
constexpr double voiceHz = 130.0, voiceVibratoHz = 0.9, voiceVibratoSemitones = 4.0;

/// The intended frequency of the voice at input second `t`, over voiceHz.
double voiceRatio (double t)
{
    return std::pow (2.0, voiceVibratoSemitones * std::sin (2.0 * pi * voiceVibratoHz * t) / 12.0);
}

/// A voiced vowel sung slowly up and down: harmonics of 130 Hz falling as 1/k (a pulse train's
/// slope) to 4 kHz, the whole moving +-4 semitones at 0.9 Hz. Spoken pitch moves this far.
std::vector<float> movingVoice (int frames)
{
    std::vector<float> x (static_cast<size_t> (frames));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double hz = voiceHz * voiceRatio (static_cast<double> (i) / rate);
        double v = 0.0;
        for (int k = 1; k * hz < 4000.0; ++k)
            v += std::cos (k * phase) / k;
        x[i] = static_cast<float> (0.2 * v);
        phase += 2.0 * pi * hz / rate;
    }
    return x;
}

/// How far (cents) the output's fundamental strays from the voice's contour at the stretch and
/// the pitch, the 90th percentile over the middle 60 %: the output is turned down by the intended
/// fundamental's own phase, what is left is smoothed (four running means of one period, which
/// take out the other harmonics), and its phase steps are what the fundamental strays by.
double voiceStrayCents (const std::vector<float>& y, float stretch, float pitch)
{
    const int n = static_cast<int> (y.size());
    const int length = static_cast<int> (std::lround (rate / (voiceHz * pitch))) | 1;
    std::vector<std::complex<double>> z (static_cast<size_t> (n)), sum (static_cast<size_t> (n + 1));
    std::vector<double> want (static_cast<size_t> (n));
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        want[i] = voiceHz * pitch * voiceRatio (i / rate / stretch);
        z[i] = static_cast<double> (y[i]) * std::polar (1.0, -phase);
        phase += 2.0 * pi * want[i] / rate;
    }
    for (int pass = 0; pass < 4; ++pass)
    {
        for (int i = 0; i < n; ++i)
            sum[i + 1] = sum[i] + z[i];
        for (int i = 0; i < n; ++i)
        {
            const int from = std::max (0, i - length / 2), to = std::min (n, i + length / 2 + 1);
            z[i] = (sum[to] - sum[from]) / static_cast<double> (to - from);
        }
    }
    std::vector<double> stray;
    for (int i = n / 5; i < n - n / 5; ++i)
    {
        const double off = std::arg (z[i + 1] * std::conj (z[i])) * rate / (2.0 * pi);
        stray.push_back (std::fabs (1200.0 * std::log2 (std::max (1.0 + off / want[i], 1e-3))));
    }
    std::sort (stray.begin(), stray.end());
    return stray.empty() ? 1e9 : stray[stray.size() * 9 / 10];
}
} // namespace

// Under deep compression the walk skips three marks of four. The marks, spaced by whole-frame
// periods measured ahead of them, drift against the waveform's cycle while the pitch moves, and
// every skip carried that drift into the output's phase: the voice's contour ran some 30 ms of
// input behind (9 ms of output at 0.25 x 1) and its fundamental strayed 100 cents here; spaced
// by the cycles over the marks skipped, 12 cents (general mode: 5).
TEST (DialogueVibrato, DeepCompressionFollowsAMovingVoice)
{
    const std::vector<float> x = movingVoice (static_cast<int> (3.0 * rate));
    for (const Factors f : { Factors { 0.25f, 1.0f }, Factors { 1.0f, 0.25f } })
    {
        const std::vector<float> y = renderDialogue (x, f);
        ASSERT_EQ (static_cast<long long> (y.size()), std::lround (x.size() * static_cast<double> (f.stretch)));
        protest::expectMiddleLevelWithin (y, x, -levelWithinDb, levelWithinDb);
        const double stray = voiceStrayCents (y, f.stretch, f.pitch);
        std::printf ("%.2f x %.2f: the fundamental strays %.2f cents (90th percentile)\n", f.stretch, f.pitch, stray);
        EXPECT_LT (stray, 20.0) << "stretch " << f.stretch << ", pitch " << f.pitch;
    }
}
