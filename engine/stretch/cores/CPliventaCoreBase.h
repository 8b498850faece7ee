#pragma once
// The abstract stretch/pitch core. A core turns input frames into time-stretched output hop
// by hop, in small steps that the variable-block driver (CPliventaV3Direct) calls one at a
// time, and resamples each hop's output by the pitch factor.
//
// The base owns what every core shares: frame and hop sizes chosen from the sample rate, the
// factors, the input position and the running output times, the cascade of repeated
// synthesis stages for large factors, the inter-channel coupling and the adaptive
// resampling ratio that keeps the resampled output on its nominal length.
//
// The virtual operations keep this order in every core; derived cores override the pure
// ones and may override the others.

#include "engine/foundation/EngineAllocation.h"

#include <cstdint>

class CPliventaCoreBase : public CEngineAllocated
{
public:
    CPliventaCoreBase (int channels, float sampleRate, float minCombinedFactor);

    //==========================================================================================
    // Slots 0 to 11

    virtual ~CPliventaCoreBase();
    /// Frees owned parts before deletion (only cores that own parts by pointer do anything).
    virtual void releaseSubObjects();
    /// Computes the frame sizes and allocates; 0 or non-zero on failure.
    virtual int init();
    /// Builds the core's parts for fftSize; 0 or non-zero on failure.
    virtual int allocate() = 0;
    /// Brings the parts to their start state (called at the end of reset()).
    virtual void prepare() = 0;
    /// Runs one step; returns the output frames the step made (0 except at the end of a hop).
    virtual int processStage (float** in, float** auxIn, float** out, int step) = 0;
    /// A step without an upper band.
    virtual int processStageOfType (float** in, float** out, int step) = 0;
    /// Resamples a hop's output by `step`; returns the frames written.
    virtual int resampleOutput (float** in, int frames, float** out, float step) = 0;
    /// Takes one input hop into the analysis buffers without analysing it (priming).
    virtual void pushAnalysisBlock (float** in) = 0;
    /// Before the first analysis blocks: the clip's first `frames` frames, from which a core
    /// may fill what its frames hold before the clip. Nothing by default.
    virtual void primeLeadIn (float** clipStart, int frames) { (void) clipStart; (void) frames; }
    /// Steps needed until `frames` more output frames exist; 0 asks for the steps of a hop.
    virtual int getStepCount (int frames) = 0;
    /// The step the driver passes back to processStage next.
    virtual int getCurrentStep() = 0;
    /// Sets stretch and pitch, quantises them and writes the adjusted one back (the pitch when
    /// `adjustPitch`, else the stretch). 0, or 2 (factor refused: nothing changes).
    virtual int setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime) = 0;

    //==========================================================================================
    // Slots 12 to 24

    virtual void setIndependentChannels (bool on);
    virtual void setCutoffFrequency (float hz, bool keepStored) = 0;
    virtual int setModeFlags (bool modeFlag, bool modeFlag2) = 0;
    /// Back to the start state: hops fftSize / 8, factors 1, position -fftSize / 2, then prepare().
    virtual void reset();
    /// Input position (frames) of the current analysis frame, moved on within a cascade.
    virtual int64_t inputPosition();
    virtual int64_t inputPositionWithOffset();
    virtual void setPosition (int64_t newPosition);
    virtual int setFormantWarp (float warp) = 0;
    virtual float getFormantWarp() = 0;
    virtual int setLifterLength (int length) = 0;
    virtual int getLifterLength() = 0;
    /// Multiplies both hops by x.
    virtual void scaleHops (float x) = 0;
    virtual int getFrameHalf() = 0;

    //==========================================================================================
    // Slots 25 to 39: plain getters

    virtual int getAnalysisHop();
    virtual int getSynthesisHop();
    /// Input frames one hop consumes (a core with its own input staging may differ from inputHop).
    virtual int getHopInputFrames();
    virtual int getInputHop();
    virtual int getOutputHop();
    virtual float getSampleRate();
    virtual int getFftSize();
    virtual float getStageFactor();
    virtual float getPitchFactor();
    virtual float getCurrentRatio();
    virtual float getInversePitchFactor();
    virtual int getSubStageIndex();
    virtual int getStageCount();
    virtual bool getModeFlag2();
    virtual bool getModeFlag();

    //==========================================================================================
    // Slots 40 to 55

    virtual int latencyFrames() = 0;
    /// The largest input block a hop can need over the factor range.
    virtual int maxInputFramesRequired() = 0;
    /// Sets analysisHop and synthesisHop for a stage factor, writes the quantised factor back
    /// and returns synthesisHop.
    virtual int chooseAnalysisHop (float* stageFactorInOut) = 0;
    virtual void setResamplerBypass (bool bypass);
    virtual int getStagesPerRepeatFrame() = 0;
    virtual int getStagesPerFrame() = 0;
    virtual int getMinimumHop();
    /// True when the hop k hops ahead takes new input.
    virtual bool isInputHop (int k);
    virtual float getMinCombinedFactor();
    virtual int setTargetPosition (int targetPosition, bool enable);
    virtual bool isTargetReached();
    virtual float getMaxSingleStageFactor();
    /// Number of cascade stages for a combined factor x (1 up to maxSingleStageFactor).
    virtual int getCascadeStageCount (float x);
    /// Couples the channels of an input block in place (stereo mid/side-like, or suffix sums).
    virtual void encodeChannelCoupling (float** ch, int frames);
    /// Undoes the coupling over synthesisHop frames in place.
    virtual void decodeChannelCoupling (float** ch);
    /// Resampling step that pulls the delivered output time back onto the expected one.
    virtual float computeAdaptiveRatio (double error);

    /// Where a forecast of the coming hops' resampling steps stands: the output-time error
    /// and ratio peak the next hop's end will see, and what that hop will book.
    struct RatioForecast
    {
        double error = 0.0;
        float peak = 0.0f;
        double carry = 0.0;  ///< the core's running fraction of a synthesis frame
        int frames = 0;      ///< frames the next hop books before resampling
        int hop = 0;         ///< hops forecast so far
    };
    /// The forecast's start: the output times booked so far. Changes nothing in the core.
    virtual RatioForecast startRatioForecast();
    /// The resampling step the forecast's next hop will use, as that hop's end computes it,
    /// and the forecast moved past the hop. Changes nothing in the core. While the output
    /// times agree (no keepOutputTime correction under way) every step is the pitch factor.
    virtual float forecastHopRatio (RatioForecast& forecast);
    /// The most getFrameHalf() asks for at any factor the core accepts.
    virtual int getLargestFrameHalf() { return getFrameHalf(); }

    //==========================================================================================
    // Not virtual

    /// The adaptive ratio pulls the resampling step an octave at most either way of the pitch
    /// factor, so a hop's output grows by at most 1 / leastPull when resampled.
    static constexpr double leastPull = 0.5;
    static constexpr double greatestPull = 2.0;
    /// Frames a resampled hop may take beyond that growth (the resampler writes a frame more
    /// than frames / step, and its read position carries a fraction over): the margin every
    /// bound on a hop's resampled output adds.
    static constexpr int resampleMarginFrames = 4;

    /// True when both factors are finite and above 0 (every factor setter refuses the others).
    static bool factorsAcceptable (float stretch, float pitch) noexcept;

    int getChannelCount() const noexcept { return channels; }
    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    bool isIndependentChannels() const noexcept { return independentChannels != 0; }
    bool isResamplerBypassed() const noexcept { return resamplerBypass; }
    double getNominalOutputTime() const noexcept { return nominalOutputTime; }
    double getDeliveredOutputTime() const noexcept { return deliveredOutputTime; }
    double getExpectedOutputTime() const noexcept { return expectedOutputTime; }

    /// The most frames one hop's output may take in the buffer it is written to (set by the
    /// driver that owns the core). Factor setters refuse factors whose hops could exceed it.
    void setHopOutputCapacity (int frames) noexcept { hopOutputCapacity = frames; }
    int getHopOutputCapacity() const noexcept { return hopOutputCapacity; }

    CPliventaCoreBase (const CPliventaCoreBase&) = delete;
    CPliventaCoreBase& operator= (const CPliventaCoreBase&) = delete;

protected:
    /// fftSize by sample-rate band; all hops fftSize / 8.
    void computeFrameSizes();
    /// Takes stageFactor as it now stands (inverseStageFactor) and hands the quantised
    /// factors back: with adjustPitch the pitch follows the stretch as given (pitchFactor,
    /// inversePitchFactor and *pitch), else *stretch follows the pitch; `stages` is the
    /// cascade's stage count that stageFactor is a share of.
    void writeBackFactors (float* stretch, float* pitch, bool adjustPitch, int stages);
    /// The scale of an output-time error the ratio rules divide by: 1.25 |error|, held within
    /// the float range (an infinite scale would turn every later ratio into NaN).
    static double scaledRatioError (double error) noexcept;
    /// The factor that pulls the resampling step towards the expected output time over a
    /// span of d frames: (d + error) / d, within a factor of 2 either way.
    static double ratioPull (float d, double error) noexcept;
    /// computeAdaptiveRatio's rule over a given error peak (updated as it would be).
    float adaptiveRatioFor (double error, float& peak) const noexcept;
    /// Moves the forecast past a hop resampled at `ratio`, the output time it books; returns ratio.
    float bookForecastHop (RatioForecast& forecast, float ratio) const noexcept;
    /// The output resampler's delay in output frames: two frames of its input, which come out
    /// divided by the pitch (so not two output frames at any pitch but 1).
    int resamplerDelayFrames() const noexcept;

    float stageFactor = 1.0f;          ///< stretch x pitch / stageCount, quantised
    float pitchFactor = 1.0f;
    float currentRatio = 1.0f;         ///< resampling step of the last hop
    float inversePitchFactor = 1.0f;
    float minCombinedFactor;
    float sampleRate;
    float inverseStageFactor = 1.0f;
    float maxSingleStageFactor = 6.0f;  ///< above it a factor runs as a cascade of shorter stages
    float cutoffFrequency;
    float ratioErrorPeak = 0.0f;
    int32_t channels;
    int32_t analysisHop = 0;
    int32_t startAnalysisHop = 0;
    int32_t synthesisHop = 0;
    int32_t inputHop = 0;
    int32_t outputHop = 0;
    int32_t fftSize = 0;
    int32_t currentStep = 0;
    int32_t stepsInHop = 0;
    int32_t hopStartStep = 0;
    int32_t positionOffset = 0;
    int32_t positionOffsetBase = 0;
    double position = 0.0;
    bool atStart = true;
    bool resamplerBypass = false;
    double nominalOutputTime = 0.0;    ///< sum over hops of outputHop / pitchFactor
    double deliveredOutputTime = 0.0;  ///< sum over hops of outputHop / currentRatio
    double expectedOutputTime = 0.0;   ///< like nominalOutputTime, re-based by setFactors
    bool modeFlag = false;
    bool modeFlag2 = false;
    int32_t stageCount = 1;
    int32_t subStageIndex = 0;
    int32_t independentChannels = 0;
    int32_t hopOutputCapacity = 1 << 30;  ///< no limit until the owning driver sets one
};
