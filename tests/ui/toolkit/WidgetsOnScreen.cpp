// Toolkit widgets in a real window: the path editor's modal "Set Path" dialog (keyboard focus
// needs components on screen) and the hover look of the hover-and-disable effect (the mouse
// needs a window system). Run under xvfb-run; without a display the tests fail.
#include "OnScreenTest.h"
#include "ToolkitTestSupport.h"
#include "ui/toolkit/Dialog.h"
#include "ui/toolkit/FocusedCaret.h"
#include "ui/toolkit/HoverEffects.h"
#include "ui/toolkit/PageSwitch.h"
#include "ui/toolkit/TvkLookAndFeel.h"
#include <functional>

using namespace tevrak;
using namespace tevrak::testing;

//==============================================================================
// The real "Set Path" dialog, run modally by a Return with an unusable path.
class PathDialog : public OnScreenTest
{
protected:
    PathDialog() : OnScreenTest ("plug-in window", { 100, 100, 500, 300 }) {}

    void fillWindow() override
    {
        folder = temporary.getFile();
        ASSERT_TRUE (folder.createDirectory());
        value = std::make_unique<SaveAndCancelableFile> (folder);
        editor = std::make_unique<juce::TextEditor> ("path");
        editor->setBounds (10, 10, 400, 24);
        window->addAndMakeVisible (*editor);
        next.setBounds (10, 50, 400, 24);
        window->addAndMakeVisible (next);
        sync = DirectoryPathEditorValueSyncronizer::attach (*editor, *value);
        editor->grabKeyboardFocus();
        dispatch (30);
    }

    void TearDown() override
    {
        editor.reset();
        value.reset();
        closeWindow (30);
        folder.deleteRecursively();
    }

    /** Types an unusable path and presses Return; the editor answers on the message loop, where
        the dialog's modal loop then runs the step. */
    void returnWithUnusablePath (std::function<void (Dialog&)> step)
    {
        editor->setText (folder.getFullPathName() + "/bad?name");
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Posted after the editor's own message, so it runs inside the dialog's loop.
        juce::MessageManager::callAsync ([this, step] {
            auto* dialog = dynamic_cast<Dialog*> (juce::Component::getCurrentlyModalComponent());
            sawDialog = dialog != nullptr;
            if (dialog != nullptr)
                step (*dialog);
        });
        for (int i = 0; i < 100 && ! sawDialog; ++i)
            dispatch (10);
        dispatch (30);
        ASSERT_TRUE (sawDialog);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }

    juce::TemporaryFile temporary;
    juce::File folder;
    juce::TextEditor next { "next" };
    std::unique_ptr<SaveAndCancelableFile> value;
    std::unique_ptr<juce::TextEditor> editor;
    juce::WeakReference<DirectoryPathEditorValueSyncronizer> sync;
    bool sawDialog = false;
};

TEST_F (PathDialog, TextsButtonsAndCancel)
{
    returnWithUnusablePath ([this] (Dialog& dialog) {
        EXPECT_EQ (dialog.getTitle().getText(), "Set Path");
        EXPECT_EQ (dialog.getMessage().getText(), "Invalid path. Please enter a valid path");
        EXPECT_EQ (dialog.getType(), 2);
        ASSERT_EQ (dialog.getNumButtons(), 2);
        EXPECT_EQ (dialog.getButton (0)->getButtonText(), "OK");
        EXPECT_EQ (dialog.getButton (0)->getComponentID(), "1");
        EXPECT_EQ (dialog.getButton (1)->getButtonText(), "Cancel");
        EXPECT_EQ (dialog.getButton (1)->getComponentID(), "0");
        EXPECT_TRUE (sync->isBusy());
        dialog.getButton (1)->triggerClick();
    });
    EXPECT_EQ (editor->getText(), folder.getFullPathName());  // the saved directory again
    EXPECT_EQ (value->getValue(), folder);
    ASSERT_NE (sync.get(), nullptr);
    EXPECT_FALSE (sync->isBusy());
    EXPECT_TRUE (next.hasKeyboardFocus (false));  // the user moves on
}

TEST_F (PathDialog, OkKeepsTheTypedTextForCorrection)
{
    returnWithUnusablePath ([] (Dialog& dialog) { dialog.getButton (0)->triggerClick(); });
    const auto typed = folder.getFullPathName() + "/bad?name";
    EXPECT_EQ (editor->getText(), typed);
    EXPECT_EQ (editor->getCaretPosition(), typed.length());
    EXPECT_FALSE (sync->isBusy());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
}

// Deleting the editor ends the dialog; nothing touches the editor or the syncronizer afterwards
// (AddressSanitizer reports any such access).
TEST_F (PathDialog, EditorDeletedWhileTheDialogRuns)
{
    returnWithUnusablePath ([this] (Dialog&) { editor.reset(); });
    EXPECT_EQ (sync.get(), nullptr);
    EXPECT_EQ (value->getValue(), folder);
    EXPECT_EQ (value->getNumListeners(), 0);
    value->setValue (folder.getChildFile ("later"));
}

TEST_F (PathDialog, ValueDeletedWhileTheDialogRuns)
{
    returnWithUnusablePath ([this] (Dialog& dialog) {
        value.reset();
        dialog.getButton (1)->triggerClick();  // "Cancel" would cancel the value: it is gone
    });
    EXPECT_EQ (sync.get(), nullptr);
    EXPECT_EQ (editor->getText(), folder.getFullPathName() + "/bad?name");  // left as it was
}

//==============================================================================
class HoverEffectOnScreen : public OnScreenTest
{
protected:
    HoverEffectOnScreen() : OnScreenTest ("plug-in window", { 100, 100, 300, 200 }) {}
    void fillWindow() override {}  // each test adds its own components
};

TEST_F (HoverEffectOnScreen, FadesWhileTheMouseIsOverTheComponentOrAChild)
{
    struct Filled : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    };
    Filled target, child;
    target.setBounds (20, 20, 100, 100);
    child.setBounds (50, 50, 40, 40);
    window->addAndMakeVisible (target);
    target.addAndMakeVisible (child);
    attachHoverAndDisableStateEffect (target, 0.5f);

    const auto alphaOf = [&] { return (int) snapshotOf (target).getPixelAt (5, 5).getAlpha(); };
    moveMouseTo (window->getScreenBounds().getBottomRight() + juce::Point<int> (50, 50));
    EXPECT_EQ (target.getComponentEffect(), nullptr);
    EXPECT_EQ (alphaOf(), 255);

    moveMouseTo (target.localPointToGlobal (juce::Point<int> (5, 5)));
    ASSERT_TRUE (target.isMouseOver (true));
    auto* effect = dynamic_cast<HoverImageEffect*> (target.getComponentEffect());
    ASSERT_NE (effect, nullptr);
    EXPECT_FLOAT_EQ (effect->getFactor(), 0.5f);
    EXPECT_NEAR (alphaOf(), 128, 2);

    moveMouseTo (child.localPointToGlobal (juce::Point<int> (5, 5)));  // still over it, through a child
    EXPECT_EQ (target.getComponentEffect(), effect);

    moveMouseTo (window->localPointToGlobal (juce::Point<int> (250, 150)));  // off the component
    EXPECT_EQ (target.getComponentEffect(), nullptr);
    EXPECT_EQ (alphaOf(), 255);
    window->removeFromDesktop();
}

//==============================================================================
// The text caret blinks in the focused field only: an untouched window runs no blink timer.
// Which field the window manager's focus-in hands the keyboard to depends on when it arrives,
// so "no field focused" is reached by focusing a plain component beside the fields, which a
// late focus-in gives the keyboard back to.
class CaretOnScreen : public OnScreenTest
{
protected:
    CaretOnScreen() : OnScreenTest ("plug-in window", { 100, 100, 300, 120 })
    {
        elsewhere.setWantsKeyboardFocus (true);
    }

    /** Moves the keyboard focus off both fields and lets the window settle. */
    void focusElsewhere()
    {
        elsewhere.grabKeyboardFocus();
        dispatch (30);
        ASSERT_TRUE (elsewhere.hasKeyboardFocus (false));
    }

    void fillWindow() override {}

    /** Two fields drawn by `look`, in the window. */
    void addFields (juce::LookAndFeel& look)
    {
        for (auto* field : { &first, &second })
        {
            field->setLookAndFeel (&look);
            window->addAndMakeVisible (*field);
        }
        window->addAndMakeVisible (elsewhere);
        elsewhere.setBounds (220, 10, 20, 20);
        first.setBounds (10, 10, 200, 24);
        second.setBounds (10, 50, 200, 24);
        dispatch (30);
    }

    void TearDown() override
    {
        for (auto* field : { &first, &second })
            field->setLookAndFeel (nullptr);
        closeWindow (30);
    }

    /** The caret among the components inside `parent`, at any depth. */
    static FocusedCaret* caretOf (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* caret = dynamic_cast<FocusedCaret*> (child))
                return caret;
            if (auto* caret = caretOf (*child))
                return caret;
        }
        return nullptr;
    }

    /** Whether each field's caret blinks; checks that both fields have the caret. */
    std::pair<bool, bool> blinking()
    {
        auto* firstCaret = caretOf (first);
        auto* secondCaret = caretOf (second);
        EXPECT_NE (firstCaret, nullptr);
        EXPECT_NE (secondCaret, nullptr);
        if (firstCaret == nullptr || secondCaret == nullptr)
            return { true, true };
        return { firstCaret->isBlinking(), secondCaret->isBlinking() };
    }

    juce::TextEditor first { "first" }, second { "second" };
    juce::Component elsewhere;
};

TEST_F (CaretOnScreen, BlinksOnlyInTheFocusedFieldWithEitherLook)
{
    tvkLookAndFeel toolkitLook;
    RobotoTypefaceLookAndFeel typefaceLook;
    for (juce::LookAndFeel* look : { static_cast<juce::LookAndFeel*> (&toolkitLook),
                                     static_cast<juce::LookAndFeel*> (&typefaceLook) })
    {
        SCOPED_TRACE (look == &toolkitLook ? "toolkit look" : "typeface look");
        addFields (*look);
        focusElsewhere();
        first.setText ("abc");  // moves the caret of a field without the focus
        dispatch (30);
        EXPECT_EQ (blinking(), std::make_pair (false, false));

        first.grabKeyboardFocus();
        dispatch (30);
        ASSERT_TRUE (first.hasKeyboardFocus (false));
        EXPECT_EQ (blinking(), std::make_pair (true, false));

        second.grabKeyboardFocus();
        dispatch (30);
        EXPECT_EQ (blinking(), std::make_pair (false, true));

        focusElsewhere();
        EXPECT_EQ (blinking(), std::make_pair (false, false));

        for (auto* field : { &first, &second })
            field->setLookAndFeel (nullptr);
    }
}
