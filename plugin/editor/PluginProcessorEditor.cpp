/*
 * Builds the plug-in window from the outside in: the factory creates the editor, whose Peer opens
 * an editing session on the processor and shows a main view on that session's model. Size travels
 * both ways. A change of the main view's size resizes the editor, and the editor's resized passes
 * its size back down through the Peer; this settles because JUCE does not call resized when the
 * size stays the same.
 */
#include "plugin/editor/PluginProcessorEditor.h"

#include "plugin/editor/ProductConstants.h"
#include "ui/layout/SizeConstraints.h"
#include "ui/toolkit/ToolkitPictures.h"
#include "ui/toolkit/TvkLookAndFeel.h"

namespace tevrak::pliventaAAX
{

juce::String ProductConstants::localManualPath()
{
    // The framework's common application-data folder on each system; no path is written
    // in one system's form and read on another.
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile (manualRelativePath)
        .getFullPathName();
}

// Peer -------------------------------------------------------------------------------------------
Peer::Peer (PluginProcessor& p) : processor (p), session (p), mainView (session.getModel())
{
    // The session is declared before mainView in the class, because mainView is constructed from
    // the session's model and must be destroyed before it.
    addAndMakeVisible (mainView);
    juce::LookAndFeel::setDefaultLookAndFeel (&getSharedLookAndFeel());
    fillSharedLookAndFeel();
}

Peer::~Peer() = default;

void Peer::fillSharedLookAndFeel()
{
    auto image = Pictures::load (Pictures::Id::productPanel);
    // Any other size is stretched to 80 by 80 without keeping its proportions; an image that
    // failed to load is passed on as it is.
    if (image.isValid() && (image.getWidth() != 80 || image.getHeight() != 80))
        image = image.rescaled (80, 80, juce::Graphics::mediumResamplingQuality);
    ImageSet images;
    images.addImage (image);
    auto& look = getSharedLookAndFeel();
    look.setBackgroundImages (images);
    look.setProductInformation ({ ProductConstants::productName, ProductConstants::versionText,
                                  ProductConstants::webPageAddress, ProductConstants::localManualPath(),
                                  ProductConstants::manualDownloadAddress });
}

void Peer::paint (juce::Graphics& g) { g.fillAll (juce::Colour (Colours::background)); }

void Peer::resized() { mainView.setBounds (0, 0, getWidth(), getHeight()); }

void Peer::childBoundsChanged (juce::Component* child)
{
    if (child == &mainView)
        if (auto* editor = getParentComponent())
            editor->setBounds (0, 0, mainView.getWidth(), mainView.getHeight());
}

// Editor -----------------------------------------------------------------------------------------
PluginProcessorEditor::PluginProcessorEditor (PluginProcessor& p) : juce::AudioProcessorEditor (p), peer (p)
{
    addAndMakeVisible (peer);
    const auto& view = peer.getMainView();
    // Width and height are each given twice, as minimum and maximum, so this describes one fixed
    // size.
    const Layout::SizeConstraints size (view.getWidth(), view.getWidth(), view.getHeight(), view.getHeight());
    setBounds (getX(), getY(), size.minimum[0], size.minimum[1]);
}

PluginProcessorEditor::~PluginProcessorEditor() = default;

void PluginProcessorEditor::resized() { peer.setBounds (0, 0, getWidth(), getHeight()); }

} // namespace tevrak::pliventaAAX

// The processor's window factory lives with the window.
juce::AudioProcessorEditor* tevrak::pliventaAAX::PluginProcessor::createEditor()
{
    // Runs before the window's constructor, whereas Peer sets the default look-and-feel after its
    // main view has been built. The caller of createEditor takes ownership of the returned editor.
    makeSharedLookAndFeelTheDefault();
    return new PluginProcessorEditor (*this);
}
