// The lifts of the frames that hold a rise out of quiet: the onset frame's constant lift, and the
// gains that hold the overlap-add at the rise's level where the frames around it lack the rise.
#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"
#include "engine/stretch/vocoder/RiseLift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace PhaseVocoderSteps;

namespace
{
/// At short hops one stage follows a rise along its envelope only if it reaches its full level
/// within this fraction of a frame; at longer hops only a rise slower than that (a shorter one
/// is over within the frames its own frame lifts).
constexpr int followedRiseFraction = 4;
/// At longer hops and in a cascade a rise is followed only if it reaches its full level at
/// least this fraction of a frame before the frame's end. A fade still rising there reaches 90 %
/// of the frame's largest (its last samples) within a tenth of the rest of the frame, and its
/// kept envelope would read full while it goes on rising.
constexpr int fullBeforeEndFraction = 16;

/// The most the window of a cascade's onset repeat is raised: its onset gain already stands in for
/// the quiet frames before it, and the repeats after it fill what it leaves.
constexpr float largestCascadeOnsetLift = 1.0f;

/// The constant lift of an onset frame whose earlier frames held silence, at each of its places:
/// 1 plus the products the earlier frames would have added there over its own (a frame k hops
/// earlier covers place i with its own place i + k * hop), at most the largest lift.
void workOutStandInLifts (float* lifts, const float* windowProduct, int n, int hop)
{
    using RiseLift::largestLift;
    // First the products the earlier frames would add at each place (the product one hop on plus
    // that place's own sum), then the lift.
    for (int i = n - 1; i >= 0; --i)
        lifts[i] = i + hop < n ? windowProduct[i + hop] + lifts[i + hop] : 0.0f;
    for (int i = 0; i < n; ++i)
        lifts[i] = RiseLift::holds (windowProduct[i]) ? std::min (largestLift, 1.0f + lifts[i] / windowProduct[i]) : largestLift;
}

/// A frame's envelope from its start, the largest sample up to the end of each of its blocks,
/// read between the blocks' ends.
struct EnvelopeSoFar
{
    static constexpr int blocks = ExpandedRise::blocks;
    float envelope[blocks];
    float largest = 0.0f;  ///< the frame's largest magnitude
    int blockLength = 0;

    /// Fills the envelope of `frame` (n frames, n / blocks per block); false if it is silent.
    bool fill (const float* frame, int n)
    {
        blockLength = n / blocks;
        for (int j = 0; j < blocks; ++j)
        {
            for (int i = j * blockLength; i < (j + 1) * blockLength; ++i)
                largest = std::max (largest, std::fabs (frame[i]));
            envelope[j] = largest;  // up to the end of block j
        }
        return largest > 0.0f;
    }

    /// The envelope at a frame place: that of its block's end, eased towards the next block's.
    float at (float place) const
    {
        const float x = std::max (0.0f, std::min (static_cast<float> (blocks - 1), place / static_cast<float> (blockLength)));
        const int j = std::min (blocks - 2, static_cast<int> (x));
        const float f = x - static_cast<float> (j);
        return envelope[j] + f * (envelope[j + 1] - envelope[j]);
    }
};
} // namespace

// The synthesis window of an onset frame whose earlier frames held silence: from the onset on
// it stands in for them (the constant lift), or, where the frames after it lack the rise too,
// takes the gains that hold the rise at its level (followRiseAtOutputSpeed under compression,
// liftAfterExpandedRise or liftUntilLaterFramesHoldRise under expansion). Before the onset the
// lift stays at the onset's, and at most the overlap's, so nothing ahead of it is raised more
// than the frames around it. The constant lifts depend on the windows and the hop only: they
// are worked out once for those.
void CPhaseVocoderV3::liftOnsetFrame (int outAt)
{
    const int n = frameLength;
    float* lifts = onsetLifts[0];
    if (! onsetLiftsReady)
    {
        workOutStandInLifts (lifts, windowProduct[0], n, std::max (1, synthesisHop));
        onsetLiftsReady = true;
    }
    const float* sw = synthesisWindow[0];
    float* lifted = liftedWindow[0];
    const float ahead = std::min (lifts[outAt], overlapGain);
    moveFloats (lifted, sw, n);
    vk().multiplyConstInPlace (lifted, ahead, outAt);
    if (synthesisHop <= analysisHop)
    {
        vk().multiplyInPlace (lifted + outAt, lifts + outAt, n - outAt);
        if (synthesisHop < analysisHop && riseHop == hopCount)
            followRiseAtOutputSpeed (outAt);
        return;
    }
    riseEnvelopeBlock = 0;
    if (riseHop != hopCount || ! followsExpandedRise (riseStart))
    {
        riseWeighed = riseHop == hopCount && ! ExpandedRise::hopsAreShort (analysisHop, n);
        if (riseWeighed)
            liftUntilLaterFramesHoldRise (outAt);
        else
            for (int i = outAt; i < n; ++i)
                lifted[i] *= std::max (lifts[i], overlapGain);
        return;
    }
    keepRiseEnvelope();
    risePlace = outAt - n / 2;
    riseOutput = 0;
    liftAfterExpandedRise (outAt);
}

// The input's envelope from the rise's start on, as channel 0's frame that starts it holds it,
// at every frame, from the frame's analytic magnitude: a low tone's samples show its height only
// at its crests, half a cycle apart, so the largest sample so far stands flat between them and
// trails the rise, and the stretch lengthens each flat into a step of the followed level.
void CPhaseVocoderV3::keepRiseEnvelope()
{
    const int n = frameLength;
    const int j = keepRiseEnvelopeFrom (riseEnvelope[0], riseStart);
    if (j == 0 || n / riseBlocks < 1)
        return;
    riseEnvelopeFrames = j;
    riseEnvelopeBlock = n / riseBlocks;
}

float CPhaseVocoderV3::riseLevel (float fromStart) const
{
    return ExpandedRise::level (riseEnvelope[0], riseEnvelopeFrames, fromStart);
}

// A frame after the rise's comes in over a block from the rise's start in its own analysis, not
// at once: the synthesis hop may vary by a frame from hop to hop, and a frame coming in at once
// could come in before the gains of the frames before it fall, and raise a cycle.
float CPhaseVocoderV3::riseRamp (float fromStart) const { return ExpandedRise::ramp (riseEnvelopeBlock, fromStart); }

// Whether the frames after a rise out of quiet starting at `start` follow its envelope
// (liftAfterExpandedRise): in one stage under expansion, for a rise that reaches its full level
// soon enough for its frame to hold it. At short hops any such rise. At longer ones only a rise
// that outlasts a quarter of a frame and is full within the frame: the frames after it would
// otherwise bring it in steps of a synthesis hop, each holding it at the input's speed (twice as
// steep as it should come at a factor of 2: a ripple of about 4 % of the level, a tremolo on a
// 40 ms fade at 4 x 0.5). A step or a shorter fade there is over within the frames that overlap
// its start, which the rise's own frame lifts (liftUntilLaterFramesHoldRise), and the gains that
// make up for the frames lacking it would grow into an accent (ExpandedRise::hopsAreShort).
bool CPhaseVocoderV3::followsExpandedRise (int start) const
{
    if (frameRepeats > 1 || synthesisHop <= analysisHop)
        return false;
    const int n = frameLength, reach = reachesFullAt (start);
    if (ExpandedRise::hopsAreShort (analysisHop, n))
        return reach < n / followedRiseFraction;
    return reach >= n / followedRiseFraction && isFullBeforeFrameEnd (start);
}

// Whether the rise starting at `start` reaches its full level at least fullBeforeEndFraction of
// a frame before the frame's end: its frame then holds the whole rise, and the envelope the
// frames after it follow reads full only once the rise is.
bool CPhaseVocoderV3::isFullBeforeFrameEnd (int start) const
{
    const int n = frameLength;
    return n / 2 + start + reachesFullAt (start) <= n - n / fullBeforeEndFraction;
}

// Under expansion each frame after a rise's holds the rise where its own analysis has it, at
// the input's speed: the frame k hops after the rise's holds it k times the hops' difference
// later than the rise came out, so the frames after it hold less and less of the sound that
// should follow the rise, and the overlap-add dips in steps of a synthesis hop. At each place
// the frames that hold the sound take the gain that makes the overlap-add hold it at its level
// along the stretched rise (RiseLift::gain): the summed window products times the envelope
// there should be, over the products of the frames times the envelope each of them holds there. The rise's own frame took it from the onset on
// (`from`); the frames after it take it over their whole length, until it is 1 everywhere.
// Returns false when the current frame needs no gain.
bool CPhaseVocoderV3::liftAfterExpandedRise (int from)
{
    const int n = frameLength, s = synthesisHop, a = analysisHop, half = n / 2;
    if (riseEnvelopeBlock <= 0 || s <= a || a <= 0 || riseHop == noOnsetYet)
        return false;
    const float* wp = windowProduct[0];
    float* lifted = liftedWindow[0];
    const float speed = static_cast<float> (a) / static_cast<float> (s);
    const int lead = risePlace - riseStart;  // the rise's frame came out moved on by so much
    bool lifts = false;
    for (int i = from; i < n; ++i)
    {
        // Output frames from where the rise came out, and the frames holding this place.
        const int u = i - half - risePlace + riseOutput;
        if (riseOutput > 0)
        {
            // A frame after the rise's holds nothing of it before the rise's start in its own
            // analysis: what its phases spread there is left out.
            const float own = riseRamp (static_cast<float> (i - half + (hopCount - riseHop) * a - riseStart));
            lifted[i] *= own;
            if (! (own > 0.0f))
                continue;
        }
        if (u < 0)
            continue;

        const float total = RiseLift::summedProducts (wp, n, s, i);
        float held = 0.0f;
        const int first = std::max (0, (u + risePlace + half - n) / s + 1);
        for (int k = first; k * s <= u + risePlace + half; ++k)
        {
            const int at = u + risePlace + half - k * s;
            if (k == 0)
            {
                // The rise's frame came out moved on by `lead`: its analysis window lies so much back.
                const int from = std::max (0, std::min (n - 1, at - lead));
                held += synthesisWindow[0][at] * analysisWindow[0][from] * riseLevel (static_cast<float> (u));
            }
            else
            {
                const float place = static_cast<float> (u - k * (s - a) + lead);
                held += wp[at] * riseLevel (place) * riseRamp (place);
            }
        }
        if (! RiseLift::holds (held))
            continue;
        const float gain = RiseLift::gain (total, riseLevel (static_cast<float> (u) * speed), held);
        lifts = lifts || RiseLift::lifts (gain);
        lifted[i] *= gain;
    }
    return lifts;
}

// A cascade's repeats of a frame all hold the rise out of quiet where its analysis has it, and
// those after the onset's own hold it later and later against where it came out: each repeat
// starts the tone afresh, and the frames before it, whose windows weigh most there, hold the
// quiet. The level would rise in steps of a stage hop and fall between them, which no constant
// gain per frame holds (riseLevelLift's puts peaks where the repeats keep their phases). From
// the hop after the onset's on, the repeats that hold the same rise take the gain that makes the overlap-add hold
// it at its level along the stretched rise, as a single stage does under expansion
// (liftAfterExpandedRise), until the frame holds another sound or the rise has left its window;
// they take no lift of riseLevelLift meanwhile. Any rise the onset's frame holds whole is
// followed (isFullBeforeFrameEnd): a slower fade held by the repeats' constant lifts alone
// ripples by some 4 % along its ramp.
void CPhaseVocoderV3::followCascadeRiseLevel (bool freshHop, float onsetGain)
{
    const int a = analysisHop;
    const bool onsetHere = riseHop == hopCount && (onsetRestarts || (freshHop && deferredRepeat == 0 && countPeaksInState (Onset) > 0));
    if (onsetHere)
    {
        cascadeRiseHops = -1;
        if (! isFullBeforeFrameEnd (riseStart))
            return;
        const int j = keepRiseEnvelopeFrom (cascadeEnvelope[0], riseStart);
        if (j == 0)
            return;
        cascadeEnvelopeFrames = j;
        cascadeRiseHops = 0;
        cascadeOnsetRepeat = repeatsSinceFrame;
        cascadeRisePlace = static_cast<int> (std::lround (onsetPlace));
        cascadeOnsetGain = onsetGain;
        holdCascadeOnsetAtOutputSpeed();
        return;
    }
    if (cascadeRiseHops < 0)
        return;
    ++cascadeRiseHops;
    // The frame must hold the same rise, moved back by the analysed frames since, and no onset
    // of its own.
    const long frames = static_cast<long> (cascadeOnsetRepeat + cascadeRiseHops) / frameRepeats;
    const long expected = static_cast<long> (riseStart) - frames * a;
    const bool same = holdsSameRise (riseInFrame, expected, placedRiseLevel) && frames == hopCount - riseHop
                      && ! (freshHop && countPeaksInState (Onset) > 0);
    if (same)
        liftAfterCascadeRise();
    else
        cascadeRiseHops = -1;
}

// The rise's level `fromStart` input frames after its start, as its frame holds it (0 before
// it, full past the frame), read at every frame as keepRiseEnvelope's: a level read per block
// would lead the rise by up to a block, which the cascade's many short hops stretch.
float CPhaseVocoderV3::cascadeRiseLevel (float fromStart) const
{
    return ExpandedRise::level (cascadeEnvelope[0], cascadeEnvelopeFrames, fromStart);
}

// Where the repeat `hopsAfterOnset` hops after the onset's holds the rise, in input frames from
// its frame's centre: the analysed frames since the onset's have moved it back by their hops.
int CPhaseVocoderV3::cascadeRiseIn (int hopsAfterOnset) const
{
    return riseStart - ((cascadeOnsetRepeat + hopsAfterOnset) / frameRepeats) * analysisHop;
}

// The repeat that lets a rise out of quiet come out holds it at the input's speed, with an onset
// gain that stands in for the quiet frames before it: a fade comes out over its own length, not
// the whole factor times it, and the repeats after it, which can only add to what it brings,
// cannot hold it back, so a short fade would come out early. From the rise's start on
// this repeat takes the gain that makes the overlap-add hold the rise at the output's speed, as
// a frame does under compression (followRiseAtOutputSpeed): the summed window products times the
// envelope there should be, less what the repeats after it bring unlifted, over what this one
// brings, within 0 and 1 (never above its onset gain). The repeats after it read its gains
// (cascadeOnsetLift) as part of what it brings.
void CPhaseVocoderV3::holdCascadeOnsetAtOutputSpeed()
{
    const int n = frameLength, half = n / 2, s = synthesisHop, a = analysisHop;
    float* gains = cascadeOnsetLift[0];
    std::fill (gains, gains + n, 1.0f);
    if (s <= 0 || a <= 0)
        return;
    const float* wp = windowProduct[0];
    const float speed = static_cast<float> (a) / (static_cast<float> (frameRepeats) * static_cast<float> (s));
    bool lifts = false;
    for (int i = 0; i < n; ++i)
    {
        const int fromRise = i - half - cascadeRisePlace;
        const float here = cascadeRiseLevel (static_cast<float> (fromRise));
        const float mine = wp[i] * cascadeOnsetGain * here;
        if (! (here > RiseLift::leastLevel) || ! RiseLift::holds (mine))
            continue;
        const float total = RiseLift::summedProducts (wp, n, s, i);
        const float later = RiseLift::laterFramesBring (wp, s, i, [&] (int h) { return cascadeRiseLevel (static_cast<float> (i - h * s - half - cascadeRiseIn (h))); });
        gains[i] = RiseLift::gainBeside (total, cascadeRiseLevel (static_cast<float> (fromRise) * speed), later, mine, largestCascadeOnsetLift);
        lifts = lifts || RiseLift::lifts (gains[i]);
    }
    if (! lifts)
        return;
    moveFloats (liftedWindow[0], synthesisWindow[0], n);
    vk().multiplyInPlace (liftedWindow[0], gains, n);
    riseFollowed = true;
}

// The gains of the current repeat (into liftedWindow): at each place, the summed window
// products times the input's level there should be, less what the onset's own frame brings,
// over what the repeats after it bring, each holding the rise where its analysis has it
// (RiseLift::gainBeside), at most the largest lift. Each repeat holds the rise only from its own
// start, a synthesis hop later than the repeat before it: at a place next to the rise the repeats
// centred after it hold none of it, about half the products there, so those that hold it need
// about twice their share, which a lower bound would cut into a dip over the frame's repeats.
void CPhaseVocoderV3::liftAfterCascadeRise()
{
    const int n = frameLength, half = n / 2, s = synthesisHop, a = analysisHop, repeats = frameRepeats;
    if (s <= 0 || a <= 0)
        return;
    const float* wp = windowProduct[0];
    float* lifted = liftedWindow[0];
    moveFloats (lifted, synthesisWindow[0], n);
    const float speed = static_cast<float> (a) / (static_cast<float> (repeats) * static_cast<float> (s));
    const int own = cascadeRiseIn (cascadeRiseHops);
    for (int i = 0; i < n; ++i)
    {
        // What the repeat's phases spread before the rise's start in its own analysis is
        // left out: it holds nothing of the rise there.
        const float ramp = ExpandedRise::ramp (n / riseBlocks, static_cast<float> (i - half - own));
        lifted[i] *= ramp;
        if (! (ramp > 0.0f))
            continue;
        // Output frames from the onset's frame centre, and the repeats that cover this place.
        const int u = cascadeRiseHops * s + i - half;
        const float total = RiseLift::summedProducts (wp, n, s, i);
        float onset = 0.0f, later = 0.0f;
        for (int h = (u + half) / s; h >= 0; --h)
        {
            const int at = u + half - h * s;
            if (at >= n)
                break;
            if (h == 0)
                onset = wp[at] * cascadeOnsetGain * cascadeOnsetLift[0][at] * cascadeRiseLevel (static_cast<float> (at - half - cascadeRisePlace));
            else
                later += wp[at] * cascadeRiseLevel (static_cast<float> (at - half - cascadeRiseIn (h)));
        }
        if (! RiseLift::holds (later))
            continue;
        const float wanted = cascadeRiseLevel (static_cast<float> (u - cascadeRisePlace) * speed);
        lifted[i] *= RiseLift::gainBeside (total, wanted, onset, later);
    }
    riseFollowed = true;
}

// Under compression the frame that starts a rise out of quiet stands in for the silent frames
// before it, but it holds the rise at the input's speed: where its lift weighs most a fade-in
// would last 1 / factor times as long as it should, and come in low after resampling to a low
// pitch. The frames after it hold the rise at the input's speed too, each moved earlier by the
// hops' difference, so they lead it. This frame puts its content out moved by the rise's offset
// times the factor less one; the frames after it are not moved: at place i of this frame the
// frame k hops on holds this frame's analysis at i + k (a - s), wherever the rise lies in the
// frame. From the rise's start on, this frame takes the gain that makes the overlap-add hold the rise at the output's speed:
// at each place the summed window products times the envelope there should be, less what the
// frames after it bring, over what this frame brings (RiseLift::gainBeside). The envelope is
// the largest sample up to a block past each place (it never falls, so for a step or a steady tone, whose envelope is
// full from its first crest, the gain is 1 wherever the lift is not bounded); the gain stays
// within 0 and the factor's inverse.
void CPhaseVocoderV3::followRiseAtOutputSpeed (int outAt)
{
    const int n = frameLength;
    if (n / EnvelopeSoFar::blocks < 1 || analysisHop <= 0)
        return;
    EnvelopeSoFar envelope;
    if (! envelope.fill (inputFrames[0], n))
        return;
    const float speed = static_cast<float> (analysisHop) / static_cast<float> (synthesisHop);
    const float start = static_cast<float> (n / 2 + onsetShift);
    const auto level = [&] (float place) { return place < static_cast<float> (n) ? envelope.at (place) / envelope.largest : 1.0f; };
    const int s = synthesisHop;
    const float* wp = windowProduct[0];
    const float* lifts = onsetLifts[0];
    float* lifted = liftedWindow[0];
    for (int i = outAt; i < n; ++i)
    {
        const float u = static_cast<float> (i - outAt);
        const float here = level (start + u);
        const float mine = wp[i] * lifts[i] * here;
        if (! (here > RiseLift::leastLevel) || ! RiseLift::holds (mine))
            continue;
        // The summed products at this place, and what the frames after this one bring there.
        const float total = RiseLift::summedProducts (wp, n, s, i);
        const float later = RiseLift::laterFramesBring (wp, s, i, [&] (int k) { return level (static_cast<float> (i + k * (analysisHop - s))); });
        lifted[i] *= RiseLift::gainBeside (total, level (start + u * speed), later, mine, speed);
    }
}

// Under expansion the frames after the one that starts a rise out of quiet hold the rise k
// times the hops' difference later than it came out, so over the rise's first hops this frame
// stands in for them as well as for the silent frames before it. At longer hops the frames
// after it hold the rise again within a fraction of a hop, and from there on the constant lift
// would raise this frame's share over what they already fill. So from the rise on, each place
// takes the gain that makes the overlap-add hold the rise there (RiseLift::gainBeside): the
// summed window products times the envelope at the output's speed, less what the frames after
// this one bring at their later places, over what this frame brings. The envelope is the
// largest sample up to each block's end.
// The frame puts the rise out at its offset times the factor: its output holds its analysis
// moved on by the offset times the factor less one, so what it brings at each place is weighed
// by its analysis window where that moved analysis lies, not where its synthesis window is
// (the two windows weigh a rise off the centre differently). A fade takes whatever gain holds it
// at the output's speed, up to the largest lift. A step's edge the frames after it hold smeared,
// and a gain above the constant, where this frame alone holds the step, would put an accent
// where the next frame comes in: a step takes up to the constant, or, where its moved analysis
// weighs it less than the unmoved windows would, up to what the constant gives it in those.
// The clip's first frame (`firstFrame`) has no frames before it to stand in for: it takes no
// constant, and the summed products are those of the frames there are (firstFrameWeighsRise).
void CPhaseVocoderV3::liftUntilLaterFramesHoldRise (int outAt, bool firstFrame)
{
    const int n = frameLength, s = synthesisHop, a = analysisHop;
    const float* lifts = onsetLifts[0];
    float* lifted = liftedWindow[0];
    float envelope[ExpandedRise::blocks];
    int b = 0;
    const int kept = ExpandedRise::keepEnvelope (envelope, b, inputFrames[0], n, 0);
    // The envelope at a place of this frame's analysis: nothing before the frame, full after it.
    const auto level = [&] (float place) {
        if (! (place >= 0.0f))
            return 0.0f;
        return place < static_cast<float> (n) ? envelope[std::min (kept - 1, static_cast<int> (place) / b)] : 1.0f;
    };
    const float speed = static_cast<float> (a) / static_cast<float> (std::max (1, s));
    const float* wp = windowProduct[0];
    // This frame came out moved on by `moved`: its output at i holds its analysis at i - moved.
    const int start = n / 2 + onsetShift, moved = outAt - start;
    const float* aw = analysisWindow[0];
    const float* sw = synthesisWindow[0];
    using RiseLift::largestLift;
    for (int i = outAt; i < n; ++i)
    {
        const float constant = firstFrame ? 1.0f : std::max (lifts[i], overlapGain);
        const float here = kept > 0 && s > a ? level (static_cast<float> (i - moved)) : 0.0f;
        const int from = i - moved;
        const float own = from >= 0 && from < n ? aw[from] * sw[i] : 0.0f;
        const float mine = own * here;
        if (! (here > RiseLift::leastLevel) || ! RiseLift::holds (mine))
        {
            lifted[i] *= constant;
            continue;
        }
        // The frame k hops on holds, at this place, its analysis k analysis hops further on.
        const float total = RiseLift::summedProducts (wp, n, s, i, ! firstFrame);
        const float later = RiseLift::laterFramesBring (wp, s, i, [&] (int k) { return level (static_cast<float> (i - k * (s - a))); });
        const float wanted = level (static_cast<float> (start) + static_cast<float> (i - outAt) * speed);
        const float limit = riseIsStep ? constant * std::max (1.0f, std::min (largestLift, wp[i] / own)) : largestLift;
        lifted[i] *= RiseLift::gainBeside (total, wanted, later, mine, limit);
    }
}
