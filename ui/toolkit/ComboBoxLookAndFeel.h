#pragma once
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include <optional>

namespace tevrak
{
/** Draws a combo box and its popup menu as one piece: while the menu hangs open below the box,
    the box's bottom corners are square and its arrow points up; the menu's outline is open on
    the side facing the box and continues the box's sides. */
class ComboBoxLookAndFeel : public DrawHelperLookAndFeel
{
public:
    enum PopupPosition
    {
        noPopup = 0,
        popupBelow = 1,
        popupAbove = 2
    };

    /** colourSource: the combo box served (not owned; it must outlive the drawing).
        cornerFlags: connected-edge bits always added to the box. */
    ComboBoxLookAndFeel (const ConfigurationStack& configurations, juce::Component* colourSource, int cornerFlags,
                         juce::BorderSize<int> textBorder);
    ComboBoxLookAndFeel (const ConfigurationStack& configurations, juce::Component* colourSource, int cornerFlags,
                         int borderTop, int borderLeft, int borderBottom, int borderRight)
        : ComboBoxLookAndFeel (configurations, colourSource, cornerFlags,
                               juce::BorderSize<int> (borderTop, borderLeft, borderBottom, borderRight))
    {
    }

    void setFont (const juce::Font& font);

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    /** Where the topmost active modal component, when it is a menu, hangs relative to the box. */
    int getPopupMenuPosition() const;

    /** The connected-edge flags the box is drawn with for a popup state and position. */
    int getBoxEdgeFlags (bool popupActive, int position) const;

    /** The open outline of the popup's background for a popup position. */
    juce::Path makePopupOutline (int width, int height, int position) const;

private:
    juce::Component* colourSource;
    int cornerFlags;
    juce::BorderSize<int> textBorder;
    std::optional<juce::Font> font;
};
} // namespace tevrak
