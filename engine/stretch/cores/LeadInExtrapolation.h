#pragma once
// What a clip would have held before its first frame, for the frames of an engine's start:
// the stages analyse frames that reach back before the clip, and zeros there read as an onset
// the clip does not have and leave partly filled frames whose overlap-add runs short. A
// predictable start (a steady tone) is continued backwards by a linear predictor fitted to the
// clip's first frames, forwards and backwards at once (the modified covariance method, whose
// estimate is not biased towards the frame's edges); an unpredictable one (a click, noise)
// keeps the silence.

#include "engine/stretch/interface/CPliventaProV3If.h"

namespace LeadInExtrapolation
{
/// Order of the predictor (enough for a start of up to 16 partials) and the most clip frames
/// it is fitted to (46 ms at 44.1 kHz: several periods of a low note).
constexpr int order = 32;
constexpr int fittedFrames = 2048;
/// The most channels a core continues.
constexpr int maxChannels = CPliventaProV3If::maxChannels;

/// The lead a core keeps for frames of `fftSize`: its first frame reaches half a frame before
/// the clip, and the lead's far half, which fades, lies beyond that.
constexpr int leadInFrames (int fftSize) { return fftSize + fftSize / 2; }

/// Writes `length` frames to `lead` that continue `clip` (`frames` long) backwards in time:
/// lead[length - 1] is the frame just before clip[0]. The far half of the lead fades to
/// silence. Returns false, with `lead` silent, when the clip's start is too short, silent or
/// not predictable enough to continue.
bool continueBackwards (const float* clip, int frames, float* lead, int length);

/// Whether `clip` (`frames` long) rises out of quiet from its first sample, as a note faded in
/// there does: continueBackwards keeps silence before such a start. False for a start too short,
/// silent or beyond what the stages keep.
bool clipRisesOutOfQuiet (const float* clip, int frames);

/// Whether the clip rises out of quiet from its first sample (clipRisesOutOfQuiet) in every one of
/// its `channels` channels that is not silent there, and in one at least.
bool clipRisesOutOfQuiet (float* const* clipStart, int frames, int channels);

/// Continues each of `channels` channels of `clipStart` backwards into `lead` (each holding
/// `capacity` frames) over whole hops of `hop` frames, and hands the lead-in to
/// pushBlock(float** block) hop by hop, oldest first. Returns the frames handed over: 0, and
/// nothing handed over, when no channel's start is predictable.
template <typename PushBlock>
int feedLeadIn (float* const* clipStart, int frames, float* const* lead, int channels, int capacity, int hop,
                PushBlock&& pushBlock)
{
    if (clipStart == nullptr || hop <= 0 || channels > maxChannels)
        return 0;
    const int length = (capacity / hop) * hop;
    bool continued = false;
    for (int c = 0; c < channels; ++c)
        continued = continueBackwards (clipStart[c], frames, lead[c], length) || continued;
    if (! continued)
        return 0;
    float* block[maxChannels] = {};
    for (int at = 0; at < length; at += hop)
    {
        for (int c = 0; c < channels; ++c)
            block[c] = lead[c] + at;
        pushBlock (block);
    }
    return length;
}
} // namespace LeadInExtrapolation
