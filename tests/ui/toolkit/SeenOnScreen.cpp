// The toolkit's top-level panels as the user sees them: the screen is read back from the X
// server (what is drawn where the panel stands, whatever window the pixels come from) and the
// buttons are clicked with real pointer events at their places on the screen. Run under
// xvfb-run: a plain X server without a compositing manager, where a translucent window shows
// its pixels unblended.
#include "OnScreenTest.h"
#include "support/ScreenPixels.h"
#include "ui/toolkit/Dialog.h"
#include "ui/toolkit/InformationsPanel.h"
#include "ui/toolkit/PageSwitch.h"
#include "ui/toolkit/PlatformServices.h"
#include "ui/toolkit/DesktopWindows.h"
#include "ui/toolkit/TvkLookAndFeel.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
const juce::Colour windowColour (0xff2f6f9f);  // far from black, from the panels' greys and from any shadow

/** A plug-in window's root, painted in one colour so that anything covering it shows. */
struct PaintedPeer : BasePeer
{
    void paint (juce::Graphics& g) override { g.fillAll (windowColour); }
};

void saveCapture (const juce::String& name, juce::Rectangle<int> area)
{
    plv_test::savePng (plv_test::captureScreen (area), juce::File (PLV_CAPTURE_DIR).getChildFile (name + ".png"));
}

/** The desktop window of the given type that was added last. */
template <typename Type>
Type* topDesktopWindowOfType()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* t = dynamic_cast<Type*> (desktop.getComponent (i)))
            return t;
    return nullptr;
}

/** Share of the pixels of an image that differ from one colour by more than a little. */
double shareNotOfColour (const juce::Image& image, juce::Colour colour)
{
    juce::Image plain (juce::Image::RGB, juce::jmax (1, image.getWidth()), juce::jmax (1, image.getHeight()), false);
    plain.clear (plain.getBounds(), colour);
    return plv_test::differingShare (image, plain);
}
} // namespace

class SeenOnScreen : public OnScreenTest
{
protected:
    SeenOnScreen() : OnScreenTest ("plug-in window", { 100, 100, 700, 560 }) {}

    void fillWindow() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);  // as the plug-in's window does
        peer = std::make_unique<PaintedPeer>();
        window->addAndMakeVisible (*peer);
        peer->setBounds (window->getLocalBounds());
        juce::Desktop::setMousePosition (window->getScreenBounds().getCentre());
        dispatch (100);
    }

    void TearDown() override
    {
        peer.reset();
        closeWindow (30);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** The panel's own drawing is what the screen shows where it stands; the band just outside
        it, where its drop shadow would fall, shows either the plug-in window or the shadow. */
    void expectSeen (juce::Component& panel, const juce::String& name)
    {
        ASSERT_TRUE (panel.isOnDesktop());
        // The rounded corners and the outline are translucent: inside them the panel is opaque.
        const auto inner = panel.getLocalBounds().reduced (8);
        const double differing = plv_test::waitUntilScreenShows (panel, inner);
        EXPECT_LT (differing, 0.01) << name << ": the screen does not show the panel where it stands";
        if (differing >= 0.01)
        {
            saveCapture (name + "-screen", panel.getScreenBounds().expanded (DropShadowFX::margin));
            plv_test::savePng (panel.createComponentSnapshot (inner, false, 1.0f),
                               juce::File (PLV_CAPTURE_DIR).getChildFile (name + "-own.png"));
        }
    }

    /** Left of the panel, within the shadow's margin, the plug-in window is seen: nothing was
        drawn over it. */
    void expectNothingAround (juce::Component& panel, const juce::String& name)
    {
        const auto band = panel.getScreenBounds().withTrimmedTop (10).withTrimmedBottom (10).translated (-DropShadowFX::margin, 0).withWidth (
            DropShadowFX::margin - 4);
        EXPECT_LT (shareNotOfColour (plv_test::captureScreen (band), windowColour), 0.01)
            << name << ": something opaque was drawn around the panel";
    }

    tvkLookAndFeel laf;
    std::unique_ptr<PaintedPeer> peer;
};

// The editor opens the about box without an owner: a desktop window of its own. Message boxes
// without an owner are the same.
TEST_F (SeenOnScreen, TopLevelPanelsAreSeenWhereTheyStandAndCastNoOpaqueShadow)
{
    ASSERT_FALSE (desktopBlendsTranslucentWindows()) << "run under a plain X server (xvfb-run)";

    juce::Component::SafePointer<InformationsPanel> about (showInformationsPanel ({ "pliventaAAX", "2.3.1", nullptr, nullptr, {} }, {}));
    expectSeen (*about, "about-box");
    expectNothingAround (*about, "about-box");
    EXPECT_EQ (about->getDropShadow().getShadowComponent(), nullptr);
    about->toFront (true);  // raising it changes nothing
    expectSeen (*about, "about-box-raised");
    about->close();
    dispatch (30);
    ASSERT_EQ (about, nullptr);

    Dialog::showMessageAsync ("Copy system information", "System information could not be copied to clipboard.", 2, nullptr);
    juce::Component::SafePointer<Dialog> message (topDesktopWindowOfType<Dialog>());
    ASSERT_NE (message, nullptr);
    expectSeen (*message, "message-box");
    expectNothingAround (*message, "message-box");
    message->close();
    dispatch (30);
    EXPECT_EQ (message, nullptr);
}

// Where translucent windows are blended the top-level panel keeps its shadow window, which stays
// below the panel (here the X server shows the shadow unblended, so the panel's pixels only
// survive where the panel is above it).
TEST_F (SeenOnScreen, ShadowWindowStaysBelowItsPanel)
{
    plv_test::CompositingManagerStandIn compositing;
    ASSERT_TRUE (compositing.holdsSelection());
    ASSERT_TRUE (desktopBlendsTranslucentWindows());

    juce::Component::SafePointer<InformationsPanel> about (showInformationsPanel ({ "pliventaAAX", "2.3.1", nullptr, nullptr, {} }, {}));
    auto* shadow = about->getDropShadow().getShadowComponent();
    ASSERT_NE (shadow, nullptr);
    EXPECT_TRUE (shadow->isOnDesktop());
    expectSeen (*about, "about-box-over-its-shadow");
    about->toFront (true);
    expectSeen (*about, "about-box-over-its-shadow-raised");
    about->setTopLeftPosition (about->getScreenPosition() + juce::Point<int> (30, 20));  // moving restacks too
    expectSeen (*about, "about-box-over-its-shadow-moved");
    about->close();
    dispatch (30);
}

//==============================================================================
// The path editor's "Set Path" dialog, opened by a Return with an unusable path, answered with
// real clicks at its buttons' places on the screen.
class PathDialogOnScreen : public SeenOnScreen
{
protected:
    void SetUpEditor()
    {
        folder = temporary.getFile();
        ASSERT_TRUE (folder.createDirectory());
        value = std::make_unique<SaveAndCancelableFile> (folder);
        editor = std::make_unique<juce::TextEditor> ("path");
        editor->setBounds (10, 10, 400, 24);
        peer->addAndMakeVisible (*editor);
        next.setBounds (10, 50, 400, 24);
        peer->addAndMakeVisible (next);
        DirectoryPathEditorValueSyncronizer::attach (*editor, *value);
        editor->grabKeyboardFocus();
        dispatch (30);
    }

    void TearDown() override
    {
        editor.reset();
        value.reset();
        if (peer != nullptr)
            peer->removeChildComponent (&next);
        SeenOnScreen::TearDown();
        folder.deleteRecursively();
    }

    /** Presses Return on an unusable path and clicks the dialog's button of that text on the
        screen; the dialog must be seen, and the click must end it. */
    void answerWithAClick (const juce::String& buttonText)
    {
        editor->setText (folder.getFullPathName() + "/bad?name");
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        bool clicked = false;
        // Posted after the editor's own message, so it runs inside the dialog's modal loop.
        juce::MessageManager::callAsync ([this, buttonText, &clicked] {
            juce::Component::SafePointer<Dialog> dialog (dynamic_cast<Dialog*> (juce::Component::getCurrentlyModalComponent()));
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getTitle().getText(), "Set Path");
            expectSeen (*dialog, "set-path-dialog");
            juce::TextButton* button = nullptr;
            for (int i = 0; i < dialog->getNumButtons(); ++i)
                if (dialog->getButton (i)->getButtonText() == buttonText)
                    button = dialog->getButton (i);
            ASSERT_NE (button, nullptr);
            const auto where = button->getScreenBounds().getCentre();
            ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getTotalBounds (true).contains (where));
            ASSERT_TRUE (plv_test::clickOnScreen (where)) << "the X server has no XTest extension";
            clicked = true;
            watchdog.dialog = dialog;
            watchdog.ticks = 0;
            watchdog.startTimer (100);
        });
        for (int i = 0; i < 400 && ! (clicked && juce::Component::getCurrentlyModalComponent() == nullptr); ++i)
            dispatch (10);
        watchdog.stopTimer();
        EXPECT_TRUE (clicked);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }

    /** Nudges the pointer while the dialog waits for the click to arrive; a click that misses
        leaves the dialog open, and after 3 s it is ended, so that the test goes on. */
    struct Watchdog : juce::Timer
    {
        void timerCallback() override
        {
            if (dialog == nullptr || ! dialog->isCurrentlyModal())
            {
                stopTimer();
                return;
            }
            if ((ticks += getTimerInterval()) < 3000)
            {
                plv_test::nudgePointer();
                return;
            }
            stopTimer();
            ADD_FAILURE() << "the click did not reach the dialog's button";
            dialog->setResultAndClose (0);
        }
        juce::Component::SafePointer<Dialog> dialog;
        int ticks = 0;
    } watchdog;

    juce::TemporaryFile temporary;
    juce::File folder;
    juce::TextEditor next { "next" };
    std::unique_ptr<SaveAndCancelableFile> value;
    std::unique_ptr<juce::TextEditor> editor;
};

TEST_F (PathDialogOnScreen, ClickedCancelRestoresTheSavedFolder)
{
    SetUpEditor();
    answerWithAClick ("Cancel");
    EXPECT_EQ (editor->getText(), folder.getFullPathName());
    EXPECT_EQ (value->getValue(), folder);
}

TEST_F (PathDialogOnScreen, ClickedOkKeepsTheTypedTextForCorrection)
{
    SetUpEditor();
    answerWithAClick ("OK");
    const auto typed = folder.getFullPathName() + "/bad?name";
    EXPECT_EQ (editor->getText(), typed);
    EXPECT_EQ (editor->getCaretPosition(), typed.length());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));  // the user goes on editing
    EXPECT_EQ (value->getValue(), folder);
}
