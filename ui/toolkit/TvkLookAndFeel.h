#pragma once
// The toolkit's base look-and-feel: the embedded Roboto faces, the product's dark colour
// scheme and its shared drawing assets (logo, dialog icons, version text, background pictures
// and the product information shown in the about box).
#include "ui/toolkit/ImageSet.h"
#include "ui/toolkit/KessaBackgroundComponent.h"
#include "ui/toolkit/ProductInformation.h"
#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <memory>

namespace tevrak
{
class Dialog;

class tvkLookAndFeel : public juce::LookAndFeel_V3, public KessaBackgroundComponent::tvkLookAndFeelMethods
{
public:
    enum ColourIds
    {
        backgroundColourId = 0xfee  // window background
    };

    /** Dialog types, which choose the icon of a dialog's header. */
    enum DialogType
    {
        informationDialog = 0,
        warningDialog = 1,
        errorDialog = 2
    };

    struct EmptyPair
    {
        std::uint64_t first = 0, second = 0;
    };

    tvkLookAndFeel();
    ~tvkLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    /** A caret that blinks only in the focused field. */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    virtual EmptyPair getEmptyPair();
    virtual void noOperation();

    // Buttons and text editors: a state outline with an inset shadow, no fill.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Popup menus: a rounded panel; items are an icon, a separator line or a text.
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    // Combo boxes: the box itself is left to the subclasses; the label takes most of it.
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawKessaBackground (juce::Graphics&, KessaBackgroundComponent&, bool showVersion) override;

    /** Draws the icon of the dialog type and the title; returns the title's rectangle. */
    juce::Rectangle<float> drawDialogHeader (juce::Graphics&, int dialogType, int dialogWidth, int dialogHeight,
                                             const juce::AttributedString& title);
    /** drawDialogHeader for a dialog's type and size. */
    juce::Rectangle<float> drawDialogHeader (juce::Graphics&, const Dialog&, const juce::AttributedString& title);
    /** The icon of a dialog type; null for types without one. */
    juce::Image getDialogIcon (int dialogType) const;
    juce::Rectangle<int> getDialogTextArea (int dialogType, int dialogWidth, int dialogHeight) const;

    void setProductInformation (const ProductInformation& information) { productInformation = information; }
    const ProductInformation& getProductInformation() const noexcept { return productInformation; }

    /** Replaces the background pictures with a copy of the set. */
    void setBackgroundImages (const ImageSet& images);
    const ImageSet* getBackgroundImages() const noexcept { return backgroundImages.get(); }

    /// The embedded faces, loaded on the first call or the first font resolved through this look-and-feel.
    const RobotoTypefaces& getTypefaces() const { return faces.get(); }
    const juce::Font& getLightFont() const noexcept { return lightFont; }
    const juce::Font& getMediumFont() const noexcept { return mediumFont; }
    const juce::TextLayout& getVersionText() const noexcept { return versionText; }
    /** The logo, built on first use when the look-and-feel was made away from the message thread. */
    juce::Drawable* getLogo();

    /** The version line shown on the branded background, without its date line. */
    static juce::String makeVersionLine();

private:
    OnDemandRobotoTypefaces faces;
    juce::Font lightFont;
    juce::Font mediumFont;
    juce::TextLayout versionText;
    std::unique_ptr<ImageSet> backgroundImages;
    std::unique_ptr<juce::Drawable> logo;
    bool logoFailed = false;
    ProductInformation productInformation;
    juce::Image infoIcon, warningIcon, errorIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tvkLookAndFeel)
};

/** The process-wide instance, built on first use (from any thread, once). */
tvkLookAndFeel& getSharedLookAndFeel();

/** Deletes the process-wide instance, if built. The plug-in calls this before the framework
    shuts down, so that no look-and-feel outlives it; a later getSharedLookAndFeel builds a new one. */
void releaseSharedLookAndFeel();

/** True while the process-wide instance exists. */
bool isSharedLookAndFeelBuilt();
} // namespace tevrak
