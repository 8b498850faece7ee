// The plug-in's window in a real desktop window, opened the way a host opens it: through the
// view object bound to the effect parameters. The window is captured from the X server and
// compared with the editor's own drawing, in both view modes; then every control is used
// with mouse and key events delivered through the window, and the host parameters and the
// host's notification counts are checked.
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/PluginProcessorEditor.h"
#include "platform/juce_aax/JuceAAX_Entry.h"
#include "platform/juce_aax/JuceAAX_GUI.h"
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "support/ScreenPixels.h"
#include "ui/toolkit/InformationsPanel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace tevrak;
using namespace tevrak::pliventaAAX;

namespace
{
void pump (int ms = 60) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/// Runs the message loop until `done` holds or `ms` have passed; returns whether it holds.
template <typename Done>
bool pumpUntil (Done done, int ms)
{
    for (int waited = 0; ! done() && waited < ms; waited += 20)
        pump (20);
    return done();
}

class Controller : public AAX_IController
{
public:
    explicit Controller (AAX_IEffectParameters* p) : parameters (p) {}
    AAX_Result GetSampleRate (float* rate) const override
    {
        *rate = 48000.0f;
        return AAX_SUCCESS;
    }
    AAX_IEffectParameters* GetEffectParameters() const override { return parameters; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const override { return nullptr; }

private:
    AAX_IEffectParameters* parameters;
};

class WindowOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            << "no display: this test needs a window system (run it under xvfb-run)";
        wrapper = static_cast<JuceAAX_Processor*> (JuceAAX_CreateEffectParameters());
        controller = std::make_unique<Controller> (wrapper);
        ASSERT_EQ (wrapper->Initialize (controller.get()), AAX_SUCCESS);
        processor = dynamic_cast<PluginProcessor*> (&wrapper->getPluginInstance());
        gui.reset (static_cast<JuceAAX_GUI*> (JuceAAX_CreateEffectGUI()));
        ASSERT_EQ (gui->Initialize (controller.get()), AAX_SUCCESS);
        ASSERT_TRUE (gui->HasEditor());
        ASSERT_EQ (gui->OpenWindow ("pliventaAAX"), AAX_SUCCESS);
        ASSERT_TRUE (gui->IsWindowOpen());
        for (int i = 0; i < 50 && ! gui->getWindow()->isShowing(); ++i)
            pump (20);
        pump (500);
        editor = dynamic_cast<PluginProcessorEditor*> (gui->getEditor());
        ASSERT_NE (editor, nullptr);
        // Without a window manager nothing hands the new window the keyboard focus.
        for (int i = 0; i < 50 && ! peer().isFocused(); ++i)
        {
            peer().grabFocus();
            pump (20);
        }
        ASSERT_TRUE (peer().isFocused());
        // The framework's own handling of the focus event (which focuses a component of the
        // window) has to come before any click, or it takes the focus from the clicked field.
        for (int i = 0; i < 100 && juce::Component::getCurrentlyFocusedComponent() == nullptr; ++i)
            pump (20);
        pump (100);
    }

    void TearDown() override
    {
        if (gui != nullptr)
        {
            EXPECT_EQ (gui->CloseWindow(), AAX_SUCCESS);
            EXPECT_FALSE (gui->IsWindowOpen());
            gui.reset();
        }
        if (wrapper != nullptr)
        {
            wrapper->Uninitialize();
            wrapper->Release();
        }
    }

    juce::ComponentPeer& peer() { return *gui->getWindow()->getPeer(); }
    MainView& view() { return editor->getPeer().getMainView(); }
    TimeView& time() { return view().getNormalView().getTimeView(); }
    PitchView& pitch() { return view().getNormalView().getPitchView(); }
    juce::ValueTree model() { return editor->getPeer().getModel(); }
    float real (const char* name) { return processor->findParameter (name)->getRealValue(); }
    int notes (int index) { return wrapper->hostNotificationCount (index); }

    /// Captures the window from the X server, compares it with the editor's own drawing and
    /// saves the capture.
    void captureAndCompare (const juce::String& fileName)
    {
        editor->repaint();
        pump (400);
        const juce::File file (juce::File (PLV_CAPTURE_DIR).getChildFile (fileName));
        file.deleteFile();
        const auto windowId = (juce::uint64) (juce::pointer_sized_uint) peer().getNativeHandle();
        juce::ChildProcess import;
        ASSERT_TRUE (import.start (juce::StringArray { "import", "-window", "0x" + juce::String::toHexString ((juce::int64) windowId),
                                                       file.getFullPathName() }))
            << "ImageMagick's import is needed";
        ASSERT_TRUE (import.waitForProcessToFinish (20000));
        ASSERT_EQ (import.getExitCode(), 0u) << import.readAllProcessOutput();
        const auto captured = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (captured.isValid()) << file.getFullPathName();
        const auto own = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_EQ (captured.getBounds(), own.getBounds());
        EXPECT_LT (plv_test::differingShare (captured, own), 0.01) << "the window on screen differs from the editor's drawing";
    }

    void mouse (juce::Component& target, juce::Point<int> at, bool down)
    {
        const auto position = peer().getComponent().getLocalPoint (&target, at).toFloat();
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                 down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::Time::currentTimeMillis());
    }

    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }
    void click (juce::Component& target, juce::Point<int> at)
    {
        mouse (target, at, false);
        mouse (target, at, true);
        pump (30);
        mouse (target, at, false);
        pump (450); // past the double-click time before the next click
    }

    /// Clicks until `done` holds. The screen capture grabs the X pointer; on a loaded machine the
    /// crossing events of that grab can arrive between a press and its release and cancel the
    /// click, so the click is repeated, as a user would.
    template <typename Done>
    void clickUntil (juce::Component& target, Done done)
    {
        for (int attempt = 0; attempt < 3 && ! done(); ++attempt)
        {
            pump (100);
            click (target);
            pumpUntil (done, 2000);
        }
    }

    void key (const juce::KeyPress& k)
    {
        peer().handleKeyPress (k);
        pump (30);
    }

    /// Clicks into a field, selects its text with the keyboard, types and presses Return. On a
    /// loaded machine the window may still be settling its focus after the first click: the
    /// typing is then repeated, as a user would.
    void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            click (field);
            if (! field.hasKeyboardFocus (false))
                continue;
            key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
            for (auto c : text)
                key (juce::KeyPress (0, juce::ModifierKeys(), c));
            if (field.getText() != text || ! field.hasKeyboardFocus (false))
                continue;
            key (juce::KeyPress (juce::KeyPress::returnKey));
            pump (100);
            return;
        }
        ADD_FAILURE() << "the field never kept the keyboard focus while typing " << text;
    }

    JuceAAX_Processor* wrapper = nullptr;
    PluginProcessor* processor = nullptr;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<JuceAAX_GUI> gui;
    PluginProcessorEditor* editor = nullptr;
};

enum { stretchIndex = 0, pitchIndex = 1, voicingIndex = 2, modeIndex = 3, formantIndex = 4 };

/// The first visible desktop window of the given type (and name, when one is given).
template <typename Type = juce::Component>
Type* findDesktopWindow (const juce::String& name = {})
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = dynamic_cast<Type*> (desktop.getComponent (i)); found != nullptr && found->isVisible()
                                                                          && (name.isEmpty() || found->getName() == name))
            return found;
    return nullptr;
}
} // namespace

TEST_F (WindowOnScreen, CapturedWindowMatchesTheEditorInBothViewModes)
{
    std::int32_t w = 0, h = 0;
    ASSERT_EQ (gui->GetViewSize (&w, &h), AAX_SUCCESS);
    EXPECT_EQ (w, 464);
    EXPECT_EQ (h, 360);
    captureAndCompare ("window-time-and-pitch.png");

    clickUntil (view().getHeader().timeOnlyButton, [this] { return (int) model()[ids::viewMode] == 0; });
    EXPECT_EQ ((int) model()[ids::viewMode], 0);
    pumpUntil ([this] { return peer().getBounds().getHeight() == 209; }, 2000);
    ASSERT_EQ (gui->GetViewSize (&w, &h), AAX_SUCCESS);
    EXPECT_EQ (h, 209);
    EXPECT_EQ (peer().getBounds().getHeight(), 209) << "the window follows the editor's size";
    mouse (view(), { 2, 2 }, false); // away from the buttons, so nothing is drawn hovered
    captureAndCompare ("window-time-only.png");

    clickUntil (view().getHeader().bothPanelsButton, [this] { return (int) model()[ids::viewMode] == 1; });
    pumpUntil ([this] { return peer().getBounds().getHeight() == 360; }, 2000);
    EXPECT_EQ (peer().getBounds().getHeight(), 360);
}

TEST_F (WindowOnScreen, EveryControlReachesTheHostParameters)
{
    struct Counts
    {
        int stretch, pitch, voicing, mode, formant;
    };
    auto counts = [this] { return Counts { notes (stretchIndex), notes (pitchIndex), notes (voicingIndex), notes (modeIndex), notes (formantIndex) }; };
    auto before = counts();

    // Factor field: one notification of the new stretch.
    typeInto (time().getFactorEditor(), "2");
    EXPECT_FLOAT_EQ (real ("Stretch"), 2.0f);
    EXPECT_EQ (notes (stretchIndex), before.stretch + 1);
    EXPECT_EQ (time().getFactorEditor().getText(), "2.0000");

    // Escape leaves the stretch alone. On a loaded machine the window may still be settling its
    // focus after the click, and a field that loses it takes what it holds: the stretch is then
    // typed back and the edit tried again, as a user would.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        before = counts();
        click (time().getFactorEditor());
        if (! time().getFactorEditor().hasKeyboardFocus (false))
            continue;
        key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
        key (juce::KeyPress (0, juce::ModifierKeys(), '3'));
        if (time().getFactorEditor().hasKeyboardFocus (false))
        {
            key (juce::KeyPress (juce::KeyPress::escapeKey));
            pump (200);
            break;
        }
        typeInto (time().getFactorEditor(), "2");
    }
    EXPECT_FLOAT_EQ (real ("Stretch"), 2.0f);
    EXPECT_EQ (notes (stretchIndex), before.stretch);
    EXPECT_EQ (time().getFactorEditor().getText(), "2.0000");

    // Source 60 bpm keeps the stretch; target 120 bpm then makes it 0.5.
    before = counts();
    typeInto (time().getSourceEditor().getTextEditor(), "60");
    EXPECT_DOUBLE_EQ ((double) timeNode (model())[ids::sourceValue], 60.0);
    EXPECT_EQ (notes (stretchIndex), before.stretch);
    typeInto (time().getTargetEditor().getTextEditor(), "120");
    EXPECT_FLOAT_EQ (real ("Stretch"), 0.5f);
    EXPECT_EQ (notes (stretchIndex), before.stretch + 1);

    // The stretch slider: a click puts the thumb there.
    before = counts();
    auto& slider = time().getSlider();
    click (slider, { slider.getWidth() * 3 / 4, slider.getHeight() / 2 });
    const double shown = 0.25 * std::pow (16.0, slider.getValue());
    EXPECT_NEAR (slider.getValue(), 0.75, 0.02);
    EXPECT_NEAR (real ("Stretch"), shown, 1e-4);
    EXPECT_EQ (notes (stretchIndex), before.stretch + 1);

    // Units: "fps" on the target side; no parameter moves.
    before = counts();
    click (time().getTargetEditor().getUnitSelector());
    EXPECT_EQ ((int) timeNode (model())[ids::sourceAndTargetUnits], 1);
    EXPECT_EQ (time().getSourceEditor().getUnitSelector().getButtonText(), "fps");
    EXPECT_EQ (notes (stretchIndex), before.stretch);

    // Presets from the keyboard: the first one, 23.976 to 24 fps.
    before = counts();
    time().getPresetBox().grabKeyboardFocus();
    pump();
    key (juce::KeyPress (juce::KeyPress::downKey));
    pump (100);
    EXPECT_EQ ((int) presetsNode (model())[ids::selectedPreset], 0);
    EXPECT_NEAR (real ("Stretch"), 23.976 / 24.0, 1e-6);
    EXPECT_EQ (notes (stretchIndex), before.stretch + 1);

    // Pitch in semitones, then in percent.
    before = counts();
    auto& pitchField = pitch().getPitchEditor().getTextEditor();
    typeInto (pitchField, "-12");
    EXPECT_FLOAT_EQ (real ("Pitch"), 0.5f);
    EXPECT_EQ (notes (pitchIndex), before.pitch + 1);
    click (pitch().getPitchEditor().getUnitSelector());
    EXPECT_EQ (pitchField.getText(), "50.0000");
    typeInto (pitchField, "200");
    EXPECT_FLOAT_EQ (real ("Pitch"), 2.0f);
    EXPECT_EQ (notes (pitchIndex), before.pitch + 2);

    // The pitch slider.
    before = counts();
    auto& pitchSlider = pitch().getPitchSlider();
    click (pitchSlider, { pitchSlider.getWidth() / 4, pitchSlider.getHeight() / 2 });
    EXPECT_NEAR (real ("Pitch"), 0.25 * std::pow (16.0, pitchSlider.getValue()), 1e-4);
    EXPECT_NEAR (pitchSlider.getValue(), 0.25, 0.02);
    EXPECT_EQ (notes (pitchIndex), before.pitch + 1);

    // Formant preservation on, then the voicing slider it enables.
    before = counts();
    EXPECT_FALSE (pitch().getVoicingSlider().isEnabled());
    click (pitch().getFormantToggle());
    EXPECT_EQ (real ("FormantPreservation"), 1.0f);
    EXPECT_EQ (notes (formantIndex), before.formant + 1);
    ASSERT_TRUE (pitch().getVoicingSlider().isEnabled());
    auto& voicing = pitch().getVoicingSlider();
    click (voicing, { voicing.getWidth() / 4, voicing.getHeight() / 2 });
    EXPECT_NEAR (real ("Voicing"), voicing.getValue(), 1e-6);
    EXPECT_LT (voicing.getValue(), 0.45);
    EXPECT_EQ (notes (voicingIndex), before.voicing + 1);

    // Dialogue mode: the mode reaches the host and formant preservation goes off.
    before = counts();
    click (view().getFooter().modeSelector);
    pump (200);
    EXPECT_EQ (real ("Mode"), 1.0f);
    EXPECT_EQ (notes (modeIndex), before.mode + 1);
    EXPECT_EQ (real ("FormantPreservation"), 0.0f);
    EXPECT_FALSE ((bool) pitchNode (model())[ids::formantPreservation]);
    EXPECT_FALSE (pitch().getFormantToggle().isEnabled());

    // While a render runs the mode cannot be changed.
    processor->setProcessing (true);
    pump (100);
    before = counts();
    click (view().getFooter().modeSelector);
    EXPECT_EQ (real ("Mode"), 1.0f);
    EXPECT_EQ (notes (modeIndex), before.mode);
    processor->setProcessing (false);
    pump (100);
}

// The info button, clicked with the real pointer, opens the about box, and the screen shows it
// where it stands (read back from the X server: what the user sees, not the box's own drawing).
TEST_F (WindowOnScreen, InfoButtonShowsTheAboutBoxOnScreen)
{
    const auto findAboutBox = [] { return findDesktopWindow<InformationsPanel>(); };
    ASSERT_TRUE (plv_test::clickOnScreen (view().getFooter().infoButton.getScreenBounds().getCentre()))
        << "the X server has no XTest extension";
    ASSERT_TRUE (pumpUntil ([&] {
        plv_test::nudgePointer();  // wakes the framework to events that sit in Xlib's queue
        return findAboutBox() != nullptr;
    }, 3000)) << "no about box";
    juce::Component::SafePointer<InformationsPanel> about (findAboutBox());
    EXPECT_TRUE (about->getScreenBounds().intersects (peer().getBounds())) << "opened over the plug-in window";

    // Inside its rounded, translucent edge the box is opaque: there the screen shows its pixels.
    const double differing = plv_test::waitUntilScreenShows (*about, about->getLocalBounds().reduced (8));
    plv_test::savePng (plv_test::captureScreen (juce::Desktop::getInstance().getDisplays().getTotalBounds (true)),
                       juce::File (PLV_CAPTURE_DIR).getChildFile ("about-box-on-screen.png"));
    EXPECT_LT (differing, 0.01) << "the screen does not show the about box where it stands";

    about->close();
    pumpUntil ([&] { return about == nullptr; }, 2000);
    EXPECT_EQ (about, nullptr);
}

// The window manager is told the window's present size as both its smallest and its largest, so
// that it cannot resize the window; the hints hold after the framework moves or resizes it.
TEST_F (WindowOnScreen, SizeHintsHoldTheWindowAtItsSize)
{
    const auto expectHeld = [this] (juce::Point<int> size, const char* when) {
        pump (100);
        const auto limits = plv_test::readWindowSizeLimits (peer());
        EXPECT_EQ (limits.minimum.toString(), size.toString()) << "smallest size " << when;
        EXPECT_EQ (limits.maximum.toString(), size.toString()) << "largest size " << when;
    };
    expectHeld ({ 464, 360 }, "opened");

    clickUntil (view().getHeader().timeOnlyButton, [this] { return (int) model()[ids::viewMode] == 0; });
    ASSERT_TRUE (pumpUntil ([this] { return peer().getBounds().getHeight() == 209; }, 2000));
    expectHeld ({ 464, 209 }, "after the window followed the editor's size");

    gui->getWindow()->setTopLeftPosition (gui->getWindow()->getPosition() + juce::Point<int> (20, 10));
    expectHeld ({ 464, 209 }, "after a move");

    // The framework lets the window's image go after three seconds without painting, and makes
    // it anew at the next paint.
    pump (3500);
    editor->repaint();
    expectHeld ({ 464, 209 }, "after a paint that follows a pause");
}

// A window that closes over the plug-in window uncovers it at once: the screen shows the plug-in
// window where the closed one stood, after a real click and with no further event (the pointer
// stays where it clicked).
TEST_F (WindowOnScreen, AClosedAboutBoxOrMenuLeavesTheScreenAtOnce)
{
    const auto expectUncovered = [this] (juce::Component& window, juce::Point<int> closeAt, const char* what) {
        // The closing window stands over the plug-in window and the screen shows it there.
        const auto area = window.getScreenBounds().getIntersection (editor->getScreenBounds());
        ASSERT_GT (area.getHeight(), 50) << what;
        ASSERT_LT (plv_test::waitUntilScreenShows (window, window.getLocalBounds().reduced (8)), 0.01) << what;
        // What lies below it does not change when it closes; the pointer over it may light a
        // control up.
        const auto below = editor->createComponentSnapshot (area - editor->getScreenPosition(), false, 1.0f);
        const double ms = plv_test::msUntilScreenShows (below, area, [&] { ASSERT_TRUE (plv_test::clickOnScreen (closeAt)); }, 0.05);
        EXPECT_GE (ms, 0.0) << "the screen still shows the closed " << what;
        std::printf ("the screen showed what lay under the %s %.0f ms after the click\n", what, ms);
    };

    ASSERT_TRUE (plv_test::clickOnScreen (view().getFooter().infoButton.getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([] { return findDesktopWindow<InformationsPanel>() != nullptr; }, 3000)) << "no about box";
    juce::Component::SafePointer<InformationsPanel> about (findDesktopWindow<InformationsPanel>());
    expectUncovered (*about, about->getCloseButton().getScreenBounds().getCentre(), "about box");
    pumpUntil ([&] { return about == nullptr; }, 2000);
    EXPECT_EQ (about, nullptr);

    // The preset already chosen is chosen again, so that nothing under the menu changes.
    auto& presets = time().getPresetBox();
    presets.setSelectedItemIndex (1);
    pump (200);
    ASSERT_TRUE (plv_test::clickOnScreen (presets.getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([] { return findDesktopWindow ("menu") != nullptr; }, 3000)) << "no preset menu";
    juce::Component::SafePointer<juce::Component> menu (findDesktopWindow ("menu"));
    ASSERT_GT (menu->getNumChildComponents(), 1);
    expectUncovered (*menu, menu->getChildComponent (1)->getScreenBounds().getCentre(), "preset menu");
    pumpUntil ([&] { return menu == nullptr; }, 2000);
    EXPECT_EQ (menu, nullptr);
    EXPECT_EQ (presets.getSelectedItemIndex(), 1);
}
