#pragma once
// Small pieces around components and commands: ordering components by their place among their
// parent's children, a page switch that shows one of several pages in a layout's "Content"
// section, a command record that answers the framework's command queries from stored data and
// callbacks, and a synchroniser that binds a text editor to a directory value that can be saved
// or cancelled.
#include "ui/layout/LayoutRoot.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace tevrak
{
/** a's index among its parent's children minus b's (-1 for a component without a parent);
    0 when neither has a parent. */
int compareByIndexInParent (const juce::Component* a, const juce::Component* b);
/** Sorts the elements first..last (inclusive) into their order among their parents' children. */
void sortByIndexInParent (juce::Array<juce::Component*>& components, int first, int last);

class PageSwitch : public juce::Button::Listener
{
public:
    struct Page
    {
        std::unique_ptr<juce::Button> button;
        juce::OptionalScopedPointer<juce::Component> content;
    };

    /** Lays its pages out in the host. */
    explicit PageSwitch (juce::Component& host);
    ~PageSwitch() override;

    static juce::Button* createPageButton();
    /** Adds a page with a new selector button (returned, owned by the switch). */
    juce::Button* addPage (juce::Component* content, bool owned);

    /** An index out of range is ignored. */
    void setCurrentPage (int index);
    int getCurrentPage() const noexcept { return currentPage; }
    int getNumPages() const noexcept { return pages.size(); }
    Page* getPage (int index) const noexcept { return pages[index]; }
    Layout::LayoutRoot& getLayout() noexcept { return layout; }

    void buttonClicked (juce::Button* button) override;

private:
    juce::OwnedArray<Page> pages;
    int currentPage = -1;
    Layout::LayoutRoot layout;
};

/** A command answered from stored information and callbacks. */
struct CommandRecord
{
    juce::ApplicationCommandInfo info { 0 };
    std::function<bool (const juce::ApplicationCommandTarget::InvocationInfo&)> performWithInfo;
    std::function<bool()> perform;
    /** Unset counts as enabled. */
    std::function<bool()> isEnabledCallback;

    juce::CommandID getCommandID() const noexcept { return info.commandID; }
    void getCommandInfo (juce::ApplicationCommandInfo& result) const;
    /** False when no callable is set. */
    bool performCommand (const juce::ApplicationCommandTarget::InvocationInfo& invocation) const;
};

/** A value with a saved state to which cancel returns. Listeners are told last added first. */
template <typename Type>
class SaveAndCancelableValue
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueChanged (SaveAndCancelableValue*) {}
        virtual void valueObjectDeleted (SaveAndCancelableValue*) {}
    };

    explicit SaveAndCancelableValue (Type initial = {}) : value (initial), saved (initial) {}
    ~SaveAndCancelableValue()
    {
        for (int i = listeners.size(); --i >= 0;)
            if (i < listeners.size())
                listeners.getUnchecked (i)->valueObjectDeleted (this);
    }

    const Type& getValue() const noexcept { return value; }
    const Type& getSavedValue() const noexcept { return saved; }
    void setValue (const Type& newValue)
    {
        if (newValue == value)
            return;
        value = newValue;
        notifyListeners();
    }
    void save() { saved = value; }
    void cancel() { value = saved; }
    void notifyListeners()
    {
        for (int i = listeners.size(); --i >= 0;)
            if (i < listeners.size())
                listeners.getUnchecked (i)->valueChanged (this);
    }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeFirstMatchingValue (l); }
    int getNumListeners() const noexcept { return listeners.size(); }

private:
    Type value, saved;
    juce::Array<Listener*> listeners;
};

using SaveAndCancelableFile = SaveAndCancelableValue<juce::File>;

/** Whether a typed path names a directory (or a file in one) this process could write into.
    Touches no file. */
bool isUsableDirectoryPath (const juce::String& text);

/** Binds a text editor to a directory value: Return takes a usable path, asks about an unusable
    one, Escape cancels. Deletes itself with the editor or the value. */
class DirectoryPathEditorValueSyncronizer : public juce::TextEditor::Listener,
                                            public SaveAndCancelableFile::Listener,
                                            public juce::ComponentListener
{
public:
    /** Answers the "Set Path" question: 1 "OK", 0 "Cancel". */
    using PathDialogRunner = std::function<int (juce::TextEditor&)>;

    /** Created with new; it deletes itself. */
    static DirectoryPathEditorValueSyncronizer* attach (juce::TextEditor& editor, SaveAndCancelableFile& value,
                                                        PathDialogRunner runner = {});

    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueChanged (SaveAndCancelableFile*) override;
    void valueObjectDeleted (SaveAndCancelableFile*) override;
    void componentBeingDeleted (juce::Component&) override;

    /** True for "OK"; "Cancel" cancels the value. False as well when the editor or the value
        was deleted while the dialog ran: the syncronizer has then deleted itself. */
    bool showInvalidPathDialog();
    bool isBusy() const noexcept { return busy; }

    /** The modal "Set Path" dialog of type 2 with "OK" (1) and "Cancel" (0). Ends with 0 when
        the editor is deleted while it runs. */
    static int runPathDialog (juce::TextEditor& editor);

private:
    enum class Answer
    {
        ok,
        cancel,
        gone  // the syncronizer was deleted during the dialog's loop
    };

    DirectoryPathEditorValueSyncronizer (juce::TextEditor&, SaveAndCancelableFile&, PathDialogRunner);
    ~DirectoryPathEditorValueSyncronizer() override;
    void cancelValue();
    Answer askAboutInvalidPath();

    /** Runs `change`, which notifies the value's listeners: another of them may delete the
        editor, and this object with it. True when this object is still there. */
    template <typename Change>
    bool survives (Change&& change)
    {
        const juce::WeakReference<DirectoryPathEditorValueSyncronizer> self (this);
        change();
        return self != nullptr;
    }

    juce::Component::SafePointer<juce::TextEditor> editor;
    SaveAndCancelableFile* value;
    bool busy = false;
    PathDialogRunner runner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DirectoryPathEditorValueSyncronizer)
};
} // namespace tevrak
