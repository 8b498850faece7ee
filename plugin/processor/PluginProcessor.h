#pragma once
// The plug-in's audio processor: owns the five host parameters, publishes one 7.1 input and
// one 7.1 output bus, keeps formant preservation off in dialogue mode, and tells listeners
// the clip length of the next render and whether a render runs. It renders nothing itself:
// every render goes through the offline processor (OfflineAudioProcessor.h).

#include "platform/juce_aax/TCELengthsChunk.h"
#include "ui/toolkit/AudioParameterFloat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tevrak::pliventaAAX
{

/// The render-running flag, delivered to listeners on the message thread.
class ProcessingStateProvider : public juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void processingStateChanged (bool processing) = 0;
    };

    ~ProcessingStateProvider() override;
    /// Any thread: stores the flag; listeners hear of it asynchronously.
    void setProcessing (bool processing);
    bool isProcessing() const { return processingFlag.load(); }
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void handleAsyncUpdate() override;

    std::atomic<bool> processingFlag { false };
    juce::ListenerList<Listener> listeners;

    // A listener may delete the provider; the walk over the listeners checks this reference.
    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessingStateProvider)
};

class PluginProcessor : public juce::AudioProcessor, public ::TCEOfflineAudioProcessor, public ProcessingStateProvider
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /// Called synchronously on the thread that asks for the output bounds.
        virtual void clipLengthChanged (double seconds) = 0;
    };

    PluginProcessor();
    ~PluginProcessor() override;

    /// The parameter of that exact (case-sensitive) name, or null.
    AudioParameterFloat* findParameter (const juce::String& name) const;

    bool setTCELengths (double sourceLength, double destinationLength) override;
    /// The destination length a TC/E host asked for, when a clip of `sourceLength` frames is
    /// the one its last accepted lengths chunk described and "Stretch" still holds the value
    /// that chunk set. False otherwise.
    bool tceTargetFor (std::int64_t sourceLength, std::int64_t& target) const;

    void setClipLength (std::int64_t frames);
    double getClipLengthSeconds() const { return clipLengthSeconds.load(); }
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;
    using ProcessingStateProvider::addListener;
    using ProcessingStateProvider::removeListener;

    /// The shared Roboto look-and-feel this processor holds (for tests).
    juce::LookAndFeel* getSharedRobotoLookAndFeel() const { return sharedLookAndFeel; }
    /// Makes the shared Roboto look-and-feel the framework's default (message thread). Done on
    /// construction where the framework's desktop is up, else before the first editor is made.
    void makeSharedLookAndFeelTheDefault();
    static int getSharedLookAndFeelCount();

    // juce::AudioProcessor
    const juce::String getName() const override { return "pliventaAAX"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return true; }
    /// The plug-in window (built with the window's code, plugin/editor).
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void*, int) override {}

    class ModeParameterLinker;

private:
    static BusesProperties mainBuses();

    struct TCERecord
    {
        std::int64_t source = 0;
        std::int64_t target = 0;
        float stretchValue = 0.0f; ///< normalised "Stretch" right after the chunk set it
        bool valid = false;
    };

    std::unique_ptr<ModeParameterLinker> modeLinker;
    std::atomic<double> clipLengthSeconds { 0.0 };
    // Listeners come and go on the message thread while the host thread notifies.
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> clipLengthListeners;
    juce::LookAndFeel* sharedLookAndFeel = nullptr;
    mutable std::mutex tceLock;
    TCERecord tceRecord;

    JUCE_DECLARE_NON_COPYABLE (PluginProcessor)
};

/// Forces "FormantPreservation" off while "Mode" rounds to 1 and restores it afterwards.
class PluginProcessor::ModeParameterLinker : public AudioParameterFloat::Listener
{
public:
    ModeParameterLinker (AudioParameterFloat& mode, AudioParameterFloat& formantPreservation);
    ~ModeParameterLinker() override;
    void parameterValueChanged (AudioParameterFloat* parameter, float normalisedValue, float realValue) override;

private:
    AudioParameterFloat* modeParameter;
    AudioParameterFloat* formantParameter;
    int lastMode;
    float savedFormantPreservation = 0.0f;
};

} // namespace tevrak::pliventaAAX
