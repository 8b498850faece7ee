/*
 * Draws the toolkit's panel backgrounds, inner shadows and state outlines, and builds its two-part
 * title text. The drawing functions share two steps: build a path, often inset by half a pixel,
 * then fill or stroke it with a colour or gradient. Nothing is kept between calls except the
 * constants below, though the drawing functions leave their last colour or gradient set in the
 * graphics context.
 */
#include "ui/toolkit/PanelPainting.h"
#include "ui/toolkit/Palette.h"

namespace tevrak
{
namespace
{
    constexpr float panelCorner = 6.0f;
    constexpr float stateCorner = 4.0f;
    constexpr float titleHeight = 17.0f;
    constexpr float unboundedHeight = 10000000.0f;
    constexpr float titleMaxWidth = 1000.0f;

    juce::Colour withBrightness (juce::Colour c, float brightness)
    {
        return juce::Colour (c.getHue(), c.getSaturation(), brightness, c.getFloatAlpha());
    }

    // The outline is rounded while still open and closed afterwards, so the first and last points
    // stay square and the corners between them are rounded. The order of the points therefore
    // chooses which corners are round. The list must hold at least one point, as the first is read
    // unchecked.
    juce::Path roundedBand (std::initializer_list<juce::Point<float>> corners, float cornerSize)
    {
        juce::Path outline;
        auto it = corners.begin();
        outline.startNewSubPath (*it);
        for (++it; it != corners.end(); ++it)
            outline.lineTo (*it);
        auto rounded = outline.createPathWithRoundedCorners (cornerSize);
        rounded.closeSubPath();
        return rounded;
    }

    void fillWithGradient (juce::Graphics& g, const juce::Path& path, juce::Colour c1, juce::Point<float> p1,
                           juce::Colour c2, juce::Point<float> p2)
    {
        g.setGradientFill (juce::ColourGradient (c1, p1, c2, p2, false));
        g.fillPath (path);
    }
} // namespace

juce::Path makeRoundedRectanglePath (juce::Rectangle<float> area, float cornerSize)
{
    juce::Path p;
    p.addRoundedRectangle (area, cornerSize);
    return p;
}

juce::Path makePanelPath (juce::Rectangle<float> area) { return makeRoundedRectanglePath (area, panelCorner); }

void fillPanelBackground (juce::Graphics& g, int width, int height)
{
    const auto path = makePanelPath ({ 0.0f, 0.0f, (float) width, (float) height });
    // Both palette constants hold the same grey at present, so this gradient gives a flat fill
    // until one of them changes.
    fillWithGradient (g, path, juce::Colour (Palette::panelTopColour), { 0.0f, 0.0f },
                      juce::Colour (Palette::panelBottomColour), { 0.0f, (float) height });
}

void drawPanelOutline (juce::Graphics& g, int width, int height)
{
    // The panel colours are pure greys with no saturation, so brightness alone sets the result: a
    // mid grey at the top running to near black at the bottom.
    const auto top = withBrightness (juce::Colour (Palette::panelTopColour), 0.5f);
    const auto bottom = withBrightness (juce::Colour (Palette::panelBottomColour), 0.1f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) height, false));
    // For a width of 100 the path runs from 0.5 to 99.5, which keeps the stroke inside the
    // component. The jmax stops an empty component from giving a size of -1.
    const auto path = makePanelPath ({ 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) });
    g.strokePath (path, juce::PathStrokeType (0.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void paintPanel (juce::Graphics& g, const juce::Component& component)
{
    fillPanelBackground (g, component.getWidth(), component.getHeight());
    drawPanelOutline (g, component.getWidth(), component.getHeight());
}

void drawInnerShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto shadow = juce::Colour (Palette::shadowColour);
    const auto clear = juce::Colour (0x00000000);
    const float x0 = area.getX() + 0.5f;
    const float y0 = area.getY() + 0.5f;
    const float w = juce::jmax (0.0f, area.getWidth() - 1.0f);
    const float h = juce::jmax (0.0f, area.getHeight() - 1.0f);

    // Starts and ends at the lower edge, so the two upper corners are the rounded ones. The shadow
    // fades out over 5 pixels from alpha 0x99, which is 60%.
    const auto top = roundedBand ({ { x0, y0 + 5 }, { x0, y0 }, { x0 + w, y0 }, { x0 + w, y0 + 5 } }, cornerSize);
    fillWithGradient (g, top, shadow.withAlpha ((juce::uint8) 0x99), { x0, y0 }, clear, { x0, y0 + 5 });

    // Starts and ends at the top, so the side bands are rounded at the bottom instead. They are 3
    // pixels wide and fainter, at alpha 0x33 or 20%.
    const auto right = roundedBand ({ { x0 + w - 3, y0 + 1 }, { x0 + w - 3, y0 + h - 1 }, { x0 + w, y0 + h - 1 }, { x0 + w, y0 + 1 } },
                                    cornerSize);
    // Both points share the same y, so the fade runs purely sideways, with the dark end on the
    // outer edge.
    fillWithGradient (g, right, clear, { x0 + w - 3, 0.0f }, shadow.withAlpha ((juce::uint8) 0x33), { x0 + w, 0.0f });

    const auto left = roundedBand ({ { x0, y0 + 1 }, { x0, y0 + h - 1 }, { x0 + 3, y0 + h - 1 }, { x0 + 3, y0 + 1 } }, cornerSize);
    fillWithGradient (g, left, shadow.withAlpha ((juce::uint8) 0x33), { x0, 0.0f }, clear, { x0 + 3, 0.0f });
}

juce::Colour getStateOutlineColour (bool down, bool highlighted)
{
    if (down)
        return juce::Colour (Palette::outlineDown);
    return juce::Colour (highlighted ? Palette::outlineHighlighted : Palette::outlineNormal);
}

void drawStateOutline (juce::Graphics& g, const juce::Component& component, bool highlighted, bool down)
{
    const auto w = (float) juce::jmax (0, component.getWidth() - 1);
    const auto h = (float) juce::jmax (0, component.getHeight() - 1);
    // The flags go in the opposite order to this function's own parameters; both are bool, so a
    // swap would compile unnoticed.
    g.setColour (getStateOutlineColour (down, highlighted));
    g.strokePath (makeRoundedRectanglePath ({ 0.5f, 0.5f, w, h }, stateCorner),
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::AttributedString makeTitleAttributedText (const juce::String& first, const juce::String& second)
{
    const juce::Font light ("Roboto", "Light", titleHeight);
    const juce::Font medium ("Roboto", "Medium", titleHeight);

    // The framework's own test: the C library's isupper is undefined above 255.
    int split = second.length();
    // Finds the first capital in the second part: "fooBar" splits at 3 into a light " foo" and a
    // medium "Bar". Without a capital the whole part is light and the last run is empty; with a
    // leading capital the light run is just the space.
    for (int i = 0; i < second.length(); ++i)
    {
        if (juce::CharacterFunctions::isUpperCase (second[i]))
        {
            split = i;
            break;
        }
    }

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (0.0f);
    text.append (first, medium, juce::Colour (Palette::brightText));
    text.append (" " + second.substring (0, split), light, juce::Colour (Palette::greyText));
    text.append (second.substring (split), medium, juce::Colour (Palette::greyText));
    return text;
}

juce::TextLayout makeTitleText (const juce::String& first, const juce::String& second)
{
    juce::TextLayout layout;
    // Lines wrap at a width of 1000, and the huge height keeps wrapped lines from being cut off.
    layout.createLayout (makeTitleAttributedText (first, second), titleMaxWidth, unboundedHeight);
    return layout;
}
} // namespace tevrak
