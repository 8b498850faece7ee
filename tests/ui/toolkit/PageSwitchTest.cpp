/*
 * Checks the toolkit's small building blocks without opening a window: ordering components by
 * child index, switching pages, answering command queries, judging typed paths and keeping a path
 * editor in step with its value. The first tests call the code directly and compare results. The
 * path editor tests work on a real temporary directory and answer the invalid-path question
 * through a callback, so no dialog opens. The lifetime tests delete editor and value in either
 * order, and even from inside a notification, while a weak reference tells whether the syncronizer
 * has gone.
 */
#include "ui/toolkit/PageSwitch.h"
#include <gtest/gtest.h>

using namespace tevrak;

TEST (SiblingOrder, SortsIntoChildOrder)
{
    juce::Component parent, c0, c1, c2, c3, loose1, loose2;
    for (auto* c : { &c0, &c1, &c2, &c3 })
        parent.addChildComponent (c);
    juce::Array<juce::Component*> components { &c3, &c1, &c0, &c2 };
    // Both bounds are inclusive, hence size() - 1 for the last index.
    sortByIndexInParent (components, 0, components.size() - 1);
    EXPECT_EQ (components, juce::Array<juce::Component*> ({ &c0, &c1, &c2, &c3 }));

    juce::Array<juce::Component*> partly { &c3, &c2, &c1, &c0 };
    // Sorts only indices 1 and 2, so c2 and c1 change places while c3 and c0 stay at the ends, out
    // of order.
    sortByIndexInParent (partly, 1, 2);
    EXPECT_EQ (partly, juce::Array<juce::Component*> ({ &c3, &c1, &c2, &c0 }));

    // The result is the difference of the two child indices: -1 - -1 = 0 here, 2 - -1 = 3 for c2
    // and -1 - 0 = -1 against c0.
    EXPECT_EQ (compareByIndexInParent (&loose1, &loose2), 0);
    EXPECT_EQ (compareByIndexInParent (&c2, &loose1), 3);  // a missing parent counts as index -1
    EXPECT_EQ (compareByIndexInParent (&loose1, &c0), -1);
    EXPECT_LT (compareByIndexInParent (&c1, &c3), 0);
}

TEST (PageSwitch, ShowsTheSelectedPageInTheContentSection)
{
    juce::Component host;
    host.setSize (200, 100);
    PageSwitch pages (host);
    auto* owned = new juce::Component ("owned");
    juce::Component outside ("outside");
    // The second argument hands over ownership: owned comes from new and is not deleted here,
    // while outside is a local that the switch must not delete.
    auto* first = pages.addPage (owned, true);
    pages.addPage (&outside, false);
    EXPECT_EQ (pages.getNumPages(), 2);
    EXPECT_EQ (first->getName(), juce::String());
    EXPECT_NE (dynamic_cast<juce::ToggleButton*> (first), nullptr);

    auto* content = pages.getLayout().getContentSection()->findSection ("Content");
    ASSERT_NE (content, nullptr);
    // With two pages the valid indices are 0 and 1; the nearest values on both sides leave the
    // selection at its initial -1.
    for (int ignored : { -1, 2 })
    {
        pages.setCurrentPage (ignored);
        EXPECT_EQ (pages.getCurrentPage(), -1);
        EXPECT_EQ (content->getComponent(), nullptr);
    }

    pages.setCurrentPage (1);
    EXPECT_EQ (content->getComponent(), &outside);
    EXPECT_FALSE (content->ownsComponent());
    // Calls the listener callback directly, as a click would, so the button returned by addPage
    // must lead back to page 0.
    pages.buttonClicked (first);
    EXPECT_EQ (pages.getCurrentPage(), 0);
    EXPECT_EQ (content->getComponent(), owned);

    // content may dangle after this and must not be read from here on; the page index below still
    // moves to 1.
    pages.getLayout().getContentSection()->deleteAllChildren();
    pages.setCurrentPage (1);  // without a content section nothing is shown, nothing breaks
    EXPECT_EQ (pages.getCurrentPage(), 1);
}

TEST (CommandRecord, EnablementAndPerforming)
{
    CommandRecord record;
    record.info = juce::ApplicationCommandInfo (0x3001);
    record.info.setInfo ("Save", "Saves", "File", juce::ApplicationCommandInfo::isDisabled);
    record.info.addDefaultKeypress ('s', juce::ModifierKeys::commandModifier);

    struct Case { int storedFlags; int answer; bool disabled; };  // answer: -1 unset, 0 false, 1 true
    for (auto c : { Case { juce::ApplicationCommandInfo::isDisabled, -1, false }, Case { 0, 0, true },
                    Case { juce::ApplicationCommandInfo::isDisabled, 1, false },
                    Case { juce::ApplicationCommandInfo::isTicked, 0, true } })
    {
        // The stored flags say the opposite of the expected result in all four cases, so a record
        // that merely copied its disabled bit would fail.
        record.info.flags = c.storedFlags;
        // A negative answer leaves the callback empty, which must count as enabled.
        record.isEnabledCallback = c.answer < 0 ? std::function<bool()>() : [c] { return c.answer == 1; };
        juce::ApplicationCommandInfo result (0);
        record.getCommandInfo (result);
        EXPECT_EQ ((result.flags & juce::ApplicationCommandInfo::isDisabled) != 0, c.disabled) << c.answer;
        EXPECT_EQ (result.commandID, 0x3001);
        EXPECT_EQ (result.shortName, "Save");
        EXPECT_EQ (result.categoryName, "File");
        EXPECT_EQ (result.defaultKeypresses.size(), 1);
    }

    const juce::ApplicationCommandTarget::InvocationInfo invocation (0x3001);
    EXPECT_FALSE (record.performCommand (invocation));  // nothing to perform
    int plain = 0, withInfo = 0;
    record.perform = [&] { return ++plain > 0; };
    EXPECT_TRUE (record.performCommand (invocation));
    // With both callbacks set, only performWithInfo runs: plain stays at 1 from the call before.
    record.performWithInfo = [&] (const juce::ApplicationCommandTarget::InvocationInfo& i) { withInfo = i.commandID; return true; };
    EXPECT_TRUE (record.performCommand (invocation));
    EXPECT_EQ (plain, 1);
    EXPECT_EQ (withInfo, 0x3001);
    EXPECT_EQ (record.getCommandID(), 0x3001);
}

TEST (DirectoryPath, UsablePaths)
{
    // TemporaryFile only chooses an unused name; the directory is made here and, since it gets
    // contents, removed recursively at the end.
    juce::TemporaryFile temporaryFolder;
    const auto folder = temporaryFolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("existing.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    struct Case { juce::String path; bool usable; };
    // Existing directories, existing files and names not yet created all pass; a question mark in
    // the name or a path that is not absolute fails.
    for (auto c : { Case { folder.getFullPathName(), true }, Case { file.getFullPathName(), true },
                    Case { folder.getChildFile ("not-yet").getFullPathName(), true },
                    Case { folder.getFullPathName() + "/what?", false }, Case { "relative/path", false },
                    Case { "./relative", false }, Case { "", false } })
        EXPECT_EQ (isUsableDirectoryPath (c.path), c.usable) << c.path;
    EXPECT_FALSE (folder.getChildFile ("dummy.txt").exists());  // the probe touched nothing

    // Refused although the working directory is writable: the answer must not depend on it.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());
    EXPECT_FALSE (isUsableDirectoryPath ("sub"));
    EXPECT_FALSE (isUsableDirectoryPath ("existing.wav"));
    // The working directory belongs to the whole process, so it is put back before the folder it
    // points to is deleted.
    previous.setAsCurrentWorkingDirectory();
    folder.deleteRecursively();
}

// Attaches an editor to a value that starts at a fresh temporary directory. The question callback
// takes the place of the dialog: it records what was asked and returns answer, which a test sets
// beforehand.
class PathEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = temporary.getFile();
        ASSERT_TRUE (folder.createDirectory());
        value = std::make_unique<SaveAndCancelableFile> (folder);
        // The callback reads sync when it is called, after attach has returned and the member has
        // been assigned.
        sync = DirectoryPathEditorValueSyncronizer::attach (editor, *value, [this] (juce::TextEditor& e) {
            questions.add (e.getText());
            // Sampled before the simulated focus loss; that nested call must neither ask again nor
            // overwrite the text.
            busyWhileAsked = sync->isBusy();
            sync->textEditorFocusLost (e);  // focus leaves while the dialog is open
            return answer;
        });
    }

    void TearDown() override
    {
        // Leaves sync dangling while editor is still alive, so nothing may use sync after this.
        value.reset();  // the syncronizer goes with it
        folder.deleteRecursively();
    }

    juce::TemporaryFile temporary;
    juce::File folder;
    juce::TextEditor editor;
    std::unique_ptr<SaveAndCancelableFile> value;
    DirectoryPathEditorValueSyncronizer* sync = nullptr;
    juce::StringArray questions;
    bool busyWhileAsked = false;
    // 0 cancels and brings back the saved directory, 1 keeps the typed text for correction.
    int answer = 0;
};

TEST_F (PathEditor, InvalidPathAskedAndCancelled)
{
    EXPECT_EQ (editor.getText(), folder.getFullPathName());
    editor.setText (folder.getFullPathName() + "/bad?name");
    answer = 0;
    sync->textEditorReturnKeyPressed (editor);
    ASSERT_EQ (questions.size(), 1);
    EXPECT_TRUE (busyWhileAsked);
    EXPECT_FALSE (sync->isBusy());
    EXPECT_EQ (editor.getText(), folder.getFullPathName());  // the saved directory again
    EXPECT_EQ (value->getValue(), folder);
}

TEST_F (PathEditor, InvalidPathKeptForCorrection)
{
    const auto typed = folder.getFullPathName() + "/bad?name";
    editor.setText (typed);
    answer = 1;
    sync->textEditorReturnKeyPressed (editor);
    EXPECT_EQ (editor.getText(), typed);  // not overwritten while asking, kept after "OK"
    EXPECT_EQ (editor.getCaretPosition(), typed.length());
}

TEST_F (PathEditor, AFileInAWritableDirectoryIsTaken)
{
    const auto file = folder.getChildFile ("take.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    editor.setText (file.getFullPathName());
    sync->textEditorReturnKeyPressed (editor);
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_EQ (value->getValue(), file);

    // Return stored the file without saving it, so cancel() goes back to the directory the value
    // was built with.
    value->cancel();
    sync->textEditorEscapeKeyPressed (editor);
    EXPECT_EQ (editor.getText(), folder.getFullPathName());

    // Unlike Return, losing the focus does not take the typed text.
    editor.setText ("scribble");
    sync->textEditorFocusLost (editor);
    EXPECT_EQ (editor.getText(), folder.getFullPathName());
}

// Another listener of the value may delete the editor when the value changes or is cancelled,
// and the syncronizer goes with the editor: Return, Escape and Cancel in the invalid-path dialog
// touch nothing afterwards (AddressSanitizer reports any such access).
TEST (PathEditorLifetime, EditorDeletedByAnotherListenerOfTheValue)
{
    // Owns the editor, so the notification destroys editor and syncronizer while the syncronizer's
    // own call may still be on the stack.
    struct EditorDeleter : SaveAndCancelableFile::Listener
    {
        void valueChanged (SaveAndCancelableFile*) override { editor.reset(); }
        std::unique_ptr<juce::TextEditor> editor;
    };

    juce::TemporaryFile temporaryFolder;
    const auto folder = temporaryFolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto typedPath = folder.getChildFile ("chosen").getFullPathName();
    const auto invalidPath = folder.getFullPathName() + "/bad?name";
    struct KeyCase
    {
        std::function<void (juce::TextEditor&)> pressKey;
        int dialogAnswer;
    };
    const KeyCase keys[] = {
        { [&] (juce::TextEditor& e) { e.setText (typedPath); e.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 1 },
        { [] (juce::TextEditor& e) { e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 1 },
        // Cancel in the dialog cancels the value, whose listeners are told.
        { [&] (juce::TextEditor& e) { e.setText (invalidPath); e.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 0 },
    };
    for (const auto& key : keys)
    {
        SaveAndCancelableFile value (folder);
        EditorDeleter deleter;
        deleter.editor = std::make_unique<juce::TextEditor>();
        const int answer = key.dialogAnswer;
        const juce::WeakReference<DirectoryPathEditorValueSyncronizer> sync (
            DirectoryPathEditorValueSyncronizer::attach (*deleter.editor, value, [answer] (juce::TextEditor&) { return answer; }));
        value.addListener (&deleter);  // added last: told first
        key.pressKey (*deleter.editor);
        // TextEditor posts Return and Escape as messages, so its listeners are called only once
        // the loop runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (deleter.editor, nullptr);
        EXPECT_EQ (sync.get(), nullptr);
        EXPECT_EQ (value.getNumListeners(), 1);  // only the deleter is left
        value.removeListener (&deleter);
    }
    folder.deleteRecursively();
}

TEST (PathEditorLifetime, GoesWithItsEditorOrItsValue)
{
    juce::TemporaryFile temporary;
    SaveAndCancelableFile value (temporary.getFile().getParentDirectory());
    auto editor = std::make_unique<juce::TextEditor>();
    const juce::WeakReference<DirectoryPathEditorValueSyncronizer> sync (
        DirectoryPathEditorValueSyncronizer::attach (*editor, value, [] (juce::TextEditor&) { return 1; }));
    EXPECT_EQ (value.getNumListeners(), 1);
    // First order: the editor goes while the value lives on. The syncronizer must unregister
    // itself, or setValue() below would call a deleted listener.
    editor.reset();
    EXPECT_EQ (sync.get(), nullptr);
    EXPECT_EQ (value.getNumListeners(), 0);  // it left the value before it went
    value.setValue (temporary.getFile());    // nobody listens any more

    juce::TextEditor kept;
    auto shortLived = std::make_unique<SaveAndCancelableFile> (temporary.getFile().getParentDirectory());
    const juce::WeakReference<DirectoryPathEditorValueSyncronizer> second (DirectoryPathEditorValueSyncronizer::attach (kept, *shortLived));
    // Second order: the value goes first, and the editor must lose its listener, or the Escape
    // below would reach a deleted object.
    shortLived.reset();
    EXPECT_EQ (second.get(), nullptr);
    kept.setText ("typed");
    kept.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));  // reaches nobody
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (kept.getText(), "typed");
}
