/*
 * Draws the editable combo box's add and delete buttons, its scroll bar thumb and its text field
 * background. The button methods share drawEditButton, where the kind picks the box, the rounded
 * corners, the colours and the sign. Shape and idle fill come from the current configuration,
 * while the fill of an active button is looked up through the source component.
 */
#include "ui/toolkit/EditableComboBoxLookAndFeel.h"

namespace tevrak
{
EditableComboBoxLookAndFeel::EditableComboBoxLookAndFeel (const ConfigurationStack& configurations,
                                                          juce::Component* source, int cornerFlags,
                                                          juce::BorderSize<int> textBorder)
    : ComboBoxLookAndFeel (configurations, source, cornerFlags, textBorder), colourSource (source)
{
    // These are defaults: in JUCE's lookup a colour set on the source component itself comes
    // first.
    setColour (EditableComboBox::deleteHoverTextColourId, juce::Colour (0xffe0524au));
    setColour (EditableComboBox::addButtonColourId, juce::Colour (0xff3d8fd6u));
    setColour (EditableComboBox::deleteButtonColourId, juce::Colour (0xffd6453du));
}

juce::Colour EditableComboBoxLookAndFeel::sourceColour (int colourId) const
{
    // The pointer is not owned, so the source must outlive this object while anything is drawn. A
    // null source falls back to the colours set here.
    if (colourSource != nullptr)
        return colourSource->findColour (colourId);
    return findColour (colourId);
}

juce::Rectangle<int> EditableComboBoxLookAndFeel::getEditButtonBox (int w, int h, int kind, bool menuBelow)
{
    // One more pixel is left free when the menu opens below: a height of 30 gives 28, or 27 with
    // the menu below.
    const int boxHeight = juce::jmax (0, h - 2 - (menuBelow ? 1 : 0));
    switch (kind)
    {
        case addKind: return { 3, 0, juce::jmax (0, w - 4), boxHeight };
        case deleteKind: return { 1, 0, juce::jmax (0, w - 4), boxHeight };
        default:
        {
            // An odd size widens the margin from 2 to 3 on both sides, which keeps the box
            // centred: width 20 gives x 2 and width 16, width 21 gives x 3 and width 15.
            const int p = w % 2, q = h % 2;
            return { 2 + p, 2 + q, juce::jmax (0, w - 2 * p - 4), juce::jmax (0, h - 2 * q - 4) };
        }
    }
}

void EditableComboBoxLookAndFeel::drawEditButton (juce::Graphics& g, juce::Button& button, int kind)
{
    DrawHelpers::ScopedConfiguration scoped (getConfigurations());
    const auto& style = scoped.current().enabled;
    const float radius = juce::jmax (0.0f, style.cornerRadius - 2.0f);
    const bool menuBelow = getPopupMenuPosition() == popupBelow;

    // An item's delete button lights up while the pointer is anywhere over its parent, children
    // included. The other kinds follow their toggle state.
    const bool active = kind == itemDeleteKind
                            ? (button.getParentComponent() != nullptr && button.getParentComponent()->isMouseOver (true))
                            : button.getToggleState();
    const bool hovered = button.isMouseOver (false);

    auto fill = style.background;
    if (hovered && button.isEnabled())
        fill = fill.brighter (0.4f);
    if (active)
    {
        // This replaces the hover brightening above, so an active button shows hovering just for
        // itemDeleteKind, through stronger saturation.
        fill = sourceColour (kind == addKind ? EditableComboBox::addButtonColourId : EditableComboBox::deleteButtonColourId);
        if (kind == itemDeleteKind && hovered)
            fill = fill.withMultipliedSaturation (1.5f);
    }
    const auto sign = active && kind != addKind ? juce::Colour (0xffffffffu) : juce::Colour (0xff000000u);

    const auto box = getEditButtonBox (button.getWidth(), button.getHeight(), kind, menuBelow);
    juce::Path path;
    // The last four flags are top left, top right, bottom left and bottom right. With the menu
    // below, add rounds its bottom left corner and delete its bottom right.
    path.addRoundedRectangle ((float) box.getX(), (float) box.getY(), (float) box.getWidth(), (float) box.getHeight(),
                              radius, radius, false, false, menuBelow && kind == addKind, menuBelow && kind == deleteKind);
    g.setColour (fill);
    g.fillPath (path);

    // Half the sign's length: a 16 by 16 box gives 5.6, rounded to 6, so the lines are 12 long.
    const int s = juce::roundToInt ((float) juce::jmin (box.getWidth(), box.getHeight()) * 0.35f);
    const int cx = box.getX() + box.getWidth() / 2;
    const int cy = box.getY() + box.getHeight() / 2;
    g.setColour (sign);
    if (kind == addKind)
        g.drawLine ((float) cx, (float) (cy - s), (float) cx, (float) (cy + s), 2.0f);
    g.drawLine ((float) (cx - s), (float) cy, (float) (cx + s), (float) cy, 2.0f);
}

void EditableComboBoxLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int, int width, int,
                                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                                 bool isMouseOver, bool isMouseDown)
{
    if (! isScrollbarVertical)
        return;
    auto colour = scrollBar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver || isMouseDown)
        colour = colour.brighter (0.4f);
    g.setColour (colour);
    g.fillRect (x + 2, thumbStartPosition, juce::jmax (0, width - 4), juce::jmax (0, thumbSize));
}

void EditableComboBoxLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (readCurrentConfiguration().enabled.background);
    g.fillRect (0, 0, width, height);
}
} // namespace tevrak
