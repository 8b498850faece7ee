/*
 * Builds, sizes and closes a modal message dialog. The constructor turns both texts into
 * attributed strings and takes a width from them; resized() then places the buttons, lays out the
 * message and derives the height, and paint() draws from the stored layout and the button
 * positions. A button's component ID holds its result value as text, which clicks and the choice
 * of the focused button read back. showMessageAsync() moves the building to the message thread.
 */
#include "ui/toolkit/Dialog.h"
#include "ui/toolkit/PanelPainting.h"
#include "ui/toolkit/TvkLookAndFeel.h"

namespace tevrak
{
namespace
{
    const FontSpec titleFontSpec { "Roboto", "Light", 18.0f, 0xfff1f1f1 };
    const FontSpec messageFontSpec { "Roboto", "Light", 15.0f, 0xfff1f1f1 };
    constexpr juce::uint32 messageColour = 0xffcdcdcd;
    constexpr float unboundedHeight = 10000000.0f;

    juce::AttributedString makeTitle (const juce::String& text)
    {
        juce::AttributedString title;
        title.setJustification (juce::Justification::centredTop);
        title.setWordWrap (juce::AttributedString::byWord);
        title.setLineSpacing (0.0f);
        title.append (text, makeFont (titleFontSpec), juce::Colour (titleFontSpec.colour));
        return title;
    }

    juce::AttributedString makeMessage (const juce::String& text)
    {
        juce::AttributedString message;
        message.setWordWrap (juce::AttributedString::byWord);
        message.setLineSpacing (0.0f);
        if (text.isNotEmpty())
        {
            message.setJustification (juce::Justification::centred);
            message.append (text, makeFont (messageFontSpec), juce::Colour (messageColour));
        }
        return message;
    }

    // Measures the longest line, wrapped at 1000 pixels. Both texts use the title font of 18 here,
    // so the message, drawn at 15, is measured wider than it will be.
    int naturalWidth (const juce::String& title, const juce::String& message)
    {
        juce::AttributedString scratch;
        scratch.setJustification (juce::Justification::left);
        scratch.setWordWrap (juce::AttributedString::byWord);
        scratch.append (title + "\n" + message, makeFont (titleFontSpec), juce::Colour (titleFontSpec.colour));
        juce::TextLayout layout;
        layout.createLayout (scratch, 1000.0f, unboundedHeight);
        return juce::jmax ((int) layout.getWidth(), Dialog::minimumWidth);
    }
} // namespace

juce::Rectangle<float> tvkLookAndFeel::drawDialogHeader (juce::Graphics& g, const Dialog& dialog,
                                                         const juce::AttributedString& titleText)
{
    return drawDialogHeader (g, dialog.getType(), dialog.getWidth(), dialog.getHeight(), titleText);
}

Dialog::Dialog (const juce::String& titleText, const juce::String& messageText, int dialogType, juce::Component* owner)
    : Panel ({ 0, 0, 200, 100 }, nullptr, false, owner),
      title (makeTitle (titleText)),
      message (makeMessage (messageText)),
      type (dialogType)
{
    setName ("Dialog");
    // Adds the margins that resized() takes off again: a natural width of 300 becomes 340. A size
    // change runs resized(), which reads title, message and buttons, so this has to wait until the
    // members are constructed.
    setBounds (juce::Rectangle<int> (0, 0, naturalWidth (titleText, messageText), getHeight()).expanded (20, 10));
}

Dialog::~Dialog() { buttons.clear(); }

juce::TextButton* Dialog::addButton (const juce::String& text, int value)
{
    auto* button = buttons.add (new juce::TextButton (text));
    button->setComponentID (juce::String (value));
    button->removeListener (this);
    button->addListener (this);
    button->setColour (juce::TextButton::textColourOffId, juce::Colour (titleFontSpec.colour));
    addAndMakeVisible (button);
    return button;
}

void Dialog::buttonClicked (juce::Button* button)
{
    result = button->getComponentID().getIntValue();
    exitModalState (result);
}

void Dialog::setResultAndClose (int value)
{
    result = value;
    exitModalState (value);
}

// The button with the smallest value is given the keyboard focus: with values 1 and 2 it is 1,
// whatever the order of adding. The early return keeps the starting maximum from being looked up
// as an ID.
void Dialog::parentHierarchyChanged()
{
    if (buttons.isEmpty())
        return;
    int smallest = std::numeric_limits<int>::max();
    for (auto* b : buttons)
        smallest = juce::jmin (smallest, b->getComponentID().getIntValue());
    if (auto* child = findChildWithID (juce::String (smallest)))
        child->toFront (true);
}

int Dialog::getTitleWidth (int contentWidth) const
{
    // The icon of the type reserves half its width and 3 pixels; only the toolkit's look has icons.
    int reserved = 3;
    if (auto* tvk = dynamic_cast<tvkLookAndFeel*> (&const_cast<Dialog*> (this)->getLookAndFeel()))
    {
        const auto icon = tvk->getDialogIcon (type);
        if (icon.isValid())
            reserved += (int) ((float) icon.getWidth() * 0.5f);
    }
    // For a content width of 300 and an icon 64 wide, 3 + 32 are reserved and 265 remain.
    return juce::jmax (0, contentWidth - reserved);
}

void Dialog::resized()
{
    const int w = getWidth(), h = getHeight();
    const int cw = juce::jmax (0, w - 40), ch = juce::jmax (0, h - 20);
    const int rowH = juce::jmin (ch, buttonRowHeight);
    const int rowY = 10 + ch - rowH;

    if (! buttons.isEmpty())
    {
        // Rounding can make the slots exceed the row, so the last one takes what is left: 200 over
        // three buttons gives 67, 67 and 66.
        const int slot = juce::roundToInt ((1.0f / (float) buttons.size()) * (float) cw);
        int widest = 60;
        for (auto* b : buttons)
            widest = juce::jmax (widest, getLookAndFeel().getTextButtonWidthToFitText (*b, rowH));
        int slotX = 20, remaining = cw;
        for (auto* b : buttons)
        {
            const int t = juce::jmin (remaining, slot);
            // The buttons share one width, the widest less 10, and sit centred in their slots: a
            // slot of 100 at x = 20 with widest = 60 gives x = 45 and a width of 50.
            b->setBounds (slotX + (t - widest) / 2 + 5, rowY, juce::jmax (0, widest - 10), juce::jmax (0, rowH));
            remaining -= t;
            slotX += t;
        }
    }

    messageLayout.createLayout (message, (float) cw, unboundedHeight);
    repaint();

    juce::TextLayout titleLayout;
    titleLayout.createLayout (title, (float) getTitleWidth (cw), unboundedHeight);
    const int needed = (int) (titleLayout.getHeight() + messageLayout.getHeight() + 30.0f);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getPosition()))
    {
        const auto user = display->userArea;
        // A changed size runs resized() again from here, which moves the buttons to the new
        // bottom. The height follows from the width and the display, not from the old height, so a
        // further pass asks for the same bounds and the recursion ends. Layout heights of 20 and
        // 36 give needed = 86 and a dialog 126 high, if the display has room.
        setBounds (getX(), getY(), juce::jmin (w, user.getWidth()), juce::jmin (needed + 40, user.getHeight()));
    }
}

void Dialog::paint (juce::Graphics& g)
{
    fillPanelBackground (g, getWidth(), getHeight());
    drawPanelOutline (g, getWidth(), getHeight());

    // Another look-and-feel draws no header: the message band then starts at the top.
    juce::Rectangle<float> titleArea;
    if (auto* tvk = dynamic_cast<tvkLookAndFeel*> (&getLookAndFeel()))
        titleArea = tvk->drawDialogHeader (g, *this, title);
    if (buttons.isEmpty())
        return;
    const float top = titleArea.getBottom();
    const float bottom = (float) buttons.getFirst()->getY();
    messageLayout.draw (g, { 0.0f, top, (float) getWidth(), juce::jmax (0.0f, bottom - top) });
}

void Dialog::showMessageAsync (const juce::String& titleText, const juce::String& messageText, int dialogType,
                               juce::Component* owner)
{
    juce::Component::SafePointer<juce::Component> safeOwner (owner);
    const auto build = [=] {
        // The raw pointer is only compared with null, never followed: it tells a dialog asked for
        // without an owner, which is still built, from one whose owner has been deleted.
        if (owner != nullptr && safeOwner == nullptr)
            return;  // the owner went away before the dialog could be built
        auto* dialog = new Dialog (titleText, messageText, dialogType, safeOwner.getComponent());
        if (dialogType == 0 || dialogType == 2)
            dialog->addButton ("OK", 1);
        dialog->show();
    };
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        build();
        return;
    }
    struct Call
    {
        std::function<void()> run;
    } call { build };
    // This blocks until the message thread has run the function, which keeps the Call on this
    // stack valid. The caller must not hold a lock the message thread needs, or both wait forever.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* c) -> void* {
            static_cast<Call*> (c)->run();
            return nullptr;
        },
        &call);
}
} // namespace tevrak
