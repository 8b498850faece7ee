#pragma once
// CPhaseVocoderV3: the multichannel phase vocoder behind the Efficient and Pro cores.
//
// How a frame is made. Each hop takes analysisHop new frames per channel and gives synthesisHop
// frames per channel (time factor synthesisHop / analysisHop). processHop runs one stage of one
// channel per call (step = 5 x channel + stage; CPhaseVocoderBase::runStep), in this order:
//   0 analyse: the zero-phase windowed FFT, and channel 0's time-weighted spectrum, which gives
//     each region's energy centroid in time (CPhaseVocoderV3.cpp; the windows and hops,
//     VocoderWindows.cpp)
//   1 phase, magnitude and channel 0's frequency per bin; the upper band's own block, windowed
//     and transformed (UpperBandWindow.cpp)
//   2 find peaks on channel 0 (PeakPicking.cpp; pickPeaks, VocoderOnsets.cpp)
//   3 find rises and onsets on channel 0: where the frame rises out of quiet (RiseOutOfQuiet.cpp),
//     then each peak's state from its region's flux and centroid and the frame-wide rules
//     (detectTransients, VocoderOnsets.cpp; a rise's placing, RisePlacement.cpp). Then, per
//     channel, propagatePhases (PhasePropagation.cpp):
//       choose each peak's phase rule: a steady peak advances by its frequency, an onset
//         restarts from its analysis phase, a pending onset holds its last magnitude; every bin
//         takes its peak's rotation, and channel 0's rotations serve every channel
//       lift a frame that starts or follows a rise out of quiet (liftRiseFrame and the rise
//         lifts it calls, below), and give an onset the overlap of the frames before it
//       synthesise the bins; hand the upper band over (handOverUpperBand, UpperBandHandOver.cpp)
//   4 synthesise: inverse FFT, overlap-add (through the lifted window when a lift applies),
//     normalisation by the summed window products, the upper band's frames added
//     (synthesiseFrame, CPhaseVocoderV3.cpp)
// Which rule fires when:
//   - onsets: a region whose flux exceeds steadyFlux is an onset when its energy sits about the
//     frame's centre, pending when late in the frame; a frame mostly of onsets starts all its
//     pending peaks. The first frame's opening onset, the target position and a cascade's
//     repeats (placeOnset) decide where an onset comes out.
//   - rises: a frame that rises out of quiet into a sustained sound is placed by the rise's
//     start, not its flux: the frame nearest the start starts every peak there, the frames
//     before it hold the quiet, the frames after it go on from it (placeQuietRise at short hops,
//     placeSustainedRise in one stage, followCascadeRise in a cascade). Under expansion the
//     frames after a slow rise join the peaks of a partial's lobe (joinsRisePeaks, joinLobePeaks).
//   - upper band (with the formant stage, frequencyLimitBin the split): the bins above the split
//     go to the upper band by the partial they belong to where their region is steady; a partial
//     its grains cannot carry stays with the vocoder; a rise out of quiet goes whole to one side,
//     and where the frame that starts it is split, it comes out whole ahead of the rise.
//   - lifts: the frame that starts a rise stands in for the quiet frames before it
//     (liftOnsetFrame); under expansion and in a cascade the frames after it follow the rise's
//     level (liftAfterExpandedRise, liftAfterCascadeRise), and a cascade's repeat that lets the
//     rise out holds it at the output's speed (holdCascadeOnsetAtOutputSpeed); under
//     compression it is held at the output's speed (followRiseAtOutputSpeed), under expansion
//     at the longer hops until the later frames hold it (liftUntilLaterFramesHoldRise).

#include "engine/stretch/vocoder/CPhaseVocoderBase.h"
#include "engine/stretch/vocoder/ExpandedRise.h"

#include <algorithm>
#include <cstdint>

class CPhaseVocoderV3 : public CPhaseVocoderBase
{
public:
    CPhaseVocoderV3();
    ~CPhaseVocoderV3() override;

    /// Allocates every buffer for frame length N and `channels` channels; 0. Allocation
    /// failure throws std::bad_alloc.
    int init (int frameLength, int analysisHop, int synthesisHop, float ratio, int channels);
    /// Start state: hops 0 (the next setHops recomputes windows and tables), pass-through on.
    void reset();
    /// New hop sizes and time factor; windows and normalisation follow.
    void setHops (int frameLength, int analysisHop, int synthesisHop, float ratio);
    /// A synthesis hop that differs by a frame or so at the same analysis hop and factor (a
    /// varying hop whose mean realises the factor): the windows stay, and the normalisation
    /// follows the running overlap sum of the hops as they come.
    void setSynthesisHop (int synthesisHop);
    /// One stage of a hop (step = 5 x channel + stage); a negative step -(c + 1) only takes
    /// channel c's input block; -512 or below does nothing. Returns the synthesis hop.
    int processHop (float** in, float** auxIn, float** out, int step);

    void setMode (bool on) noexcept { mode = on; }
    bool getMode() const noexcept { return mode; }
    void setIdentityBinMapping (bool on) noexcept;
    void setFrequencyLimitBin (int bin) noexcept { frequencyLimitBin = bin; }
    void setAuxEnabled (bool on) noexcept { auxEnabled = on; }
    /// The period (input frames, 0: none known) that the upper band's grains carry, and the
    /// lowest bin of the band whose marks set it. The grains repeat or skip whole periods: a
    /// partial off the period's harmonics comes out moved and smeared there, and stays with the
    /// vocoder (see carriedByGrains).
    void setCarriedPeriod (double frames, int bandFloorBin) noexcept
    {
        carriedPeriod = frames;
        carriedFloorBin = bandFloorBin;
    }
    /// Hops synthesised from each analysed frame (a cascade's stage count; 1 otherwise): an
    /// onset inside a frame is then placed at the whole time factor, in the repeat nearest it.
    void setFrameRepeats (int repeats) noexcept
    {
        if (std::max (1, repeats) != frameRepeats)
            deferredRepeat = 0;
        frameRepeats = std::max (1, repeats);
    }
    /// The clip rises out of quiet from its first sample (a note faded in there), as the
    /// lead-in found it (LeadInExtrapolation::clipRisesOutOfQuiet); reset() clears it.
    void setClipRisesOutOfQuiet (bool on) noexcept { clipRisesOutOfQuiet = on; }
    int setTargetPosition (int targetPosition, bool enable);
    bool isTargetReached() const noexcept { return targetPosition <= targetOffset; }

    // Read-only views for diagnostics and tests.
    int getOnsetShift() const noexcept { return onsetShift; }
    int getStartCountdown() const noexcept { return startCountdown; }
    /// Windows built since construction (analysis or compression synthesis window).
    int getWindowBuildCount() const noexcept { return windowBuildCount; }
    bool isPassThrough() const noexcept { return passThrough; }
    const int* getPeakList() const noexcept { return peakList[0]; }
    const int* getBinToPeak() const noexcept { return binToPeak[0]; }

private:
    void takeInput (float** in, int c) override;
    void analyseFrame (int c) override;
    void afterPhaseAndMagnitude (int c) override;
    int pickPeaks() override;
    int dropOverwhelmedPeaks (int count);
    void detectTransients() override;
    struct FrameFlux;
    void measureFlux (FrameFlux& frame);
    void measureLowBand (FrameFlux& frame);
    void measureRegions (FrameFlux& frame);
    void classifyPeaks (FrameFlux& frame);
    void findOnsetShift();
    bool placeTargetOnset();
    void settleFrameStates (const FrameFlux& frame);
    void markLateArrivals (const float* current, const float* past, float late);
    /// markLateArrivals: a bin's power risen this many times (6 dB) since the past frame is
    /// energy that arrived, more than a partial's own swell over the flux's look-back.
    static constexpr double arrivalRise = 4.0;
    /// markLateArrivals: a bin's power at or under this holds rounding noise, not an arrival.
    static constexpr double arrivalFloor = 1e-14;
    /// markLateArrivals: an arrival holds while its energy lies later than this share of a late
    /// region's centroid: a region's late reach, taken whole, let a burst out 20 ms early at 4 x 4.
    static constexpr float arrivalLateShare = 0.5f;
    /// markLateArrivals: a partial's own lobe, in bins each side of its peak.
    static constexpr int partialLobeBins = 4;
    /// A region's flux at or under this is a steady sound's.
    static constexpr float steadyFlux = 0.75f;
    /// A frame whose first this fraction holds no sample at its full level still rises through
    /// it: a cycle of any partial down to some 90 Hz fits that stretch.
    static constexpr int risingStretchFraction = 8;
    /// A sample at this share of the frame's largest stands at its full level: crests fall
    /// between samples and partials beat, so a steady tone's samples peak a little under it.
    static constexpr float fullLevelShare = 0.9f;
    /// A region whose flux passes this rose over tenfold (20 dB) in the hops the flux looks
    /// back: a sound that comes in. A fade that already fills the frame's start raises its
    /// partials' regions far less (under 7 measured: linear fades of 60 to 500 ms at 220 Hz to
    /// 1 kHz, a chord, a fade linear in dB).
    static constexpr float newSoundFlux = 100.0f;
    /// A region under this share of the frame's energy is a louder lobe's leakage, whose flux
    /// swings widely as the lobe rises (30 dB under the frame).
    static constexpr double newSoundShare = 1e-3;
    /// A region's energy centroid in time (-1 at the frame's end, 1 at its start; times the
    /// hop scale) at or under this lies late in the frame: its onset is pending. Each bin its own
    /// peak (identity mapping), a region is a bin, whose centroid strays further.
    static constexpr float lateCentroidPeaks = -0.2f;
    static constexpr float lateCentroidIdentity = -0.5f;
    /// Under this (and not late) the region's energy lies about the frame's centre: an onset.
    static constexpr float onsetCentroidPeaks = 0.1f;
    static constexpr float onsetCentroidIdentity = 0.5f;
    /// The frame's own centroid at or under this holds the whole frame late; under expansion a
    /// little lower, as the frames lie further apart in the output than in the input.
    static constexpr float lateFrameOther = -0.225f;
    static constexpr float lateFrameExpanding = -0.25f;
    static constexpr float lateFrameIdentity = -0.5f;
    /// Under this factor the synthesis window is the steep compression one, which keeps the
    /// pre-echo of the many overlapping frames short.
    static constexpr float steepWindowFactor = 0.75f;
    /// From this factor on the vocoder expands far enough for expansion's analysis window (a
    /// lower power, wider) and its later limit on a late frame.
    static constexpr float expansionFactor = 1.5f;
    /// Under this factor the many frames overlapping an onset keep its regions PostOnset.
    static constexpr float postOnsetFactor = 0.5f;
    /// dropOverwhelmedPeaks: a peak 14 dB or more under a louder one near it is the spread of a
    /// step's edge, not a partial.
    static constexpr float overwhelmedShare = 0.2f;
    /// A transient's run starts where its samples stay above this share of its peak.
    static constexpr float transientLevel = 0.3f;
    /// The clip opens on a transient when what lies before it holds under this share of the
    /// first frame's energy (20 dB under).
    static constexpr double quietBeforeShare = 0.01;
    /// The share of the frame's energy in onsets (or pending onsets) that makes the frame one.
    static constexpr double onsetShareOfFrame = 0.2;
    /// The share in PostOnset regions that holds the whole frame so, after an onset.
    static constexpr double postOnsetShareOfFrame = 0.4;
    void propagatePhases (int c) override;
    /// Under expansion only at short hops, where the frames after a rise follow its envelope:
    /// at longer hops they keep the constant lift, which holds their level with their own
    /// readings. Under compression at every hop: the rise's own frame holds the rise at the
    /// output's speed only where the frames after it add up to their readings' level, and each
    /// of them turned by its own reading of a tone between two bins would cancel the others.
    bool goesOnFromPlacedRise() const override
    {
        return riseHop != noOnsetYet && hopCount > riseHop && riseFollowedHop == hopCount
               && (ExpandedRise::hopsAreShort (analysisHop, frameLength) || synthesisHop < analysisHop);
    }
    float startHop (int c, bool freshHop);
    void choosePeakPhases (bool freshHop, float drift, float onsetOffset);
    void liftRiseFrame (int outAt);
    void leaveOutAheadOfEarlierRise();
    void leaveOutAheadOfPlace (float* window, int n, float edge);
    float onsetGainFor (int shift, int outAt) const;
    void followRiseLevels (bool freshHop, float onsetGain);
    void synthesiseBins (int c, float onsetOffset, float onsetGain);
    void handOverUpperBand (int outAt);
    bool riseGoesToUpperBand() const noexcept;
    void leaveOutAheadOfHandedRise (int outAt, int cutoff);
    bool masksVocoderBins (int cutoff) const;
    void keepUnsplitAhead (float* acc);
    void applyPassMasks();
    void keepBinStates();
    /// The most the windows' weight at an onset raises it: an onset at the window's edge holds
    /// little but the spread of the frames around it.
    static constexpr float largestWeightGain = 1.5f;
    /// A bin 60 dB under the frame's loudest is quiet: window leakage, nothing of its own.
    static constexpr float quietShare = 1e-3f;
    /// A rise holds a partial above the limit, not only the spread of its edge, when its
    /// loudest bin there lies within 20 dB of the frame's loudest.
    static constexpr float partialAboveLimitShare = 0.1f;
    /// Under this share of the upper band left to the vocoder, the upper band takes it whole:
    /// the few bins left would split partials between two renditions whose phases differ.
    static constexpr float leftToVocoderShare = 0.25f;
    /// Below this factor a sustained rise stays whole with the vocoder (startRiseHere,
    /// riseGoesToUpperBand): the upper band's rendition comes in late after resampling to a low pitch.
    static constexpr float lowestFadeHandOverFactor = 0.25f;
    void synthesiseFrame (float** out, int c) override;
    void analyseAuxBlock (int c);
    bool inStationaryRegion (int i) const;
    void passBinToAuxiliary (int i);
    bool keepsRise (float loudest);
    int passToAuxiliary (int from, int to, int partial, float quietMagnitude);
    float carriedCyclesPerBin (int loudest, float quietMagnitude) const;
    bool carriedByGrains (int peak, float cyclesPerBin) const;
    bool markHeldPartials (float cyclesPerBin, float quietMagnitude, int floorBin, int cutoff);
    int holdInVocoder (int from, int to);
    int passStationaryBins (int from, int to, float quietMagnitude);
    template <bool holding>
    int handOverByPartials (int cutoff, float quietMagnitude, int& heldBins);
    int handOverUpperBins (int cutoff, float quietMagnitude, int& heldBins);
    int firstPeakFrom (int bin) const;
    int followUpperPeaks (int cutoff, float quietMagnitude, int& loudest);
    void shapeWindowTail (int hop, bool fallingHalf);
    void chooseAuxWindow (double meanHop);
    const float* delayedAuxMask (int c);
    void startAuxCoverage();
    void addAuxCoverage();
    void normaliseAuxHop (float* auxAcc, int c);
    void buildAnalysisWindow (int power);
    void buildCompressionSynthesisWindow();
    float compressionFallShare() const;
    double slowFall (int i) const;
    float onsetWeight (int at) const;
    void followSynthesisHop (int s);
    void updateTargetOffset();
    void setAllPeaks (TvkTransientState_t from, TvkTransientState_t to);
    /// The flux over which a region's peak declares an onset (when its energy is not late in the frame).
    static constexpr float onsetFlux = 5.0f;
    bool movedIn (int from, int to, int peak, double now, double before, const float* past) const;
    bool upperBandTakes (int peak) const noexcept;
    float placeOnset (bool freshHop);
    int onsetStart (const float* frame, int peakAt, float largest) const;
    int findOpeningOnset() const;
    void placeOpeningOnset();
    bool placeSustainedRise();
    bool firstFramePlacesRise (double pendingShare, double onsetShare) const;
    bool firstFrameStandsInForQuiet() const;
    /// Adds to `running` the products the frames before the first would have added.
    void addQuietFramesBefore (float* running) const;
    bool firstFrameWeighsRise() const;
    bool holdsExpandedStep() const;
    void startRiseHere (int start);
    float riseOriginBefore (int start) const;
    float carriedFromOrigin (int shift) const;
    bool followEarlierRise (int start);
    /// Where the rise the hop riseHop placed stands in this hop's frame, from the frame's centre.
    long earlierRiseStartHere() const
    {
        return static_cast<long> (riseStart) - static_cast<long> (hopCount - riseHop) * analysisHop;
    }
    void goOnFromRise (int start, bool keepsNewSounds);
    bool followRisePastItsReading();
    bool bringsNewSound (const FrameFlux& frame) const;
    bool followCascadeRise();
    void liftSteadyBins (int cutoff);
    bool placeQuietRise();
    void liftOnsetFrame (int outAt);
    void followRiseAtOutputSpeed (int outAt);
    void liftUntilLaterFramesHoldRise (int outAt, bool firstFrame = false);
    void keepRiseEnvelope();
    float riseLevel (float fromStart) const;
    float riseRamp (float fromStart) const;
    bool liftAfterExpandedRise (int from);
    bool followsExpandedRise (int start) const;
    bool isFullBeforeFrameEnd (int start) const;
    void followCascadeRiseLevel (bool freshHop, float onsetGain);
    void holdCascadeOnsetAtOutputSpeed();
    void liftAfterCascadeRise();
    float cascadeRiseLevel (float fromStart) const;
    int cascadeRiseIn (int hopsAfterOnset) const;

    // Per channel
    CTBuffer<float> auxFrames, heldMagnitude, auxAccumulator;
    // Shared
    CTBuffer<TvkTransientState_t> binState, deferredState;
    CTBuffer<int> lastOnsetHop;       ///< per bin: the hop of its latest onset
    CTBuffer<float> onsetMagnitude;   ///< per bin: its magnitude at that onset
    static constexpr int noOnsetYet = -(1 << 20);
    int riseHop = noOnsetYet;  ///< the hop that started the latest rise out of quiet
    int riseStart = 0;         ///< that rise's start, in frames from that hop's frame centre
    int riseFollowedHop = noOnsetYet;  ///< the latest hop whose frame started or followed that rise
    int riseOutAt = 0;         ///< where that hop's frame put the rise out, in its window
    float riseOutPlace = 0.0f; ///< the same place to a fraction of a frame (riseOutAt is it rounded)
    float riseOrigin = 0.0f;   ///< frames before riseStart at which that rise began (riseOriginBefore)
    bool riseIsStep = false;   ///< that rise reaches its full level at once (no fade)
    bool riseKept = false;     ///< that rise stays whole with the vocoder (see keepsRise)
    float riseKeptLoudest = 0.0f;  ///< the loudest magnitude of a frame since that rise
    bool riseAboveLimit = false;   ///< that rise holds a partial above the frequency limit
    // Under expansion the frames after a rise's hold it from later and later places: the input's
    // envelope at every frame from the rise's start (the running largest of the frame's analytic
    // magnitude, over its largest; ExpandedRise::keepRunningEnvelope) as the rise's frame holds
    // it, and where the rise came out.
    static constexpr int riseBlocks = ExpandedRise::blocks;
    CTBuffer<float> riseEnvelope;
    int riseEnvelopeBlock = 0;   ///< frames over which a frame after the rise's takes it in (0: none kept)
    int riseEnvelopeFrames = 0;  ///< values of riseEnvelope, up to the rise's frame's end
    int risePlace = 0;           ///< output frames from the rise's frame centre to where it came out
    int riseOutput = 0;          ///< output frames from the rise's frame centre to the current frame's
    bool riseFollowed = false;   ///< this frame after an expanded rise takes liftedWindow
    // In a cascade the repeats after a rise out of quiet follow its level the same way: the
    // input's envelope from the rise's start, and where and how the onset's own frame came out.
    CTBuffer<float> cascadeEnvelope;
    int cascadeEnvelopeFrames = 0;  ///< values of cascadeEnvelope, up to the rise's frame's end
    int cascadeRiseHops = -1;       ///< hops since the rise's onset came out (-1: none followed)
    int cascadeOnsetRepeat = 0;     ///< the repeat of its analysed frame that let it out
    int cascadeRisePlace = 0;       ///< output frames from that hop's frame centre to the rise
    float cascadeOnsetGain = 1.0f;  ///< the gain that hop gave the onset
    CTBuffer<float> cascadeOnsetLift;  ///< per place, that hop's window gain (holdCascadeOnsetAtOutputSpeed)
    // The grains' period (setCarriedPeriod), and per bin: kept by the vocoder this frame for a
    // partial the grains cannot carry (non-zero; markHeldPartials, holdInVocoder), or not (0).
    double carriedPeriod = 0.0;
    int carriedFloorBin = 0;
    CTBuffer<int> heldForPartial;
    // Per bin above the limit, for the peaks that stood there: the frequency (phase advance per
    // hop) channel 0 read the last time (row 0), over how many hops in a row it kept still
    // (row 1), and that hop (row 2): a partial is held for the grains' period only where it
    // keeps still (followUpperPeaks).
    CTBuffer<float> lastAdvance;
    /// A region whose energy centroid lies this far towards the frame's start holds what follows
    /// an onset the frames before restarted: its bins stay with the vocoder.
    static constexpr float earlyCentroid = 0.3f;
    /// carriedCyclesPerBin: a loudest partial further than this (cycles per period) off a
    /// harmonic is not the one the marks follow.
    static constexpr float markedCycleTolerance = 0.3f;
    static constexpr float carriedCycleTolerance = 0.05f;  ///< carriedByGrains: cycles per period off a harmonic
    static constexpr float steadyBins = 0.1f;  ///< followUpperPeaks: the most a still bin moves, in bins per eighth of a frame
    static constexpr float steadyHops = 8.0f;   ///< markHeldPartials: the hops a held partial has kept still
    static constexpr int auxReachLengths = 3;  ///< markHeldPartials: the reach, in fft sizes over the upper-band window's length
    static constexpr int riseHandoverHops = 2;  ///< hops after a rise's that leave its upper bins to the upper band
    CTBuffer<float> regionCentroid, timeWeighted, regionEnergy, auxWindow, auxPassMask, mainPassMask,
        timeRamp, liftedWindow, onsetLifts;
    /// Per bin, 1 where energy arrives late into a steady region (markLateArrivals): it holds.
    CTBuffer<float> lateArrival;
    // The upper band's long window (strong compression): the masks of the last hops, so that
    // the upper-band frame takes the mask of the vocoder frame centred where it is; the running sum of
    // the upper-band windows' squares (row 0, a ring) and the gains for the hop being emitted (row 1).
    static constexpr int auxMaskDepth = 16;
    CTBuffer<float> auxMaskHistory, auxCoverage;
    int auxSpan = 0;        ///< frames of the long upper-band window; 0: two synthesis hops about the centre
    int64_t auxMaskTime[auxMaskDepth] = {};  ///< per kept mask: the output frame its hop began at
    int64_t auxClock = 0;   ///< output frames since the long window began
    int auxMaskHead = 0;    ///< next row of auxMaskHistory to write
    int auxMaskCount = 0;   ///< masks held since the long window began
    int auxMaskRow = 0;     ///< the row the current hop's upper-band frames take
    int auxDrainHops = 0;   ///< hops for which the long window's frames still reach the output
    int auxReachDown = 0;   ///< frames the upper-band window reaches below the frame centre
    int auxReachUp = 0;     ///< and from the centre up
    int auxCoverageAt = 0;  ///< element of auxCoverage's ring that the output reaches next
    int auxSilentBefore = 0;  ///< frames of this hop's upper-band frame that lie before a rise it takes whole
    /// This hop's frame starts a rise that the upper band's mask splits (leaveOutAheadOfHandedRise).
    bool riseFrameSplit = false;
    /// Row 0: the split frame's spectrum before the mask, then its frame; row 1: its window
    /// ahead of the rise's output place, zero from there.
    CTBuffer<float> unsplitAhead;
    bool auxMaskFresh = false;    ///< auxPassMask was decided afresh for this hop and not yet kept
    bool auxNormalised = false;   ///< this hop's upper-band output is divided by the running sum

    float** stepAuxIn = nullptr;  ///< the upper band of the step being run, when it takes part
    int startCountdown = 0;
    int lastShift = 0;  ///< output frames between the previous frame and the current one (0 before any)
    float overlapGain = 1.0f;
    /// The gain of an onset frame all of whose peaks start there: it stands in for the whole
    /// overlap of the frames before it, which held nothing (overlapGain, without its cap of 4).
    float overlapGainAfterSilence = 1.0f;
    /// The most overlap such a frame stands in for: the deepest compression taken (a combined
    /// factor of 1/16 on a quarter-frame analysis hop) needs about 18.
    static constexpr double largestOverlapGain = 32.0;
    int targetPosition = 0;
    int targetOffset = 0;
    int onsetShift = 0;
    int openingOnsetHop = 0;   ///< the hop whose frame places the clip's opening onset (0: none pending)
    int openingShift = 0;      ///< that onset's offset when the first frame placed it
    int repeatIndex = 0;       ///< hops since the last analysed frame
    int repeatOffset = 0;      ///< output frames from that frame's hop to this one
    int deferredRepeat = 0;    ///< the repeat that places the frame's onset (0: none pending)
    float deferredPlace = 0.0f;  ///< where: output frames from the analysed frame's centre
    bool onsetFromTarget = false;  ///< the onset marks the target position, not a detected one
    bool onsetRestarts = false;    ///< this repeat places the deferred onset: its peaks restart
    float onsetPlace = 0.0f;       ///< placeOnset's answer for the hop being synthesised
    bool onsetLifted = false;      ///< the whole frame is an onset: liftedWindow synthesises it
    bool riseWeighed = false;      ///< liftedWindow also weighs the onset frame's moved analysis
    bool onsetLiftsReady = false;  ///< onsetLifts hold the lifts for the current windows and hop
    bool clipRisesOutOfQuiet = false;  ///< see setClipRisesOutOfQuiet
    bool mode = false;
    bool auxEnabled = false;
    bool passThrough = true;
    bool targetEnabled = true;
    bool hopVaries = false;           ///< setSynthesisHop was used: normalise by the running sum throughout
    bool auxTailMirrorArmed = false;  ///< the hop changed: mirror the upper band's window after the next hop
    bool auxTailMirrorDue = false;
    int windowBuildCount = 0;
    // The synthesis window is the compression one (not the analysis window).
    bool compressionWindow = false;
};
