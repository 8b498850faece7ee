#pragma once
// The lighter phase vocoder of the Mobile core: the same five stages per channel as
// CPhaseVocoderV3 (analysis, phase and magnitude, peak picking, phase locking, overlap-add),
// without auxiliary input, target position or time-weighted spectrum. Its transient rule
// only resets the phases of regions whose spectral flux jumps and whose energy stands above
// the frame's noise floor; every channel follows channel 0's phase rotations; the overlap
// normalisation is computed from the windows directly.

#include "engine/stretch/vocoder/CPhaseVocoderBase.h"

class CPhaseVocoderV3mobile : public CPhaseVocoderBase
{
public:
    CPhaseVocoderV3mobile();
    ~CPhaseVocoderV3mobile() override;

    /// Allocates every buffer (zeroed) for frame length N; 0. Throws std::bad_alloc.
    int init (int frameLength, int analysisHop, int synthesisHop, float ratio, int channels);
    void reset();
    void setHops (int frameLength, int analysisHop, int synthesisHop, float ratio);
    /// One stage of a hop (step = 5 x channel + stage); -(c + 1) only takes channel c's
    /// block, -512 or below does nothing. Returns the synthesis hop.
    int processHop (float** in, float** out, int step) { return runStep (in, out, step); }

    void setIdentityBinMapping (bool on) noexcept { identityBinMapping = on; }
    /// Hops synthesised from each analysed frame (a cascade's stage count; 1 otherwise).
    void setFrameRepeats (int repeats) noexcept { frameRepeats = repeats > 1 ? repeats : 1; }

private:
    int pickPeaks() override { return pickPeaksHolding (nullptr, true); }
    void detectTransients() override;
    void propagatePhases (int c) override;
    void synthesiseFrame (float** out, int c) override;
    void computeNormalisation();
    void followExpandedRise (bool freshHop);
    void startExpandedRise (int start);
    void stopExpandedRise() noexcept { riseFrame = -1; }
    bool followCascadeStep (bool freshHop);
    bool leavesFrameOut (int c) const;

    // Under expansion at short hops (in a cascade too), a rise out of quiet: the frames before
    // the one nearest its start leave it out, and that frame and those after it take the gains
    // that hold the overlap-add at the stretched envelope (ExpandedRise), the output frame k
    // hops on those from k synthesis hops on.
    CTBuffer<float> riseEnvelope, riseGains, liftedWindow;
    CTBuffer<float> stepSums;       ///< working space of a cascade's step (ExpandedRise::holdCascadeStep)
    int riseFrame = -1;       ///< output hops since the rise's frame while its gains run (-1: none)
    int riseGainCount = 0;    ///< gains from the rise's frame on that differ from 1
    int riseStart = 0;        ///< the rise's start, in frames from its frame's centre
    int riseBlockLength = 1;  ///< frames over which a frame after the rise's takes it in (ExpandedRise::ramp)
    int riseCut = noQuietRise;  ///< the rise's start in the analysed frame that leaves it out
    bool riseWindowed = false;  ///< this hop's frames take liftedWindow
    int stepStart = noQuietRise;  ///< in a cascade, the step out of quiet the hop's analysed frame holds
};
