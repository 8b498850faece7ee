#pragma once
// CPliventaV3Direct owns one core and runs it hop by hop: it queues the input, feeds the core
// one analysis hop at a time, runs the core's steps for that hop and hands out the output the
// hop produced. It primes the core with half a frame at the start, keeps the input and output
// positions, and drains the input tail with silence at the end. The look-ahead start hands out
// output without the latency at once and fades into the regular rendering (the start phase).

#include "engine/foundation/CBuffSrc.h"
#include "engine/foundation/CTBuffer.h"
#include "engine/stretch/cores/CPliventaCoreBase.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/interface/CPliventaV3DirectIf.h"

class CPliventaV3Direct : public CPliventaV3DirectIf, public CEngineAllocated
{
public:
    /// Takes ownership of `core` (deleted by the destructor).
    CPliventaV3Direct (CPliventaCoreBase* core, int numChannels);
    ~CPliventaV3Direct() override;

    /// Initialises the core and sizes the queues; OutOfMemory when the core cannot allocate
    /// (other allocation failures throw std::bad_alloc).
    EngineStatus init();

    int processFirstBlock (float** in, int frames, float** out) override;
    int latencyFrames() override;
    /// Modes 0 and 2 (one cascade stage only) render the start once more ahead of the regular
    /// rendering, with hops 2 or 4 times larger at stretch x pitch 1 (the regular hops
    /// otherwise), and hand out its frames after the latency at once; `in` must then hold
    /// 2 x getFftSize() frames (what the regular start does not take stays queued) and `out`
    /// room for 2 x getFftSize() / pitch frames. The regular rendering withholds what was
    /// handed out and cross-fades into it. Other modes, a cascade or too short an `in`: the
    /// plain start of processFirstBlock.
    int processFirstBlockWithLookAhead (float** in, int frames, float** out, int mode) override;
    int processHop() override;
    int pushInput (float** in, int frames) override;
    int pullOutput (float** out) override;
    int getStepCount() override;
    int getHopOutputFrames() override;
    int getFrameHalf() override;
    int inputFramesRequiredForHop() override;
    int maxInputFramesRequired() override;
    EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) override;
    EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) override;
    int reset() override;
    int64_t getPosition() override;
    int flush (float** out) override;
    int setIndependentChannels (bool on) override;
    int setCutoffFrequency (float hz) override;
    int setCoreModeFlags (bool modeFlag, bool modeFlag2) override;
    EngineStatus solveStretchForTarget (int targetInput, int targetOutput, float& pitch, bool enable) override;
    int getPositions (int& inputPos, int& outputPos) override;
    bool isTargetReached() override;

    /// Queues the upper band's block (synthesisHop frames) and then the input, like pushInput.
    int pushInputWithAux (float** in, float** aux, int frames);
    /// One whole hop: pushInput, every step, then pullOutput into `out` when given.
    int processPlain (float** in, int frames, float** out);
    int processWithAux (float** in, float** aux, int frames, float** out);
    /// Adds frames to the input queue without running a hop (the tail before flushing);
    /// false, queueing nothing, when they do not fit.
    bool queueInput (float** in, int frames);
    int getWorkFrames() const noexcept { return work.getNumFrames(); }
    /// Input frames of the hop `i` hops ahead (0 for a repeated cascade stage).
    int getHopInputFramesAt (int i);
    /// Core input position plus the driver's start offset (without the core's own offset).
    int64_t getCorePosition();

    CPliventaCoreBase& getCore() noexcept { return *core; }
    bool isPrimed() const noexcept { return primed; }
    /// Internal reads that found too little input (the adapter's accounting keeps this 0).
    int getFailedReads() const noexcept { return failedReads; }

    CPliventaV3Direct (const CPliventaV3Direct&) = delete;
    CPliventaV3Direct& operator= (const CPliventaV3Direct&) = delete;

private:
    /// What a core reset forgets and the look-ahead start gives back afterwards.
    struct CoreSettings
    {
        float stretch = 1.0f, pitch = 1.0f, cutoff = 0.0f;
        int analysisHop = 0, synthesisHop = 0;
        bool bypass = false;
    };

    int resetState();
    /// The core's setFactors; the adjusted factor is handed back through its reference.
    EngineStatus setCoreFactors (float& stretch, float& pitch, bool adjustPitch, bool keepOutputTime);
    int primeCore (float** in, int frames);
    int lookAheadScale (int mode);
    int renderLookAhead (float** in, int frames, float** out);
    CoreSettings captureCoreSettings();
    void restoreCoreSettings (const CoreSettings& settings);
    void withholdStartOutput (int frames);
    int pullStartOutput (float** out);
    void crossfadeFromStartBuffer (float** out, int count);
    int startOffsetWithSkip() const noexcept;
    int computeStartOffset (int outputFrames);
    int hopInputFramesDuringStart (int firstHop);
    void runAnalysisOnlyHops (int count);
    /// One step of the core; true when it ended a hop whose output the start phase withheld.
    bool runStep();
    void runStepsOfHop();
    bool readIntoWork (int frames);

    int numChannels;
    CPliventaCoreBase* core;
    CBuffSrc input, auxInput, output;
    CTBuffer<float> work, auxWork, startBuffer;
    int hopOutputFrames = 0;
    int flushRemaining = -1;
    int crossfadeLength = 0;
    int reserved = 0;
    int startOffset = 0;
    int startPositionOffset = 0;
    int positionOffset = 0;
    int initialAnalysisHop = 0;
    int outputCounter = 0;
    int startSkip = 0;
    bool startPhase = false;
    bool primed = false;
    bool flushFirst = true;
    bool startPending = false;
    bool auxActive = false;
    float startRatio = 1.0f;
    int flushHopsLeft = 0;
    int failedReads = 0;
    static constexpr int maxStartChannels = CPliventaProV3If::maxChannels;
    float* offsetChannels[maxStartChannels] = {};
};
