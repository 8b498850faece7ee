#include "ui/toolkit/DrawHelperLookAndFeel.h"

namespace tevrak
{
namespace
{
    constexpr int leftEdge = juce::Button::ConnectedOnLeft;
    constexpr int rightEdge = juce::Button::ConnectedOnRight;
    constexpr int topEdge = juce::Button::ConnectedOnTop;
    constexpr int bottomEdge = juce::Button::ConnectedOnBottom;

    bool has (int flags, int edge) { return (flags & edge) != 0; }

    const juce::Colour transparentBlack (0x00000000);
} // namespace

juce::Colour BoxStyle::getStateColour (bool isDown, bool isHighlighted) const
{
    if (isDown)
        return down;
    return isHighlighted ? highlighted : normal;
}

ButtonColours::ButtonColours()
{
    disabled.background = disabled.topShade = disabled.sideShade = juce::Colour (0x00000000);
    disabled.normal = disabled.highlighted = disabled.down = juce::Colour (0x00000000);
    disabled.cornerRadius = 0.0f;
    disabled.shadeDepth = 0.0f;
    disabled.outlineThickness = 1.0f;
}

ConfigurationStack::ConfigurationStack (const ButtonColours& initial) { configurations.push_back (initial); }

void ConfigurationStack::push() { configurations.push_back (configurations.back()); }

void ConfigurationStack::pop()
{
    if (configurations.size() >= 2)
        configurations.pop_back();
}

DrawHelpers::ScopedConfiguration::ScopedConfiguration (ConfigurationStack& s) : stack (s) { stack.push(); }

DrawHelpers::ScopedConfiguration::~ScopedConfiguration() { stack.pop(); }

DrawHelperLookAndFeel::DrawHelperLookAndFeel (const ConfigurationStack& initial) : configurations (initial) {}

DrawHelperLookAndFeel::~DrawHelperLookAndFeel() = default;

juce::Path DrawHelperLookAndFeel::makeBoxPath (juce::Rectangle<float> area, int connectedEdges, bool enabled) const
{
    const auto radius = configurations.current().getStyle (enabled).cornerRadius;
    const bool left = has (connectedEdges, leftEdge), right = has (connectedEdges, rightEdge);
    const bool top = has (connectedEdges, topEdge), bottom = has (connectedEdges, bottomEdge);
    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    return path;
}

void DrawHelperLookAndFeel::fillBand (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                                      juce::Point<float> from, juce::Point<float> to)
{
    // A band of no depth has no extent; the renderer cannot scale a gradient of zero length.
    if (from == to || g.isClipEmpty())
        return;
    g.setGradientFill (juce::ColourGradient (colour, from, transparentBlack, to, false));
    g.fillPath (path);
}

void DrawHelperLookAndFeel::drawBoxBackground (juce::Graphics& g, juce::Rectangle<float> area, bool down,
                                               bool highlighted, bool enabled, int connectedEdges)
{
    const auto path = makeBoxPath (area, connectedEdges, enabled);
    fillBox (g, path, enabled);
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

// The bands start at the coordinate origin and at the path's width: every widget draws its box
// over its own local bounds, whose left and top edges lie at 0.
void DrawHelperLookAndFeel::shadePathEdge (juce::Graphics& g, const juce::Path& path, int edge, bool enabled)
{
    const auto s = getStyle (enabled);
    const auto b = path.getBounds();
    const float d = s.shadeDepth;
    const float width = b.getRight() - b.getX();
    const float height = b.getBottom() - b.getY();

    switch (edge)
    {
        case juce::Justification::left:   fillBand (g, path, s.sideShade, { 0.0f, 0.0f }, { b.getX() + d, 0.0f }); break;
        case juce::Justification::right:  fillBand (g, path, s.sideShade, { width, 0.0f }, { width - d, 0.0f }); break;
        case juce::Justification::top:    fillBand (g, path, s.topShade, { 0.0f, 0.0f }, { 0.0f, b.getY() + d }); break;
        case juce::Justification::bottom: fillBand (g, path, s.topShade, { 0.0f, height }, { 0.0f, height - d }); break;
        default:                          break;  // a band of no extent
    }
}

juce::AffineTransform DrawHelperLookAndFeel::getHalfPixelInset (juce::Rectangle<float> b)
{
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
    auto outline = path;
    outline.applyTransform (getHalfPixelInset (path.getBounds()));
    g.setColour (s.getStateColour (down, highlighted));
    g.strokePath (outline, juce::PathStrokeType (s.outlineThickness, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));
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
    g.drawImageWithin (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::RectanglePlacement::centred, true);
}

void DrawHelperLookAndFeel::drawImageMask (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area,
                                           juce::RectanglePlacement placement)
{
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), placement, true);
}
} // namespace tevrak
