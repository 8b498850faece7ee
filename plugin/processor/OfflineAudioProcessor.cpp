#include "plugin/processor/OfflineAudioProcessor.h"

#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tevrak::pliventaAAX
{
namespace
{
std::mutex factoryLock;
bool factoryReplaced = false;
EngineFactory replacedFactory;

// Never more passes per call than this, even if an engine kept asking for nothing and
// refusing every block.
constexpr int kMaxEnginePassesPerCall = 64;

float realValueOr (const AudioParameterFloat* parameter, float fallback)
{
    return parameter != nullptr ? parameter->getRealValue() : fallback;
}

float** channelsOf (CTBuffer<float>& buffer) { return buffer.getChannels(); }
} // namespace

EngineFactory EngineFactory::standard()
{
#if PLV_HAVE_ENGINE
    return { &CPliventaProV3If::createEngine, &CPliventaProV3If::destroyEngine };
#else
    return {};
#endif
}

EngineFactory EngineFactory::current()
{
    const std::lock_guard<std::mutex> lock (factoryLock);
    return factoryReplaced ? replacedFactory : standard();
}

void EngineFactory::setCurrent (EngineFactory factory)
{
    const std::lock_guard<std::mutex> lock (factoryLock);
    factoryReplaced = true;
    replacedFactory = factory;
}

int envelopeOrderFromVoicing (float voicing)
{
    float x = (voicing * 528.0f) * voicing - voicing * 24.0f + 8.0f;
    x = std::max (8.0f, x);
    const double d = x;
    return static_cast<int> (d >= 0.0 ? d + 0.5 : d - 0.5);
}

int roundUpToPowerOfTwo (int n)
{
    int p = 1;
    while (p < n && p <= (1 << 29))
        p <<= 1;
    return p;
}

std::unique_ptr<OfflineAudioProcessor> createOfflineAudioProcessor (juce::AudioProcessor* processor)
{
    auto* plugin = dynamic_cast<PluginProcessor*> (processor);
    if (plugin == nullptr)
        return nullptr;
    return std::make_unique<PluginOfflineAudioProcessor> (*plugin, EngineFactory::current());
}

PluginOfflineAudioProcessor::PluginOfflineAudioProcessor (PluginProcessor& processor, EngineFactory factory)
    : m_Processor (&processor), m_EngineFactory (factory)
{
    m_pAudioProcessor = &processor;
    m_Parameters.stretch = processor.findParameter ("Stretch");
    m_Parameters.pitch = processor.findParameter ("Pitch");
    m_Parameters.voicing = processor.findParameter ("Voicing");
    m_Parameters.mode = processor.findParameter ("Mode");
    m_Parameters.formantPreservation = processor.findParameter ("FormantPreservation");
}

PluginOfflineAudioProcessor::~PluginOfflineAudioProcessor()
{
    reportUnusableSamples();
    setProcessingFlag (false);
    destroyEngine();
    m_InputFifo.release();
    m_OutputFifo.release();
    m_InputBuffer.release();
    m_OutputBuffer.release();
}

void PluginOfflineAudioProcessor::setProcessingFlag (bool processing)
{
    if (auto* provider = dynamic_cast<ProcessingStateProvider*> (m_pAudioProcessor))
        provider->setProcessing (processing);
}

void PluginOfflineAudioProcessor::destroyEngine()
{
    if (m_pEngine != nullptr && m_EngineFactory.destroy != nullptr)
        m_EngineFactory.destroy (m_pEngine);
    m_pEngine = nullptr;
}

void PluginOfflineAudioProcessor::translateOutputBounds (std::int64_t srcStart, std::int64_t srcEnd,
                                                         std::int64_t& dstStart, std::int64_t& dstEnd)
{
    const float stretch = realValueOr (m_Parameters.stretch, 1.0f);
    const std::int64_t length = srcEnd - srcStart;
    dstStart = srcStart;

    // A TC/E host gets exactly the length it asked for; otherwise the length follows
    // "Stretch" with a double-precision product, so that no clip length loses frames, rounded
    // to the nearest frame: "Stretch" 0.7 is held as a float just below 0.7, and truncating
    // would give 100000 frames 69999.
    std::int64_t target = 0;
    if (m_Processor->tceTargetFor (length, target))
        dstEnd = srcStart + target;
    else
        dstEnd = srcStart + std::llround (static_cast<double> (length) * static_cast<double> (stretch));

    m_iClipLength = length;
    m_Processor->setClipLength (length);
    juce::Logger::outputDebugString ("m_iClipLength = " + juce::String (m_iClipLength));
    juce::Logger::outputDebugString ("sampleRate = " + juce::String (m_dSampleRate));
    juce::Logger::outputDebugString ("m_Processor sampleRate = " + juce::String (m_Processor->getSampleRate()));
}

void PluginOfflineAudioProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    releaseResources();

    auto* mode = m_Parameters.mode;
    m_iEngineMode = (mode != nullptr && mode->getRealValue() == 1.0f) ? static_cast<int> (EngineMode::Lumo)
                                                                      : static_cast<int> (EngineMode::Pro);
    m_iBlockSize = blockSize;
    m_dSampleRate = sampleRate;
    // Both modes' engines mark pitch periods at 32-bit input positions: a longer clip is
    // refused before any of it is rendered.
    static_assert (CPliventaProV3If::maxMarkedInputFrames - kTailInputAllowance == 2129657856LL,
                   "the text of AAX_ERROR_PLUGIN_CLIP_TOO_LONG quotes this limit");
    m_bClipTooLong = m_iClipLength > CPliventaProV3If::maxMarkedInputFrames - kTailInputAllowance;
    if (m_bClipTooLong)
    {
        m_LastEngineStatus = EngineStatus::InvalidArgument;
        juce::Logger::writeToLog ("PluginOfflineAudioProcessor::prepareToPlay: the clip (" + juce::String (m_iClipLength)
                                  + " frames) is longer than the engine can render");
        return;
    }
    buildEngine (smallestFactorToPrepare());
    if (m_pEngine == nullptr)
        return;
    m_iUnusableReplaced = 0;
    m_bRenderOpen = true;
    setProcessingFlag (true);
}

float PluginOfflineAudioProcessor::smallestFactorToPrepare() const
{
    const float stretch = realValueOr (m_Parameters.stretch, 1.0f);
    const float pitch = realValueOr (m_Parameters.pitch, 1.0f);
    const float smallest = std::min (stretch, stretch * pitch);
    // Written so that a NaN factor prepares for the whole range.
    if (! (smallest * kFactorRounding < kRoomyCombinedFactor))
        return kRoomyCombinedFactor;
    return std::max (kMinCombinedFactor, smallest * kFactorRounding);
}

void PluginOfflineAudioProcessor::buildEngine (float minCombinedFactor)
{
    destroyEngine();
    m_bInputTaken = false;
    m_fPreparedFactor = minCombinedFactor;
    m_LastEngineStatus = EngineStatus::InvalidArgument;
    if (m_EngineFactory.create != nullptr)
        m_LastEngineStatus = m_EngineFactory.create (&m_pEngine, m_iBlockSize, m_iNumInputChannels,
                                                     static_cast<float> (m_dSampleRate), m_iEngineMode,
                                                     minCombinedFactor);
    if (m_LastEngineStatus != EngineStatus::Ok || m_pEngine == nullptr)
    {
        // Without an engine nothing is set up, and the host processor reports the failure.
        if (m_LastEngineStatus == EngineStatus::Ok)
            m_LastEngineStatus = EngineStatus::InvalidArgument;
        m_pEngine = nullptr;
        juce::Logger::writeToLog ("PluginOfflineAudioProcessor::prepareToPlay: no engine (status "
                                  + juce::String (toInt (m_LastEngineStatus)) + ")");
        return;
    }

    juce::Logger::writeToLog ("PluginOfflineAudioProcessor::prepareToPlay::getTotalNumInputChannels() : "
                              + juce::String (m_iNumInputChannels));

    const int maxInput = m_pEngine->maxInputFramesRequired();
    if (maxInput < 1)
    {
        destroyEngine();
        m_LastEngineStatus = EngineStatus::InvalidArgument;
        return;
    }
    if (m_iOutputBlockLength > 0)
        m_pEngine->setOutputBlockLength (m_iOutputBlockLength);
    m_InputFifo.setup (m_iNumInputChannels, maxInput, 0, true);
    m_OutputFifo.setup (m_iNumInputChannels, 4 * m_iBlockSize + 1, 0, true);
    m_InputBuffer.allocate (m_iNumInputChannels, maxInput, true);
    m_OutputBuffer.allocate (m_iNumInputChannels, m_iBlockSize, true);
}

void PluginOfflineAudioProcessor::replaceUnusableSamples (float* const* channels, int numChannels, int frames)
{
    // A NaN, an infinity or a value like 1e22 is a damaged sample, not a loud one: its size
    // carries nothing to keep. Limited, it would still come out as a click some 100 dB above
    // full scale, smeared over a whole analysis frame; a zero costs one sample and is not
    // heard. Float audio above full scale (a hot mix, a gain stage before the render) lies
    // far below the bound and passes untouched.
    std::int64_t replaced = 0;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < frames; ++i)
            if (! (std::fabs (channels[c][i]) <= largestInputSample))
            {
                channels[c][i] = 0.0f;
                ++replaced;
            }
    m_iUnusableReplaced += replaced;
}

void PluginOfflineAudioProcessor::reportUnusableSamples()
{
    if (! m_bRenderOpen)
        return;
    m_bRenderOpen = false;
    if (m_iUnusableReplaced > 0)
        juce::Logger::writeToLog ("non-finite or out-of-range input samples replaced by 0: " + juce::String (m_iUnusableReplaced));
}

bool PluginOfflineAudioProcessor::pushParametersToEngine()
{
    const float stretch = realValueOr (m_Parameters.stretch, 1.0f);
    float pitch = realValueOr (m_Parameters.pitch, 1.0f);
    const float voicing = realValueOr (m_Parameters.voicing, 0.5f);
    const float formantPreservation = realValueOr (m_Parameters.formantPreservation, 1.0f);

    const float smallest = std::min (stretch, stretch * pitch);
    if (smallest < m_fPreparedFactor && ! acceptSmallerFactors())
        return false;

    // Other refusals are the engine's own and passing (it refuses changes during its start),
    // and the earlier factors stay.
    m_pEngine->setFactorsAdjustingPitch (stretch, pitch, false);
    m_pEngine->setLifterLength (envelopeOrderFromVoicing (voicing));
    const bool preserveFormants = static_cast<int> (1000.0f * formantPreservation) == 1000;
    m_pEngine->setFormantWarp (preserveFormants ? pitch : 1.0f);
    return true;
}

bool PluginOfflineAudioProcessor::acceptSmallerFactors()
{
    const float wanted = smallestFactorToPrepare();
    if (! m_bInputTaken && wanted < m_fPreparedFactor)
    {
        buildEngine (wanted);
        return m_pEngine != nullptr;
    }
    // The engine holds this render's input and cannot serve the new factors: rendering on at
    // the old ones would hand the host a result it did not ask for as if it were right.
    m_LastEngineStatus = EngineStatus::FactorRefused;
    juce::Logger::writeToLog ("PluginOfflineAudioProcessor::processBlock: the factors fell below what the render "
                              "was prepared for (status "
                              + juce::String (toInt (m_LastEngineStatus)) + ")");
    return false;
}

void PluginOfflineAudioProcessor::processBlock (juce::AudioSourceChannelInfo& info, int& framesConsumed)
{
    if (! isReadyToRender() || m_Processor == nullptr || info.buffer == nullptr)
        return;

    const ScopedFlushDenormals flushDenormals;
    const int window = info.numSamples;
    if (! pushParametersToEngine())
    {
        framesConsumed = 0;
        info.numSamples = 0;
        return;
    }

    float* const* host = info.buffer->getArrayOfWritePointers();
    float* hostChannels[64] = {};
    const int channels = std::min (m_iNumInputChannels, 64);
    for (int c = 0; c < channels; ++c)
        hostChannels[c] = host[c] + info.startSample;

    // Take no more than the input FIFO can keep, so the unread rest always fits when it is
    // committed and nothing stays pointing into the host's buffer.
    const int room = m_InputFifo.getCapacity() - m_InputFifo.getNumFrames();
    const int consumed = std::max (0, std::min ({ m_pEngine->inputFramesRequired(), window, room }));
    framesConsumed = consumed;
    if (consumed > 0)
    {
        replaceUnusableSamples (hostChannels, channels, consumed);
        m_InputFifo.setPending (hostChannels, consumed);
        m_bInputTaken = true;
    }

    for (int pass = 0; pass < kMaxEnginePassesPerCall
                       && m_OutputFifo.getNumFrames() <= m_OutputFifo.getCapacity() - m_iBlockSize;
         ++pass)
    {
        const int required = m_pEngine->inputFramesRequired();
        if (required < 0 || required > m_InputBuffer.getNumFrames())
            break;
        if (! m_InputFifo.read (channelsOf (m_InputBuffer), required))
            break;
        const EngineStatus status = m_pEngine->process (channelsOf (m_InputBuffer), required, channelsOf (m_OutputBuffer));
        if (status != EngineStatus::Ok)
        {
            // The frames just read are gone with the failed call: carrying on would hand the
            // host a render with a hole in it as if it were whole. The render stops here.
            m_LastEngineStatus = status;
            juce::Logger::writeToLog ("PluginOfflineAudioProcessor::processBlock: engine failed (status "
                                      + juce::String (toInt (status)) + ")");
            break;
        }
        m_OutputFifo.setPending (channelsOf (m_OutputBuffer), m_iBlockSize);
        m_OutputFifo.commitPending();
    }

    // Before anything is written to the host's buffer: the unread input still lies there.
    m_InputFifo.commitPending();

    const int produced = std::max (0, std::min (window, m_OutputFifo.getNumFrames()));
    if (produced > 0)
        m_OutputFifo.read (hostChannels, produced);
    info.numSamples = produced;
    info.buffer->setNotClear();
}

void PluginOfflineAudioProcessor::releaseResources()
{
    reportUnusableSamples();
    setProcessingFlag (false);
    destroyEngine();
    m_InputFifo.release();
    m_OutputFifo.release();
}

int PluginOfflineAudioProcessor::setOutputBlockLength (int frames)
{
    if (m_pEngine == nullptr)
        return frames;
    const int answer = m_pEngine->setOutputBlockLength (frames);
    if (answer >= 0)
        m_iOutputBlockLength = frames; // a new engine for smaller factors gets it too
    return answer;
}

} // namespace tevrak::pliventaAAX
