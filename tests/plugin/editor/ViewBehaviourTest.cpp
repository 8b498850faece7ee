// What the window does with the user's input and with the model, headless: views painted into
// images, keys handed to the widgets, and the host parameters seen through the framework's
// wrapper, which counts what the plug-in tells the host.
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/PluginProcessorEditor.h"
#include "plugin/editor/ProductConstants.h"
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "support/Pump.h"
#include "ui/toolkit/TvkLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tevrak;
using namespace tevrak::pliventaAAX;

namespace
{
/// A plug-in instance as a host holds it, with its window open (headless).
struct OpenWindow
{
    // Opens the window the way a host does: the wrapper creates the processor and the processor
    // creates the editor. The final pump delivers what opening has queued, so a test starts from a
    // settled window and model.
    OpenWindow()
    {
        // The cast to the concrete wrapper type is what gives the tests getPluginInstance() and
        // the notification counter.
        wrapper = static_cast<JuceAAX_Processor*> (JuceAAX_Processor::Create());
        processor = dynamic_cast<PluginProcessor*> (&wrapper->getPluginInstance());
        editor.reset (processor->createEditorIfNeeded());
        plv_test::pump();
    }
    // Teardown runs in the reverse order of opening, because the editor refers to the processor
    // and the processor belongs to the wrapper.
    ~OpenWindow()
    {
        // The processor must drop its pointer to the active editor before the editor dies; the
        // framework's editor destructor asserts that this has happened.
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        // Last use of the wrapper. The processor pointer must not be touched after this line.
        wrapper->Release();
    }

    // The cast result is dereferenced at once, so this relies on the editor having the expected
    // type, which the first test below asserts.
    PluginProcessorEditor& window() { return *dynamic_cast<PluginProcessorEditor*> (editor.get()); }
    MainView& view() { return window().getPeer().getMainView(); }
    // A ValueTree is a handle to shared data. The copy returned here refers to the window's own
    // tree, so a property set through it reaches the window's listeners.
    juce::ValueTree model() { return window().getPeer().getModel(); }
    TimeView& time() { return view().getNormalView().getTimeView(); }
    PitchView& pitch() { return view().getNormalView().getPitchView(); }
    // Reads the value on the host's side, so that a test can compare it with the model's property.
    // The name must belong to an existing parameter, since the lookup result is used directly.
    float real (const char* name) { return processor->findParameter (name)->getRealValue(); }
    int notifications (int index) { return wrapper->hostNotificationCount (index); }

    // Held by reference count and given back with Release(), hence a raw pointer. The processor
    // below is borrowed from it.
    JuceAAX_Processor* wrapper = nullptr;
    PluginProcessor* processor = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Positions for notifications(), which counts by index, while real() looks parameters up by name.
enum ParameterIndex { stretchIndex = 0, pitchIndex = 1, voicingIndex = 2, modeIndex = 3, formantIndex = 4 };

/// Replaces the field's text key by key and ends with `finalKey` (Return, Escape).
void type (juce::TextEditor& editor, const juce::String& text, int finalKey = juce::KeyPress::returnKey)
{
    // With the whole text selected, the first typed character replaces the old content instead of
    // adding to it.
    editor.setHighlightedRegion ({ 0, editor.getTotalNumChars() });
    // An empty text has no character key that could overwrite the selection, so Delete clears it.
    if (text.isEmpty())
        editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    // Key code 0 with a text character is enough here: the editor inserts the character and has no
    // special key to act on.
    for (auto c : text)
        editor.keyPressed (juce::KeyPress (0, juce::ModifierKeys(), c));
    editor.keyPressed (juce::KeyPress (finalKey));
    // Callers read the model, the parameters and the field right after typing, so queued updates
    // are delivered here.
    plv_test::pump();
}

// Looks the node up afresh on each call, so the value is the current one. A missing property would
// give a void var, which converts to 0.
juce::var timeProperty (OpenWindow& w, const juce::Identifier& id) { return timeNode (w.model())[id]; }
juce::var pitchProperty (OpenWindow& w, const juce::Identifier& id) { return pitchNode (w.model())[id]; }
} // namespace

TEST (ViewBehaviour, TheProcessorMakesTheWindowAtFullSize)
{
    OpenWindow w;
    ASSERT_NE (dynamic_cast<PluginProcessorEditor*> (w.editor.get()), nullptr);
    EXPECT_TRUE (w.processor->hasEditor());
    EXPECT_EQ (w.editor->getBounds(), juce::Rectangle<int> (0, 0, 464, 360));
    EXPECT_EQ (w.window().getPeer().getComponentID(), "BasePeer");
}

TEST (ViewBehaviour, ViewSelectorSwitchesTheWindowHeight)
{
    OpenWindow w;
    auto& header = w.view().getHeader();
    // triggerClick() only posts a message. Without the pump that follows, the click would not have
    // happened when the checks run.
    header.timeOnlyButton.triggerClick();
    plv_test::pump();
    EXPECT_EQ ((int) w.model()[ids::viewMode], 0);
    // The height falls by 151, the pitch panel's 137 plus the gap of 14 above it; the width stays.
    EXPECT_EQ (w.editor->getBounds(), juce::Rectangle<int> (0, 0, 464, 209));
    EXPECT_FALSE (w.pitch().isVisible());

    header.bothPanelsButton.triggerClick();
    plv_test::pump();
    EXPECT_EQ ((int) w.model()[ids::viewMode], 1);
    EXPECT_EQ (w.editor->getBounds(), juce::Rectangle<int> (0, 0, 464, 360));
    // The two buttons exclude each other, so choosing one must also release the other.
    EXPECT_TRUE (header.bothPanelsButton.getToggleState());
    EXPECT_FALSE (header.timeOnlyButton.getToggleState());
}

TEST (ViewBehaviour, ModeSelectorWritesTheModeAndIsLockedWhileARenderRuns)
{
    OpenWindow w;
    auto& selector = w.view().getFooter().modeSelector;
    EXPECT_EQ (selector.getButtonText(), "general mode");
    selector.triggerClick();
    plv_test::pump();
    // One click has to arrive in two places: the integer in the model and the float parameter the
    // host sees.
    EXPECT_EQ ((int) processingNode (w.model())[ids::mode], 1);
    EXPECT_EQ (w.real ("Mode"), 1.0f);
    EXPECT_EQ (selector.getButtonText(), "dialogue mode");
    EXPECT_EQ (selector.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff73e0e0));
    EXPECT_EQ (selector.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff525252));
    // Dialogue mode: formant preservation cannot be edited.
    EXPECT_FALSE (w.pitch().getFormantToggle().isEnabled());

    selector.triggerClick();
    plv_test::pump();
    EXPECT_EQ ((int) processingNode (w.model())[ids::mode], 0);
    EXPECT_EQ (w.real ("Mode"), 0.0f);
    // General mode uses a fully transparent button colour, so going back must undo the dialogue
    // colours and not only the text.
    EXPECT_EQ (selector.findColour (juce::TextButton::buttonColourId), juce::Colour (0x00000000));
    EXPECT_EQ (selector.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9c9c9c));

    // The processor's flag alone plays the part of a render here. The selector follows it through
    // the message loop, in both directions.
    w.processor->setProcessing (true);
    plv_test::pump();
    EXPECT_FALSE (selector.isEnabled());
    w.processor->setProcessing (false);
    plv_test::pump();
    EXPECT_TRUE (selector.isEnabled());
}

// The flag is set before the window exists, so the new window hears of no change and has to pick
// up the current state while it opens. OpenWindow cannot be used because its constructor opens the
// editor straight away.
TEST (ViewBehaviour, AWindowOpenedDuringARenderStartsWithTheModeLocked)
{
    auto* wrapper = static_cast<JuceAAX_Processor*> (JuceAAX_Processor::Create());
    auto* processor = dynamic_cast<PluginProcessor*> (&wrapper->getPluginInstance());
    processor->setProcessing (true);
    plv_test::pump();
    {
        // The inner scope destroys the editor before the wrapper is released further down.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        plv_test::pump();
        auto& view = dynamic_cast<PluginProcessorEditor&> (*editor).getPeer().getMainView();
        EXPECT_FALSE (view.getFooter().modeSelector.isEnabled());
        // Called last in the scope, just before the unique_ptr deletes the editor.
        processor->editorBeingDeleted (editor.get());
    }
    processor->setProcessing (false);
    wrapper->Release();
}

// The model stores a plain factor and the field converts it. In semitones the text is 12 *
// log2(factor), so 2.0 reads 12 and -12 gives 0.5; in percent it is factor * 100, so 0.5 reads 50
// and 150 gives 1.5.
TEST (ViewBehaviour, PitchFieldInSemitonesAndPercent)
{
    OpenWindow w;
    auto& field = w.pitch().getPitchEditor().getTextEditor();
    EXPECT_EQ (field.getText(), "0.00000");

    // Writes to the model directly, without an undo manager, to test the path from model to field;
    // the typing below tests the way back.
    pitchNode (w.model()).setProperty (ids::pitchFactor, 2.0, nullptr);
    plv_test::pump();
    EXPECT_EQ (field.getText(), "12.0000");

    type (field, "-12");
    EXPECT_DOUBLE_EQ ((double) pitchProperty (w, ids::pitchFactor), 0.5);
    EXPECT_FLOAT_EQ (w.real ("Pitch"), 0.5f);
    // The text keeps seven characters, counting sign and point, so the number of decimals shrinks
    // as the integer part grows: 0.00000, 12.0000, -12.000.
    EXPECT_EQ (field.getText(), "-12.000");

    w.pitch().getPitchEditor().getUnitSelector().triggerClick(); // "%"
    plv_test::pump();
    EXPECT_EQ ((int) pitchProperty (w, ids::displayUnit), 1);
    EXPECT_EQ (field.getText(), "50.0000");
    type (field, "150");
    EXPECT_DOUBLE_EQ ((double) pitchProperty (w, ids::pitchFactor), 1.5);
    EXPECT_FLOAT_EQ (w.real ("Pitch"), 1.5f);

    // Any other unit keeps the text format and drops the tick labels.
    pitchNode (w.model()).setProperty (ids::displayUnit, 2, nullptr);
    plv_test::pump();
    // Still 1.5 * 100, so unit 2 formats the factor as percent does.
    EXPECT_EQ (field.getText(), "150.000");
    // The labels live in the slider's own look-and-feel object, so the test reaches them through
    // it.
    auto* look = dynamic_cast<FactorSliderStyleLookAndFeel*> (&w.pitch().getPitchSlider().getLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_TRUE (look->tickLabels.empty());
}

TEST (ViewBehaviour, UnreadableTextAndEscapeCommitNothing)
{
    OpenWindow w;
    auto& factor = w.time().getFactorEditor();
    auto& pitchField = w.pitch().getPitchEditor().getTextEditor();
    auto& target = w.time().getTargetEditor().getTextEditor();
    // Taken after the window has opened, so notifications sent during opening do not count against
    // the checks below.
    const int stretchNotes = w.notifications (stretchIndex);
    const int pitchNotes = w.notifications (pitchIndex);

    type (factor, "");          // empty
    type (factor, "2..5");      // unreadable
    // The text is a valid number this time, so only Escape can keep it from being committed.
    type (factor, "3", juce::KeyPress::escapeKey);
    type (pitchField, "abc");
    type (pitchField, "", juce::KeyPress::escapeKey);
    type (target, "x1");
    type (target, "", juce::KeyPress::escapeKey);

    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::stretchFactor), 1.0);
    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::targetValue), 120.0);
    EXPECT_DOUBLE_EQ ((double) pitchProperty (w, ids::pitchFactor), 1.0);
    // Comparing counts also catches a notification that leaves the value as it was, which the
    // value checks would miss.
    EXPECT_EQ (w.notifications (stretchIndex), stretchNotes);
    EXPECT_EQ (w.notifications (pitchIndex), pitchNotes);
    EXPECT_EQ (w.real ("Stretch"), 1.0f);
    // Rejected text must not stay in the field: each field goes back to the model's value in its
    // own format.
    EXPECT_EQ (factor.getText(), "1.0000");
    EXPECT_EQ (pitchField.getText(), "0.00000");
    EXPECT_EQ (target.getText(), "120.00");
}

// The stretch factor is source divided by target. From factor 1.0 at target 120, typing 150 gives
// 120 / 150 = 0.8.
TEST (ViewBehaviour, TimePanelUnitsPresetsAndTarget)
{
    OpenWindow w;
    auto& time = w.time();
    auto& source = time.getSourceEditor();
    auto& target = time.getTargetEditor();

    type (target.getTextEditor(), "150");
    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::stretchFactor), 0.8);
    EXPECT_FLOAT_EQ (w.real ("Stretch"), 0.8f);
    EXPECT_EQ (time.getFactorEditor().getText(), "0.8000");

    // Both unit buttons step the same model property, so a click on either side changes both. The
    // first click gives fps, the next one time.
    target.getUnitSelector().triggerClick(); // "fps" on the target side switches both
    plv_test::pump();
    EXPECT_EQ ((int) timeProperty (w, ids::sourceAndTargetUnits), 1);
    EXPECT_EQ (source.getUnitSelector().getButtonText(), "fps");
    EXPECT_EQ (target.getUnitSelector().getButtonText(), "fps");

    w.processor->setClipLength (0); // sample rate 0 here: a clip of 0 seconds
    timeNode (w.model()).setProperty (ids::sourceTime, 90.5, nullptr);
    source.getUnitSelector().triggerClick(); // "time"
    plv_test::pump();
    // 90.5 seconds are shown as hours, minutes, seconds and milliseconds: 1 * 60 + 30.5.
    EXPECT_EQ (source.getTextEditor().getText(), "00:01:30.500");
    // In time units the source is the clip's length, so it can be read but not typed.
    EXPECT_FALSE (source.getTextEditor().isEnabled());
    // A short form is accepted: 1:30 is read as 90 seconds and then written back in the full
    // format.
    type (target.getTextEditor(), "1:30");
    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::targetValue), 90.0);
    EXPECT_EQ (target.getTextEditor().getText(), "00:01:30.000");

    // Combo box ids start at 1, since 0 means nothing selected, while the model counts from 0. Id
    // 1 is therefore preset 0.
    time.getPresetBox().setSelectedId (1);
    plv_test::pump();
    EXPECT_EQ ((int) presetsNode (w.model())[ids::selectedPreset], 0);
    EXPECT_EQ (time.getPresetBox().getText(), "23.98 -> 24.00 fps");
    // The factor comes from the exact rate 23.976, not from the rounded 23.98 in the label.
    EXPECT_NEAR ((double) timeProperty (w, ids::stretchFactor), 23.976 / 24.0, 1e-12);
    // The field showed a clip time until now; the preset makes it show a frame rate again.
    EXPECT_EQ (source.getTextEditor().getText(), "23.976");
}

TEST (ViewBehaviour, SlidersAndToggle)
{
    OpenWindow w;
    auto& slider = w.time().getSlider();
    // The slider holds a position from 0 to 1, not the factor. The middle is factor 1.0 and the
    // right end 4.0, so the scale is not linear.
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5); // factor 1.0 in the middle
    slider.setValue (1.0, juce::sendNotificationSync);
    plv_test::pump();
    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::stretchFactor), 4.0);
    EXPECT_FLOAT_EQ (w.real ("Stretch"), 4.0f);

    auto& toggle = w.pitch().getFormantToggle();
    // Voicing can be edited only while formant preservation is on, so the toggle has to come
    // before the slider is moved.
    EXPECT_FALSE (w.pitch().getVoicingSlider().isEnabled());
    toggle.triggerClick();
    plv_test::pump();
    EXPECT_TRUE ((bool) pitchProperty (w, ids::formantPreservation));
    EXPECT_EQ (w.real ("FormantPreservation"), 1.0f);
    EXPECT_TRUE (w.pitch().getVoicingSlider().isEnabled());
    w.pitch().getVoicingSlider().setValue (0.25, juce::sendNotificationSync);
    plv_test::pump();
    EXPECT_FLOAT_EQ (w.real ("Voicing"), 0.25f);
}

// The look-and-feel is shared and not owned by the window, so the test reads from it what opening
// a window has put there.
TEST (ViewBehaviour, TheWindowGivesTheSharedLookAndFeelTheProductInformation)
{
    OpenWindow w;
    const auto& info = getSharedLookAndFeel().getProductInformation();
    EXPECT_EQ (info.productName, "pliventaAAX");
    EXPECT_EQ (info.version, "2.3.1+d4a5289");
    EXPECT_TRUE (info.webPageAddress.contains (".invalid/"));
    EXPECT_TRUE (info.manualDownloadAddress.contains (".invalid/"));
    EXPECT_TRUE (info.localManualPath.endsWith ("tevrak/pliventaAAX/pliventaAAX User Manual.pdf"));
    // An absolute path does not depend on the working directory of the host process.
    EXPECT_TRUE (juce::File::isAbsolutePath (info.localManualPath));
    const auto* images = getSharedLookAndFeel().getBackgroundImages();
    ASSERT_NE (images, nullptr);
    EXPECT_EQ (images->getFirstImage().getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
}

// The length is given in samples and reaches the model in seconds: 96000 / 48000 = 2.0. The sample
// rate is set first because the conversion needs it.
TEST (ViewBehaviour, ClipLengthReachesTheOpenWindow)
{
    OpenWindow w;
    w.wrapper->getPluginInstance().setRateAndBufferSizeDetails (48000.0, 1024);
    w.processor->setClipLength (96000);
    plv_test::pump();
    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::sourceTime), 2.0);
    EXPECT_DOUBLE_EQ ((double) timeProperty (w, ids::frameRate), 0.0);
}

// Styles ------------------------------------------------------------------------------------------
TEST (ViewStyles, TickLabelsMoveTheTrackAwayFromThem)
{
    // A label has a position and two texts, the first for the row below the track and the second
    // for the row above. Labels above push the track down by 7, labels below pull it up by 7.
    juce::Slider slider;
    FactorSliderStyle::apply (slider);
    auto* look = dynamic_cast<FactorSliderStyleLookAndFeel*> (&slider.getLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_TRUE (setSliderTickLabels (slider, { { 0.0f, {}, "a" }, { 1.0f, {}, "b" } }));
    EXPECT_EQ (look->trackOffset, 7.0f);
    // With texts in both rows there is no free side to move to, so the offset from the previous
    // call remains.
    EXPECT_TRUE (setSliderTickLabels (slider, { { 0.0f, "a", "b" } })); // both rows: offset kept
    EXPECT_EQ (look->trackOffset, 7.0f);
    EXPECT_TRUE (setSliderTickLabels (slider, { { 0.5f, "below", {} } }));
    EXPECT_EQ (look->trackOffset, -7.0f);
    // Half of the height 30 is 15, and the offset of -7 gives 8.
    EXPECT_EQ (look->trackY (30), 8);
    // The 14 by 6 thumb is centred on x 100 and on y 8.5, the middle of pixel row 8 where the
    // track runs: 100 - 7 = 93 and 8.5 - 3 = 5.5.
    EXPECT_EQ (look->thumbBounds (100.0f, 30), juce::Rectangle<float> (93.0f, 5.5f, 14.0f, 6.0f));

    juce::Slider other;
    // A slider without this style has no place to keep labels, and the function reports that with
    // false.
    EXPECT_FALSE (setSliderTickLabels (other, { { 0.0f, {}, "a" } }));
}

TEST (ViewStyles, ViewSelectorBars)
{
    using Look = ViewSelectorStyle::ViewSelectorLookAndFeel;
    using R = juce::Rectangle<int>;
    // The connected edge selects the icon: the left button of the pair, joined on its right, gets
    // one bar and the other gets two. Bars keep 5 pixels to the sides, so they are 25 - 10 = 15
    // wide.
    const auto one = Look::barsFor (25, 22, juce::Button::ConnectedOnRight);
    const auto two = Look::barsFor (25, 22, juce::Button::ConnectedOnLeft);
    // ASSERT stops the test here if the count is wrong, so the indexing below stays within the
    // vectors.
    ASSERT_EQ (one.size(), 1u);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_EQ (one[0], R (5, 5, 15, 5));
    EXPECT_EQ (two[0], R (5, 5, 15, 5));
    // The second bar starts 2 pixels below the first, 5 + 5 + 2 = 12, and ends at 17, which leaves
    // 5 of the 22 pixels.
    EXPECT_EQ (two[1], R (5, 12, 15, 5));
    EXPECT_TRUE (Look::barsFor (25, 22, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight).empty());
}

TEST (ViewStyles, DisabledStyleFadesTheShadesAndTheOutline)
{
    const auto attributes = makeStyleAttributes();
    const auto& c = attributes.getCurrent();
    EXPECT_EQ (c.disabled.topShade, juce::Colour (0x2e171817));
    EXPECT_EQ (c.disabled.sideShade, juce::Colour (0x0f171817));
    // The leading byte is the alpha: 0x66 is 102 of 255, or 40 percent.
    EXPECT_EQ (c.disabled.normal, juce::Colour (0x66666666));
    EXPECT_EQ (c.enabled.background, juce::Colour (0xff363636));
}

TEST (ViewStyles, PanelsPaintTheirFramesAndBoxes)
{
    auto model = createDefaultModel();
    MainView view (model);
    // The snapshot paints the view and its children into an image, so no window on a screen is
    // needed.
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    // This point lies in the 7 pixel margin, where only the background is painted.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff363636));
    // The time panel's frame at its top edge, and a box inside it.
    const auto& time = view.getNormalView().getTimeView();
    // The panel is nested two levels deep; the difference of the screen positions gives its place
    // in the image.
    const auto frame = time.getScreenPosition() - view.getScreenPosition();
    EXPECT_EQ (image.getPixelAt (frame.x + 100, frame.y), juce::Colour (0xff666666));
    // The first box starts at (7, 75) in the panel and is 55 high. Going 50 down reaches y 125,
    // below the source editor that ends at 123, so the pixel shows the box's fill and not the
    // field.
    const auto box = time.getBoundsInParent().getPosition() + view.getNormalView().getPosition()
                     + juce::Point<int> (7 + 60, 75 + 50);
    EXPECT_EQ (image.getPixelAt (box.x, box.y), juce::Colour (0xff2e2e2e));
}
