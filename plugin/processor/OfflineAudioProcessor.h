#pragma once
// The render path. For one render of a clip the host processor asks for the output bounds,
// prepares the offline processor (which makes one engine), hands it the clip window by
// window and releases it. Each window goes into an input FIFO without copying; the engine
// takes exactly the frames it asks for and returns fixed-length blocks into an output FIFO,
// from which each call hands out at most one window's worth.

#include "engine/foundation/CBuffSrc.h"
#include "engine/foundation/CTBuffer.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/cores/SampleGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace tevrak
{
class AudioParameterFloat;
}

namespace tevrak::pliventaAAX
{

class PluginProcessor;

class OfflineAudioProcessor
{
public:
    virtual ~OfflineAudioProcessor() = default;
    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
    virtual void releaseResources() = 0;
    /// `info` refers to the host's output channels, which hold a copy of the input window.
    /// On return `framesConsumed` input frames were taken and info.numSamples frames written.
    virtual void processBlock (juce::AudioSourceChannelInfo& info, int& framesConsumed) = 0;
    virtual void translateOutputBounds (std::int64_t, std::int64_t, std::int64_t&, std::int64_t&) {}
    virtual int setOutputBlockLength (int frames) { return frames; }
    /// True between a prepareToPlay that made an engine and the next release.
    virtual bool isReadyToRender() const { return false; }
    /// True when the last prepareToPlay made no engine because the clip is too long for it.
    virtual bool isClipTooLong() const { return false; }

    juce::AudioProcessor* m_pAudioProcessor = nullptr;
    int m_iNumInputChannels = 0;
    double m_dSampleRate = 0.0;
};

/// How the offline processor makes and releases its engine. Tests substitute their own.
struct EngineFactory
{
    EngineStatus (*create) (CPliventaProV3If** engine, int blockSize, int numChannels, float sampleRate, int mode,
                            float minCombinedFactor) = nullptr;
    EngineStatus (*destroy) (CPliventaProV3If* engine) = nullptr;

    /// The time-stretch engine of this build (empty when the build has none).
    static EngineFactory standard();
    /// The factory new offline processors use; the standard one unless replaced.
    static EngineFactory current();
    static void setCurrent (EngineFactory factory);
};

class PluginOfflineAudioProcessor : public OfflineAudioProcessor
{
public:
    /// The smallest combined factor (stretch, and stretch times pitch) any render may ask for.
    static constexpr float kMinCombinedFactor = 0.05625f;
    /// An engine is sized for factors down to at least this one, so that a render's factors
    /// can move a little without a new engine. Sizing for kMinCombinedFactor every time would
    /// set up (and clear) buffers several times larger than most renders use.
    static constexpr float kRoomyCombinedFactor = 0.5f;
    /// Room below a render's own factors, for a float's rounding and small moves.
    static constexpr float kFactorRounding = 0.98f;
    /// Input past the clip's end the engine may take while the host fills the output bounds
    /// with silence fed past the clip: the engine's latency, under a second at any rate.
    static constexpr std::int64_t kTailInputAllowance = 1 << 20;

    PluginOfflineAudioProcessor (PluginProcessor& processor, EngineFactory factory);
    ~PluginOfflineAudioProcessor() override;

    void translateOutputBounds (std::int64_t srcStart, std::int64_t srcEnd, std::int64_t& dstStart,
                                std::int64_t& dstEnd) override;
    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::AudioSourceChannelInfo& info, int& framesConsumed) override;
    void releaseResources() override;
    int setOutputBlockLength (int frames) override;
    /// False without an engine, and once the engine failed during a render.
    bool isReadyToRender() const override { return m_pEngine != nullptr && m_LastEngineStatus == EngineStatus::Ok; }
    bool isClipTooLong() const override { return m_bClipTooLong; }

    /// The status of the last engine creation, or of the engine call that stopped a render.
    EngineStatus lastEngineStatus() const { return m_LastEngineStatus; }
    int blockSize() const { return m_iBlockSize; }
    /// The smallest combined factor the engine was made for (0 without an engine).
    float preparedCombinedFactor() const { return m_pEngine != nullptr ? m_fPreparedFactor : 0.0f; }
    int outputFifoCapacity() const { return m_OutputFifo.getCapacity(); }
    /// Input samples that are no audio (not finite, or beyond largestInputSample) replaced by
    /// 0 since the last prepareToPlay.
    std::int64_t unusableSamplesReplaced() const { return m_iUnusableReplaced; }

    /// The largest input magnitude taken as audio: the bound the engine itself keeps its
    /// samples within, 2^16, 96 dB above full scale.
    static constexpr float largestInputSample = SampleGuard::largestSample;

private:
    /// The smallest combined factor to make the engine for, from the parameters as they stand.
    float smallestFactorToPrepare() const;
    /// Makes the engine and the buffers around it for factors down to `minCombinedFactor`.
    void buildEngine (float minCombinedFactor);
    /// False when the render cannot go on with the parameters as they stand.
    bool pushParametersToEngine();
    /// Makes room for factors below what the engine was made for: a new engine while no
    /// input has been taken yet, otherwise the render stops. False when it stopped.
    bool acceptSmallerFactors();
    void setProcessingFlag (bool processing);
    void destroyEngine();
    void replaceUnusableSamples (float* const* channels, int numChannels, int frames);
    void reportUnusableSamples();

    /// The parameters it reads, found by name once: a processor's parameters never change.
    struct Parameters
    {
        AudioParameterFloat* stretch = nullptr;
        AudioParameterFloat* pitch = nullptr;
        AudioParameterFloat* voicing = nullptr;
        AudioParameterFloat* mode = nullptr;
        AudioParameterFloat* formantPreservation = nullptr;
    };

    CBuffSrc m_InputFifo;
    CBuffSrc m_OutputFifo;
    CTBuffer<float> m_InputBuffer;
    CTBuffer<float> m_OutputBuffer;
    CPliventaProV3If* m_pEngine = nullptr;
    PluginProcessor* m_Processor;
    int m_iBlockSize = 0;
    int m_iOutputBlockLength = 0; ///< as last set by the host; 0 for the whole block
    float m_fPreparedFactor = 0.0f;
    int m_iEngineMode = 0;
    bool m_bInputTaken = false; ///< the engine holds input of this render
    std::int64_t m_iClipLength = 0;
    bool m_bClipTooLong = false;
    EngineFactory m_EngineFactory;
    Parameters m_Parameters;
    EngineStatus m_LastEngineStatus = EngineStatus::Ok;
    std::int64_t m_iUnusableReplaced = 0;
    bool m_bRenderOpen = false; ///< a render was prepared and its report is still due
};

/// A new offline processor for `processor`, or null when it is not the plug-in's processor.
std::unique_ptr<OfflineAudioProcessor> createOfflineAudioProcessor (juce::AudioProcessor* processor);

/// The spectral-envelope order for a voicing of 0..1 (8 at 0, 128 at 0.5, 512 at 1).
int envelopeOrderFromVoicing (float voicing);

/// The smallest power of two not below n (n >= 1).
int roundUpToPowerOfTwo (int n);

} // namespace tevrak::pliventaAAX
