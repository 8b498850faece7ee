/*
 * Synthesises a one-channel clip from sines and noise. makeDemoClip fills a buffer with zeros,
 * then addVoice and addMusic add their samples into it; the music starts where the voice ends, so
 * the two parts follow each other. The levels used inside each part are only relative, because a
 * last pass scales the whole buffer to a peak of 0.8. The pitch of the voice comes from
 * demoVoicePitch, evaluated anew for each sample.
 */
#include "host/DemoClip.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <random>

namespace pliventa::host
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Vowel
{
    double f1, f2, f3;
};
// Rough formant frequencies of five vowels of an adult voice.
constexpr std::array<Vowel, 5> kVowels { { { 730, 1090, 2440 },   // a
                                           { 530, 1840, 2480 },   // e
                                           { 270, 2290, 3010 },   // i
                                           { 570, 840, 2410 },    // o
                                           { 300, 870, 2240 } } }; // u

double resonance (double f, double centre, double bandwidth)
{
    // Distance from the centre in half-bandwidths, so the gain is 1 at the centre and about 0.71
    // half a bandwidth away: for 730 Hz and a bandwidth of 90, at 685 and 775 Hz.
    const double d = (f - centre) / (0.5 * bandwidth);
    return 1.0 / std::sqrt (1.0 + d * d);
}

double vowelGain (const Vowel& v, double f)
{
    return resonance (f, v.f1, 90.0) + 0.7 * resonance (f, v.f2, 120.0) + 0.35 * resonance (f, v.f3, 160.0);
}

/// 0..1 envelope of a syllable of `length` seconds at time `t` into it.
double syllableEnvelope (double t, double length)
{
    const double attack = 0.04, release = 0.06;
    // The caller also passes times in the gap after the voiced part; they must give 0 here, or the
    // release ramp below would go negative.
    if (t < 0.0 || t > length)
        return 0.0;
    if (t < attack)
        return t / attack;
    if (t > length - release)
        return (length - t) / release;
    return 1.0;
}

void addVoice (std::vector<float>& out, double rate)
{
    const double syllable = DemoClipLayout::kVoiceSeconds / static_cast<double> (kVowels.size());
    // With five vowels in 3.2 s, a syllable lasts 0.64 s: 0.512 s voiced and 0.128 s of gap.
    const double voiced = syllable * 0.8; // the rest of each syllable is a fricative gap
    const int samples = static_cast<int> (DemoClipLayout::kVoiceSeconds * rate);
    // One running phase per harmonic, indexed by harmonic number; element 0 stays unused.
    std::vector<double> phase (64, 0.0);
    // The fixed seed keeps the noise the same on every call.
    std::mt19937 noise (12345);
    std::normal_distribution<double> gauss (0.0, 1.0);
    double hiss = 0.0;

    for (int n = 0; n < samples; ++n)
    {
        const double t = n / rate;
        // The clamp keeps the index inside kVowels should the division round up to 5 at the very
        // end.
        const int index = std::min (static_cast<int> (t / syllable), static_cast<int> (kVowels.size()) - 1);
        const double inSyllable = t - index * syllable;
        const double f0 = demoVoicePitch (t);
        const double envelope = syllableEnvelope (inSyllable, voiced);

        double sample = 0.0;
        for (std::size_t k = 1; k < phase.size(); ++k)
        {
            const double f = f0 * static_cast<double> (k);
            // The phase is accumulated because f0 changes with every sample; sin (2 pi f t) with a
            // moving f would give the wrong pitch. It advances for harmonics above the 4500 Hz
            // limit too, so one that drops back below it carries on in phase.
            phase[k] = std::fmod (phase[k] + 2.0 * kPi * f / rate, 2.0 * kPi);
            if (f < 4500.0)
                sample += vowelGain (kVowels[static_cast<std::size_t> (index)], f) / std::sqrt (static_cast<double> (k)) * std::sin (phase[k]);
        }
        // A short hiss in the gap, high-passed by a first difference.
        const double g = gauss (noise);
        // The noise is drawn in voiced stretches too, so hiss holds the previous sample's draw
        // when a gap begins. The 10 ms margins keep the hiss off the neighbouring vowels.
        const double fricative = (inSyllable > voiced + 0.01 && inSyllable < syllable - 0.01) ? 0.05 * (g - hiss) : 0.0;
        hiss = g;
        out[static_cast<std::size_t> (n)] += static_cast<float> (0.12 * envelope * sample + fricative);
    }
}

// Note 69 is 440 Hz and 12 notes double it, so 81 gives 880 Hz.
double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

void addTone (std::vector<float>& out, double rate, double start, double length, double f0, double amplitude, double decay)
{
    const int first = static_cast<int> (start * rate);
    const int count = static_cast<int> (length * rate);
    for (int i = 0; i < count && first + i < static_cast<int> (out.size()); ++i)
    {
        const double t = i / rate;
        // A 10 ms rise, an exponential decay and a 20 ms fall to zero: without the two ramps a
        // note would click where it starts and ends.
        const double envelope = std::min (1.0, t / 0.01) * std::exp (-t * decay) * std::min (1.0, (length - t) / 0.02);
        double sample = 0.0;
        for (int k = 1; k <= 8; ++k)
            sample += std::sin (2.0 * kPi * f0 * k * t) / (k * k);
        out[static_cast<std::size_t> (first + i)] += static_cast<float> (amplitude * envelope * sample);
    }
}

void addMusic (std::vector<float>& out, double rate)
{
    const double start = DemoClipLayout::kVoiceSeconds;
    const double length = DemoClipLayout::kMusicSeconds;
    // A sustained C major chord, and a melody over it.
    for (int note : { 48, 52, 55 })
        addTone (out, rate, start, length, midiToHz (note), 0.08, 0.3);
    const int melody[] = { 72, 76, 79, 76, 74, 77, 81, 79, 72, 76, 79, 84 };
    const double step = length / static_cast<double> (std::size (melody));
    for (std::size_t i = 0; i < std::size (melody); ++i)
        addTone (out, rate, start + i * step, step, midiToHz (melody[i]), 0.12, 3.0);
}
} // namespace

// Gives 140 Hz at 0 s, 167.5 at 0.8 s, 102.5 at 2.4 s and 130 at 3.2 s.
double demoVoicePitch (double t)
{
    // A falling-rising contour around 140 Hz, like a spoken phrase.
    return 140.0 + 30.0 * std::sin (2.0 * kPi * t / DemoClipLayout::kVoiceSeconds) - 10.0 * t / DemoClipLayout::kVoiceSeconds;
}

Audio makeDemoClip()
{
    Audio clip;
    clip.sampleRate = DemoClipLayout::kSampleRate;
    const auto frames = static_cast<std::size_t> ((DemoClipLayout::kVoiceSeconds + DemoClipLayout::kMusicSeconds) * clip.sampleRate);
    clip.channels.assign (1, std::vector<float> (frames, 0.0f));
    addVoice (clip.channels[0], clip.sampleRate);
    addMusic (clip.channels[0], clip.sampleRate);

    float peak = 0.0f;
    for (float s : clip.channels[0])
        peak = std::max (peak, std::abs (s));
    // An all-zero buffer is left alone, since the scale would divide by zero.
    if (peak > 0.0f)
        for (float& s : clip.channels[0])
            s *= 0.8f / peak;
    return clip;
}

} // namespace pliventa::host
