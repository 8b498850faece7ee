/*
 * Draws two button styles from colour ids and component properties. Both painters first resolve
 * the colours for the current toggle and enabled state, then read the corner radius and shading
 * depth, and draw the box before the label. They keep nothing between calls, so a changed property
 * shows at the next repaint.
 */
#include "ui/toolkit/StylePropertyPainters.h"
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include <cmath>

namespace tevrak
{
namespace tvk
{
    // Built during static initialisation, so static objects in other source files must not read
    // them while they are being constructed.
    const juce::Identifier FontNameId ("tvk::FontNameId");
    const juce::Identifier FontTypefaceNameId ("tvk::FontTypefaceNameId");
    const juce::Identifier roundedOutlineCornerRadiusInPx ("tvk::roundedOutlineCornerRadiusInPx");
    const juce::Identifier ShadowWidthInPxId ("tvk::ShadowWidthInPxId");
    const juce::Identifier OnTextId ("tvk::OnTextId");
    const juce::Identifier OffTextId ("tvk::OffTextId");
} // namespace tvk

// The order of the ids outweighs the place: with { styleOutline, outline }, a styleOutline in the
// look-and-feel beats an outline set on the button itself. Colours set on parents are not
// searched. A null component uses the default look-and-feel.
juce::Colour findSpecifiedColour (const juce::Component* component, const std::vector<int>& ids, juce::Colour defaultColour)
{
    auto& lookAndFeel = component != nullptr ? component->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    for (int id : ids)
    {
        if (component != nullptr && component->isColourSpecified (id))
            return component->findColour (id);
        if (lookAndFeel.isColourSpecified (id))
            return lookAndFeel.findColour (id);
    }
    return defaultColour;
}

namespace
{
    using namespace StyleColourIds;

    struct Colours
    {
        juce::Colour text, background, outline, hoverOutline, shading, knob;
    };

    Colours findColours (juce::Button& button)
    {
        const bool on = button.getToggleState();
        const juce::Component::SafePointer<juce::Component> weak (&button);
        // A button that is off tries its off id first and then the same list as an on button, so
        // an unset off colour falls back to the on look.
        const auto pick = [&] (std::vector<int> onIds, int offId, juce::Colour fallback) {
            if (! on)
                onIds.insert (onIds.begin(), offId);
            return findSpecifiedColour (weak.getComponent(), onIds, fallback);
        };
        Colours c;
        c.text = pick ({ styleLabelText, labelText }, offLabelText, juce::Colour (0xffffffffu));
        c.background = pick ({ styleBackground, background }, offBackground, juce::Colour (0x00ffffffu));
        c.outline = pick ({ styleOutline, outline }, offOutline, juce::Colour (0xff9c9c9cu));
        // Must follow c.outline, its fallback. With only offOutline set, an off button finds
        // nothing in this list, and its hover outline equals the normal one.
        c.hoverOutline = pick ({ styleHoverOutline, styleOutline, outline }, offHoverOutline, c.outline);
        c.shading = pick ({ styleShading, shading }, offShading, juce::Colour (0xff171817u));
        c.knob = pick ({ knob }, offKnob, juce::Colour (0xffffffffu));

        // Darker for a disabled button (isEnabled takes the parents into account).
        const float e = button.isEnabled() ? 1.0f : 0.5f;
        // Dimming comes last, so a hover outline copied from c.outline is dimmed once, not twice.
        // Alpha is unchanged.
        for (auto* colour : { &c.text, &c.background, &c.outline, &c.hoverOutline, &c.shading, &c.knob })
            *colour = colour->withMultipliedBrightness (e);
        return c;
    }

    // A property that is not set reads as 0.
    int intProperty (juce::Component& c, const juce::Identifier& id) { return (int) c.getProperties()[id]; }

    juce::Font labelFont (juce::Component& c, float height)
    {
        return juce::Font (c.getProperties()[tvk::FontNameId].toString(), c.getProperties()[tvk::FontTypefaceNameId].toString(),
                           height);
    }
} // namespace

namespace StylePainting
{
    // The knob sits 2 pixels inside the switch, at the top for on and at the bottom for off. For
    // 100 x 50, sw is 20, inner 46, kh 18 (from 18.4) and kw 16; y is 2 when on and 46 + 2 - 18 =
    // 30 when off, so the knob then ends at 48.
    juce::Rectangle<float> getSwitchKnob (int width, int height, bool on)
    {
        const float sw = juce::jmin ((float) width, 0.4f * (float) height);
        const float inner = (float) juce::jmax (0, height - 4);
        const float kh = juce::jmin (inner, (float) std::nearbyint (0.4f * inner));  // halves to even
        const float kw = juce::jmax (0.0f, sw - 4.0f);
        return { 2.0f, on ? 2.0f : inner + 2.0f - kh, kw, kh };
    }
} // namespace StylePainting

void paintSwitchButton (juce::Graphics& g, juce::Button& button)
{
    const auto colours = findColours (button);
    const int r = intProperty (button, tvk::roundedOutlineCornerRadiusInPx);
    const int s = intProperty (button, tvk::ShadowWidthInPxId);
    const float W = (float) button.getWidth(), H = (float) button.getHeight();
    const bool on = button.getToggleState();

    // Must match the width in getSwitchKnob, or the knob no longer fits the box.
    const float sw = juce::jmin (W, 0.4f * H);
    DrawHelperLookAndFeel::drawRoundedBox (g, { 0.0f, 0.0f, sw, H }, (float) r, 1.0f, colours.background, colours.outline,
                                   (float) s, colours.shading);
    DrawHelperLookAndFeel::drawRoundedBox (g, StylePainting::getSwitchKnob (button.getWidth(), button.getHeight(), on),
                                   (float) r - 2.0f, 1.0f, colours.knob, colours.knob, 0.0f, {});

    const auto font = labelFont (button, 0.5f * H);
    // At 100 x 50 the gap is 5 and the labels start at x = 25 with width 75; the on label covers y
    // 0 to 20 and the off label 30 to 50, beside the knob's two positions. If the switch takes the
    // full width, gap and label width are 0.
    const float gap = juce::jmin (W - sw, 5.0f);
    const float x = sw + gap, width = (W - sw) - gap;
    const float labelHeight = juce::jmax (0.0f, H - 0.6f * H);
    g.setColour (colours.text);
    g.fillPath (DrawHelperLookAndFeel::makeTextPath (button.getProperties()[tvk::OnTextId].toString(), font,
                                             { x, 0.0f, width, labelHeight }, juce::Justification::topLeft));
    g.fillPath (DrawHelperLookAndFeel::makeTextPath (button.getProperties()[tvk::OffTextId].toString(), font,
                                             { x, 0.6f * H, width, labelHeight }, juce::Justification::bottomLeft));
}

void paintTextButton (juce::Graphics& g, juce::Button& button)
{
    const auto colours = findColours (button);
    const int r = intProperty (button, tvk::roundedOutlineCornerRadiusInPx);
    const int s = intProperty (button, tvk::ShadowWidthInPxId);
    const int W = button.getWidth(), H = button.getHeight();

    DrawHelperLookAndFeel::drawRoundedBox (g, { 0.0f, 0.0f, (float) W, (float) H }, (float) r, 1.0f, colours.background,
                                   button.isMouseOver (false) ? colours.hoverOutline : colours.outline, (float) s,
                                   colours.shading);
    const auto text = button.getProperties()[button.getToggleState() ? tvk::OnTextId : tvk::OffTextId].toString();
    g.setFont (labelFont (button, 0.5f * (float) H));
    g.setColour (colours.text);
    // One line only: text that is too long is squeezed and then shortened.
    g.drawFittedText (text, 0, 0, W, H, juce::Justification::centred, 1);
}
} // namespace tevrak
