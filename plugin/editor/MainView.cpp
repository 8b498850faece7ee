/*
 * Builds the window's content and connects it to the model tree. Widgets and model meet in
 * juce::Value objects: bindModel points them at tree properties, a user's action writes to a
 * Value, and valueChanged brings changes back to the widgets. The view mode is shared by the
 * header, the panels and the window itself, whose height follows it. Layout works from the outside
 * in, with each row clamped so that small sizes give no negative widths or heights.
 */
#include "plugin/editor/MainView.h"

#include "plugin/editor/EditorModel.h"
#include "plugin/editor/ProductConstants.h"
#include "plugin/editor/ValueTreePropertyValueSource.h"
#include "ui/toolkit/InformationsPanel.h"

namespace tevrak::pliventaAAX
{

// Header -----------------------------------------------------------------------------------------
MainView::Header::Header()
{
    // The shared radio group keeps the two buttons exclusive: switching one on switches the other
    // off.
    for (auto* b : { &timeOnlyButton, &bothPanelsButton })
    {
        b->setRadioGroupId (1);
        b->setClickingTogglesState (true);
    }
    bothPanelsButton.setToggleState (true, juce::dontSendNotification);
    ViewSelectorStyle::apply (timeOnlyButton, bothPanelsButton);
    addAndMakeVisible (timeOnlyButton);
    addAndMakeVisible (bothPanelsButton);
    addAndMakeVisible (logo);
    viewMode.addListener (this);
    timeOnlyButton.addListener (this);
}

MainView::Header::~Header()
{
    // The buttons let go of their look-and-feel before they are destroyed, since JUCE does not
    // allow a look to be deleted while a component still uses it.
    timeOnlyButton.removeListener (this);
    for (auto* b : { &timeOnlyButton, &bothPanelsButton })
        b->setLookAndFeel (nullptr);
}

void MainView::Header::resized()
{
    const int w = getWidth(), h = getHeight();
    const int m = juce::jmin (w, 50), m2 = juce::jmin (m, 25);
    timeOnlyButton.setBounds (0, 0, m2, h);
    bothPanelsButton.setBounds (m2, 0, m - m2, h);
    logo.setBounds (m, 0, w - m, h);
}

void MainView::Header::valueChanged (juce::Value&)
{
    // Any mode but 1, including a Value that is still empty, counts as time only. The buttons are
    // set without notification, so this does not write back to viewMode through
    // buttonStateChanged.
    const bool timeOnly = (int) viewMode.getValue() != 1;
    timeOnlyButton.setToggleState (timeOnly, juce::dontSendNotification);
    bothPanelsButton.setToggleState (! timeOnly, juce::dontSendNotification);
}

void MainView::Header::buttonStateChanged (juce::Button* button)
{
    // Listening to one button is enough because the other is its opposite. This also runs when the
    // mouse enters or presses the button; it then writes the mode already held, which changes
    // nothing.
    if (button == &timeOnlyButton)
        viewMode = timeOnlyButton.getToggleState() ? 0 : 1;
}

// Footer -----------------------------------------------------------------------------------------
MainView::Footer::Footer()
{
    // The model's mode is used directly as the selector's item number, so the order of these items
    // must stay in step with it.
    modeSelector.addItem ("general mode");
    modeSelector.addItem ("dialogue mode");
    ModeButtonStyle::apply (modeSelector);
    ProductInformationStyle::apply (infoButton);
    addAndMakeVisible (modeSelector);
    addAndMakeVisible (infoButton);
    mode.addListener (this);
    modeEditable.addListener (this);
    modeSelector.addSelectedItemChangedListener (this);
}

MainView::Footer::~Footer()
{
    modeSelector.removeSelectedItemChangedListener (this);
    infoButton.setLookAndFeel (nullptr);
}

void MainView::Footer::resized()
{
    const int w = getWidth(), h = getHeight();
    // For a 450-pixel row the right third is 150 wide and the info button takes the last 30
    // pixels, from 420. The selector gets half of the remaining 300, less a margin of 11 on both
    // sides: x 161, width 128.
    const int c = juce::jmin (w, (int) std::nearbyint ((float) w * 0.3333f)); // halves to even
    const int m = juce::jmin (c, 60), m2 = juce::jmin (m, 30);
    infoButton.setBounds (w - m + m2, 0, m - m2, h);
    const int r = w - c;
    const int d = juce::jmin (r, (int) std::nearbyint (r * 0.5));
    const int e = (int) std::nearbyint (d * 0.075);
    modeSelector.setBounds (r - d + e, 0, juce::jmax (0, d - 2 * e), juce::jmax (0, h));
}

void MainView::Footer::valueChanged (juce::Value& v)
{
    // JUCE hands listeners a copy of the Value, so the two are told apart by their source and not
    // by address.
    if (v.refersToSameSourceAs (mode))
        modeSelector.setSelectedItem ((int) mode.getValue());
    else if (v.refersToSameSourceAs (modeEditable))
        modeSelector.setEnabled ((bool) modeEditable.getValue());
}

void MainView::Footer::selectedItemChanged (CyclingSelectorButton& selector) { mode = selector.getSelectedItem(); }

// Main view --------------------------------------------------------------------------------------
MainView::MainView (const juce::ValueTree& root)
{
    addAndMakeVisible (header);
    addAndMakeVisible (normalView);
    addAndMakeVisible (footer);
    viewMode.addListener (this);
    footer.infoButton.addListener (this);
    resized();
    setBounds (0, 0, kWidth, kFullHeight);
    // Binding comes last because it can call valueChanged at once, which picks the height for the
    // bound view mode. A later setBounds would put the full height back.
    bindModel (root);
}

MainView::~MainView() { footer.infoButton.removeListener (this); }

void MainView::bindModel (const juce::ValueTree& rootTree)
{
    // A ValueTree is a handle to shared data, so this copy still reaches the caller's tree while
    // allowing the non-const calls below.
    auto root = rootTree;
    auto processing = processingNode (root);
    auto time = timeNode (root);
    auto presets = presetsNode (root);
    auto pitch = pitchNode (root);

    // The window and the header share this source, and the panels get a Value on the same
    // property, so a click in the header reaches all three.
    const auto rootViewMode = root.getPropertyAsValue (ids::viewMode, nullptr);
    viewMode.referTo (rootViewMode);
    header.viewMode.referTo (rootViewMode);
    footer.mode.referTo (processing.getPropertyAsValue (ids::mode, nullptr));
    footer.modeEditable.referTo (processing.getPropertyAsValue (ids::modeEditable, nullptr));
    normalView.getViewMode().referTo (root.getPropertyAsValue (ids::viewMode, nullptr));

    TimeView::Model timeModel;
    timeModel.stretchFactor.referTo (time.getPropertyAsValue (ids::stretchFactor, nullptr));
    timeModel.sourceValue.referTo (time.getPropertyAsValue (ids::sourceValue, nullptr));
    timeModel.sourceValueEditable.referTo (time.getPropertyAsValue (ids::sourceValueEditable, nullptr));
    timeModel.targetValue.referTo (time.getPropertyAsValue (ids::targetValue, nullptr));
    timeModel.sourceAndTargetUnits.referTo (ValueTreePropertyValueSource::makeValue (time, ids::sourceAndTargetUnits));
    timeModel.selectedPreset.referTo (ValueTreePropertyValueSource::makeValue (presets, ids::selectedPreset));
    // Presets are copied as plain numbers in the order of the tree, unlike the Values above. Later
    // edits to them show only after another bindModel.
    for (const auto& preset : presets)
        timeModel.presets.push_back ({ (double) preset[ids::presetSourceValue], (double) preset[ids::presetTargetValue],
                                       (int) preset[ids::presetSourceAndTargetUnits] });
    normalView.getTimeView().setModel (timeModel);

    PitchView::Model pitchModel;
    pitchModel.pitchFactor.referTo (pitch.getPropertyAsValue (ids::pitchFactor, nullptr));
    pitchModel.displayUnit.referTo (pitch.getPropertyAsValue (ids::displayUnit, nullptr));
    pitchModel.formantPreservation.referTo (pitch.getPropertyAsValue (ids::formantPreservation, nullptr));
    pitchModel.formantPreservationEditable.referTo (pitch.getPropertyAsValue (ids::formantPreservationEditable, nullptr));
    pitchModel.voicing.referTo (pitch.getPropertyAsValue (ids::voicing, nullptr));
    pitchModel.voicingEditable.referTo (pitch.getPropertyAsValue (ids::voicingEditable, nullptr));
    normalView.getPitchView().setModel (pitchModel);
}

void MainView::paint (juce::Graphics& g) { g.fillAll (juce::Colour (Colours::background)); }

void MainView::resized()
{
    // At 464 by 360 the header takes y 7 to 29, the panels 36 to 324 and the footer 329 to 353. At
    // a height of 209 only the panels shrink, to 137 pixels.
    const int w = getWidth(), h = getHeight();
    const int W = juce::jmax (0, w - 14), H = juce::jmax (0, h - 14);
    const int hh = juce::jmin (H, 22);
    header.setBounds (7, 7, W, hh);
    const int fh = juce::jmin (H - hh, 24);
    footer.setBounds (7, 7 + H - fh, W, fh);
    normalView.setBounds (7, hh + 14, W, juce::jmax (0, H - hh - fh - 14) + 2);
}

void MainView::valueChanged (juce::Value&)
{
    // The new size triggers resized, which lays out the rows again. The position goes back to 0, 0
    // as well.
    setBounds (0, 0, kWidth, (int) viewMode.getValue() == 1 ? kFullHeight : kTimeOnlyHeight);
}

void MainView::buttonClicked (juce::Button* button)
{
    if (button != &footer.infoButton)
        return;
    InformationsPanel::Options options;
    options.productName = ProductConstants::productName;
    options.productVersion = ProductConstants::versionText;
    showInformationsPanel (options, {});
}

} // namespace tevrak::pliventaAAX
