#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"
#include "engine/stretch/support/VibratoContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>
#include <algorithm>

namespace
{
constexpr double rate = 44100.0;
constexpr int lifter = 40;       // below the shortest period in quefrency, so harmonics are smoothed out
constexpr double maxHz = 4000.0; // the formant region of the vowel
constexpr int bins = 80;

std::vector<double> envelopeOf (const std::vector<float>& x, int from, int length)
{
    return protest::cepstralEnvelopeDb (x.data() + from, length, rate, lifter, maxHz, bins);
}

// The input envelope read at frequency / factor: where the formants go when they move with the pitch.
std::vector<double> movedEnvelope (const std::vector<float>& x, int from, int length, double factor)
{
    const auto wide = protest::cepstralEnvelopeDb (x.data() + from, length, rate, lifter, maxHz, bins);
    std::vector<double> moved (wide.size());
    for (int b = 0; b < bins; ++b)
    {
        const double source = (b + 0.5) / factor - 0.5;
        const int i = std::max (0, std::min (bins - 2, static_cast<int> (std::floor (source))));
        const double t = std::max (0.0, std::min (1.0, source - i));
        moved[b] = wide[i] * (1.0 - t) + wide[i + 1] * t;
    }
    return moved;
}

struct Distances
{
    double kept, moved;
};

int envelopeOrderFromVoicing (float v)
{
    return static_cast<int> (std::max (8.0f, v * 528.0f * v - v * 24.0f + 8.0f) + 0.5f);
}

// `x` through a Pro engine as the plug-in renders it, as long as the input; empty when no
// engine could be made (a test failure already).
std::vector<float> renderPro (const std::vector<float>& x, float pitch, bool formants, int lifterLength)
{
    protest::RenderSettings s;
    s.pitch = pitch;
    s.formantPreservation = formants;
    s.lifterLength = lifterLength;
    s.outputFrames = static_cast<long long> (x.size());
    return protest::renderMonoLikePlugin (0, x, s, static_cast<float> (rate));
}

Distances shiftVowel (double f0, float pitch, bool warp, int lifterLength = 128)
{
    const int frames = static_cast<int> (1.0 * rate);
    const auto vowel = protest::syntheticVowel (f0, frames, rate);
    const auto y = renderPro (vowel, pitch, warp, lifterLength);
    EXPECT_EQ (static_cast<int> (y.size()), frames);
    if (static_cast<int> (y.size()) != frames)
        return { 1e9, 1e9 };
    EXPECT_TRUE (protest::allFinite (y));

    const int from = frames / 4, length = frames / 2;
    const auto input = envelopeOf (vowel, from, length);
    const auto output = envelopeOf (y, from, length);
    return { protest::logSpectralDistance (input, output),
             protest::logSpectralDistance (movedEnvelope (vowel, from, length, pitch), output) };
}

// A source at one frequency (a vowel's fundamental, a tone's), shifted by `pitch` at `voicing`.
struct ShiftCase
{
    double hz;
    float pitch;
    float voicing;
};

// Across the speaking range the warp keeps a voiced vowel's envelope: the envelope order of a
// voice's frame stays the one the voicing asks for (or just below its period), so the formants
// are not smoothed away. (At voicing 0 the envelope is too coarse to hold formants at all.)
void checkVowel (const ShiftCase& c)
{
    SCOPED_TRACE (::testing::Message() << "vowel " << c.hz << " Hz, pitch " << c.pitch << ", voicing " << c.voicing);
    const Distances on = shiftVowel (c.hz, c.pitch, true, envelopeOrderFromVoicing (c.voicing));
    const Distances off = shiftVowel (c.hz, c.pitch, false);
    std::printf ("vowel %.0f Hz, pitch %.2f, voicing %.1f: distance to the input envelope %.2f dB (warp off %.2f dB)\n",
                 c.hz, c.pitch, c.voicing, on.kept, off.kept);
    EXPECT_LT (on.kept, 0.6 * off.kept);
    EXPECT_LT (on.kept, 5.0);
}
} // namespace

// With the warp on, the output's envelope stays on the input's; with it off, the envelope
// moves with the pitch.
TEST (FormantPreservation, WarpKeepsTheVowelEnvelope)
{
    for (float pitch : { 1.5f, 0.7f })
    {
        SCOPED_TRACE (pitch);
        const Distances on = shiftVowel (150.0, pitch, true);
        const Distances off = shiftVowel (150.0, pitch, false);
        std::printf ("pitch %.2f: log-spectral distance to the input envelope: warp on %.2f dB, warp off %.2f dB; "
                     "to the moved envelope: warp on %.2f dB, warp off %.2f dB\n",
                     pitch, on.kept, off.kept, on.moved, off.moved);
        EXPECT_LT (on.kept, 0.6 * off.kept);
        EXPECT_LT (off.moved, off.kept);
        EXPECT_LT (on.kept, 5.0);
    }
}

TEST (FormantPreservation, VowelEnvelopeHoldsAcrossTheVoiceRange)
{
    const ShiftCase cases[] = { { 100.0, 1.26f, 1.0f }, { 250.0, 1.5f, 0.5f }, { 180.0, 0.8f, 1.0f } };
    for (const auto& c : cases)
        checkVowel (c);
}

TEST (FormantPreservation, DISABLED_VowelEnvelopeHoldsAcrossTheVoiceRangeGrid)
{
    for (double f0 : { 100.0, 150.0, 200.0, 250.0 })
        for (float pitch : { 0.8f, 1.26f, 1.5f })
            for (float voicing : { 0.5f, 1.0f })
                checkVowel ({ f0, pitch, voicing });
}

namespace
{
std::vector<float> sawtooth (double f0, int frames)
{
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    for (int k = 1; k * f0 < 0.45 * rate; ++k)
        for (int i = 0; i < frames; ++i)
            x[i] += static_cast<float> (0.3 * std::sin (2.0 * 3.14159265358979323846 * k * f0 * i / rate) / k);
    return x;
}

// Largest Blackman-Harris windowed DFT magnitude within +-8 Hz of `hz`, in double precision.
double partialLevel (const std::vector<float>& y, int from, int length, double hz)
{
    const double pi = 3.14159265358979323846;
    double best = 0.0;
    for (double f = hz - 8.0; f <= hz + 8.0; f += 2.0)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double t = 2.0 * pi * i / length;
            const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
            re += w * y[from + i] * std::cos (2.0 * pi * f * i / rate);
            im -= w * y[from + i] * std::sin (2.0 * pi * f * i / rate);
        }
        best = std::max (best, std::hypot (re, im));
    }
    return best;
}

struct ToneCase
{
    bool saw;
    double f0;
    float pitch;
    float voicing;
};

// Formant preservation must not put the input's partials back: the energy left at the
// input's partials (where no output partial lies) stays far below the strongest output
// partial, and the output's fundamental is the target's.
void checkTone (const ToneCase& c)
{
    SCOPED_TRACE (::testing::Message() << (c.saw ? "sawtooth " : "harmonic tone ") << c.f0 << " Hz, pitch " << c.pitch
                                       << ", voicing " << c.voicing);
    const int frames = static_cast<int> (0.45 * rate);
    const auto x = c.saw ? sawtooth (c.f0, frames) : protest::harmonicTone (c.f0, frames, rate);
    const auto y = renderPro (x, c.pitch, true, envelopeOrderFromVoicing (c.voicing));
    ASSERT_EQ (static_cast<int> (y.size()), frames);

    const int length = 8192, from = frames - length - 1024;
    const double target = c.f0 * c.pitch;
    double strongest = 0.0;
    for (int k = 1; k * target < 0.45 * rate; ++k)
        strongest = std::max (strongest, partialLevel (y, from, length, k * target));
    double leftover = 0.0;
    for (int k = 1; k <= 12 && k * c.f0 < 0.45 * rate; ++k)
    {
        const double nearest = std::round (k * c.f0 / target) * target;
        if (std::fabs (k * c.f0 - nearest) > 30.0)
            leftover = std::max (leftover, partialLevel (y, from, length, k * c.f0));
    }
    const double leftoverDb = 20.0 * std::log10 (leftover / strongest + 1e-30);
    std::printf ("%s %.0f Hz, pitch %.2f, voicing %.1f: leftover at the input's partials %.1f dB\n",
                 c.saw ? "sawtooth" : "harmonic tone", c.f0, c.pitch, c.voicing, leftoverDb);
    EXPECT_LT (leftoverDb, c.voicing > 0.75f ? -30.0 : -40.0);
    const double f = protest::estimateF0 (y.data(), from, length, rate, 0.6 * target, 1.6 * target);
    EXPECT_NEAR (protest::cents (f, target), 0.0, 25.0);
}
} // namespace

TEST (FormantPreservation, HighNotesKeepTheirTargetPitch)
{
    const ToneCase cases[] = { { true, 440.0, 1.26f, 1.0f },  { true, 660.0, 0.8f, 0.5f },  { true, 880.0, 1.5f, 0.5f },
                               { false, 440.0, 1.26f, 1.0f }, { false, 880.0, 1.26f, 0.5f }, { true, 220.0, 1.5f, 1.0f },
                               { true, 1760.0, 1.26f, 1.0f }, { false, 1568.0, 1.5f, 0.5f }, { true, 2093.0, 0.8f, 0.0f } };
    for (const auto& c : cases)
        checkTone (c);
}

TEST (FormantPreservation, DISABLED_HighNotesKeepTheirTargetPitchGrid)
{
    for (bool saw : { true, false })
        for (double f0 : { 220.0, 440.0, 660.0, 880.0, 1320.0, 1760.0, 2093.0 })
            for (float pitch : { 0.8f, 1.26f, 1.5f })
                for (float voicing : { 0.0f, 0.5f, 1.0f })
                    checkTone ({ saw, f0, pitch, voicing });
}

// A bowed high note (a pulse train with vibrato through body resonances) keeps its target
// pitch in every short stretch of the output, not only on average.
TEST (FormantPreservation, HighNotesWithVibratoKeepTheirTargetPitchThroughout)
{
    const ToneCase cases[] = { { false, 1568.0, 1.26f, 0.5f }, { false, 1760.0, 1.5f, 1.0f }, { false, 1175.0, 0.8f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "bowed " << c.f0 << " Hz, pitch " << c.pitch << ", voicing " << c.voicing);
        const int frames = static_cast<int> (0.6 * rate);
        const auto x = protest::syntheticVowel (c.f0, frames, rate, 0.006, 5.5, { 450.0, 2800.0, 4200.0 });
        const auto y = renderPro (x, c.pitch, true, envelopeOrderFromVoicing (c.voicing));
        ASSERT_EQ (static_cast<int> (y.size()), frames);

        const double target = c.f0 * c.pitch;
        const int span = 2048;
        for (int from = frames / 4; from + span <= frames - 1024; from += span)
        {
            const double f = protest::estimateF0 (y.data(), from, span, rate, 0.6 * target, 1.6 * target);
            EXPECT_NEAR (protest::cents (f, target), 0.0, 50.0) << "from frame " << from;
        }
    }
}

namespace
{
// A pure tone has no formants to keep: with formant preservation on, a pitch shift must still
// move all of it to the target. A plain shift puts all but a few thousandths of the energy
// within 15 Hz of the target, and its strongest other component lies about 45 dB down or lower
// (the upper band's grains at 3 kHz), so at least -0.1 dB (98 %) at the target and nothing
// else above -40 dB leaves room only for that.
void checkSine (const ShiftCase& c)
{
    SCOPED_TRACE (::testing::Message() << "sine " << c.hz << " Hz, pitch " << c.pitch << ", voicing " << c.voicing);
    const int frames = static_cast<int> (0.75 * rate);
    const auto x = protest::harmonicTone (c.hz, frames, rate, 1, 0.5);
    const auto y = renderPro (x, c.pitch, true, envelopeOrderFromVoicing (c.voicing));
    ASSERT_EQ (static_cast<int> (y.size()), frames);

    const int length = 16384, from = (frames - length) / 2;
    const double target = c.hz * c.pitch;
    const auto share = protest::toneShare (y.data() + from, length, rate, target, 15.0);
    std::printf ("sine %.0f Hz, pitch %.2f, voicing %.1f: %.2f dB at %.0f Hz, strongest other %.1f dB at %.1f Hz\n", c.hz,
                 c.pitch, c.voicing, share.targetDb, target, share.otherDb, share.otherHz);
    EXPECT_GT (share.targetDb, -0.1);
    EXPECT_LT (share.otherDb, -40.0) << "at " << share.otherHz << " Hz";
    // The tone keeps its level: nothing of it is lost as if it were a formant left behind.
    EXPECT_NEAR (20.0 * std::log10 (protest::rms (y, from, from + length) / protest::rms (x, from, from + length)), 0.0, 3.0);
}
} // namespace

TEST (FormantPreservation, PureTonesMoveWholeToTheTarget)
{
    const ShiftCase cases[] = { { 220.0, 0.8f, 1.0f }, { 220.0, 3.0f, 1.0f },  { 440.0, 0.5f, 0.5f }, { 440.0, 1.26f, 0.5f },
                               { 440.0, 3.0f, 0.5f }, { 1000.0, 2.0f, 0.5f }, { 1000.0, 3.0f, 1.0f }, { 1000.0, 0.5f, 1.0f },
                               { 3000.0, 2.0f, 0.5f }, { 3000.0, 1.26f, 1.0f } };
    for (const auto& c : cases)
        checkSine (c);
}

TEST (FormantPreservation, DISABLED_PureTonesMoveWholeToTheTargetGrid)
{
    for (double hz : { 220.0, 440.0, 1000.0, 3000.0 })
        for (float pitch : { 0.5f, 0.8f, 1.26f, 2.0f, 3.0f })
            for (float voicing : { 0.5f, 1.0f })
                checkSine ({ hz, pitch, voicing });
}

namespace
{
struct ClipEndCase
{
    bool equalPartials;  ///< ten equal partials of 300 Hz; otherwise ten of 220 Hz at 1 / sqrt(k)
    float stretch, pitch;
};

// A bright tone of ten partials at a peak of 0.4 that sounds to the clip's last frame, rendered at
// the host's length with formants preserved: no 20 ms window of the output, the last ones
// included, peaks more than 1 dB above the steady level (the median window peak of the middle half).
void expectClipEndAtItsLevel (const ClipEndCase& c)
{
    SCOPED_TRACE (::testing::Message() << (c.equalPartials ? "equal partials" : "partials at 1/sqrt(k)") << ", stretch "
                                       << c.stretch << ", pitch " << c.pitch);
    const double f0 = c.equalPartials ? 300.0 : 220.0;
    std::vector<double> sum (static_cast<size_t> (1.2 * rate) + 37);
    double peak = 0.0;
    for (size_t i = 0; i < sum.size(); ++i)
    {
        for (int k = 1; k <= 10; ++k)
            sum[i] += std::sin (2.0 * 3.14159265358979323846 * k * f0 * static_cast<double> (i) / rate)
                      / (c.equalPartials ? 1.0 : std::sqrt (static_cast<double> (k)));
        peak = std::max (peak, std::fabs (sum[i]));
    }
    std::vector<float> x (sum.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.4 * sum[i] / peak);

    const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch, true);
    ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));

    const size_t w = static_cast<size_t> (0.02 * rate);
    std::vector<float> peaks;
    for (size_t at = 0; at + w <= y.size(); at += w / 2)
        peaks.push_back (*std::max_element (y.begin() + static_cast<long> (at), y.begin() + static_cast<long> (at + w),
                                            [] (float a, float b) { return std::fabs (a) < std::fabs (b); }));
    peaks.push_back (*std::max_element (y.end() - static_cast<long> (w), y.end(),
                                        [] (float a, float b) { return std::fabs (a) < std::fabs (b); }));
    for (auto& p : peaks)
        p = std::fabs (p);
    std::vector<float> middle (peaks.begin() + static_cast<long> (peaks.size() / 4),
                               peaks.begin() + static_cast<long> (3 * peaks.size() / 4));
    std::sort (middle.begin(), middle.end());
    const double steady = middle[middle.size() / 2];
    ASSERT_GT (steady, 0.1);
    for (size_t k = 0; k < peaks.size(); ++k)
        EXPECT_LT (20.0 * std::log10 (peaks[k] / steady), 1.0) << "window " << k << " of " << peaks.size();
}
} // namespace

// Where a tone stops at the clip's end, its last frames hold the spectrum of that step besides its
// partials. Formant preservation must not take it for a formant: at pitch 0.5 the correction
// raised it to the partials' level where the warp reads the envelope from them, and the last
// samples swung up to six times the tone's peak (pitch 0.25: thirteen times).
TEST (FormantPreservation, BrightToneRunningToTheClipEndKeepsItsLevel)
{
    const ClipEndCase cases[] = { { true, 1.0f, 0.5f },  { true, 1.0f, 0.25f }, { true, 0.5f, 0.5f }, { true, 2.0f, 0.5f },
                                  { false, 1.0f, 0.5f }, { false, 2.0f, 0.25f } };
    for (const auto& c : cases)
        expectClipEndAtItsLevel (c);
}

namespace
{
// Two partials three octaves apart (440 and 3520 Hz, none between) sharing a 5.5 Hz vibrato of
// +-60 cents: the envelope between them is the valley the frame's partials leave, wider than
// the envelope resolves.
constexpr double vibratoHz = 5.5;
const double vibratoDepth = std::pow (2.0, 60.0 / 1200.0) - 1.0;

// The 90th percentile over the middle 60 % of how far (cents) the lower partial's pitch strays
// from the input's contour moved by `pitch`. The partial is turned down to 0 Hz and smoothed by
// a Hann window of two of its periods, whose side lobes take out the upper partial (tens of dB
// stronger with formants preserved here) where a plain average of whole periods let the few
// percent by which the vibrato moves it off the average's nulls through; its phase step over
// 16 frames is the frequency.
double lowerPartialStrayCents (const std::vector<float>& y, float pitch)
{
    const double pi = 3.14159265358979323846;
    const double hz = 440.0 * pitch;
    const int length = 2 * static_cast<int> (std::lround (rate / hz));
    const int step = 16;
    const int n = static_cast<int> (y.size());
    std::vector<std::complex<double>> down (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        down[i] = static_cast<double> (y[i]) * std::polar (1.0, -2.0 * pi * hz * i / rate);
    const auto smoothed = [&] (int from) {
        std::complex<double> sum;
        for (int k = 0; k < length; ++k)
            sum += down[from + k] * (0.5 - 0.5 * std::cos (2.0 * pi * (k + 0.5) / length));
        return sum;
    };
    std::vector<double> stray;
    for (int i = n / 5; i + step + length <= n - n / 5; i += step)
    {
        const double turn = std::arg (smoothed (i + step) * std::conj (smoothed (i)));
        const double f = hz + turn / step * rate / (2.0 * pi);
        const double t = (i + 0.5 * (step + length)) / rate;
        const double want = hz * (1.0 + vibratoDepth * std::sin (2.0 * pi * vibratoHz * t));
        stray.push_back (std::fabs (1200.0 * std::log2 (f / want)));
    }
    std::sort (stray.begin(), stray.end());
    return stray.empty() ? 1e9 : stray[stray.size() * 9 / 10];
}
} // namespace

// With formants preserved a lone partial reads the envelope's fall beside it at its warped
// place. Where that fall is the window's skirt, whose depth changes from frame to frame, the
// partial's gain would swing at the hop rate, and the vocoder turns such a swing into a ripple
// in its pitch: the lower partial must keep within 14 cents of its vibrato's contour (90 % of
// the time).
TEST (FormantPreservation, LonePartialsWithVibratoFollowTheirContour)
{
    const int frames = static_cast<int> (2.0 * rate);
    const float pitch = 1.5f;
    const auto x = protest::twoPartialVibrato (frames, rate);
    const auto y = renderPro (x, pitch, true, 128);
    ASSERT_EQ (static_cast<int> (y.size()), frames);
    protest::expectMiddleLevelWithin (y, x, protest::formantsTwoPartialLowestDb, 0.0);
    const double stray = lowerPartialStrayCents (y, pitch);
    std::printf ("pitch %.2f: the lower partial strays %.2f cents (90th percentile)\n", pitch, stray);
    EXPECT_LT (stray, 14.0);
}
