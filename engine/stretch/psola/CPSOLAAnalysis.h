#pragma once
// Places one pitch mark per signal period: the input channels are summed to mono, a
// window starting at the last mark is cross-correlated with the same window shifted by
// half its length, and the best lag gives the next mark. Each mark carries the energy
// and onset strength of the period that ends at it.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/stretch/psola/CPitchMarks.h"

class CPSOLAAnalysisIf : public CEngineAllocated
{
public:
    virtual ~CPSOLAAnalysisIf() = default;
    virtual int reset() = 0;
    /// Appends the channel sum of `frames` frames (none when `in` is null) and places every
    /// mark the buffered signal allows. InvalidArgument, nothing appended, when the frames
    /// would overflow the mono buffer.
    virtual int analyse (float** in, int frames) = 0;
    virtual int advance() = 0;
    /// After the last input: pads with silence until a mark reaches the end, then closes
    /// the list with one mark at the end position.
    virtual int finish() = 0;
    virtual int getLatency() = 0;
};

/// Second base of the analysis; it has no operations of its own.
class CPSOLAAnalysisEnhIf
{
public:
    virtual ~CPSOLAAnalysisEnhIf() = default;
};

/// `frame` -1 sizes the analysis for the Pro core's upper band, 0 for the monophonic
/// engine, a positive value gives a base window scaled by the rate band; with `tracker` a
/// pitch tracker steers the window and the search range from the period it measures.
/// Variant 1 places marks by correlation; any other variant places them at the tracker's
/// period without correlation (always with a tracker; at most 48 channels).
/// InvalidArgument for a null list, a rate of 512000 Hz or more, or a rate the tracker
/// refuses (below 8000 Hz); OutOfMemory. *out stays null on failure.
EngineStatus createPSOLAAnalysis (CPSOLAAnalysisIf** out, CPitchMarksIf* marks, float sampleRate, int frame,
                                  int channels, bool tracker, int variant, int capacity);
