#pragma once
// Paint routines for buttons whose look comes from component properties and colour ids rather
// than from a look-and-feel class: a narrow vertical switch with an on and an off label, and a
// rounded text box. Colours are looked up through lists of ids, so that a style can override a
// general colour and an off state can override the style. The box, outline, shading and text
// helpers they draw with live on DrawHelperLookAndFeel.
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace tevrak
{
namespace tvk
{
    extern const juce::Identifier FontNameId;                      // typeface name of the label font
    extern const juce::Identifier FontTypefaceNameId;              // typeface style of the label font
    extern const juce::Identifier roundedOutlineCornerRadiusInPx;  // integer
    extern const juce::Identifier ShadowWidthInPxId;               // depth of the edge shading, integer
    extern const juce::Identifier OnTextId;
    extern const juce::Identifier OffTextId;
} // namespace tvk

namespace StyleColourIds
{
    enum : int
    {
        labelText = 0x200000, background = 0x200001, outline = 0x200002, shading = 0x200003,
        styleLabelText = 0x200100, styleBackground = 0x200101, styleOutline = 0x200102,
        styleHoverOutline = 0x200103, styleShading = 0x200104,
        offLabelText = 0x200105, offBackground = 0x200106, offOutline = 0x200107,
        offHoverOutline = 0x200108, offShading = 0x200109,
        knob = 0x200201, offKnob = 0x200202
    };
} // namespace StyleColourIds

/** The first id the component specifies, else the first its look-and-feel has, else the default. */
juce::Colour findSpecifiedColour (const juce::Component* component, const std::vector<int>& ids, juce::Colour defaultColour);

void paintSwitchButton (juce::Graphics&, juce::Button&);
void paintTextButton (juce::Graphics&, juce::Button&);

namespace StylePainting
{
    /** The knob's rectangle of a switch button of a size. */
    juce::Rectangle<float> getSwitchKnob (int width, int height, bool on);
} // namespace StylePainting
} // namespace tevrak
