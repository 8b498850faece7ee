#pragma once
// Band-limited sample-rate conversion of interleaved multichannel audio: a Kaiser-windowed
// sinc is tabulated once (256 entries per zero crossing, linear interpolation between
// entries) and every output frame sums the input frames around its fractional input
// position. When the rate goes down the filter is stretched by the rate ratio, which keeps
// the output free of aliasing. Input arrives in blocks of any size; the history between
// blocks is kept, so the output does not depend on how the input was split.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

#include <cstdint>

class CResampleBase : public CEngineAllocated
{
public:
    /// Appends `frames` interleaved frames and writes every output frame they allow to `out`
    /// (which must hold getOutputFrames(frames, rateIn, rateOut) frames). Returns the number
    /// of output frames, or -1 (nothing changed) when `frames` is negative or above the
    /// maximum given at creation, `channels` differs from the creation count, a rate is not
    /// finite and above 0, or the rate goes down by more than 1000 times.
    virtual int process (const void* in, void* out, float rateIn, float rateOut, int channels, int frames) = 0;
    /// Clears the history and starts a new stream.
    virtual void reset() {}
    /// Places `frames` frames at the start of the history; returns channels x frames, or -1.
    virtual int setInput (const void* in, int channels, int frames) = 0;
    /// Output frames that `frames` more input frames yield.
    int getOutputFrames (int frames, float rateIn, float rateOut) const;
    virtual int init() = 0;
    virtual void release() = 0;
    virtual ~CResampleBase() = default;
    virtual void buildFilter (int length) = 0;

    /// Input frames needed for `outputFrames` more output frames.
    int getOutputFramesFor (int outputFrames, float rateIn, float rateOut) const;

    int getTableLength() const { return tableLength; }
    float getRolloff() const { return rolloff; }
    int getChannels() const { return channels; }
    /// Filter step (in 1/128 table entries per input frame) and gain for a rate pair.
    static int filterStep (double factor);
    static double filterGain (double factor);

protected:
    CResampleBase (int quality, int maxFrames, int channels);

    /// History frames kept in front of the current position for a factor rateOut / rateIn.
    int historyFor (double factor) const;
    /// Frames made from `inputFrames` more frames by the hundredths counting of the output.
    static int countOutputs (int inputFrames, double factor);

    int quality;
    int maxFrames;
    int tableLength;
    int historyOffset = 0, readIndex = 0, processIndex = 0;
    int entriesPerZeroCrossing = 256;
    int pending = 0;
    int halfWidth;
    int headroom, bufferLength;  // in samples
    int channels;
    int pointerShift = 0;        // frames the buffer pointer has moved back into the headroom
    bool firstCall = true;
    float rolloff;
    float kaiserBeta = 9.0f;  ///< the window's side lobes lie about 90 dB down
    float gain = 0.99f;
    double time = 0.0;
};

/// Float samples.
class CResampleFloat;
/// 16-bit samples with integer arithmetic; results saturate at the 16-bit range.
class CResampleInt;

/// InvalidArgument when quality is outside 1..120, the type is not 0 (float) or 1 (16-bit),
/// or maxFrames or channels are below 1; OutOfMemory. *out stays null on failure.
EngineStatus createResampler (CResampleBase** out, int quality, int maxFrames, int channels, int type);
EngineStatus createResampleImpl (CResampleBase** out, int type, int quality, int maxFrames, int channels);
void destroyResampler (CResampleBase** p);
