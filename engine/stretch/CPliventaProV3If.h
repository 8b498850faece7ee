#pragma once
// The time-stretch and pitch-shift engine, as its callers see it.
//
// How a render flows: the caller creates one engine with createEngine, then for every
// block sets the factors, asks inputFramesRequired(), hands exactly that many frames to
// process() and receives one output block of fixed length. After the last input,
// drainOutput() returns the tail until it answers NoData. destroyEngine releases it.

#include "engine/foundation/EngineStatus.h"

/// The `mode` argument of createEngine.
enum class EngineMode : int
{
    Pro = 0,                   ///< general mode: phase vocoder with PSOLA and formant stage
    Efficient = 1,
    Mobile = 2,                ///< also every value not listed here
    LumoWithPitchTracker = 3,  ///< monophonic dialogue engine driven by the pitch tracker
    Lumo = 4                   ///< monophonic dialogue engine
};

/// The engine interface. One engine is used by one thread at a time.
/// The virtual operations keep this order in every implementation.
class CPliventaProV3If
{
public:
    virtual ~CPliventaProV3If() = default;

    /// Consumes `inFrames` (>= inputFramesRequired()) frames of every channel and writes
    /// exactly one output block of the current block length. InvalidArgument, with
    /// nothing consumed, when too little input is given.
    virtual EngineStatus process (float** in, int inFrames, float** out) = 0;

    /// Input frames the next process() call needs; ask before every call.
    virtual int inputFramesRequired() = 0;

    /// -1 when `frames` is outside 1 .. the block size given at creation; otherwise
    /// stores the new block length and returns inputFramesRequired().
    virtual int setOutputBlockLength (int frames) = 0;

    /// The largest inputFramesRequired() over the whole factor range.
    virtual int maxInputFramesRequired() = 0;

    /// Sets both factors; writes the stretch factor really used back into `stretch`.
    virtual EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) = 0;

    /// Sets both factors; writes the pitch factor really used back into `pitch`.
    virtual EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) = 0;

    /// Formant warp factor of the Pro core (1 = off); other engines ignore it.
    virtual void setFormantWarp (float warp) = 0;

    /// Envelope order (cepstral lifter length) of the Pro core; other engines ignore it.
    virtual void setLifterLength (int length) = 0;

    /// Empties the queues and resets the core; the next factor change re-arms the
    /// latency compensation.
    virtual void reset() = 0;

    /// After the last input: one more block fed by silence. Frames written, or -1 (NoData).
    virtual int drainOutput (float** out) = 0;

    /// Output frames produced and not yet returned.
    virtual int bufferedOutputFrames() = 0;

    /// Processes the channels without inter-channel coupling.
    virtual void setIndependentChannels (bool on) = 0;

    /// The input position, in frames, of the next output frame.
    virtual float inputPosition() = 0;

    /// The core's two mode flags.
    virtual void setCoreModeFlags (bool a, bool b) = 0;

    /// Checks the arguments (in this order: block size, sample rate 8000..384000, channels
    /// 1..48, minimum combined factor > 0), builds the engine for `mode` and initialises it.
    /// `*engine` is null on every failure and nothing stays allocated.
    static EngineStatus createEngine (CPliventaProV3If** engine, int blockSize, int numChannels,
                                      float sampleRate, int mode, float minCombinedFactor);

    /// Releases an engine made by createEngine. InvalidArgument for null; the caller
    /// clears its own pointer.
    static EngineStatus destroyEngine (CPliventaProV3If* engine);
};
