#pragma once
// The pitch contour of one partial of a vibrato tone, and the lag between two such contours:
// how the timing tests tell whether a partial whose pitch moves keeps to its time line.

#include <vector>

namespace protest
{

/// 0.3 sin(440 phi) + 0.3 sin(3520 phi) at `sampleRate`, one vibrato of +-60 cents at
/// `vibratoHz` for both partials: the moving tone of the timing and pitch tests.
std::vector<float> twoPartialVibrato (int frames, double sampleRate, double vibratoHz = 5.5);

/// Frames between two points of a contour.
constexpr int contourDecimation = 16;

/// The relative frequency deviation of the component near `hz`, every `contourDecimation`
/// frames: the signal is turned down by `hz` and averaged over `averageFrames` (a length that
/// holds whole periods of what must be taken out, such as another partial or the mirror image),
/// and the phase steps of what remains are averaged over as long again.
std::vector<double> frequencyDeviation (const std::vector<float>& y, double sampleRate, double hz, int averageFrames);

/// How much later (ms) `follower` runs than `reference`, by cross-correlation over the middle
/// 60 %, looking up to 0.45 of a vibrato period of `vibratoHz`, stretched by `stretch`, either
/// way.
double contourLagMs (const std::vector<double>& reference, const std::vector<double>& follower, double sampleRate,
                     double vibratoHz, float stretch);

/// The RMS level (dB) of the middle 60 % of `y`, where the contours are read, against the RMS
/// of the middle 60 % of `reference` (the input, or a perfect rendering of it).
double middleLevelDb (const std::vector<float>& y, const std::vector<float>& reference);

/// A contour reads the same from a silent, a halved or a doubled render: beside every contour
/// check, the render's middle lies between `lowestDb` and `highestDb` of the reference's level.
void expectMiddleLevelWithin (const std::vector<float>& y, const std::vector<float>& reference, double lowestDb,
                              double highestDb);

/// With formants preserved the envelope of twoPartialVibrato's lone partials dips between them,
/// and a partial moved by the pitch takes its level from there: up to 4.1 dB under the input.
constexpr double formantsTwoPartialLowestDb = -5.0;

} // namespace protest
