#pragma once
// The growable list of pitch marks shared by one PSOLA analysis (which appends one mark
// per detected period) and one PSOLA synthesis (which places one grain per mark).

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"
#include <cstdint>

/// One mark. Note that the push operations take voicing before energy.
struct PitchMark
{
    int32_t position;          ///< absolute input frame of the mark
    float energy;              ///< mean square of the mono mix over the period ending here
    float transientStrength;   ///< 0 .. just below 1
    float voicing;             ///< 0 = unvoiced
    float pitchUncertainty;
    float localPeriod;         ///< period estimate used to find the mark (frames)
    float subframe;            ///< where the waveform's own mark lies after `position`, in frames (-0.5 .. 0.5)
    float coherence;           ///< correlation of the period after the mark with the one before (1: periodic)
    float spanAhead;           ///< span to the next mark as measured on the waveform, for one still unplaced (0: none)
    bool onset;                ///< a sound rises out of quiet right at this mark
    bool gradual;              ///< that sound fades in (the mark stands part way up the fade)
};

class CPitchMarksIf : public CEngineAllocated
{
public:
    virtual ~CPitchMarksIf() = default;
    virtual int clear() = 0;
    /// Keeps the newest n marks, moved to the front. InvalidArgument unless 0 <= n <= count.
    virtual int keepLast (int n) = 0;
    /// Reserves n records and empties the list; WrongState when called a second time.
    virtual int allocate (int n) = 0;
    virtual int getArray (PitchMark** out) = 0;
    virtual int getCount() = 0;
    virtual int copyFrom (const PitchMark* src, int n) = 0;
    virtual int push6 (int position, float voicing, float energy, float transientStrength,
                       float pitchUncertainty, float localPeriod) = 0;
    virtual int push5 (int position, float voicing, float energy, float transientStrength,
                       float pitchUncertainty) = 0;
    virtual int pop() = 0;
    virtual int getLastPosition() = 0;
    virtual int getPosition (int i) = 0;
    virtual int getPeriod (int i) = 0;
    virtual int getLocalPeriod (int i) = 0;
    /// The newest mark's subframe; nothing without marks.
    virtual void setLastSubframe (float frames) = 0;
    /// Position of mark i on the waveform, with its subframe; -1 out of range.
    virtual double getExactPosition (int i) = 0;
    /// The newest mark's coherence; nothing without marks.
    virtual void setLastCoherence (float correlation) = 0;
    /// The span the waveform shows from the newest mark to the next, before that mark is
    /// placed; nothing without marks, and values not finite and above 0 leave none.
    virtual void setLastSpanAhead (double frames) = 0;
    /// Mark i's span to the next mark: from the two marks' exact positions, or for the newest
    /// mark the span measured ahead of it; 0 when neither is known.
    virtual double getExactSpan (int i) = 0;
    /// 1 out of range.
    virtual float getCoherence (int i) = 0;
    /// Flags the newest mark as the start of a sound out of quiet, `gradual` when it fades in;
    /// nothing without marks.
    virtual void setLastOnset (bool gradual) = 0;
    /// False out of range.
    virtual bool isOnset (int i) = 0;
    /// False out of range.
    virtual bool isGradualOnset (int i) = 0;
    virtual float getTransientStrength (int i) = 0;
    virtual float getEnergy (int i) = 0;
    virtual float getVoicing (int i) = 0;
    virtual float getPitchUncertainty (int i) = 0;
    /// Walks forward from `from` while the marks come nearer to `position`; -1 when
    /// `from` is outside 0 .. count - 2.
    virtual int findNearest (int from, int position) = 0;
    /// Moves `index` to the first mark more than `distance` frames after it and returns
    /// that distance; -1 (index unchanged) when there is none.
    virtual int findNextBeyond (int& index, int distance) = 0;
};

class CPitchMarks final : public CPitchMarksIf
{
public:
    CPitchMarks() = default;
    ~CPitchMarks() override;

    int clear() override;
    int keepLast (int n) override;
    int allocate (int n) override;
    int getArray (PitchMark** out) override;
    int getCount() override { return count; }
    int copyFrom (const PitchMark* src, int n) override;
    int push6 (int position, float voicing, float energy, float transientStrength,
               float pitchUncertainty, float localPeriod) override;
    int push5 (int position, float voicing, float energy, float transientStrength,
               float pitchUncertainty) override;
    int pop() override;
    int getLastPosition() override;
    int getPosition (int i) override;
    int getPeriod (int i) override;
    int getLocalPeriod (int i) override;
    void setLastSubframe (float frames) override;
    double getExactPosition (int i) override;
    void setLastCoherence (float correlation) override;
    void setLastSpanAhead (double frames) override;
    double getExactSpan (int i) override;
    float getCoherence (int i) override;
    void setLastOnset (bool gradual) override;
    bool isOnset (int i) override;
    bool isGradualOnset (int i) override;
    float getTransientStrength (int i) override;
    float getEnergy (int i) override;
    float getVoicing (int i) override;
    float getPitchUncertainty (int i) override;
    int findNearest (int from, int position) override;
    int findNextBeyond (int& index, int distance) override;

private:
    bool valid (int i) const { return i >= 0 && i < count; }
    void releaseArray();

    int32_t capacity = 0;
    int32_t count = 0;
    PitchMark* marks = nullptr;
    bool allocated = false;
};

/// Makes an empty list. OutOfMemory leaves *out null.
EngineStatus createPitchMarks (CPitchMarksIf** out);
