/*
 * Gives the editor's widgets their appearance and part of their keyboard behaviour. Each apply()
 * function sets up one widget: it either hands the widget a look of its own through
 * setOwnedLookAndFeel(), where the look carries state for that widget, or points it at one of the
 * looks in SharedStyleLooks. The toolkit looks take their box colours from makeStyleAttributes(),
 * so a change there reaches all of them. The factor slider and the view selector are drawn by code
 * here, from positions worked out in small helper functions. Tick labels are kept in the slider's
 * look, so FactorSliderStyle::apply() has to come before setSliderTickLabels().
 */
#include "plugin/editor/EditorStyles.h"

#include "ui/toolkit/ComboBoxLookAndFeel.h"
#include "ui/toolkit/LinearSliderLookAndFeel.h"
#include "ui/toolkit/OwnedLookAndFeel.h"
#include "ui/toolkit/ProductInformationLookAndFeel.h"
#include "ui/toolkit/ToolkitPictures.h"

#include <cmath>

namespace tevrak::pliventaAAX
{
namespace
{
// Scales the opacity and keeps the colour: alpha 0x99 (153) times 0.3 is 45.9 and becomes 46. The
// cap at 255 matters only for factors above 1; factors must not be negative. The cast to uint8
// picks the withAlpha() overload that takes 0 to 255 rather than the one that takes a fraction.
juce::Colour scaledAlpha (juce::Colour c, double factor)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (c.getAlpha() * factor)));
}

BoxStyle enabledStyle()
{
    BoxStyle s;
    s.background = juce::Colour (Colours::background);
    s.topShade = juce::Colour (0x99171817);
    s.sideShade = juce::Colour (0x33171817);
    s.normal = juce::Colour (0xff666666);
    s.highlighted = juce::Colour (0xffa5a5a5);
    s.down = juce::Colour (0xfff1f1f1);
    s.cornerRadius = 4.0f;
    s.shadeDepth = 5.0f;
    s.outlineThickness = 1.0f;
    return s;
}

/// The looks every window shares, made on first use on the message thread and deleted when the
/// framework shuts down (a later window makes them again).
class SharedStyleLooks : public juce::DeletedAtShutdown
{
public:
    // Resets the singleton pointer, so that the next getInstance() makes a new object instead of
    // returning the deleted one.
    ~SharedStyleLooks() override { clearSingletonInstance(); }

    ViewSelectorStyle::ViewSelectorLookAndFeel viewSelector { makeStyleAttributes() };
    ToggleButtonLookAndFeel toggle { makeStyleAttributes(), "on", "off" };
    ProductInformationLookAndFeel information { makeStyleAttributes() };
    DrawHelperLookAndFeel frame { makeStyleAttributes() };

    // This variant takes no lock and does not guard against recursion, so getInstance() belongs on
    // the message thread, and constructing the looks above must not lead back to it.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (SharedStyleLooks)
};

JUCE_IMPLEMENT_SINGLETON (SharedStyleLooks)

juce::Path roundedOutline (const juce::Component& c)
{
    juce::Path p;
    p.addRoundedRectangle (c.getLocalBounds().toFloat(), 3.5f);
    return p;
}
} // namespace

// The disabled state starts as a copy of the enabled one and only fades the shades and the normal
// colour: the alphas 153, 51 and 255 become 46, 15 and 102. Background, highlighted and down
// colours, and the sizes, stay the same, so a new field in enabledStyle() applies to both states
// unless it is changed here.
ConfigurationStack makeStyleAttributes()
{
    ButtonColours colours;
    colours.enabled = enabledStyle();
    colours.disabled = colours.enabled;
    colours.disabled.topShade = scaledAlpha (colours.enabled.topShade, 0.3);
    colours.disabled.sideShade = scaledAlpha (colours.enabled.sideShade, 0.3);
    colours.disabled.normal = scaledAlpha (colours.enabled.normal, 0.4);
    return ConfigurationStack (colours);
}

juce::Font makeMediumFont (float height)
{
    // A height of zero or less, as a collapsed layout may produce, becomes 0.1 instead of reaching
    // the font.
    return juce::Font (getSharedLookAndFeel().getTypefaces().medium).withHeight (juce::jlimit (0.1f, 10000.0f, height));
}

void styleLabel (juce::Label& label, juce::Justification justification, float height, juce::Colour colour)
{
    // getLookAndFeel() also finds a look inherited from a parent. A label that already gets the
    // shared look that way is given none of its own, and goes on following its parent.
    if (&label.getLookAndFeel() != &getSharedLookAndFeel())
        label.setLookAndFeel (&getSharedLookAndFeel());
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setFont (makeMediumFont (height));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}

// Factor slider ----------------------------------------------------------------------------------
int FactorSliderStyleLookAndFeel::trackY (int height) const
{
    return (int) ((float) juce::roundToInt (height / 2.0) + trackOffset);
}

juce::Rectangle<float> FactorSliderStyleLookAndFeel::thumbBounds (float sliderPos, int height) const
{
    // The extra 0.5 puts the thumb's centre in the middle of the track's pixel row rather than on
    // its upper edge: for a track at y 13 the centre is at 13.5.
    const float y = 0.5f - thumbHeight / 2.0f + (float) juce::roundToInt (height / 2.0) + trackOffset;
    return { sliderPos - thumbWidth / 2.0f, y, thumbWidth, thumbHeight };
}

// Half the thumb's width, cut to a whole number. JUCE's standard slider layout keeps this much
// free at both ends of the travel, so it has to follow thumbWidth.
int FactorSliderStyleLookAndFeel::getSliderThumbRadius (juce::Slider&) { return (int) (thumbWidth / 2.0f); }

void FactorSliderStyleLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int, int, float, float,
                                                               float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The track and the labels are laid out over the whole component, not over the travel area
    // that JUCE passes in the unnamed arguments.
    const int width = slider.getWidth(), height = slider.getHeight();
    g.setColour (juce::Colour (slider.isEnabled() ? Colours::trackEnabled : Colours::trackDisabled));
    if (width > 0)
        g.fillRect (0, trackY (height), width, 1);

    g.setColour (juce::Colour (Colours::highlight));
    const auto font = g.getCurrentFont().withHeight (10.0f);
    g.setFont (font);
    // Distances from the top of the track line to the middle of a label, first for the row below
    // and then for the row above, in the order of texts[]. The extra 1 is the thickness of the
    // line, so both rows are equally far from its nearer edge.
    const float offsets[] = { thumbHeight + labelGap + 1.0f, -(thumbHeight + labelGap) };
    for (const auto& label : tickLabels)
    {
        const juce::String* texts[] = { &label.below, &label.above };
        for (int row = 0; row < 2; ++row)
        {
            const auto& text = *texts[row];
            if (text.isEmpty())
                continue;
            const float c = font.getHeight();
            const float e = font.getStringWidthFloat (text);
            const float y = (float) juce::roundToInt (height / 2.0) + trackOffset + offsets[row] - c / 2.0f;
            // Centres the text on its fraction of the width, then keeps it inside the slider. At
            // width 200, a text 30 wide at position 1 would start at 185 and is moved back to 170.
            // The inner jmax() keeps the upper limit from going below 0 when the text is larger
            // than the slider, and the size is then cut to the slider's.
            const float x = (float) width * label.position - e / 2.0f;
            const juce::Rectangle<float> area (juce::jlimit (0.0f, juce::jmax (0.0f, (float) width - e), x),
                                               juce::jlimit (0.0f, juce::jmax (0.0f, (float) height - c), y),
                                               juce::jmin ((float) width, e), juce::jmin ((float) height, c));
            g.drawText (text, area, juce::Justification::centred, false);
        }
    }
}

void FactorSliderStyleLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float sliderPos, float,
                                                          float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The horizontal place comes from JUCE's sliderPos, the vertical one from the look's own
    // trackOffset.
    const auto area = thumbBounds (sliderPos, slider.getHeight());
    g.setColour (juce::Colour (slider.isEnabled() ? Colours::thumbEnabled : Colours::thumbDisabled));
    g.fillRoundedRectangle (area, thumbCornerSize);
    g.setColour (juce::Colour (Colours::thumbOutline));
    g.drawRoundedRectangle (area, thumbCornerSize, thumbOutlineThickness);
}

// Returns false and changes nothing when the slider does not use the factor slider's look. The
// labels replace the earlier ones, and live in that look: applying the style again starts with a
// new look that has not been given them.
bool setSliderTickLabels (juce::Slider& slider, const std::vector<TickLabel>& labels)
{
    auto* look = dynamic_cast<FactorSliderStyleLookAndFeel*> (&slider.getLookAndFeel());
    if (look == nullptr)
        return false;
    look->tickLabels = labels;
    bool anyBelow = false, anyAbove = false;
    for (const auto& l : labels)
    {
        anyBelow = anyBelow || l.below.isNotEmpty();
        anyAbove = anyAbove || l.above.isNotEmpty();
    }
    // With labels on one side only, the track moves away from them by half of the gap plus the
    // label height, so that track and labels together sit about the middle. A labelGap of 4 would
    // give (4 + 10) / 2 = 7, downwards for labels above and upwards for labels below. The 10 is
    // the font height used in drawLinearSliderBackground() and has to change with it.
    if (anyBelow != anyAbove)
    {
        const float shift = (float) juce::roundToInt ((look->labelGap + 10.0f) * 0.5f);
        look->trackOffset = anyAbove ? shift : -shift;
    }
    // The slider does not notice changes made directly in its look.
    slider.repaint();
    return true;
}

void FactorSliderStyle::apply (juce::Slider& slider)
{
    setOwnedLookAndFeel (slider, std::make_unique<FactorSliderStyleLookAndFeel>());
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (Colours::transparent));
    slider.setWantsKeyboardFocus (true);
}

void VoicingSliderStyle::apply (juce::Slider& slider)
{
    const auto right = Pictures::load (Pictures::Id::sliderRightEnd);
    const auto left = Pictures::load (Pictures::Id::sliderLeftEnd);
    // Both pictures have the same type, so swapping the last two arguments would still compile.
    LinearSliderLookAndFeel::Settings settings ({}, false, 0.5f, false, 4, left, right);
    setOwnedLookAndFeel (slider, std::make_unique<LinearSliderLookAndFeel> (makeStyleAttributes(), settings));
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setWantsKeyboardFocus (true);
}

// View selector ----------------------------------------------------------------------------------
std::vector<juce::Rectangle<int>> ViewSelectorStyle::ViewSelectorLookAndFeel::barsFor (int width, int height,
                                                                                      int connectedEdges)
{
    // The margin is a fifth of the width on all four sides, also at the top and bottom. A 50 by 40
    // button leaves an area of 30 by 20 at (10, 10). The jmax() keeps the height from going
    // negative on a button much wider than it is high.
    const float x = 0.2f * (float) width, y = x;
    const float w = juce::jmax (0.0f, 0.6f * (float) width);
    const float h = juce::jmax (0.0f, (float) height - 0.4f * (float) width);
    const bool left = (connectedEdges & juce::Button::ConnectedOnLeft) != 0;
    const bool right = (connectedEdges & juce::Button::ConnectedOnRight) != 0;
    std::vector<juce::Rectangle<float>> bars;
    // The connected edges choose the icon. A button joined only on its left gets two bars, each
    // 0.4 of the area's height with a gap of 0.2 between them: in the 50 by 40 example they are 8
    // high, at y 10 and 22. A button not joined on its left gets the upper bar alone, and one
    // joined on both sides gets none.
    if (left && ! right)
    {
        bars.push_back ({ x, y, w, 0.4f * h });
        bars.push_back ({ x, y + 0.6f * h, w, 0.4f * h });
    }
    else if (! left)
        bars.push_back ({ x, y, w, 0.4f * h });
    std::vector<juce::Rectangle<int>> result;
    for (const auto& b : bars)
        result.push_back (b.getSmallestIntegerContainer());
    return result;
}

void ViewSelectorStyle::ViewSelectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                       const juce::Colour&, bool highlighted, bool)
{
    const bool on = button.getToggleState();
    drawBoxBackground (g, button.getLocalBounds().toFloat(), on, highlighted, true, button.getConnectedEdgeFlags());
    // The toggled state wins over the mouse: a selected button keeps its icon colour while
    // hovered.
    g.setColour (juce::Colour (on ? Colours::iconOn : highlighted ? Colours::iconMouseOver : Colours::iconNormal));
    for (const auto& bar : barsFor (button.getWidth(), button.getHeight(), button.getConnectedEdgeFlags()))
        g.fillRect (bar);
}

void ViewSelectorStyle::apply (juce::Button& first, juce::Button& second)
{
    auto& look = SharedStyleLooks::getInstance()->viewSelector;
    // The edges do more than join the two boxes: through barsFor() they also give the first button
    // one bar and the second two. Swapping them swaps the icons.
    first.setConnectedEdges (juce::Button::ConnectedOnRight);
    second.setConnectedEdges (juce::Button::ConnectedOnLeft);
    first.setLookAndFeel (&look);
    second.setLookAndFeel (&look);
}

// Mode selector ----------------------------------------------------------------------------------
ModeButtonStyle::ModeButtonLookAndFeel::ModeButtonLookAndFeel() : ButtonLookAndFeel (makeStyleAttributes(), false) {}

void ModeButtonStyle::ModeButtonLookAndFeel::selectedItemChanged (CyclingSelectorButton& selector)
{
    // Item 1 is the dialogue mode, the same number as ProcessingModes::dialogue, so the selector's
    // items have to keep the order of the model's "mode" values.
    const bool dialogue = selector.getSelectedItem() == 1;
    selector.setColour (juce::TextButton::textColourOffId,
                        juce::Colour (dialogue ? Colours::dialogueModeText : Colours::labelText));
    selector.setColour (juce::TextButton::buttonColourId,
                        juce::Colour (dialogue ? Colours::highlight : Colours::transparent));
}

void ModeButtonStyle::apply (CyclingSelectorButton& selector)
{
    auto look = std::make_unique<ModeButtonLookAndFeel>();
    // The selector's listener list goes with the selector, before its owned look does, so the
    // look never has to take itself off it.
    selector.addSelectedItemChangedListener (look.get());
    // Colours the selector for the item it shows now, without waiting for a first change. This has
    // to come before the move below, which leaves the local pointer empty.
    look->selectedItemChanged (selector);
    setOwnedLookAndFeel (selector, std::move (look));
}

// Text editors -----------------------------------------------------------------------------------
TextEditorStyle::CustomTextEditorLookAndFeel::CustomTextEditorLookAndFeel (const juce::String& unit)
    : TextEditorLookAndFeel (makeStyleAttributes(), unit)
{
}

void TextEditorStyle::CustomTextEditorLookAndFeel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Enter finishes the entry by giving up the keyboard focus; the text stays as typed.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
}

void TextEditorStyle::CustomTextEditorLookAndFeel::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // The text is cleared before the focus goes, so whatever reacts to the loss of focus finds an
    // empty editor and not the abandoned entry.
    editor.clear();
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
}

void TextEditorStyle::apply (juce::TextEditor& editor, const juce::String& unit)
{
    auto look = std::make_unique<CustomTextEditorLookAndFeel> (unit);
    editor.removeListener (look.get());
    editor.addListener (look.get());
    setOwnedLookAndFeel (editor, std::move (look));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (Colours::transparent));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (Colours::transparent));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (Colours::transparent));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (Colours::selection));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (Colours::highlight));
    editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (Colours::selectedText));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colour (Colours::highlight));
    editor.setRepaintsOnMouseActivity (true);
    // Leaves room for the unit at the left: its width rounded up, plus 4. A unit 17.2 wide gives
    // 22, and an empty one gives 4. The width is measured with the editor's present font, so set
    // the font before applying the style.
    const int left = (int) std::ceil (editor.getFont().getStringWidthFloat (unit)) + 4;
    // Sets the indents only when they differ, which spares the editor a needless new layout.
    if (editor.getLeftIndent() != left || editor.getTopIndent() != 4)
        editor.setIndents (left, 4);
    editor.setPopupMenuEnabled (false);
}

void TextEditorWithUnitStyle::apply (TextEditorWithUnit& compound)
{
    setOwnedLookAndFeel (compound, std::make_unique<TextEditorWithUnitLookAndFeel> (makeStyleAttributes()));
    compound.setColour (juce::TextButton::textColourOffId, juce::Colour (Colours::highlight));
    // The unit button draws its own text colour; it shows the unit in the same colour.
    compound.getUnitSelector().setColour (juce::TextButton::textColourOffId, juce::Colour (Colours::highlight));
    auto& editor = compound.getTextEditor();
    TextEditorStyle::apply (editor, {});
    setOwnedLookAndFeel (editor, std::make_unique<TextEditorWithUnitLookAndFeel> (makeStyleAttributes()));
    editor.setRepaintsOnMouseActivity (true);
}

// Limits which characters can be typed, not their order: "1.2.3" or a lone "+" still gets through,
// so the text has to be checked when it is converted. A minus sign or a comma can't be entered. A
// maximumLength of 0 sets no limit.
void restrictToNumericInput (juce::TextEditor& editor, int maximumLength)
{
    editor.setInputRestrictions (maximumLength, "+.0123456789");
}

void PresetBoxStyle::apply (juce::ComboBox& box)
{
    // The look is made for this one box and receives its address, so unlike the looks in
    // SharedStyleLooks it can't serve several widgets.
    auto look = std::make_unique<ComboBoxLookAndFeel> (makeStyleAttributes(), &box, 0, 1, 5, 1, 5);
    look->setColour (juce::ComboBox::textColourId, juce::Colour (Colours::highlight));
    look->setColour (juce::Label::textColourId, juce::Colour (Colours::highlight));
    look->setFont (juce::Font (14.0f));
    setOwnedLookAndFeel (box, std::move (look));
    box.setColour (juce::PopupMenu::textColourId, juce::Colour (Colours::highlight));
    box.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (Colours::selectedText));
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (Colours::selection));
    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (Colours::background));
    box.setTextWhenNothingSelected ("Select preset");
    box.setRepaintsOnMouseActivity (true);
}

void ToggleStyle::apply (juce::ToggleButton& toggle)
{
    auto& look = SharedStyleLooks::getInstance()->toggle;
    toggle.setLookAndFeel (&look);
    // The colour is set on the toggle and not on the look, which other toggles share.
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (Colours::labelText));
}

void ProductInformationStyle::apply (juce::Button& infoButton)
{
    auto& look = SharedStyleLooks::getInstance()->information;
    infoButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    // setLookAndFeel() takes no ownership; the look stays with SharedStyleLooks and serves other
    // windows too.
    infoButton.setLookAndFeel (&look);
}

// Panels -----------------------------------------------------------------------------------------
void RoundedBorder::paint (juce::Graphics& g)
{
    // The frame look is shared and fetched at each paint, so the border keeps no pointer to it;
    // only the outline and the enabled state come from this component.
    SharedStyleLooks::getInstance()->frame.drawPathInBox (g, roundedOutline (*this), false, false, isEnabled());
}

void BackgroundBox::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.fillPath (roundedOutline (*this));
}

} // namespace tevrak::pliventaAAX
