/*
 * Draws box-like widget parts in layers, with the colours and sizes of the top entry of a
 * configuration stack at the time of the call. An area becomes a rounded path, which is filled,
 * shaded along its free edges and last outlined in the state colour, so later layers cover earlier
 * ones. The static helpers do not read the stack, but the rounded box among them shares the
 * shading and stroke code. Drawing leaves the last colour, fill or resampling quality set in the
 * graphics context.
 */
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include <optional>

namespace tevrak
{
namespace
{
    constexpr int leftEdge = juce::Button::ConnectedOnLeft;
    constexpr int rightEdge = juce::Button::ConnectedOnRight;
    constexpr int topEdge = juce::Button::ConnectedOnTop;
    constexpr int bottomEdge = juce::Button::ConnectedOnBottom;

    bool has (int flags, int edge) { return (flags & edge) != 0; }
} // namespace

juce::Colour BoxStyle::getStateColour (bool isDown, bool isHighlighted) const
{
    if (isDown)
        return down;
    return isHighlighted ? highlighted : normal;
}

ButtonColours::ButtonColours()
{
    // With these defaults a disabled box shows nothing, as every colour has zero alpha. A look
    // that wants a visible disabled state must set the colours itself.
    disabled.background = disabled.topShade = disabled.sideShade = juce::Colour (0x00000000);
    disabled.normal = disabled.highlighted = disabled.down = juce::Colour (0x00000000);
    disabled.cornerRadius = 0.0f;
    disabled.shadeDepth = 0.0f;
    disabled.outlineThickness = 1.0f;
}

ConfigurationStack::ConfigurationStack (const ButtonColours& initial) { configurations.push_back (initial); }

// The new entry is a copy, so drawing stays the same until it is edited. A reference taken from
// current() before the push still names the older entry, not the new top.
void ConfigurationStack::push() { configurations.push_back (configurations.back()); }

void ConfigurationStack::pop()
{
    if (configurations.size() >= 2)
        configurations.pop_back();
}

DrawHelpers::ScopedConfiguration::ScopedConfiguration (ConfigurationStack& s) : stack (s) { stack.push(); }

// Removes whatever entry is on top, not the one this object pushed, so scopes on one stack must
// end in reverse order and the stack must outlive them.
DrawHelpers::ScopedConfiguration::~ScopedConfiguration() { stack.pop(); }

DrawHelperLookAndFeel::DrawHelperLookAndFeel (const ConfigurationStack& initial) : configurations (initial) {}

DrawHelperLookAndFeel::~DrawHelperLookAndFeel() = default;

juce::Path DrawHelperLookAndFeel::makeBoxPath (juce::Rectangle<float> area, int connectedEdges, bool enabled) const
{
    const auto radius = configurations.current().getStyle (enabled).cornerRadius;
    const bool left = has (connectedEdges, leftEdge), right = has (connectedEdges, rightEdge);
    const bool top = has (connectedEdges, topEdge), bottom = has (connectedEdges, bottomEdge);
    juce::Path path;
    // A corner is round only if both edges that meet there are free. With only the left edge
    // connected, both left corners are square and both right ones keep the radius; connecting the
    // top as well squares the top right one too.
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    return path;
}

void DrawHelperLookAndFeel::fillBand (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                                      juce::Point<float> fromPoint, juce::Point<float> toPoint)
{
    // A band of no depth has no extent; the renderer cannot scale a gradient of zero length.
    if (fromPoint == toPoint || g.isClipEmpty())
        return;
    // Past toPoint the gradient stays at its transparent end, so filling the whole path tints only
    // the band, and the path's rounded corners still bound it.
    g.setGradientFill (juce::ColourGradient (colour, fromPoint, colour.withAlpha ((juce::uint8) 0), toPoint, false));
    g.fillPath (path);
}

void DrawHelperLookAndFeel::drawBoxBackground (juce::Graphics& g, juce::Rectangle<float> area, bool down,
                                               bool highlighted, bool enabled, int connectedEdges)
{
    const auto path = makeBoxPath (area, connectedEdges, enabled);
    fillBox (g, path, enabled);
    // Shading goes over the fill and under the outline. The bottom is not shaded here, so a
    // connected bottom edge changes only the corners. The outline runs along connected edges too.
    if (! has (connectedEdges, topEdge))
        shadePathEdge (g, path, juce::Justification::top, enabled);
    if (! has (connectedEdges, leftEdge))
        shadePathEdge (g, path, juce::Justification::left, enabled);
    if (! has (connectedEdges, rightEdge))
        shadePathEdge (g, path, juce::Justification::right, enabled);
    drawPathInBox (g, path, down, highlighted, enabled);
}

void DrawHelperLookAndFeel::drawBoxBackground (juce::Graphics& g, juce::Rectangle<float> area, bool down,
                                               bool highlighted, int connectedEdges)
{
    drawBoxBackground (g, area, down, highlighted, true, connectedEdges);
}

void DrawHelperLookAndFeel::fillBox (juce::Graphics& g, const juce::Path& path, bool enabled)
{
    if (g.isClipEmpty())
        return;
    g.setColour (getStyle (enabled).background);
    g.fillPath (path);
}

void DrawHelperLookAndFeel::shadePath (juce::Graphics& g, const juce::Path& path, bool enabled)
{
    shadePathEdge (g, path, juce::Justification::top, enabled);
    shadePathEdge (g, path, juce::Justification::left, enabled);
    shadePathEdge (g, path, juce::Justification::right, enabled);
}

namespace
{
    /** Where the band along an edge starts and ends (transparent).
        The bands start at the coordinate origin and at the path's width: every widget draws its
        box over its own local bounds, whose left and top edges lie at 0. */
    struct EdgeBand
    {
        juce::Point<float> from, to;
    };

    std::optional<EdgeBand> edgeBand (const juce::Path& path, int edge, float depth)
    {
        const auto b = path.getBounds();
        const float width = b.getRight() - b.getX();
        const float height = b.getBottom() - b.getY();
        // For a path at the origin, 100 wide and 20 high, with depth 5, left runs from x 0 to 5,
        // right from 100 to 95, top from y 0 to 5 and bottom from 20 to 15. Whole values are
        // compared, so combined flags such as topLeft get no band.
        switch (edge)
        {
            case juce::Justification::left:   return EdgeBand { { 0.0f, 0.0f }, { b.getX() + depth, 0.0f } };
            case juce::Justification::right:  return EdgeBand { { width, 0.0f }, { width - depth, 0.0f } };
            case juce::Justification::top:    return EdgeBand { { 0.0f, 0.0f }, { 0.0f, b.getY() + depth } };
            case juce::Justification::bottom: return EdgeBand { { 0.0f, height }, { 0.0f, height - depth } };
            default:                          return std::nullopt;  // a band of no extent
        }
    }
} // namespace

void DrawHelperLookAndFeel::shadePathEdge (juce::Graphics& g, const juce::Path& path, int edge, bool enabled)
{
    const auto s = getStyle (enabled);
    const bool alongTopOrBottom = edge == juce::Justification::top || edge == juce::Justification::bottom;
    shadeEdge (g, path, edge, s.shadeDepth, alongTopOrBottom ? s.topShade : s.sideShade);
}

void DrawHelperLookAndFeel::shadeEdge (juce::Graphics& g, const juce::Path& path, int edge, float depth, juce::Colour colour)
{
    if (const auto band = edgeBand (path, edge, depth))
        fillBand (g, path, colour, band->from, band->to);
}

void DrawHelperLookAndFeel::strokeInside (juce::Graphics& g, const juce::Path& path, const juce::FillType& fill, float thickness)
{
    auto outline = path;
    outline.applyTransform (getHalfPixelInset (path.getBounds()));
    g.setFillType (fill);
    g.strokePath (outline, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void DrawHelperLookAndFeel::drawRoundedBox (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius,
                                            float outlineThickness, const juce::FillType& fill,
                                            const juce::FillType& outlineFill, float shadeDepth, juce::Colour shadeColour)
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
        // The sides get half the top's alpha: 204 at the top gives 102.
        const auto half = shadeColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (shadeColour.getAlpha() / 2.0f)));
        shadeEdge (g, path, juce::Justification::top, shadeDepth, shadeColour);
        shadeEdge (g, path, juce::Justification::left, shadeDepth, half);
        shadeEdge (g, path, juce::Justification::right, shadeDepth, half);
    }

    if (outlineThickness > 0.0f && outlineFill != fill)
        strokeInside (g, path, outlineFill, outlineThickness);
}

juce::Path DrawHelperLookAndFeel::makeTextPath (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                                                juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    auto b = path.getBounds();
    // Text without visible marks, such as spaces, has no extent to scale or align. Returning here
    // also keeps zero out of the divisions below.
    if (path.isEmpty() || b.isEmpty())
        return path;

    if (b.getHeight() > area.getHeight() || b.getWidth() > area.getWidth())
    {
        // The smaller ratio fits both ways and keeps the proportions. An outline of 200 by 10 in
        // an area of 100 by 20 takes 0.5 rather than 2 and becomes 100 by 5. Text that already
        // fits is not enlarged.
        const float scale = juce::jmin (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
        path.applyTransform (juce::AffineTransform::scale (juce::jmax (0.0f, scale)));
        b = path.getBounds();
    }

    // Placement goes by the bounds of the glyph outlines, not by the font's ascent, so words with
    // and without descenders can get different baselines in the same area. An axis without an edge
    // flag is centred.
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

juce::AffineTransform DrawHelperLookAndFeel::getHalfPixelInset (juce::Rectangle<float> b)
{
    // The size shrinks by one pixel and the near edge moves in by half a pixel. For x 10 and width
    // 20 the factor is 0.95, so 10 goes to 10.5 and 30 to 29.5. A size of 1 or less collapses to a
    // line, and a size of 0 is kept out of the division.
    const auto shrink = [] (float size) { return size > 0.0f ? juce::jmax (0.0f, size - 1.0f) / size : 0.0f; };
    const float sx = shrink (b.getWidth());
    const float sy = shrink (b.getHeight());
    return juce::AffineTransform::scale (sx, sy).translated (b.getX() + 0.5f - sx * b.getX(),
                                                             b.getY() + 0.5f - sy * b.getY());
}

void DrawHelperLookAndFeel::drawPathInBox (juce::Graphics& g, const juce::Path& path, bool down, bool highlighted,
                                           bool enabled)
{
    const auto s = getStyle (enabled);
    strokeInside (g, path, s.getStateColour (down, highlighted), s.outlineThickness);
}

juce::Colour DrawHelperLookAndFeel::getStateColour (bool down, bool highlighted, bool enabled) const
{
    return configurations.current().getStyle (enabled).getStateColour (down, highlighted);
}

void DrawHelperLookAndFeel::drawTriangle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                                          float scale, float heightRatio, bool pointsDown)
{
    g.setColour (colour);
    juce::Path triangle;
    triangle.addTriangle (0.5f, 0.0f, 0.0f, heightRatio, 1.0f, heightRatio);
    // The flip leaves the shape at negative y, so it has to come before the fit, which moves the
    // path into the area from wherever it lies.
    if (pointsDown)
        triangle.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));
    triangle.applyTransform (triangle.getTransformToScaleToFit (area, true, juce::Justification::centred));
    const auto centre = triangle.getBounds().getCentre();
    triangle.applyTransform (juce::AffineTransform::scale (scale, scale, centre.x, centre.y));
    g.fillPath (triangle);
}

juce::Rectangle<int> DrawHelperLookAndFeel::getCentredImageBounds (const juce::Image& image, juce::Rectangle<int> area)
{
    auto r = image.getBounds();
    const auto fits = [&] { return r.getX() >= 0 && r.getY() >= 0 && r.getRight() <= area.getWidth()
                                   && r.getBottom() <= area.getHeight(); };
    // Both sides are halved together by integer division. A 64 by 64 image in a 20 by 20 area goes
    // to 32, then 16, and lands at offset 2, 2. The empty test ends the loop when the area has a
    // negative size and nothing can fit.
    while (! fits() && ! r.isEmpty())
        r = { r.getX() / 2, r.getY() / 2, r.getWidth() / 2, r.getHeight() / 2 };
    return { area.getX() + area.getWidth() / 2 - r.getWidth() / 2, area.getY() + area.getHeight() / 2 - r.getHeight() / 2,
             r.getWidth(), r.getHeight() };
}

void DrawHelperLookAndFeel::drawImageCentred (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
{
    if (! image.isValid())
        return;
    const auto r = getCentredImageBounds (image, area);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The last argument makes the image a mask for the context's current colour, so the caller
    // must set that colour before the call.
    g.drawImageWithin (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::RectanglePlacement::centred, true);
}

void DrawHelperLookAndFeel::drawImageMask (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area,
                                           juce::RectanglePlacement placement)
{
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), placement, true);
}
} // namespace tevrak
