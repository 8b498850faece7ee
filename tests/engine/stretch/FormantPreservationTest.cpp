/*
 * Shifts the pitch of a synthetic vowel and measures where its formants end up. Each call of
 * shiftVowel renders with a new engine, with the warp on or off, and compares the output's
 * smoothed spectrum with two references: the input's envelope as it stands and the same envelope
 * moved by the pitch factor. The test then weighs the distances of the two renders against each
 * other.
 */
#include "engine/stretch/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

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
        // Bins are read at their centres, hence the half. With factor 1.5, bin 10 reads 10.5 / 1.5
        // - 0.5 = 6.5, halfway between input bins 6 and 7.
        const double source = (b + 0.5) / factor - 0.5;
        // Both clamps hold the end values where the source falls outside the table: with factor
        // 0.7, bins 56 and up all read input bin 79. Stopping at bins - 2 keeps i + 1 in range.
        const int i = std::max (0, std::min (bins - 2, static_cast<int> (std::floor (source))));
        const double t = std::max (0.0, std::min (1.0, source - i));
        moved[b] = wide[i] * (1.0 - t) + wide[i + 1] * t;
    }
    return moved;
}

struct Distances
{
    // Distances in dB from the output's envelope to the input's and to the moved one; the smaller
    // is the closer match.
    double kept, moved;
};

Distances shiftVowel (float pitch, bool warp)
{
    const int frames = static_cast<int> (1.0 * rate);
    const auto vowel = protest::syntheticVowel (150.0, frames, rate);
    CPliventaProV3If* engine = nullptr;
    EXPECT_EQ (CPliventaProV3If::createEngine (&engine, 1024, 1, static_cast<float> (rate), 0, 0.05625f), EngineStatus::Ok);
    std::unique_ptr<CPliventaProV3If, EngineStatus (*) (CPliventaProV3If*)> owner (engine, CPliventaProV3If::destroyEngine);

    protest::RenderSettings s;
    s.pitch = pitch;
    s.formantPreservation = warp;
    s.lifterLength = 128;
    s.outputFrames = frames;
    const auto r = protest::renderLikePlugin (*engine, { vowel }, s);
    const auto& y = r.channels[0];
    EXPECT_TRUE (protest::allFinite (y));

    // Only the middle half is compared, frames 11025 to 33075, which keeps the start and end of
    // the render out of the measurement.
    const int from = frames / 4, length = frames / 2;
    const auto input = envelopeOf (vowel, from, length);
    const auto output = envelopeOf (y, from, length);
    return { protest::logSpectralDistance (input, output),
             protest::logSpectralDistance (movedEnvelope (vowel, from, length, pitch), output) };
}
} // namespace

// With the warp on, the output's envelope stays on the input's; with it off, the envelope
// moves with the pitch.
TEST (FormantPreservation, WarpKeepsTheVowelEnvelope)
{
    for (float pitch : { 1.5f, 0.7f })
    {
        SCOPED_TRACE (pitch);
        const Distances on = shiftVowel (pitch, true);
        const Distances off = shiftVowel (pitch, false);
        std::printf ("pitch %.2f: log-spectral distance to the input envelope: warp on %.2f dB, warp off %.2f dB; "
                     "to the moved envelope: warp on %.2f dB, warp off %.2f dB\n",
                     pitch, on.kept, off.kept, on.moved, off.moved);
        // The ratio is the stricter bound while the unwarped distance is below about 8.3 dB;
        // beyond that the fixed 5 dB limit below takes over.
        EXPECT_LT (on.kept, 0.6 * off.kept);
        // This is the control: without the warp the envelope must really have followed the pitch,
        // or the comparison above would show little.
        EXPECT_LT (off.moved, off.kept);
        EXPECT_LT (on.kept, 5.0);
    }
}
