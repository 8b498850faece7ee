#include "plugin/editor/EditingSession.h"

namespace tevrak::pliventaAAX
{

EditingSession::EditingSession (PluginProcessor& p)
    : processor (p),
      model (createDefaultModel()),
      controller (model),
      synchronizer (model, processor)
{
    // Listen first, then read: a render that starts in between is still reported.
    processor.ProcessingStateProvider::addListener (static_cast<ProcessingStateProvider::Listener*> (this));
    processingNode (model).setProperty (ids::modeEditable, ! processor.isProcessing(), nullptr);
    processor.addListener (static_cast<PluginProcessor::Listener*> (this));
}

EditingSession::~EditingSession()
{
    processor.ProcessingStateProvider::removeListener (static_cast<ProcessingStateProvider::Listener*> (this));
    // Waits for a clip length that a host thread is reporting right now.
    processor.removeListener (static_cast<PluginProcessor::Listener*> (this));
    cancelPendingUpdate();
}

void EditingSession::clipLengthChanged (double seconds)
{
    {
        const std::lock_guard<std::mutex> lock (pendingLock);
        pendingClipLengths.push_back (seconds);
    }
    triggerAsyncUpdate();
    // Reported on the message thread itself: into the model at once, after what is pending.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        handleUpdateNowIfNeeded();
}

void EditingSession::handleAsyncUpdate()
{
    // Only what was reported up to now: a host thread that keeps reporting must not hold the
    // message thread here. Later reports have triggered the next update.
    std::deque<double> arrived;
    {
        const std::lock_guard<std::mutex> lock (pendingLock);
        arrived.swap (pendingClipLengths);
    }
    for (const double seconds : arrived)
        applyClipLength (seconds);
}

void EditingSession::applyClipLength (double seconds)
{
    auto time = timeNode (model);
    time.setProperty (ids::frameRate, 0.0, nullptr);
    time.setProperty (ids::sourceTime, seconds, nullptr);
}

void EditingSession::processingStateChanged (bool processing)
{
    processingNode (model).setProperty (ids::modeEditable, ! processing, nullptr);
}

} // namespace tevrak::pliventaAAX
