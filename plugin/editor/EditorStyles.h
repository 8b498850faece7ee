#pragma once
// The looks of the plug-in window's widgets. Each style function gives a widget a
// look-and-feel (owned by the widget, or one shared instance for every window) and sets its
// colours and options. The panels' frames (RoundedBorder) and the darker boxes behind groups
// of controls (BackgroundBox) are drawn here too.

#include "ui/toolkit/ButtonLookAndFeels.h"
#include "ui/toolkit/CyclingSelectorButton.h"
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include "ui/toolkit/TextEditorLookAndFeels.h"
#include "ui/toolkit/TextEditorWithUnit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace tevrak::pliventaAAX
{

namespace Colours
{
constexpr std::uint32_t background = 0xff363636;
constexpr std::uint32_t highlight = 0xff73e0e0;
constexpr std::uint32_t labelText = 0xff9c9c9c;
constexpr std::uint32_t panelTitle = 0x339c9c9c;
constexpr std::uint32_t box = 0xff2e2e2e;
constexpr std::uint32_t trackDisabled = 0xff666666;
constexpr std::uint32_t trackEnabled = 0xff909090;
constexpr std::uint32_t iconOn = 0xffffffff;
constexpr std::uint32_t iconMouseOver = 0xff909090;
constexpr std::uint32_t iconNormal = 0xff666666;
constexpr std::uint32_t thumbEnabled = 0x9900ffff;
constexpr std::uint32_t thumbDisabled = 0x1900ffff;
constexpr std::uint32_t thumbOutline = 0xff9effff;
constexpr std::uint32_t selection = 0xffd3d3d3;
constexpr std::uint32_t selectedText = 0xff555555;
constexpr std::uint32_t dialogueModeText = 0xff525252;
constexpr std::uint32_t transparent = 0x00000000;
} // namespace Colours

/// The drawing configuration every widget look of the window is built with.
ConfigurationStack makeStyleAttributes();

/// Roboto Medium at `height` (clamped to 0.1 .. 10000), measured and drawn with the embedded face.
juce::Font makeMediumFont (float height);

/// A label in Roboto Medium with no border.
void styleLabel (juce::Label& label, juce::Justification justification, float height, juce::Colour colour);

/// A tick mark's texts under and over a factor slider's track, at a proportion of its width.
struct TickLabel
{
    float position = 0.0f;
    juce::String below;
    juce::String above;
};

/// A horizontal slider drawn as a one-pixel track, tick texts and a small rounded thumb.
class FactorSliderStyleLookAndFeel : public juce::LookAndFeel_V3
{
public:
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    /// The track's row: the middle of the slider moved by the track offset.
    int trackY (int height) const;
    /// The thumb's rectangle for a thumb centred at `sliderPos`.
    juce::Rectangle<float> thumbBounds (float sliderPos, int height) const;

    std::vector<TickLabel> tickLabels;
    float thumbWidth = 14.0f;
    float thumbHeight = 6.0f;
    float thumbCornerSize = 3.5f;
    float thumbOutlineThickness = 1.0f;
    float labelGap = 4.0f;
    float trackOffset = 0.0f;
};

/// Replaces a factor slider's tick labels; false (and nothing changed) for another look.
/// With texts in one row only, the track moves 7 pixels away from them.
bool setSliderTickLabels (juce::Slider& slider, const std::vector<TickLabel>& labels);

namespace FactorSliderStyle
{
void apply (juce::Slider& slider);
}

namespace VoicingSliderStyle
{
void apply (juce::Slider& slider);
}

namespace ViewSelectorStyle
{
/// Draws the box and one bar (a button not joined on its left) or two bars (joined on its left only).
class ViewSelectorLookAndFeel : public DrawHelperLookAndFeel
{
public:
    using DrawHelperLookAndFeel::DrawHelperLookAndFeel;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /// The bars a button of this size and these connected edges shows.
    static std::vector<juce::Rectangle<int>> barsFor (int width, int height, int connectedEdges);
};

void apply (juce::Button& first, juce::Button& second);
} // namespace ViewSelectorStyle

namespace ModeButtonStyle
{
/// Colours the mode selector by its item: "dialogue mode" filled with the highlight colour.
class ModeButtonLookAndFeel : public ButtonLookAndFeel, public CyclingSelectorButton::SelectedItemChangedListener
{
public:
    ModeButtonLookAndFeel();
    void selectedItemChanged (CyclingSelectorButton& selector) override;
};

void apply (CyclingSelectorButton& selector);
} // namespace ModeButtonStyle

namespace TextEditorStyle
{
/// Draws a unit text at the editor's left; Return gives the keyboard focus away, Escape clears
/// the field and gives it away (the panels then show the model's value again, committing nothing).
class CustomTextEditorLookAndFeel : public TextEditorLookAndFeel, public juce::TextEditor::Listener
{
public:
    explicit CustomTextEditorLookAndFeel (const juce::String& unit);
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
};

void apply (juce::TextEditor& editor, const juce::String& unit);
} // namespace TextEditorStyle

namespace TextEditorWithUnitStyle
{
void apply (TextEditorWithUnit& compound);
}

/// At most `maximumLength` characters, each one of "+.0123456789".
void restrictToNumericInput (juce::TextEditor& editor, int maximumLength);

namespace PresetBoxStyle
{
void apply (juce::ComboBox& box);
}

namespace ToggleStyle
{
void apply (juce::ToggleButton& toggle);
}

namespace ProductInformationStyle
{
void apply (juce::Button& infoButton);
}

/// The frame of a panel: a rounded one-pixel outline inside its bounds.
class RoundedBorder : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

/// A filled rounded box behind a group of controls.
class BackgroundBox : public juce::Component
{
public:
    explicit BackgroundBox (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics&) override;

    juce::Colour colour;
};

} // namespace tevrak::pliventaAAX
