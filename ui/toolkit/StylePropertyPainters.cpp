#include "ui/toolkit/StylePropertyPainters.h"
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include <cmath>

namespace tevrak
{
namespace tvk
{
    const juce::Identifier FontNameId ("tvk::FontNameId");
    const juce::Identifier FontTypefaceNameId ("tvk::FontTypefaceNameId");
    const juce::Identifier roundedOutlineCornerRadiusInPx ("tvk::roundedOutlineCornerRadiusInPx");
    const juce::Identifier ShadowWidthInPxId ("tvk::ShadowWidthInPxId");
    const juce::Identifier OnTextId ("tvk::OnTextId");
    const juce::Identifier OffTextId ("tvk::OffTextId");
} // namespace tvk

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
        const auto pick = [&] (std::vector<int> onIds, int offId, juce::Colour fallback) {
            if (! on)
                onIds.insert (onIds.begin(), offId);
            return findSpecifiedColour (weak.getComponent(), onIds, fallback);
        };
        Colours c;
        c.text = pick ({ styleLabelText, labelText }, offLabelText, juce::Colour (0xffffffffu));
        c.background = pick ({ styleBackground, background }, offBackground, juce::Colour (0x00ffffffu));
        c.outline = pick ({ styleOutline, outline }, offOutline, juce::Colour (0xff9c9c9cu));
        c.hoverOutline = pick ({ styleHoverOutline, styleOutline, outline }, offHoverOutline, c.outline);
        c.shading = pick ({ styleShading, shading }, offShading, juce::Colour (0xff171817u));
        c.knob = pick ({ knob }, offKnob, juce::Colour (0xffffffffu));

        // Darker for a disabled button (isEnabled takes the parents into account).
        const float e = button.isEnabled() ? 1.0f : 0.5f;
        for (auto* colour : { &c.text, &c.background, &c.outline, &c.hoverOutline, &c.shading, &c.knob })
            *colour = colour->withMultipliedBrightness (e);
        return c;
    }

    int intProperty (juce::Component& c, const juce::Identifier& id) { return (int) c.getProperties()[id]; }

    juce::Font labelFont (juce::Component& c, float height)
    {
        return juce::Font (c.getProperties()[tvk::FontNameId].toString(), c.getProperties()[tvk::FontTypefaceNameId].toString(),
                           height);
    }
} // namespace

namespace StylePainting
{
    void strokeInside (juce::Graphics& g, const juce::Path& path, const juce::FillType& fill, float thickness)
    {
        auto outline = path;
        outline.applyTransform (DrawHelperLookAndFeel::getHalfPixelInset (path.getBounds()));
        g.setFillType (fill);
        g.strokePath (outline, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    void drawRoundedBox (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float outlineThickness,
                         const juce::FillType& fill, const juce::FillType& outlineFill, float shadeDepth,
                         juce::Colour shadeColour)
    {
        if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
            return;
        juce::Path path;
        path.addRoundedRectangle (area, juce::jmax (0.0f, cornerRadius));

        if (fill.isGradient() || fill.isTiledImage() || ! fill.colour.isTransparent())
        {
            g.setFillType (fill);
            g.fillPath (path);
        }

        if (shadeDepth > 0.0f && shadeColour.getAlpha() > 0)
        {
            const auto clear = shadeColour.withAlpha ((juce::uint8) 0);
            const auto half = shadeColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (shadeColour.getAlpha() / 2.0f)));
            const float span = area.getRight() - area.getX();
            g.setGradientFill (juce::ColourGradient (shadeColour, 0.0f, 0.0f, clear, 0.0f, area.getY() + shadeDepth, false));
            g.fillPath (path);
            g.setGradientFill (juce::ColourGradient (half, 0.0f, 0.0f, clear, area.getX() + shadeDepth, 0.0f, false));
            g.fillPath (path);
            g.setGradientFill (juce::ColourGradient (half, span, 0.0f, clear, span - shadeDepth, 0.0f, false));
            g.fillPath (path);
        }

        if (outlineThickness > 0.0f && outlineFill != fill)
            strokeInside (g, path, outlineFill, outlineThickness);
    }

    juce::Path makeTextPath (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                             juce::Justification justification)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        auto b = path.getBounds();
        if (path.isEmpty() || b.isEmpty())
            return path;

        if (b.getHeight() > area.getHeight() || b.getWidth() > area.getWidth())
        {
            const float scale = juce::jmin (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
            path.applyTransform (juce::AffineTransform::scale (juce::jmax (0.0f, scale)));
            b = path.getBounds();
        }

        float dx = area.getCentreX() - b.getCentreX();
        if (justification.testFlags (juce::Justification::left))
            dx = area.getX() - b.getX();
        else if (justification.testFlags (juce::Justification::right))
            dx = area.getRight() - b.getRight();
        float dy = area.getCentreY() - b.getCentreY();
        if (justification.testFlags (juce::Justification::top))
            dy = area.getY() - b.getY();
        else if (justification.testFlags (juce::Justification::bottom))
            dy = area.getBottom() - b.getBottom();
        path.applyTransform (juce::AffineTransform::translation (dx, dy));
        return path;
    }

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

    const float sw = juce::jmin (W, 0.4f * H);
    StylePainting::drawRoundedBox (g, { 0.0f, 0.0f, sw, H }, (float) r, 1.0f, colours.background, colours.outline,
                                   (float) s, colours.shading);
    StylePainting::drawRoundedBox (g, StylePainting::getSwitchKnob (button.getWidth(), button.getHeight(), on),
                                   (float) r - 2.0f, 1.0f, colours.knob, colours.knob, 0.0f, {});

    const auto font = labelFont (button, 0.5f * H);
    const float gap = juce::jmin (W - sw, 5.0f);
    const float x = sw + gap, width = (W - sw) - gap;
    const float labelHeight = juce::jmax (0.0f, H - 0.6f * H);
    g.setColour (colours.text);
    g.fillPath (StylePainting::makeTextPath (button.getProperties()[tvk::OnTextId].toString(), font,
                                             { x, 0.0f, width, labelHeight }, juce::Justification::topLeft));
    g.fillPath (StylePainting::makeTextPath (button.getProperties()[tvk::OffTextId].toString(), font,
                                             { x, 0.6f * H, width, labelHeight }, juce::Justification::bottomLeft));
}

void paintTextButton (juce::Graphics& g, juce::Button& button)
{
    const auto colours = findColours (button);
    const int r = intProperty (button, tvk::roundedOutlineCornerRadiusInPx);
    const int s = intProperty (button, tvk::ShadowWidthInPxId);
    const int W = button.getWidth(), H = button.getHeight();

    StylePainting::drawRoundedBox (g, { 0.0f, 0.0f, (float) W, (float) H }, (float) r, 1.0f, colours.background,
                                   button.isMouseOver (false) ? colours.hoverOutline : colours.outline, (float) s,
                                   colours.shading);
    const auto text = button.getProperties()[button.getToggleState() ? tvk::OnTextId : tvk::OffTextId].toString();
    g.setFont (labelFont (button, 0.5f * (float) H));
    g.setColour (colours.text);
    g.drawFittedText (text, 0, 0, W, H, juce::Justification::centred, 1);
}
} // namespace tevrak
