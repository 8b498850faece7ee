#include "ui/toolkit/PageSwitch.h"
#include "ui/toolkit/Dialog.h"
#include <algorithm>

namespace tevrak
{
namespace
{
    int indexInParent (const juce::Component* c)
    {
        if (c == nullptr)
            return -1;
        auto* parent = c->getParentComponent();
        return parent != nullptr ? parent->getIndexOfChildComponent (c) : -1;
    }
} // namespace

int compareByIndexInParent (const juce::Component* a, const juce::Component* b)
{
    const bool aHasParent = a != nullptr && a->getParentComponent() != nullptr;
    const bool bHasParent = b != nullptr && b->getParentComponent() != nullptr;
    if (! aHasParent && ! bHasParent)
        return 0;
    return indexInParent (a) - indexInParent (b);
}

void sortByIndexInParent (juce::Array<juce::Component*>& components, int first, int last)
{
    first = juce::jmax (0, first);
    last = juce::jmin (last, components.size() - 1);
    if (last <= 0 || first >= last)
        return;
    std::sort (components.begin() + first, components.begin() + last + 1,
               [] (const juce::Component* a, const juce::Component* b) { return compareByIndexInParent (a, b) < 0; });
}

//==============================================================================
PageSwitch::PageSwitch (juce::Component& host) : layout (host) { layout.resetContent(); }

PageSwitch::~PageSwitch()
{
    if (auto* content = layout.getContentSection())
        if (auto* section = content->findSectionNoReport ("Content"))
            section->setComponent (nullptr, false);
    for (auto* page : pages)
        if (page->button != nullptr)
            page->button->removeListener (this);
}

juce::Button* PageSwitch::createPageButton() { return new juce::ToggleButton (juce::String()); }

juce::Button* PageSwitch::addPage (juce::Component* content, bool owned)
{
    auto* page = pages.add (new Page());
    page->button.reset (createPageButton());
    page->button->setRadioGroupId (0x5A6E);
    page->button->setClickingTogglesState (true);
    page->button->addListener (this);
    page->content.set (content, owned);
    return page->button.get();
}

void PageSwitch::setCurrentPage (int index)
{
    if (index < 0 || index >= pages.size())
        return;
    currentPage = index;
    auto* content = layout.getContentSection();
    auto* section = content != nullptr ? content->findSection ("Content") : nullptr;
    if (section == nullptr)
        return;  // nowhere to show it
    section->setComponent (pages.getUnchecked (index)->content.get(), false);
}

void PageSwitch::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < pages.size(); ++i)
        if (pages.getUnchecked (i)->button.get() == button)
            setCurrentPage (i);
}

//==============================================================================
void CommandRecord::getCommandInfo (juce::ApplicationCommandInfo& result) const
{
    result.categoryName = info.categoryName;
    result.commandID = info.commandID;
    result.defaultKeypresses = info.defaultKeypresses;
    result.description = info.description;
    result.flags = info.flags;
    result.shortName = info.shortName;
    const bool enabled = ! isEnabledCallback || isEnabledCallback();
    if (enabled)
        result.flags &= ~juce::ApplicationCommandInfo::isDisabled;
    else
        result.flags |= juce::ApplicationCommandInfo::isDisabled;
}

bool CommandRecord::performCommand (const juce::ApplicationCommandTarget::InvocationInfo& invocation) const
{
    if (performWithInfo)
        return performWithInfo (invocation);
    if (perform)
        return perform();
    return false;
}

//==============================================================================
bool isUsableDirectoryPath (const juce::String& text)
{
    // A relative path is refused: the framework's File treats one as a programming error and
    // resolves it against the process's working directory, which in a plug-in is the host's
    // and says nothing about the folder the user meant.
    if (! juce::File::isAbsolutePath (text))
        return false;
    auto f = juce::File (text);
    const auto full = f.getFullPathName();
    if (full != juce::File::createLegalPathName (full))
        return false;
    if (! f.isDirectory())
        f = f.getParentDirectory();
    return f.getChildFile ("dummy.txt").hasWriteAccess();
}

DirectoryPathEditorValueSyncronizer* DirectoryPathEditorValueSyncronizer::attach (juce::TextEditor& editor,
                                                                                  SaveAndCancelableFile& value,
                                                                                  PathDialogRunner runner)
{
    return new DirectoryPathEditorValueSyncronizer (editor, value, std::move (runner));
}

DirectoryPathEditorValueSyncronizer::DirectoryPathEditorValueSyncronizer (juce::TextEditor& e, SaveAndCancelableFile& v,
                                                                          PathDialogRunner r)
    : editor (&e), value (&v), runner (r ? std::move (r) : PathDialogRunner (&runPathDialog))
{
    editor->addListener (this);
    editor->addComponentListener (this);
    value->addListener (this);
    editor->setText (value->getValue().getFullPathName(), false);
}

DirectoryPathEditorValueSyncronizer::~DirectoryPathEditorValueSyncronizer()
{
    if (editor != nullptr)
    {
        editor->removeListener (this);
        editor->removeComponentListener (this);
    }
    if (value != nullptr)
        value->removeListener (this);
}

void DirectoryPathEditorValueSyncronizer::cancelValue()
{
    value->cancel();
    value->notifyListeners();
}

void DirectoryPathEditorValueSyncronizer::textEditorReturnKeyPressed (juce::TextEditor&)
{
    const auto text = editor->getText();
    if (isUsableDirectoryPath (text))
    {
        if (survives ([this, &text] { value->setValue (juce::File (text)); }))
            editor->setHighlightedRegion ({ 0, 0 });
        return;
    }
    switch (askAboutInvalidPath())
    {
        case Answer::ok:     editor->moveCaretToEnd(); break;  // go on editing
        case Answer::cancel: editor->moveKeyboardFocusToSibling (true); break;
        case Answer::gone:   break;
    }
}

void DirectoryPathEditorValueSyncronizer::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (survives ([this] { cancelValue(); }))
        editor->setHighlightedRegion ({ 0, 0 });
}

void DirectoryPathEditorValueSyncronizer::textEditorFocusLost (juce::TextEditor&)
{
    if (busy)
        return;
    editor->setText (value->getValue().getFullPathName(), true);
    editor->setHighlightedRegion ({ 0, 0 });
}

void DirectoryPathEditorValueSyncronizer::valueChanged (SaveAndCancelableFile*)
{
    editor->setText (value->getValue().getFullPathName(), false);
}

void DirectoryPathEditorValueSyncronizer::valueObjectDeleted (SaveAndCancelableFile*)
{
    value = nullptr;  // it is going: do not unregister from it
    delete this;
}

void DirectoryPathEditorValueSyncronizer::componentBeingDeleted (juce::Component& component)
{
    // Only the component part of the editor is left by now: its own listener list is gone.
    component.removeComponentListener (this);
    editor = nullptr;
    delete this;
}

bool DirectoryPathEditorValueSyncronizer::showInvalidPathDialog() { return askAboutInvalidPath() == Answer::ok; }

DirectoryPathEditorValueSyncronizer::Answer DirectoryPathEditorValueSyncronizer::askAboutInvalidPath()
{
    // The dialog runs a nested message loop: the editor or the value may be deleted meanwhile,
    // and this object with them. The runner is copied because it would go with this object.
    const juce::WeakReference<DirectoryPathEditorValueSyncronizer> self (this);
    const auto run = runner;
    const bool wasBusy = busy;
    busy = true;
    const int answer = run (*editor);
    if (self == nullptr || editor == nullptr)
        return Answer::gone;
    busy = wasBusy;
    if (answer == 1)
        return Answer::ok;
    return survives ([this] { cancelValue(); }) ? Answer::cancel : Answer::gone;
}

int DirectoryPathEditorValueSyncronizer::runPathDialog (juce::TextEditor& editor)
{
    // No owner: an owned panel becomes its owner's child, centred and clipped in it, and a
    // one-line text editor would hide the dialog's buttons. Ownerless, the dialog is a window of
    // its own over the plug-in window under the mouse, or over the screen under it.
    Dialog dialog ("Set Path", "Invalid path. Please enter a valid path", 2, nullptr);
    dialog.setLookAndFeel (&editor.getLookAndFeel());  // the look the editor's window has
    dialog.addButton ("OK", 1);
    dialog.addButton ("Cancel", 0);

    // An orphaned modal dialog would block all input for ever: it ends with its editor.
    struct EndWithTheEditor : juce::ComponentListener
    {
        explicit EndWithTheEditor (Dialog& d) : dialog (d) {}
        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            dialog.setResultAndClose (0);
        }
        Dialog& dialog;
    } ender (dialog);
    const juce::Component::SafePointer<juce::TextEditor> watched (&editor);
    editor.addComponentListener (&ender);
    const bool editorHadFocus = editor.hasKeyboardFocus (true);
    const int answer = dialog.runModal();
    if (auto* e = watched.getComponent())
    {
        e->removeComponentListener (&ender);
        // The dialog's window took the keyboard focus, and closing it hands the focus to no
        // window of ours: the user goes on in the editor.
        if (editorHadFocus && e->isShowing())
            e->grabKeyboardFocus();
    }
    return answer;
}
} // namespace tevrak
