#pragma once
// The tone that comes in after silence, the 10 ms window peaks its level is read from, and the
// high band a click shows in: what the onset tests (start level, cascade fades, a note over a
// noise bed, a click inside a swell) render and measure.

#include <cstddef>
#include <vector>

namespace protest
{

/// `silenceSeconds` of silence at `sampleRate` (half a second unless said), then 0.6 s of a sine
/// at `hz` and 0.5 that fades in linearly over `fadeMs` (0: a step).
std::vector<float> fadedInSine (double fadeMs, double hz, double sampleRate, double silenceSeconds = 0.5);

/// Adds a quiet pitched background (a pad) under the whole of x: partials at 196 and 294 Hz at
/// `level` each; `swellMs` > 0 raises them linearly from frame `swellFrom` on, over that time,
/// to `swellTo`.
void addPad (std::vector<float>& x, double level, double sampleRate, std::size_t swellFrom = 0, double swellMs = 0.0,
             double swellTo = 0.0);

/// The peak of every 10 ms window of y from `start` on, and the steady peak: the median window
/// peak of the middle third (0 when there are fewer than six windows).
struct WindowPeaks
{
    std::vector<float> peaks;
    double steady = 0.0;
};

WindowPeaks windowPeaksFrom (const std::vector<float>& y, std::size_t start, double sampleRate);

/// No window up to the last third (silence follows the clip's end) peaks more than 1 dB over the
/// steady peak, and from window `faded` on (once the stretched fade is over) none lies more than
/// 1 dB under it: a tone that comes in without an accent or a dip.
void expectNoAccentOrDip (const WindowPeaks& p, std::size_t faded);

/// The envelope of a note at `hz` in y: y demodulated at that frequency and averaged over one of
/// its cycles, which leaves out what lies away from the note (hiss, other partials) and the
/// note's own ripple.
std::vector<double> noteEnvelope (const std::vector<float>& y, double hz, double sampleRate);

/// How far (ms) after where a fade of `fadeMs` from `place`, stretched by `stretch`, reaches
/// half its level the envelope of the note at `hz` in y first reaches half its steady level
/// (read from 50 ms before the place on; steady: the median over the middle third of the
/// note's 0.6 s of input, stretched). A crest of the waveform just under half that level moves
/// a reading of the samples themselves by half a cycle of the note; the envelope does not.
double halfLevelOffsetMs (const std::vector<float>& y, double place, double hz, double fadeMs, double stretch, double sampleRate);

/// A note at `hz` that fades in over `fadeMs` from `place` in y (its stretched place; `stretch`
/// stretched the fade): from its place on, no 10 ms window peaks more than 1 dB over the steady
/// peak and, once the stretched fade is over, none lies more than 1 dB under it; the note's
/// envelope first reaches half its steady level (from 50 ms before the place on) within 2 ms of
/// where the stretched fade reaches half its level (from the clip's start for a note placed
/// within 50 ms of it). The note lasts 0.6 s of input.
void expectFadedNoteOnTimeAtItsLevel (const std::vector<float>& y, double place, double hz, double fadeMs, double stretch,
                                      double sampleRate);

/// The high band of y (a fourth difference: a 440 Hz tone lies some 90 dB under a click's
/// broad spectrum), as its RMS over each `window` frames from frame 4 on.
std::vector<double> highBandLevels (const std::vector<float>& y, int window);

} // namespace protest
