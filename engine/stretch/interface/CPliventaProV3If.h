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
///
/// Two implementations: the phase-vocoder engine of modes 0, 1, 2 (and every other value but
/// 3 and 4) and the monophonic dialogue engine of modes 3 and 4. Where they answer
/// differently, the comments say so. Statuses are EngineStatus values; operations that
/// return an int give counts of frames, with the failures listed.
class CPliventaProV3If
{
public:
    virtual ~CPliventaProV3If() = default;

    /// The factors every engine serves. A stretch factor lies in minCombinedFactor (given at
    /// creation) .. maxStretch, a pitch factor in minPitch .. maxPitch, and their product is
    /// minCombinedFactor or more; every value is finite. Beyond them an engine's hops or
    /// grains outgrow what it can hold or render in bounded time, so the setters refuse them.
    static constexpr float maxStretch = 16.0f;
    static constexpr float minPitch = 0.125f;
    static constexpr float maxPitch = 8.0f;
    /// setFormantWarp's range (the warp follows the pitch factor when formants are kept).
    static constexpr float minFormantWarp = 0.125f;
    static constexpr float maxFormantWarp = 8.0f;
    /// The most input frames modes 0, 3 and 4 take from creation or the last reset(): their
    /// pitch marks hold absolute input positions as 32-bit frame counts. The margin below 2^31
    /// covers the drain's silence and the analysis' look-ahead (a few frames of 16384 at most).
    static constexpr long long maxMarkedInputFrames = (1LL << 31) - (1LL << 24);
    /// setLifterLength's range (the engine caps the order it uses at a quarter frame).
    static constexpr int minLifterLength = 1;
    static constexpr int maxLifterLength = 65536;

    /// Consumes `inFrames` (>= inputFramesRequired()) frames of every channel and writes
    /// exactly one output block of the current block length. Returns:
    /// - Ok: the block is in `out`; input beyond what the block needed stays queued.
    /// - InvalidArgument, nothing consumed: a null pointer, a negative count, fewer frames
    ///   than inputFramesRequired() (or than the block really needs after a factor change
    ///   the caller did not ask about), more than the input queue holds (twice
    ///   maxInputFramesRequired()), or, in modes 0, 3 and 4, input that would take the clip
    ///   past maxMarkedInputFrames.
    /// - WrongState, nothing consumed: drainOutput() was called since creation or the last
    ///   reset(); the clip has ended, and only reset() starts the next one.
    /// - OutOfMemory: storage could not grow half-way through the block (only the Pro core's
    ///   pitch-mark and grain stores grow after creation). The vocoder engine then resets
    ///   itself as reset() does; the caller sets the factors again before the next block.
    /// - NoData (-1) or WrongState: a hop failed half-way (a core handed out more than its
    ///   buffer holds, or yielded nothing for thousands of hops); what the block had read
    ///   stays read.
    /// No call that fails keeps the caller's block: `in` may be freed at once.
    /// The dialogue engine returns Ok, InvalidArgument (as above, or input its analysis
    /// refuses), WrongState (a non-null `in` after a drain), OutOfMemory, or NoData when its
    /// pitch marks do not reach the block (with a null `in` after the last input: nothing more
    /// to render; a null `in` is the drain's own call and allowed after it, and its last block
    /// holds the clip's last frames followed by silence).
    /// Output samples are finite for every input, NaN and infinity included.
    virtual EngineStatus process (float** in, int inFrames, float** out) = 0;

    /// Input frames (0 .. maxInputFramesRequired()) the next process() call needs at the
    /// factors now set; ask before every call and after every factor change.
    virtual int inputFramesRequired() = 0;

    /// -1 when `frames` is outside 1 .. the block size given at creation; otherwise
    /// stores the new block length and returns inputFramesRequired().
    virtual int setOutputBlockLength (int frames) = 0;

    /// The largest inputFramesRequired() can answer for any factors the setters accept, at
    /// any block length (frames, 1 or more); the caller sizes its input queue with it. Fixed
    /// by the creation arguments: asking changes nothing and always gets the same answer.
    virtual int maxInputFramesRequired() const = 0;

    /// Sets both factors; writes the stretch factor really used back into `stretch`. What is
    /// written back lies in the ranges above, and handed back it is accepted.
    /// Ok, or FactorRefused (the earlier factors stay, `stretch` is unchanged) for factors
    /// outside the ranges above (NaN, infinity, 0 and negative values included), or, in the
    /// vocoder engine, during the look-ahead start or factors whose hops it cannot hold. The
    /// dialogue engine keeps the values as given.
    virtual EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) = 0;

    /// Sets both factors; writes the pitch factor really used back into `pitch`.
    /// Returns as setFactorsAdjustingStretch.
    virtual EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) = 0;

    /// Formant warp factor of the Pro core (1 = off); other engines check it and ignore it.
    /// Ok, or InvalidArgument (nothing changes) outside minFormantWarp .. maxFormantWarp.
    virtual EngineStatus setFormantWarp (float warp) = 0;

    /// Envelope order (cepstral lifter length) of the Pro core; other engines check it and
    /// ignore it. Ok, or InvalidArgument (nothing changes) outside minLifterLength ..
    /// maxLifterLength.
    virtual EngineStatus setLifterLength (int length) = 0;

    /// Empties the queues and resets the core (its mode flags go back off and the formant warp
    /// back to 1; the lifter length and the channel coupling stay); the next factor change
    /// re-arms the latency compensation. Ends a drain: process() is served again. The next clip
    /// then renders sample for sample as an engine freshly made with the same arguments renders
    /// it, given the settings that stay.
    virtual void reset() = 0;

    /// After the last input: one more block fed by silence. Returns the frames written to
    /// `out` (the block length; fewer for the last block), or NoData (-1) once nothing is left,
    /// at once when no input was given since creation or the last reset().
    /// Both engines also return the status values InvalidArgument (null `out`) and
    /// OutOfMemory, both above any block length: a failed drain is not the end of the clip.
    /// When it answers NoData, bufferedOutputFrames() is 0. From the first drain (other than a
    /// refused null `out`) until reset(), process() refuses input with WrongState.
    virtual int drainOutput (float** out) = 0;

    /// Output frames (0 or more) produced and not yet returned.
    virtual int bufferedOutputFrames() = 0;

    /// Processes the channels without inter-channel coupling.
    virtual void setIndependentChannels (bool on) = 0;

    /// The input position, in frames, of the next output frame (negative while the start
    /// latency lasts).
    virtual float inputPosition() = 0;

    /// The core's two mode flags. Ok, or InvalidArgument (nothing changes) for the first flag
    /// while the factors set run a cascade of stages (a combined factor above the core's
    /// largest single stage), where the flag's repeats do not apply. The dialogue engine
    /// ignores the flags and answers Ok.
    virtual EngineStatus setCoreModeFlags (bool a, bool b) = 0;

    /// createEngine's ranges: the block lengths, sample rates and channel counts the engines'
    /// frame-size tables, queues and per-channel arrays are built for.
    static constexpr int maxBlockSize = 1024;
    static constexpr float minSampleRate = 8000.0f;
    static constexpr float maxSampleRate = 384000.0f;
    static constexpr int maxChannels = 48;
    /// The least analysis hop (frames) at the smallest combined factor: every loop that counts
    /// hops advances.
    static constexpr int leastHopFrames = 2;

    /// True when the factors lie in the ranges above for an engine created with
    /// `minCombinedFactor`.
    static bool factorsInRange (float stretch, float pitch, float minCombinedFactor) noexcept;

    /// Checks the arguments, builds the engine for `mode` and initialises it. Returns Ok, or
    /// (tested in this order) InvalidArgument for a null `engine` or a block size outside
    /// 1..1024, SampleRateOutOfRange outside 8000..384000 Hz, ChannelCountOutOfRange outside
    /// 1..48, InvalidArgument for a minimum combined factor not above 0, above maxStretch or
    /// (vocoder modes) one that leaves the core a hop below two frames, and OutOfMemory. `*engine` is null on every failure and
    /// nothing stays allocated.
    static EngineStatus createEngine (CPliventaProV3If** engine, int blockSize, int numChannels,
                                      float sampleRate, int mode, float minCombinedFactor);

    /// Releases an engine made by createEngine: Ok, or InvalidArgument for null. The caller
    /// clears its own pointer.
    static EngineStatus destroyEngine (CPliventaProV3If* engine);
};
