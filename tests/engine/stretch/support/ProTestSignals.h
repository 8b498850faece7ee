#pragma once
// Synthetic signals and measurements for the PSOLA, LUMO, Pro and factory tests.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace protest
{

/// Sum of `harmonics` harmonics of f0 with amplitudes 1/k, scaled to `peak`.
std::vector<float> harmonicTone (double f0, int frames, double sampleRate, int harmonics = 12, double peak = 0.5);

/// `silence` frames of silence, then a note of 12 partials of 220 Hz at amplitudes 1/sqrt(k)
/// with phases drawn from `seed` (the same on every platform), scaled to a peak of `peak`,
/// `frames` frames in all. The partials fall gently, so a formant warp corrects each differently.
std::vector<float> harmonicNoteAfterSilence (int silence, int frames, double sampleRate, uint32_t seed = 1, double peak = 0.5);

/// A pulse train (with an optional vibrato of `vibratoDepth` relative deviation at
/// `vibratoHz`) through fixed second-order formant resonances.
std::vector<float> syntheticVowel (double f0, int frames, double sampleRate, double vibratoDepth = 0.0,
                                   double vibratoHz = 5.0, const std::vector<double>& formants = { 700.0, 1220.0, 2600.0 });

/// `count` sound starts (frames), the first at `first` seconds and one every `spacing` seconds
/// after it, each `stagger` frames later against the block grid than the last.
std::vector<int> staggeredStarts (int count, double first, double spacing, int stagger, double sampleRate);

/// White noise bursts of `length` frames in silence, one starting at each of `places`, each
/// scaled to `peak`. The noise comes from a linear congruential generator seeded with `seed`,
/// the same on every platform.
std::vector<float> whiteBursts (const std::vector<int>& places, int frames, int length, double peak, uint32_t seed);

/// Fundamental frequency over [start, start + length) by normalised autocorrelation searched
/// between f0Low and f0High, refined by a parabola through the peak. 0 when nothing is found.
double estimateF0 (const float* signal, int start, int length, double sampleRate, double f0Low, double f0High);

/// Cents between two frequencies.
double cents (double f, double reference);

/// Duration of the sounding part: the span between the first and the last frame where the
/// RMS over a sliding window of `window` frames reaches half of the signal's median RMS.
double soundingDuration (const std::vector<float>& signal, int window);

/// First and last frame where the RMS over a sliding window of `window` frames reaches half
/// of its largest value; (-1, -1) for silence.
std::pair<int, int> soundingEdges (const std::vector<float>& signal, int window);

/// Root-mean-square level of signal[from, to).
double rms (const std::vector<float>& signal, size_t from, size_t to);

/// Sum of squares of signal[from, to), the span clipped to the signal (0 outside it).
double energy (const std::vector<float>& signal, long from, long to);

/// True when every value is finite.
bool allFinite (const std::vector<float>& signal);

/// Log-spectral envelope (dB, `bins` values up to `maxHz`) of a segment: the average of
/// cepstrally smoothed log spectra of Hann-windowed frames.
std::vector<double> cepstralEnvelopeDb (const float* signal, int length, double sampleRate, int lifter, double maxHz, int bins);

/// Root-mean-square difference of two envelopes after removing their mean levels (dB).
double logSpectralDistance (const std::vector<double>& a, const std::vector<double>& b);

/// How a segment's energy lies around one frequency, from a Blackman-windowed spectrum in
/// double precision: the share within `toleranceHz` of `hz`, and the strongest component
/// elsewhere (its energy within the window's main lobe), both in dB of the whole.
struct ToneShare
{
    double targetDb;
    double otherDb;
    double otherHz;
};
/// `length` must be a power of two.
ToneShare toneShare (const float* signal, int length, double sampleRate, double hz, double toleranceHz);

/// The strongest component of a segment farther than `toleranceHz` from `hz` (a frequency
/// above half the sample rate excludes nothing), from a Blackman-windowed spectrum in double
/// precision: its level in dB against a sine of peak `amplitude`, and its frequency.
/// `length` must be a power of two.
struct StrayComponent
{
    double levelDb;
    double hz;
};
StrayComponent strongestStray (const float* signal, int length, double sampleRate, double hz, double toleranceHz, double amplitude);

} // namespace protest
