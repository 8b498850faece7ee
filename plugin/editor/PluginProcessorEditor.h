#pragma once
// The plug-in window. The editor has one child, the Peer, which owns everything one open window
// edits (the model, its Controller and ParameterSynchronizer, through an EditingSession) and
// the visible MainView; the window always has the MainView's size.

#include "plugin/editor/EditingSession.h"
#include "plugin/editor/MainView.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui/toolkit/BasePeer.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tevrak::pliventaAAX
{

class Peer : public BasePeer
{
public:
    explicit Peer (PluginProcessor& processor);
    ~Peer() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    juce::ValueTree getModel() const { return session.getModel(); }
    MainView& getMainView() noexcept { return mainView; }

    /// Gives the shared look-and-feel the about box's picture and the product information.
    static void fillSharedLookAndFeel();

private:
    PluginProcessor& processor;
    EditingSession session;
    MainView mainView;

    JUCE_DECLARE_NON_COPYABLE (Peer)
};

class PluginProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginProcessorEditor (PluginProcessor& processor);
    ~PluginProcessorEditor() override;

    void resized() override;

    Peer& getPeer() noexcept { return peer; }

private:
    Peer peer;

    JUCE_DECLARE_NON_COPYABLE (PluginProcessorEditor)
};

} // namespace tevrak::pliventaAAX
