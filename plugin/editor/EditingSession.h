#pragma once
// The editing state of one open plug-in window, without any widget: the model, the
// Controller that keeps it consistent, the ParameterSynchronizer that mirrors it to the
// host parameters, and the processor's two reports brought into it:
//   - a clip length (reported on the host thread that asks for the output bounds) sets
//     "frameRate" to 0 and then "sourceTime" to the seconds, on the message thread, for
//     every length in the order reported;
//   - the render-running flag sets "modeEditable" to its negation (on the message thread);
//     a window opened while a render runs starts with the mode locked.
// The window's root component owns one and binds its views to getModel(). Build, use and
// destroy it on the message thread.

#include "plugin/editor/Controller.h"
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/ParameterSynchronizer.h"
#include "plugin/processor/PluginProcessor.h"

#include <deque>
#include <mutex>

namespace tevrak::pliventaAAX
{

class EditingSession : private PluginProcessor::Listener,
                       private ProcessingStateProvider::Listener,
                       private juce::AsyncUpdater
{
public:
    /// A fresh default model, copied from the processor's parameters and render state. The
    /// processor must outlive the session.
    explicit EditingSession (PluginProcessor& processor);
    ~EditingSession() override;

    /// The root "pliventaAAX"; a counted reference to the session's model.
    juce::ValueTree getModel() const { return model; }
    PluginProcessor& getProcessor() const { return processor; }

private:
    void clipLengthChanged (double seconds) override;
    void processingStateChanged (bool processing) override;
    void handleAsyncUpdate() override;
    void applyClipLength (double seconds);

    PluginProcessor& processor;
    juce::ValueTree model;
    Controller controller;
    ParameterSynchronizer synchronizer;

    std::mutex pendingLock;
    std::deque<double> pendingClipLengths; ///< reported, not yet in the model; oldest first

    JUCE_DECLARE_NON_COPYABLE (EditingSession)
};

} // namespace tevrak::pliventaAAX
