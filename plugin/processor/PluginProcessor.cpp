#include "plugin/processor/PluginProcessor.h"

#include "platform/juce_aax/MessageDelivery.h"
#include "platform/juce_aax/XWindowUpkeep.h"
#include "platform/os/PlatformOs.h"
#include "ui/toolkit/ListenerWalk.h"
#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"

#include <cmath>

namespace tevrak::pliventaAAX
{

// Shared Roboto look-and-feel -----------------------------------------------------------------
// One instance for every processor of the process, counted under a spin lock of its own.
namespace
{
std::atomic<int> sharedLookAndFeelSpinLock { 0 };
int sharedLookAndFeelCount = 0;
RobotoTypefaceLookAndFeel* sharedLookAndFeelInstance = nullptr;

void lockSharedLookAndFeel()
{
    for (int attempt = 0; attempt <= 20; ++attempt)
        if (sharedLookAndFeelSpinLock.exchange (1, std::memory_order_acquire) == 0)
            return;
    while (sharedLookAndFeelSpinLock.exchange (1, std::memory_order_acquire) != 0)
        platform::os::yieldThread();
}

void unlockSharedLookAndFeel() { sharedLookAndFeelSpinLock.exchange (0, std::memory_order_release); }

RobotoTypefaceLookAndFeel* acquireSharedLookAndFeel()
{
    lockSharedLookAndFeel();
    if (sharedLookAndFeelCount++ == 0)
    {
        delete sharedLookAndFeelInstance;
        sharedLookAndFeelInstance = new RobotoTypefaceLookAndFeel();
    }
    auto* instance = sharedLookAndFeelInstance;
    unlockSharedLookAndFeel();
    return instance;
}

void releaseSharedLookAndFeel()
{
    lockSharedLookAndFeel();
    if (sharedLookAndFeelCount > 0 && sharedLookAndFeelCount-- == 1)
    {
        delete sharedLookAndFeelInstance;
        sharedLookAndFeelInstance = nullptr;
    }
    unlockSharedLookAndFeel();
}

AudioParameterFloat* makeRangeParameter (const char* name, float start, float end, float defaultValue)
{
    return new AudioParameterFloat (name, defaultValue, "", true, new NormalisableRangeConverter<float> (start, end));
}

AudioParameterFloat* makeIdentityParameter (const char* name, float defaultValue)
{
    return new AudioParameterFloat (name, defaultValue, "", true, new NullValueConverter<float>);
}

/// How long a processor's teardown goes on delivering when messages keep coming.
constexpr int teardownDeliveryLimitMs = 200;

/// Half to even: 0.5 counts as 0, 1.5 as 2.
int roundHalfToEven (float value) { return static_cast<int> (std::nearbyint (value)); }
} // namespace

int PluginProcessor::getSharedLookAndFeelCount()
{
    lockSharedLookAndFeel();
    const int count = sharedLookAndFeelCount;
    unlockSharedLookAndFeel();
    return count;
}

// ProcessingStateProvider ---------------------------------------------------------------------
ProcessingStateProvider::~ProcessingStateProvider()
{
    masterReference.clear(); // ends a walk over the listeners that is deleting the provider
    cancelPendingUpdate();
}

void ProcessingStateProvider::setProcessing (bool processing)
{
    processingFlag.store (processing);
    triggerAsyncUpdate();
}

void ProcessingStateProvider::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ProcessingStateProvider::removeListener (Listener* listener) { listeners.remove (listener); }

void ProcessingStateProvider::handleAsyncUpdate()
{
    // Last added first; listeners may come and go during the call, and one that deletes the
    // provider ends the walk (the framework's plain call would read the released list).
    callListenersWhileAlive (juce::WeakReference<ProcessingStateProvider> (this), listeners,
                             [this] (Listener& listener) { listener.processingStateChanged (processingFlag.load()); });
}

// PluginProcessor -------------------------------------------------------------------------------
juce::AudioProcessor::BusesProperties PluginProcessor::mainBuses()
{
    const auto sevenOne = juce::AudioChannelSet::canonicalChannelSet (8);
    return BusesProperties().withInput ("Main", sevenOne, true).withOutput ("Main", sevenOne, true);
}

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (mainBuses())
{
    sharedLookAndFeel = acquireSharedLookAndFeel();
    // The framework's default look-and-feel lives in its desktop, whose start probes the
    // desktop's theme by running a settings program (about 20 ms) and connects to the display:
    // a processor that only renders starts none, and its editor makes it the default instead.
    if (frameworkWindowSystemIsUp())
        makeSharedLookAndFeelTheDefault();

    addParameter (makeRangeParameter ("Stretch", 0.25f, 4.0f, 1.0f));
    addParameter (makeRangeParameter ("Pitch", 0.25f, 4.0f, 1.0f));
    addParameter (makeIdentityParameter ("Voicing", 0.5f));

    auto* mode = makeRangeParameter ("Mode", 0.0f, 1.0f, 0.0f);
    auto* formantPreservation = makeIdentityParameter ("FormantPreservation", 0.0f);
    modeLinker = std::make_unique<ModeParameterLinker> (*mode, *formantPreservation);
    addParameter (mode);
    addParameter (formantPreservation);
}

PluginProcessor::~PluginProcessor()
{
    // Deliver what is still queued for this processor and its parameters while all is intact
    // (their own destructors cancel it): the parameters' updates, the mode linker's changes
    // they lead to, the processing flag.
    deliverQueuedMessages (teardownDeliveryLimitMs);

    releaseSharedLookAndFeel();
    sharedLookAndFeel = nullptr;
    clipLengthListeners.clear();
    modeLinker.reset();
}

void PluginProcessor::makeSharedLookAndFeelTheDefault()
{
    juce::LookAndFeel::setDefaultLookAndFeel (sharedLookAndFeel);
}

AudioParameterFloat* PluginProcessor::findParameter (const juce::String& name) const
{
    for (auto* parameter : getParameters())
        if (parameter->getName (1000) == name)
            return dynamic_cast<AudioParameterFloat*> (parameter);
    return nullptr;
}

bool PluginProcessor::setTCELengths (double sourceLength, double destinationLength)
{
    // The record keeps whole frames as 64-bit counts: a length past what a double holds as one
    // (or none at all) would not convert back.
    const auto isLength = [] (double frames) { return frames > 0.0 && frames <= largestTCELength; };
    if (! isLength (sourceLength) || ! isLength (destinationLength))
        return false;
    const double ratio = destinationLength / sourceLength;
    auto* stretch = findParameter ("Stretch");
    if (stretch == nullptr)
        return false;
    stretch->setRealValueNotifyingHost (static_cast<float> (ratio));

    const std::lock_guard<std::mutex> lock (tceLock);
    tceRecord.source = static_cast<std::int64_t> (sourceLength);
    tceRecord.target = static_cast<std::int64_t> (destinationLength);
    tceRecord.stretchValue = stretch->getValue();
    tceRecord.valid = ratio >= 0.25 && ratio <= 4.0;
    return true;
}

bool PluginProcessor::tceTargetFor (std::int64_t sourceLength, std::int64_t& target) const
{
    auto* stretch = findParameter ("Stretch");
    const std::lock_guard<std::mutex> lock (tceLock);
    if (! tceRecord.valid || stretch == nullptr || tceRecord.source != sourceLength
        || stretch->getValue() != tceRecord.stretchValue)
        return false;
    target = tceRecord.target;
    return true;
}

void PluginProcessor::setClipLength (std::int64_t frames)
{
    const double rate = getSampleRate();
    const double seconds = rate > 0.0 ? static_cast<double> (frames) / rate : 0.0;
    clipLengthSeconds.store (seconds);

    clipLengthListeners.call ([this] (Listener& listener) { listener.clipLengthChanged (clipLengthSeconds.load()); });
}

void PluginProcessor::addListener (Listener* listener)
{
    if (listener != nullptr)
        clipLengthListeners.add (listener);
}

void PluginProcessor::removeListener (Listener* listener) { clipLengthListeners.remove (listener); }

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (destData.getSize() == 0)
        destData.setSize (1, true);
}

// ModeParameterLinker ---------------------------------------------------------------------------
PluginProcessor::ModeParameterLinker::ModeParameterLinker (AudioParameterFloat& mode, AudioParameterFloat& formantPreservation)
    : modeParameter (&mode),
      formantParameter (&formantPreservation),
      lastMode (roundHalfToEven (mode.getRealValue()))
{
    modeParameter->addListener (this);
}

PluginProcessor::ModeParameterLinker::~ModeParameterLinker() { modeParameter->removeListener (this); }

void PluginProcessor::ModeParameterLinker::parameterValueChanged (AudioParameterFloat* parameter, float, float)
{
    int mode = lastMode;
    if (parameter == modeParameter)
    {
        mode = roundHalfToEven (modeParameter->getRealValue());
        if (mode != lastMode)
        {
            if (mode == 1)
                savedFormantPreservation = formantParameter->getRealValue();
            if (lastMode == 1)
                formantParameter->setRealValueNotifyingHost (savedFormantPreservation);
        }
    }
    if (mode == 1)
        formantParameter->setRealValueNotifyingHost (0.0f);
    lastMode = mode;
}

} // namespace tevrak::pliventaAAX

juce::AudioProcessor* createPluginFilter() { return new tevrak::pliventaAAX::PluginProcessor(); }
