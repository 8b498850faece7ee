#pragma once
#include "ui/toolkit/Panel.h"

namespace tevrak
{
/** The toolkit's message box: a panel with a title, a message, a type that selects an icon
    (0 information, 1 warning, 2 error, others none) and a row of buttons, each identified by the
    integer the dialog returns when it is clicked (kept as the button's component ID). */
class Dialog : public Panel, public juce::Button::Listener
{
public:
    static constexpr int buttonRowHeight = 21;
    static constexpr int minimumWidth = 200;

    Dialog (const juce::String& title, const juce::String& message, int type, juce::Component* owner);
    ~Dialog() override;

    juce::TextButton* addButton (const juce::String& text, int value);
    void setResultAndClose (int value);

    /** Builds and shows a dialog on the message thread (from any thread); type 0 and 2 get an
        "OK" button with value 1. Returns once the dialog is shown; the framework deletes it when
        it is dismissed. */
    static void showMessageAsync (const juce::String& title, const juce::String& message, int type, juce::Component* owner);

    virtual const juce::TextLayout& getMessageLayout() const { return messageLayout; }

    int getType() const noexcept { return type; }
    const juce::AttributedString& getTitle() const noexcept { return title; }
    const juce::AttributedString& getMessage() const noexcept { return message; }
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    /** The width the title is laid out in to find the dialog's height: the content width less
        half the icon's width and 3 pixels. */
    int getTitleWidth (int contentWidth) const;

    void buttonClicked (juce::Button*) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AttributedString title;
    juce::AttributedString message;
    juce::TextLayout messageLayout;
    juce::OwnedArray<juce::TextButton> buttons;
    int type;
};
} // namespace tevrak
