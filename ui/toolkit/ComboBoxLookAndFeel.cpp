/*
 * Draws a combo box and its menu so that they read as one shape. The link between both halves is
 * getPopupMenuPosition(): the box, while its popup is active, uses the answer to square the
 * touching corners and turn its arrow, and the menu background uses it to leave its outline open
 * on the touching side. The menu's colours come from the box served where one is set, else from
 * this look-and-feel.
 */
#include "ui/toolkit/ComboBoxLookAndFeel.h"

namespace tevrak
{
namespace
{
    // The combo box's label lets clicks through, so the whole box opens the menu.
    class MouseTransparentLabel : public juce::Label
    {
    public:
        MouseTransparentLabel() : juce::Label (juce::String(), juce::String()) {}
        bool hitTest (int, int) override { return false; }
    };

    constexpr const char* menuWindowName = "menu";
} // namespace

ComboBoxLookAndFeel::ComboBoxLookAndFeel (const ConfigurationStack& configurations, juce::Component* source,
                                          int flags, juce::BorderSize<int> border)
    : DrawHelperLookAndFeel (configurations), colourSource (source), cornerFlags (flags), textBorder (border)
{
    // The framework makes a menu window opaque when this colour is opaque. Full transparency keeps
    // the corners outside the rounded outline clear; the visible fill is drawn in
    // drawPopupMenuBackground.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
}

void ComboBoxLookAndFeel::setFont (const juce::Font& newFont)
{
    const juce::Font copy (newFont);
    font = copy;
}

juce::Font ComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (font.has_value())
        return *font;
    return juce::Font (0.8f * (float) box.getHeight(), juce::Font::plain);
}

juce::Label* ComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox&) { return new MouseTransparentLabel(); }

void ComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const int h = juce::jmax (0, box.getHeight() - 1);
    // Room at the right end is left to the arrow. A box of 100 by 21 gives h = 20 and arrow = 16,
    // so the label is 84 wide; in a box narrower than the arrow, jmin brings the width to 0 and
    // not below.
    const int arrow = (int) (h * 0.8);
    label.setBounds (0, 1, box.getWidth() - juce::jmin (box.getWidth(), arrow), h);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
    if (label.getBorderSize() != textBorder)
        label.setBorderSize (textBorder);
}

int ComboBoxLookAndFeel::getPopupMenuPosition() const
{
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->getNumModalComponents() == 0)
        return noPopup;
    auto* top = manager->getModalComponent (0);
    if (top == nullptr || top->getName() != menuWindowName || colourSource == nullptr)
        return noPopup;

    const auto box = colourSource->getScreenBounds();
    const auto menu = top->getScreenBounds();
    // Centre lines are compared, so a small overlap does no harm: a box at y = 100 with height 20
    // has its centre at 110, a menu at y = 120 with height 80 at 160, hence popupBelow. Equal
    // centres count as above.
    return box.getY() + box.getHeight() / 2 < menu.getY() + menu.getHeight() / 2 ? popupBelow : popupAbove;
}

int ComboBoxLookAndFeel::getBoxEdgeFlags (bool popupActive, int position) const
{
    // An edge is squared only where a menu really hangs from it. While the box's popup is active
    // but the topmost modal component is not its menu (a dialog over the open menu: position 0)
    // no menu is attached, and a squared bottom edge would be a box cut open towards nothing; the
    // look it is meant to have then is the box with its own corners only.
    int flags = cornerFlags;
    if (popupActive && position == popupAbove)
        flags |= juce::Button::ConnectedOnTop;
    if (popupActive && position == popupBelow)
        flags |= juce::Button::ConnectedOnBottom;
    return flags;
}

void ComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int buttonX, int buttonY, int buttonW,
                                        int buttonH, juce::ComboBox& box)
{
    const bool popupActive = box.isPopupActive();
    const int position = popupActive ? getPopupMenuPosition() : noPopup;
    const bool highlighted = box.isMouseOver (true) || popupActive;

    drawBoxBackground (g, box.getLocalBounds().toFloat(), false, highlighted, true, getBoxEdgeFlags (popupActive, position));

    const juce::Rectangle<float> arrowArea ((float) buttonX + 0.5f, (float) buttonY + 0.5f,
                                            (float) juce::jmax (0, buttonW - 1), (float) juce::jmax (0, buttonH - 1));
    const auto& style = getCurrentConfiguration().getStyle (box.isEnabled());
    const auto arrowColour = highlighted ? style.highlighted : style.normal;
    const bool pointsDown = ! (popupActive && position == popupBelow);
    drawTriangle (g, arrowArea, arrowColour, 0.4f, 0.707f, pointsDown);

    g.setColour (arrowColour);
    // Half a pixel puts the line on the centre of a pixel column, so a thickness of 1 fills one
    // column instead of blurring over two.
    const float x = (float) buttonX + 0.5f;
    g.drawLine (x, 0.0f, x, (float) juce::jmax (0, buttonH - 1), getCurrentConfiguration().enabled.outlineThickness);
}

// The sub-path stays open, and both free ends lie one pixel outside the menu so that no edge shows
// on the side of the box. For 100 by 60 below the box the points are (0, -1), (0, 60), (100, 60)
// and (100, -1), and only the two lower corners can be rounded. noPopup takes the same branch as
// popupBelow.
juce::Path ComboBoxLookAndFeel::makePopupOutline (int width, int height, int position) const
{
    const float w = (float) width, h = (float) height;
    juce::Path sides;
    if (position == popupAbove)
    {
        sides.startNewSubPath (0.0f, h + 1.0f);
        sides.lineTo (0.0f, 0.0f);
        sides.lineTo (w, 0.0f);
        sides.lineTo (w, h + 1.0f);
    }
    else
    {
        sides.startNewSubPath (0.0f, -1.0f);
        sides.lineTo (0.0f, h);
        sides.lineTo (w, h);
        sides.lineTo (w, -1.0f);
    }
    return sides.createPathWithRoundedCorners (getCurrentConfiguration().enabled.cornerRadius);
}

void ComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto outline = makePopupOutline (width, height, getPopupMenuPosition());
    if (colourSource != nullptr)
        g.setColour (colourSource->findColour (juce::PopupMenu::backgroundColourId));
    else
        g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    // Filling closes the open side by itself, so the body is covered although the outline has a
    // gap there.
    g.fillPath (outline);
    drawPathInBox (g, outline, false, true, true);
}

void ComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                             bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                             const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    const auto colourOf = [this] (int id) {
        return colourSource != nullptr ? colourSource->findColour (id) : findColour (id);
    };
    if (isHighlighted)
    {
        // The bar stays clear of the side strokes: with a thickness of 2, an item 100 wide gets a
        // bar 96 wide that starts 2 pixels in. The cast drops fractions, so 1.5 insets by 1.
        const int t = (int) getCurrentConfiguration().enabled.outlineThickness;
        g.setColour (colourOf (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area.getX() + t, area.getY(), juce::jmax (0, area.getWidth() - 2 * t), juce::jmax (0, area.getHeight()));
    }
    g.setColour (colourOf (isHighlighted ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId));
    if (isTicked)
        g.setFont (g.getCurrentFont().boldened());
    g.drawText (text, area.toFloat(), juce::Justification::centred, true);
}

void ComboBoxLookAndFeel::getIdealPopupMenuItemSize (const juce::String&, bool, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
{
    idealHeight = standardMenuItemHeight;
    // Text length plays no part: a standard height of 20 asks for a width of 40, and a text too
    // long for the final width is cut with an ellipsis in drawPopupMenuItem.
    idealWidth = 2 * standardMenuItemHeight;
}
} // namespace tevrak
