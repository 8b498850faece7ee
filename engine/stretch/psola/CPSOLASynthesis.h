#pragma once
// Pitch-synchronous overlap-add: walks an input position through the pitch marks and,
// per step, adds a two-sided grain centred on the nearest mark to the output, one
// (pitch-scaled) period after the previous one. Marks are repeated (stretch > 1) or
// skipped (stretch < 1); grains are copied (formants kept) or resampled by the pitch.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/stretch/psola/CPitchMarks.h"

namespace PSOLASynthForPliventaProV3
{

class CPSOLASynthesisIf : public CEngineAllocated
{
public:
    virtual ~CPSOLASynthesisIf() = default;
    virtual int startAt (int position) = 0;
    virtual void reset() = 0;
    virtual void shiftMarkIndex (int delta) = 0;
    /// Appends `frames` frames to the source and renders one output block into `out`.
    /// 0, or -1 when the marks are used up.
    virtual int process (float** in, int frames, float** out) = 0;
    virtual int setOutputBlockLength (int n) = 0;
    /// Input frames beyond those already appended that the next block needs, or -1
    /// when the marks do not reach far enough to tell.
    virtual int inputFramesRequired() = 0;
    /// Refuses (returns -1, nothing changed) values that are not finite and above 0.
    virtual int setPitchFactor (float p) = 0;
    virtual void setFormantPreservation (bool on) = 0;
    /// Refuses (returns -1, nothing changed) values that are not finite and above 0.
    virtual int setStretchFactor (float s) = 0;
    virtual void setTransientHandling (bool on) = 0;
    /// Marks flagged as onsets are neither skipped nor read early, and in quiet the walk
    /// stops at the newest mark (off after construction).
    virtual void setOnsetKeeping (bool on) = 0;
    virtual void setTransientSpan (int frames) = 0;
    virtual void setTransientThreshold (float strength) = 0;
    virtual int getBufferedOutputFrames() = 0;
    virtual float getCurrentPeriod() = 0;
    virtual float getCurrentMarkEnergy() = 0;
    virtual float getCurrentMarkPitchUncertainty() = 0;
    virtual void setFreeze (bool on) = 0;
    virtual double inputPosition() = 0;
    virtual void setInputPosition (double x) = 0;
    virtual void setOutputLength (int n) = 0;
    virtual int getCurrentMarkIndex() = 0;
};

class CPSOLASynthesis;

} // namespace PSOLASynthForPliventaProV3

/// Builds a synthesis over `marks` (not owned). A capacity of 0 means 131072 frames for
/// the source and the output buffers. OutOfMemory leaves *out null.
EngineStatus createPSOLASynthesis (PSOLASynthForPliventaProV3::CPSOLASynthesisIf** out, CPitchMarksIf* marks,
                                   int blockLength, int channels, int capacity);
