// A pitch shift lands on the pitch factor: a sine and a harmonic tone rendered through the Pro
// engine (general mode) the way the plug-in drives it come out at the shifted frequency within
// 0.1 cent, at every stretch (also within a frame of 1), with formant preservation off and on,
// and at exactly the host's length; so do sines and partials around and above 1500 Hz, where the
// general mode stretches by grains instead of the phase vocoder, at their level. The LUMO engine
// (dialogue mode) lands a harmonic tone within 1 cent.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/PeakFrequency.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr float minCombined = 0.05625f;
constexpr double sineHz = 1000.5;
constexpr double toneF0 = 150.0;
constexpr int tonePartials = 20;
constexpr int fittedPartials = 8;
constexpr int generalMode = 0;
constexpr int dialogueMode = 4;

const float pitches[] = { 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 1.05f, 1.1f, 1.26f, 3.0f };
const float stretches[] = { 0.7f, 1.0f, 1.5f };
// Stretches within a frame of 1 (fitting a take to picture): whole-frame hops as at 1.
const float nearOneStretches[] = { 1.0005f, 1.001f, 1.0019f, 0.9995f };

struct PitchCase
{
    float stretch = 1.0f;
    float pitch = 1.0f;
    bool harmonic = false;
    bool formants = false;
    int mode = generalMode;
};

std::ostream& operator<< (std::ostream& os, const PitchCase& c)
{
    return os << (c.mode == dialogueMode ? "dialogue " : "") << (c.harmonic ? "harmonic" : "sine") << " stretch " << c.stretch << " pitch " << c.pitch << " formants "
              << (c.formants ? "on" : "off");
}

double baseFrequency (bool harmonic) { return harmonic ? toneF0 : sineHz; }

// The sine or the harmonic tone with its fundamental at `hz`.
std::vector<float> tone (bool harmonic, int frames, double hz)
{
    if (harmonic)
        return protest::harmonicTone (hz, frames, rate, tonePartials, 0.5);
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979323846 * hz * i / rate));
    return x;
}

// The fundamental over the middle 60 % of y, searched near `target`.
double middleFundamental (const std::vector<float>& y, bool harmonic, double target)
{
    const auto middle = protest::middleSpan (static_cast<int> (y.size()), 0.6);
    if (harmonic)
        return protest::harmonicFundamental (y.data(), middle.start, middle.length, rate, target, fittedPartials);
    return protest::peakFrequency (y.data(), middle.start, middle.length, rate, 0.97 * target, 1.03 * target);
}

// Frames the host asks for when a clip of `seconds` is stretched.
long long hostFrames (double seconds, float stretch)
{
    return static_cast<long long> (static_cast<float> (static_cast<int> (seconds * rate)) * stretch);
}

void expectExactPitch (const PitchCase& c, double seconds)
{
    SCOPED_TRACE (::testing::Message() << c);
    const int frames = static_cast<int> (seconds * rate);
    const auto engine = protest::makeEngine (c.mode, 1, 1024, static_cast<float> (rate), minCombined);
    ASSERT_NE (engine, nullptr);

    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.formantPreservation = c.formants;
    s.outputFrames = hostFrames (seconds, c.stretch);
    const auto r = protest::renderLikePlugin (*engine, { tone (c.harmonic, frames, baseFrequency (c.harmonic)) }, s);

    EXPECT_EQ (r.fullBlocks, r.calls);
    EXPECT_FLOAT_EQ (r.pitchInUse, c.pitch);  // the engine now uses the pitch factor as given
    const auto& y = r.channels[0];
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);

    const double target = baseFrequency (c.harmonic) * c.pitch;
    EXPECT_NEAR (protest::cents (middleFundamental (y, c.harmonic, target), target), 0.0, c.mode == dialogueMode ? 1.0 : 0.1);
}

// Every pitch at every stretch; the signal and the formant setting take turns, so that each
// of the four combinations meets most pitch factors.
std::vector<PitchCase> ciCases()
{
    std::vector<PitchCase> cases;
    int i = 0;
    for (float p : pitches)
        for (float s : stretches)
        {
            cases.push_back ({ s, p, (i & 1) != 0, (i & 2) != 0 });
            ++i;
        }
    return cases;
}

std::vector<PitchCase> fullCases()
{
    std::vector<PitchCase> cases;
    for (float p : pitches)
        for (float s : stretches)
            for (bool harmonic : { false, true })
                for (bool formants : { false, true })
                    cases.push_back ({ s, p, harmonic, formants });
    return cases;
}

std::vector<PitchCase> dialogueCases (bool everyStretch)
{
    std::vector<PitchCase> cases;
    for (float p : pitches)
        for (float s : stretches)
            if (everyStretch || s == 1.0f)
                cases.push_back ({ s, p, true, false, dialogueMode });
    return cases;
}

// The measurement behind the grid resolves far finer than its tolerance: tones made exactly at
// each target, and a tenth of a cent above it, over the shortest span the grid measures.
TEST (ExactPitchMeasurement, ResolvesAHundredthOfACentAtEveryTarget)
{
    const int frames = static_cast<int> (hostFrames (0.5, stretches[0]));
    for (bool harmonic : { false, true })
        for (float p : pitches)
            for (double offsetCents : { 0.0, 0.1 })
            {
                const double target = baseFrequency (harmonic) * p;
                const auto y = tone (harmonic, frames, target * std::pow (2.0, offsetCents / 1200.0));
                EXPECT_NEAR (protest::cents (middleFundamental (y, harmonic, target), target), offsetCents, 0.01)
                    << (harmonic ? "harmonic" : "sine") << " at " << target << " Hz";
            }
}

class ExactPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (ExactPitch, ShiftLandsOnThePitchFactorAtTheHostLength) { expectExactPitch (GetParam(), 0.5); }

std::vector<PitchCase> nearOneCases()
{
    std::vector<PitchCase> cases;
    int i = 0;
    for (float s : nearOneStretches)
    {
        cases.push_back ({ s, 1.0f, (i & 1) != 0, (i & 2) != 0 });
        ++i;
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Grid, ExactPitch, ::testing::ValuesIn (ciCases()));
INSTANTIATE_TEST_SUITE_P (NearOne, ExactPitch, ::testing::ValuesIn (nearOneCases()));
INSTANTIATE_TEST_SUITE_P (Dialogue, ExactPitch, ::testing::ValuesIn (dialogueCases (false)));

// The whole grid (both signals, formants off and on) with longer clips.
class ExactPitchFull : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (ExactPitchFull, DISABLED_ShiftLandsOnThePitchFactorAtTheHostLength) { expectExactPitch (GetParam(), 2.0); }

INSTANTIATE_TEST_SUITE_P (Grid, ExactPitchFull, ::testing::ValuesIn (fullCases()));
INSTANTIATE_TEST_SUITE_P (Dialogue, ExactPitchFull, ::testing::ValuesIn (dialogueCases (true)));

//==============================================================================================
// Around and above 1500 Hz: sines, and the upper partials of a harmonic tone, each at its own
// shifted frequency within 0.1 cent and its level within 0.5 dB.

// The partials' starting phases: 0.3 k (the same as zero phases, the tone moved in time),
// Schroeder's (a flat, low-crest tone), or drawn at random from a fixed seed.
enum class Phases
{
    linear,
    schroeder,
    random
};

struct UpperCase
{
    double hz = 1700.0;  // a sine, or the fundamental of a harmonic tone (then partials first..last)
    float stretch = 1.0f;
    float pitch = 1.0f;
    bool formants = false;
    int firstPartial = 0;  // 0: a sine
    int lastPartial = 0;
    int partialCount = 0;  // partials of the tone, when it has more than are measured
    Phases phases = Phases::linear;
    unsigned seed = 0;
    double quietSeconds = 0.0;  // silence in front of the tone
};

std::ostream& operator<< (std::ostream& os, const UpperCase& c)
{
    os << (c.firstPartial > 0 ? "harmonic " : "sine ") << c.hz << " Hz stretch " << c.stretch << " pitch " << c.pitch << " formants "
       << (c.formants ? "on" : "off");
    if (c.phases == Phases::schroeder)
        os << " Schroeder phases";
    if (c.phases == Phases::random)
        os << " random phases, seed " << c.seed;
    if (c.quietSeconds > 0.0)
        os << " after " << c.quietSeconds << " s of silence";
    return os;
}

// The starting phase of each of `partials` partials; the random ones come from the generator's
// raw output, which the standard fixes for every library.
std::vector<double> partialPhases (const UpperCase& c, int partials)
{
    const double pi = 3.14159265358979323846;
    std::vector<double> phases (static_cast<size_t> (partials));
    std::mt19937 draw (c.seed);
    for (int k = 1; k <= partials; ++k)
    {
        double& phase = phases[static_cast<size_t> (k - 1)];
        if (c.phases == Phases::linear)
            phase = 0.3 * k;
        else if (c.phases == Phases::schroeder)
            phase = -pi * k * (k - 1) / partials;
        else
            phase = 2.0 * pi * static_cast<double> (draw()) / 4294967296.0;
    }
    return phases;
}

// Level (dB against `amplitude`) of the component at `hz` of a Blackman-windowed span; the
// complex exponential advances by one rotation per frame.
double levelDb (const std::vector<float>& y, protest::Span span, double hz, double amplitude)
{
    const double pi = 3.14159265358979323846;
    const double stepRe = std::cos (2.0 * pi * hz / rate), stepIm = -std::sin (2.0 * pi * hz / rate);
    double re = 0.0, im = 0.0, sum = 0.0, turnRe = 1.0, turnIm = 0.0;
    for (int i = 0; i < span.length; ++i)
    {
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * i / (span.length - 1)) + 0.08 * std::cos (4.0 * pi * i / (span.length - 1));
        const double v = w * y[static_cast<size_t> (span.start + i)];
        re += v * turnRe;
        im += v * turnIm;
        sum += w;
        const double next = turnRe * stepRe - turnIm * stepIm;
        turnIm = turnRe * stepIm + turnIm * stepRe;
        turnRe = next;
    }
    return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / sum / amplitude);
}

void expectUpperBandOnPitch (const UpperCase& c, double seconds)
{
    SCOPED_TRACE (::testing::Message() << c);
    const int quiet = static_cast<int> (c.quietSeconds * rate);
    const int frames = quiet + static_cast<int> (seconds * rate);
    const auto engine = protest::makeEngine (generalMode, 1, 1024, static_cast<float> (rate), minCombined);
    ASSERT_NE (engine, nullptr);

    // Equal partials, so that each upper partial carries a level worth measuring.
    const bool harmonic = c.firstPartial > 0;
    const int last = harmonic ? c.lastPartial : 1;
    const int partials = std::max (last, c.partialCount);
    const double amplitude = harmonic ? 0.5 / partials : 0.5;
    const auto phases = partialPhases (c, partials);
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    for (int k = 1; k <= partials; ++k)
        for (int i = quiet; i < frames; ++i)
            x[i] += static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * k * c.hz * i / rate + phases[static_cast<size_t> (k - 1)]));

    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.formantPreservation = c.formants;
    s.outputFrames = hostFrames (c.quietSeconds + seconds, c.stretch);
    const auto r = protest::renderLikePlugin (*engine, { x }, s);
    const auto& y = r.channels[0];
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);

    // The middle of the tone, past the silence's place on the output.
    const int toneStart = static_cast<int> (quiet * c.stretch);
    auto middle = protest::middleSpan (static_cast<int> (y.size()) - toneStart, 0.6);
    middle.start += toneStart;
    for (int k = harmonic ? c.firstPartial : 1; k <= last; ++k)
    {
        const double target = k * c.hz * c.pitch;
        // A partial lies well within eight bins of the span from its target (a cent is a tenth
        // of a bin at most); a wider search costs time in proportion, on long spans.
        const double bins = 8.0 * rate / middle.length;
        const double reach = std::min (harmonic ? 0.3 * c.hz * c.pitch : 0.03 * target, bins);
        const double f = protest::peakFrequency (y.data(), middle.start, middle.length, rate, target - reach, target + reach);
        EXPECT_NEAR (protest::cents (f, target), 0.0, 0.1) << "partial " << k << " of " << c.hz << " Hz";
        // With formant preservation each partial moves onto the envelope at its new frequency,
        // and the envelope of equal partials is flat: every partial keeps its level.
        EXPECT_NEAR (levelDb (y, middle, f, amplitude), 0.0, 0.5) << "partial " << k << " of " << c.hz << " Hz";
    }
}

std::vector<UpperCase> upperCases (bool full)
{
    std::vector<UpperCase> cases;
    const std::pair<float, float> factors[] = { { 2.0f, 1.0f }, { 1.0f, 0.7f }, { 1.5f, 1.26f }, { 1.0f, 2.0f },
                                                { 0.7f, 1.0f }, { 0.5f, 0.5f }, { 0.5f, 0.25f } };
    int i = 0;
    for (double hz : { 1400.0, 1500.0, 1600.0, 1700.0, 3000.0, 5000.0, 9000.0 })
        for (const auto& f : factors)
        {
            if (full || i % 3 == 0)
                cases.push_back ({ hz, f.first, f.second, (i & 1) != 0 });
            ++i;
        }
    // The sine at the split, at the factors where the hand-over at the split weighs most.
    if (! full)
        for (const auto& f : { std::pair<float, float> { 2.0f, 1.0f }, std::pair<float, float> { 0.5f, 1.0f } })
            cases.push_back ({ 1500.0, f.first, f.second, false });
    for (bool formants : { false, true })
        for (const auto& f : { std::pair<float, float> { 2.0f, 1.0f }, std::pair<float, float> { 0.5f, 0.25f } })
            if (full || formants == (f.first < 1.0f))
                cases.push_back ({ 220.0, f.first, f.second, formants, 9, 20 });
    // Partials 6 to 8 lie at and just above the split (1320, 1540 and 1760 Hz); under the
    // strongest compression (combined factors 1/8 and 1/4) the upper band's frames are
    // shortest, where the partial above the split is likeliest to lose level.
    for (bool formants : { false, true })
        for (const auto& f : { std::pair<float, float> { 0.5f, 1.0f }, std::pair<float, float> { 0.5f, 0.7f },
                               std::pair<float, float> { 0.5f, 0.25f }, std::pair<float, float> { 1.0f, 0.25f } })
            if (full || ! formants)
                cases.push_back ({ 220.0, f.first, f.second, formants, 6, 20 });
    if (! full)
        return cases;

    // The whole grid: every sine and every partial of the tone whose target lies below 10 kHz.
    for (float stretch : { 0.5f, 1.0f, 2.0f })
        for (float pitch : { 0.25f, 0.5f, 0.7f, 1.0f, 1.26f, 2.0f, 4.0f })
            for (bool formants : { false, true })
            {
                for (double hz : { 1000.5, 1400.0, 1500.0, 1600.0, 1700.0, 2500.0, 3000.0, 5000.0, 8000.0 })
                    if (hz * pitch <= 10000.0)
                        cases.push_back ({ hz, stretch, pitch, formants });
                cases.push_back ({ 220.0, stretch, pitch, formants, 1, std::min (20, static_cast<int> (10000.0 / (220.0 * pitch))), 20 });
            }
    return cases;
}

class UpperBandPitch : public ::testing::TestWithParam<UpperCase>
{
};

TEST_P (UpperBandPitch, SinesAndPartialsAboveTheSplitLandOnThePitchFactorAtTheirLevel) { expectUpperBandOnPitch (GetParam(), 1.0); }

INSTANTIATE_TEST_SUITE_P (Grid, UpperBandPitch, ::testing::ValuesIn (upperCases (false)));

// The middle partials of a 20-partial tone at a combined factor of 4, where the vocoder's short
// analysis hop could read a steady partial's region as an onset again and again (every partial
// up to 10 kHz is in the opt-in grid).
// A tone after silence under strong compression (combined factors 1/16 and 1/8): the walk over
// the marks reaches the newest one at nearly every grain, and a grain spacing kept from the
// first mark, placed in the silence, would turn the upper band into a comb at that spacing
// instead of the tone's partials.
INSTANTIATE_TEST_SUITE_P (AfterSilence, UpperBandPitch,
                          ::testing::Values (UpperCase { 150.0, 0.25f, 0.25f, false, 10, 12, 12, Phases::linear, 0, 0.25 },
                                             UpperCase { 150.0, 0.5f, 0.25f, true, 11, 12, 12, Phases::linear, 0, 0.25 },
                                             UpperCase { 220.0, 0.25f, 0.5f, false, 6, 9, 20, Phases::linear, 0, 0.25 }));

INSTANTIATE_TEST_SUITE_P (MiddlePartials, UpperBandPitch,
                          ::testing::Values (UpperCase { 220.0, 1.0f, 4.0f, false, 4, 6, 20 }, UpperCase { 220.0, 2.0f, 2.0f, false, 4, 6, 20 }));

// Every partial of the tone up to 10 kHz with formant preservation on, across the pitch
// factors: the envelope the stage divides by and warps must be flat for equal partials, also at
// the lowest and highest partial, where the correction reads it for every bin whose warped
// source lies beyond the partials (the second partial at pitch 0.25, the nineteenth at pitch
// 1.26 and 2, are the ones such an error reaches first).
std::vector<UpperCase> formantCases()
{
    std::vector<UpperCase> cases;
    const std::pair<float, float> factors[] = { { 2.0f, 0.25f }, { 1.0f, 0.5f }, { 1.0f, 0.7f },
                                                { 1.5f, 1.26f }, { 1.0f, 2.0f }, { 0.5f, 4.0f } };
    for (const auto& f : factors)
        cases.push_back ({ 220.0, f.first, f.second, true, 1, std::min (20, static_cast<int> (10000.0 / (220.0 * f.second))), 20 });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (FormantsOn, UpperBandPitch, ::testing::ValuesIn (formantCases()));

// The same with the partials' phases at random and Schroeder's: how the partials' window
// leakage meets in a frame depends on their phases, and must not move the envelope. Now and
// then the leakage beyond the highest partial rises to a chance peak, which must not hold the
// envelope; such frames are rare, so the clips are long.
std::vector<UpperCase> formantPhaseCases (bool full)
{
    std::vector<UpperCase> cases;
    auto add = [&cases] (float stretch, float pitch, Phases phases, unsigned seed)
    {
        const int last = std::min (20, static_cast<int> (10000.0 / (220.0 * pitch)));
        cases.push_back ({ 220.0, stretch, pitch, true, 1, last, 20, phases, seed });
    };
    if (! full)
    {
        add (2.0f, 4.0f, Phases::random, 3);
        add (2.0f, 2.0f, Phases::random, 11);
        add (1.0f, 4.0f, Phases::random, 11);
        add (0.5f, 0.5f, Phases::random, 3);
        add (2.0f, 4.0f, Phases::schroeder, 0);
        return cases;
    }
    for (float stretch : { 0.5f, 1.0f, 2.0f })
        for (float pitch : { 0.25f, 0.5f, 0.7f, 1.0f, 1.26f, 2.0f, 4.0f })
        {
            add (stretch, pitch, Phases::linear, 0);
            add (stretch, pitch, Phases::schroeder, 0);
            add (stretch, pitch, Phases::random, 3);
            add (stretch, pitch, Phases::random, 11);
        }
    return cases;
}

class UpperBandPhases : public UpperBandPitch
{
};

TEST_P (UpperBandPhases, PartialsKeepTheirLevelAndPitchWhateverTheirPhases) { expectUpperBandOnPitch (GetParam(), 4.0); }

INSTANTIATE_TEST_SUITE_P (FormantsOn, UpperBandPhases, ::testing::ValuesIn (formantPhaseCases (false)));

class UpperBandPitchFull : public ::testing::TestWithParam<UpperCase>
{
};

TEST_P (UpperBandPitchFull, DISABLED_SinesAndPartialsAboveTheSplitLandOnThePitchFactorAtTheirLevel) { expectUpperBandOnPitch (GetParam(), 3.0); }

INSTANTIATE_TEST_SUITE_P (Grid, UpperBandPitchFull, ::testing::ValuesIn (upperCases (true)));
INSTANTIATE_TEST_SUITE_P (FormantPhases, UpperBandPitchFull, ::testing::ValuesIn (formantPhaseCases (true)));

} // namespace
