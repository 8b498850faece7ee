#pragma once
// What the two phase vocoders (CPhaseVocoderV3 and CPhaseVocoderV3mobile) share: the
// buffers and hop state, the step decoding of a hop and its five stages per channel, the
// zero-phase analysis, phase and magnitude, the peak search, the advance of the peaks'
// phases and the overlap-add. Each vocoder keeps its own rules: transients, the synthesis of
// each bin, windows and normalisation, and what it adds (the upper band, target position).

#include "engine/foundation/CTBuffer.h"
#include "engine/foundation/CtvkfFFT_If.h"

/// Owner of one heap object, replaced through reset.
template <typename T>
class CScopedPtrIf
{
public:
    virtual ~CScopedPtrIf() = default;
    virtual void reset (T* object) = 0;
};

template <typename T>
class CScopedPtr : public CScopedPtrIf<T>
{
public:
    CScopedPtr() = default;
    ~CScopedPtr() override { delete held; }
    void reset (T* object) override
    {
        if (object != held)
            delete held;
        held = object;
    }
    T* get() const noexcept { return held; }
    T* operator->() const noexcept { return held; }
    explicit operator bool() const noexcept { return held != nullptr; }

    CScopedPtr (const CScopedPtr&) = delete;
    CScopedPtr& operator= (const CScopedPtr&) = delete;

private:
    T* held = nullptr;
};

/// One FFT object of the vector table's level (frame M, no zero padding, no window).
class CFFT : public CEngineAllocated
{
public:
    explicit CFFT (int size);
    ~CFFT();
    bool isValid() const noexcept { return fft != nullptr; }
    void forward (float* dst, const float* src) { if (fft != nullptr) fft->forward (dst, src); }
    void inverse (float* dst, const float* src) { if (fft != nullptr) fft->inverse (dst, src); }

    CFFT (const CFFT&) = delete;
    CFFT& operator= (const CFFT&) = delete;

private:
    const VectorKernelTable* table;
    CtvkfFFT_If* fft = nullptr;
};

class CPhaseVocoderBase : public CEngineAllocated
{
public:
    enum TvkTransientState_t : int
    {
        Stationary = 0,
        OnsetPending = 1,  ///< energy late in the frame: hold the last stationary magnitude
        Onset = 2,         ///< reset the phases to the analysis phases at the onset
        PostOnset = 3
    };

    CPhaseVocoderBase();
    virtual ~CPhaseVocoderBase();

    void setCutoffBin (int bin) noexcept;
    int getCutoffBin() const noexcept { return cutoffBin; }
    int getPeakCount() const noexcept { return peakCount; }
    int getHopCount() const noexcept { return hopCount; }
    TvkTransientState_t getPeakState (int bin) const noexcept { return peakState[0][bin]; }
    /// Peaks of the last analysed frame whose state is `state`.
    int countPeaksInState (TvkTransientState_t state) const noexcept;

    CPhaseVocoderBase (const CPhaseVocoderBase&) = delete;
    CPhaseVocoderBase& operator= (const CPhaseVocoderBase&) = delete;

protected:
    /// Sizes, hops and ratio, every shared buffer (zeroed), the cosine table and the FFT.
    /// Allocation failure throws std::bad_alloc.
    void initShared (int frameLength, int analysisHop, int synthesisHop, float ratio, int channels);
    /// Start state of the shared hop state and buffers (hops 0: the next setHops rebuilds).
    void resetShared();
    /// One step of a hop (step = 5 x channel + stage; -(c + 1) only takes channel c's block,
    /// -512 or below does nothing). Returns the synthesis hop.
    int runStep (float** in, float** out, int step);

    // The stages; the vocoders add to or replace them.
    virtual void takeInput (float** in, int c);
    virtual void analyseFrame (int c);
    virtual void afterPhaseAndMagnitude (int) {}
    virtual int pickPeaks() = 0;
    virtual void detectTransients() = 0;
    virtual void propagatePhases (int c) = 0;
    virtual void synthesiseFrame (float** out, int c) = 0;
    /// Whether the current frame goes on from a rise out of quiet that an earlier frame placed,
    /// so that its peaks that no harmonic family holds turn by their lobes' tops
    /// (advanceByLobeTops). None in the mobile vocoder: its rise gains keep a fade over hiss on
    /// time with its peaks' own readings.
    virtual bool goesOnFromPlacedRise() const { return false; }

    /// The peak search below the cut-off. Bins whose `held` state is Onset or PostOnset are
    /// always candidates and peaks (null: none held). The bins above the last peak get a
    /// peak at the cut-off: added above the last peak (`peakAboveLast`) or in its place.
    int pickPeaksHolding (const TvkTransientState_t* held, bool peakAboveLast);
    /// Next phase of every peak of channel 0 (unwrapped, into next[]): an onset peak of a
    /// fresh hop restarts from its analysis phase; every other peak advances by its
    /// instantaneous frequency, carried `drift` analysis hops on along its change since the
    /// last frame, times r, and a running onset becomes stationary. Over a rise out of quiet a
    /// harmonic family advances as one, and other peaks by their lobes' tops
    /// (advanceHarmonicFamily).
    void advancePeakPhases (float* next, float r, bool freshHop, float drift = 0.0f);
    /// While channel 0's frame holds a rise out of quiet under expansion or compression (one
    /// stage): the peaks of a harmonic family that holds nearly all of the frame's peak energy
    /// advance by their number times the family's fundamental, read from all of them, in place
    /// of their own readings. A peak whose bin was moved in time at an onset in the frame
    /// before (see shiftedOnsets) goes on from where its partial's own frequency moves it.
    /// Where no family holds a frame that goes on from a placed rise, its loud peaks advance by
    /// their lobes' tops (advanceByLobeTops, goesOnFromPlacedRise).
    void advanceHarmonicFamily (float* next, float r);
    /// advanceHarmonicFamily's family rule; false where no family holds the frame.
    bool advanceFamilyPeaks (float* next, float r);
    /// Each peak within 30 dB of the loudest advances by the frequency at the top of its lobe,
    /// read from the magnitudes about it.
    void advanceByLobeTops (float* next, float r);
    /// How far on, in analysis hops, the frequency of the hop about to be synthesised lies
    /// from the one measured (which belongs halfway between the last two analysed frames):
    /// 0 without repeats; with repeats, half a hop less half a repeat's share on the frame's
    /// first hop, and a repeat's share more on each repeat after it.
    float repeatDrift (bool freshHop) noexcept;
    /// Locks every bin's rotation to its peak's: rotations, sines and cosines of the peaks.
    void lockRotations (const float* peakPhases);
    /// Inverse FFT of the output spectrum (when passing through, of channel c's own spectrum
    /// below the cut-off) and its overlap-add into channel c's accumulator, which is returned.
    /// `window` replaces the synthesis window for this frame when given.
    float* overlapAddFrame (int c, bool passThrough, const float* window = nullptr);
    /// Hands channel c's first hopOutput frames to out[c] and moves the accumulator on.
    void emitHop (float** out, int c);
    /// While frames repeat: the change, since the last analysed frame, of the frequency of the
    /// partial each bin of channel 0 belongs to (0 where no frame at this hop came just before),
    /// and of each partial's level (measureLevelDrift).
    void measureFrequencyDrift();
    /// On a cascade's later repeats of a frame, after lockRotations (channel 0's, which every
    /// channel takes): each peak's gain that carries its partial's level on from the frame's
    /// centre to the input the repeat stands for, at least `lift` (riseLevelLift's) for a peak that goes on
    /// from the frames before. False when the hop takes none, as where `allowed` is false (the
    /// vocoder's rules set the repeat's level themselves).
    bool carryRepeatLevels (bool allowed, float lift);
    /// While frames repeat, in a frame with no rise out of quiet (readRiseFrequencies reads
    /// those): each peak of channel 0 whose partial sweeps takes the reading it would have in
    /// the middle of the analysis hop, where the drift carries it on from.
    void centreSweepReadings();
    /// Where channel 0's frame rises out of quiet into a sustained sound, in frames from its
    /// centre; noQuietRise when it does not (RiseOutOfQuiet.cpp, with the helpers that read it).
    /// `floorPeak` takes the largest magnitude of the noise floor the rise lies over (0 after quiet).
    int quietRiseStart (float& floorPeak) const;
    void moveSeenRiseBackAHop();
    /// The level at which quietRiseStart reads a rise's start in channel 0's frame: a share of
    /// the frame's largest magnitude.
    float riseStartLevel() const;
    /// Whether this frame's rise, read at `start` (frames from its centre), is the one an earlier
    /// frame read at `level` and that now lies at `expected`: within ExpandedRise::risePlaceSlack
    /// of it, or, over no floor, found there when read at that earlier level.
    bool holdsSameRise (int start, long expected, float level) const;
    /// `start` (quietRiseStart's), or where the frame before had the same rise over a floor.
    int keepRiseOverFloorInPlace (int start);
    /// In a cascade, the gain for the repeats of a frame whose sound rises out of quiet at
    /// `start` (frames from its centre): the level of the input the repeats stand for over the
    /// level the frame's window holds. 1 without such a rise.
    float riseLevelLift (int start) const;
    /// Frames from a rise's start (in frames from the centre of channel 0's frame) to its first
    /// sample at 90 % of the frame's largest: a step reaches it within a cycle of any partial
    /// above the upper band's limit, a fade-in only once faded.
    int reachesFullAt (int start) const;
    /// In a cascade, for a frame that rises out of quiet (when followsCascadeRises): each peak
    /// of channel 0 takes its partial's frequency, read from the magnitudes about it, in place
    /// of its own reading, and keeps the difference as its pull; the bins of a peak on the
    /// flank of a louder bin's lobe follow that lobe's peak (joinLobePeaks), and those of its
    /// weak peaks the nearest strong one.
    void readRiseFrequencies();
    /// The bins of each peak of channel 0 on the flank of a louder bin's lobe (below the
    /// cut-off) follow the peak that carries the lobe's top, so that the lobe turns as one;
    /// the peaks stay in the list. Along a slow rise (`slowRise`), whose lobes' bins read their
    /// partial's frequency, a flank peak that reads another partial keeps to that one.
    void joinLobePeaks (bool slowRise = false);
    /// Whether a frame that follows the rise starting at `start` (frames from its centre) joins
    /// them: under expansion, where each synthesis hop carries the readings' drift further, for
    /// a step or a rise slow enough for its peaks to drift apart while the frames hold it, and
    /// for any rise whose envelope the frames follow (`followed`): their gains take each frame to
    /// hold the rise where its own analysis has it, which only a lobe that turns as one keeps (its
    /// peaks turned apart move the rise's edge, and a short fade came in ahead of its ramp).
    bool joinsRisePeaks (int start, bool followed) const
    {
        const int reach = reachesFullAt (start);
        return synthesisHop > analysisHop
               && (followed || reach < frameLength / stepRiseFraction || reach >= frameLength / slowRiseFraction);
    }
    /// Whether the rise starting at `start` is slow (reaches its full level over slowRiseFraction
    /// of a frame or more).
    bool risesSlowly (int start) const { return reachesFullAt (start) >= frameLength / slowRiseFraction; }
    /// A rise that reaches its full level within this fraction of a frame, but not at once, is
    /// over before its peaks drift apart, and the frames after it read, about the partial's
    /// lobe, the weak peaks of the fade's spread: joined, those turn in phase with the partial
    /// and rebuild the edge as an accent.
    /// A step's frames read the widened lobe alone.
    static constexpr int slowRiseFraction = 8;
    /// A rise that reaches its full level within this fraction of a frame is a step: its edge
    /// lies within a cycle of any partial below the upper band.
    static constexpr int stepRiseFraction = 64;

private:
    void measureLevelDrift (const float* power, bool before);
    /// In a cascade: a peak two bins or more from the loudest bin of its region moves there
    /// (not a held one, nor the one at the cut-off), and the region's bins follow it.
    void moveToLoudestBins (int* peaks, int selected, int cutoff, const TvkTransientState_t* held);
    // The held-state test is compiled in or out: it would cost a test per bin otherwise.
    template <bool holding>
    int pickPeaksWith (const TvkTransientState_t* held, bool peakAboveLast);
    /// Whether the onset rules hold `bin` in `held` (null: none is held); a held bin keeps its own peak.
    static bool isHeldBin (const TvkTransientState_t* held, int bin) noexcept
    {
        return held != nullptr && (held[bin] == Onset || held[bin] == PostOnset);
    }
    /// Among the bins that read their own frequency (`displacement` 0) and are no peak, those that
    /// stand out of every nearby peak's skirt, well under the peak whose skirt reaches furthest,
    /// are peaks after all (a quiet partial beside a louder one). Returns the peaks, kept ascending.
    int keepPartialsOutOfSkirts (int* peaks, int selected, const int* displacement, int cutoff, const TvkTransientState_t* held);
    /// A bin reads its frequency from its phase step over the analysis hop, known only to a
    /// whole turn: a louder partial's skirt, past half an alias spacing (fftSize / analysisHop
    /// bins) from it, reads its frequency an alias away. Among the `count` candidates, one the
    /// peak rules dropped because such a skirt filled its region is a peak after all where it
    /// stands out of that skirt (a partial of its own). Returns the peaks, kept ascending.
    int keepPartialsInAliasSkirts (int* peaks, int selected, const int* candidates, int count, int cutoff,
                                   const TvkTransientState_t* held);
    /// The bins of a peak that a louder partial's skirt fills, read a whole turn off that
    /// partial's frequency, follow that partial; a peak that is nothing but such a skirt gives
    /// all its bins to it (not a held peak, nor the one at the cut-off). Returns the peaks left.
    int followLouderSkirts (int selected, int cutoff, const TvkTransientState_t* held);
    /// Of the entries of `list` (ascending bins, `count` of them, bin b at `at`) within two
    /// alias spacings of b, the loudest one whose advance lies a whole turn from b's and whose
    /// skirt there may hold b (b at most `share` of it); -1 when none does.
    int aliasSource (int b, const int* list, int at, int count, float share) const;
    /// The largest share of a partial its skirt holds half an alias spacing or more from it,
    /// within the margin a bin is taken for that skirt.
    float aliasShare();
    /// The magnitude the skirt of the partial at peak p leaves at `bin` (at least a float's
    /// rounding under it).
    float skirtOf (int p, int bin) const;
    /// The analysis window's spectrum, over its value at 0, from 0 to two alias spacings and a
    /// bin, in quarter bins: each entry the largest at or beyond its offset.
    void measureWindowSkirt();

protected:
    // Per channel
    CTBuffer<float> inputFrames, spectra, outputAccumulator, analysisPhase, synthesisPhase, magnitudes;
    // Shared
    CTBuffer<float> magnitudeHistory, outputSpectrum;
    CTBuffer<TvkTransientState_t> peakState;
    CTBuffer<float> currentPhase, newPeakPhase, regionFlux, peakRotation, peakCos, peakSin, instFrequency, scratch,
        expectedAdvance, analysisWindow, synthesisWindow, normalisation, sinCosScratch, cosine, peakPhaseWork;
    CTBuffer<int> peakList, binToPeak, peakScratch;
    /// The analysis window times the synthesis window (updateWindowProduct after either changes).
    CTBuffer<float> windowProduct;
    void updateWindowProduct (int n);
    /// The envelope of channel 0's frame from a rise starting at `start` (frames from the frame's
    /// centre) on, at every frame, over its largest, into envelope[0 ... frameLength - from):
    /// for a step (full within frameLength / stepRiseFraction) the largest sample up to the end
    /// of each of its ExpandedRise::blocks blocks, so it stands full from its start (the frames
    /// give a tone its full height at once); for a fade the running largest of the frame's
    /// analytic magnitude. Returns the values written (0: none, see keepRunningEnvelope).
    int keepRiseEnvelopeFrom (float* envelope, int start);
    /// The magnitude of channel c's input frame taken as an analytic signal (frameLength values;
    /// PhaseVocoderSteps::analyticMagnitude).
    const float* analyticMagnitude (int c);
    /// analyticMagnitude's working space: row 0 the magnitude, row 1 the spectrum.
    CTBuffer<float> analyticWork;
    /// measureWindowSkirt's table: valid for the window in place while skirtHop is the
    /// analysis hop (0: to be measured again).
    CTBuffer<float> windowSkirt;
    int skirtHop = 0;
    int skirtLength = 0;
    /// A vocoder that builds a new analysis window tells the skirt table so.
    void analysisWindowChanged() noexcept { skirtHop = 0; }
    /// The peak candidate for the bin `from` that the bins below close in on: the middle of the
    /// run of bins from there on that read their own frequencies, where a partial sweeps.
    static int sweepPeak (int from, int cutoff, const int* displacement, const TvkTransientState_t* held) noexcept;
    /// The low band's bins (below fftSize / 256): each is a peak of its own, and the onset rules
    /// read the first peaks as those bins one by one, so every rule that picks peaks keeps them.
    int lowBandBins() const noexcept { return fftSize / 256 > 1 ? fftSize / 256 : 1; }
    /// Bins from a partial to where its skirt reads the partial's frequency a whole turn off
    /// (fftSize over the analysis hop; 0 before the hops are set).
    int aliasSpacing() const noexcept { return analysisHop > 0 ? fftSize / analysisHop : 0; }
    /// While frames repeat, per bin of channel 0: row 0 the frequency of its partial at the last
    /// analysed frame, row 1 its change since the frame before; rows 2 and 3 are working space.
    /// Row 4 the level of its partial's region at the last analysed frame (natural log of the
    /// amplitude), row 5 per peak the change of that level per analysis hop, row 6 working space.
    /// Row 7 (riseFrequencyPull) per peak what a frame rising out of quiet pulled its reading
    /// by (readRiseFrequencies), taken into its phase once, at the frame's first hop.
    CTBuffer<float> frequencyDrift;
    static constexpr int riseFrequencyPull = 7;
    bool levelsCarried = false;  ///< the current hop's peak rotations carry the levels on
    static constexpr int noQuietRise = -(1 << 30);
    int riseInFrame = noQuietRise; ///< quietRiseStart of the last analysed frame, read once per frame
    float riseLift = 1.0f;         ///< riseLevelLift of that frame
    float riseFloor = 0.0f;        ///< the floor that frame's rise lies over (quietRiseStart)
    int riseOverFloor = noQuietRise; ///< that frame's rise over a floor, kept in place
    /// The last rise a frame found, moved back by the hops since (noQuietRise once a frame back)
    int riseSeen = noQuietRise;
    /// The level (riseStartLevel) at which the frame that placed the latest rise read its start.
    float placedRiseLevel = 0.0f;
    /// The vocoder follows a cascade's rise out of quiet over the repeats (CPhaseVocoderV3): a
    /// partial's onset keeps its frequency for them, and readRiseFrequencies applies.
    bool followsCascadeRises = false;
    /// Per bin of channel 0, the hop of its latest onset, when the vocoder moves an onset's bins
    /// in time by onsetShiftSlope (phase per bin) in that hop; null when it never does.
    const int* shiftedOnsets = nullptr;
    float onsetShiftSlope = 0.0f;

    CScopedPtr<CFFT> fft;

    int frameLength = 0;
    int halfFrame = 0;
    int hopOutput = 0;
    int analysisHop = 0;
    int synthesisHop = 0;
    int channels = 0;
    int cutoffBin = 0;
    int frequencyLimitBin = 0;
    int fftSize = 0;
    int hopCount = 0;
    int peakCount = 0;
    int phaseIndex = 0;
    int lastPhaseIndex = 0;
    int frameRepeats = 1;      ///< hops synthesised from each analysed frame (a cascade's stages)
    int repeatsSinceFrame = 0; ///< hops synthesised since the last analysed frame's first
    int driftHop = 0;          ///< the analysis hop frequencyDrift's row 0 was measured at (0: none)
    float ratio = 0.0f;
    float pendingRatio = 0.0f;
    bool identityBinMapping = false;
};
