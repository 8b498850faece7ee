/*
 * Turns SVG texts into the drawables a button shows and works out where the current image lies.
 * Both button classes pass their stored images to updateSvgImages, which parses and recolours them
 * and hands them to the framework's button. That button fits its image into the rectangle from
 * getImageBounds, so the rectangle's size sets the scale and its position the alignment.
 * ScaledSVGImageButton has no images until initialise or refresh builds them.
 */
#include "ui/toolkit/SVGImageButtons.h"
#include "ui/toolkit/DrawablePaths.h"
#include "ui/toolkit/HoverEffects.h"

namespace tevrak
{
namespace
{
    /** Whether the component, a parent or the look-and-feel has the colour. A fill with an id
        that none of them gives would take the framework's answer for a colour nobody set: its
        look-and-feel asserts and returns opaque black, so every shape of the image would turn
        into a black silhouette. Such an id keeps the SVG's own colours instead, as a negative
        id does; an id given anywhere fills as looked up. */
    bool isColourKnown (const juce::Component& c, int colourId)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (p->isColourSpecified (colourId))
                return true;
        return c.getLookAndFeel().isColourSpecified (colourId);
    }

    // Returns null for a missing text, broken XML or a root that is not SVG, so the caller tests
    // one condition for all three.
    std::unique_ptr<juce::Drawable> buildImage (juce::Component& colourSource, const char* svg, int colourId,
                                                const juce::DropShadow& glow)
    {
        if (svg == nullptr)
            return {};
        const auto xml = juce::parseXML (juce::String::fromUTF8 (svg));
        if (xml == nullptr)
            return {};
        auto drawable = juce::Drawable::createFromSVG (*xml);
        if (drawable == nullptr)
            return {};
        // The true makes findColour search the parents, as isColourKnown did. Without it a colour
        // set only on a parent would pass the check and then be looked up in the look-and-feel
        // alone.
        if (colourId >= 0 && isColourKnown (colourSource, colourId))
            setDrawableFill (*drawable, juce::FillType (colourSource.findColour (colourId, true)));
        addGlowToPaths (*drawable, glow);
        return drawable;
    }

    float truncated (float v) { return std::trunc (v); }
} // namespace

void updateSvgImages (juce::DrawableButton& button, const SVGButtonImages& images)
{
    auto normal = buildImage (button, images.normalSvg, images.normalColourId, images.glow);
    const auto second = buildImage (button, images.secondSvg, images.secondColourId, images.glow);
    if (normal == nullptr && second == nullptr)
        return;  // nothing to show
    // The framework needs a normal image: without a first SVG it is an empty one that shows nothing.
    if (normal == nullptr)
        normal = std::make_unique<juce::DrawableComposite>();
    // In hover mode the second image fills the over and down slots; otherwise it goes into the
    // fifth slot, the normal image of the toggled-on state. setImages makes its own copies, so the
    // local drawables may go at the end.
    if (second == nullptr)
        button.setImages (normal.get());
    else if (images.secondImageOnHover)
        button.setImages (normal.get(), second.get(), second.get());
    else
        button.setImages (normal.get(), nullptr, nullptr, nullptr, second.get());
}

// The corners set the position outright, while the centred cases move b by whole pixels, so a
// fraction in its own position survives. For b at 0, 0 of size 25 x 25 in a 100 x 40 button with
// indent 3, w is 94 and h is 34; centred gives x = trunc (47 + 3 - 12.5) = 37 and y = trunc (17 +
// 3 - 12.5) = 7.
juce::Rectangle<float> placeImage (juce::Rectangle<float> b, int width, int height, int i, juce::Justification j)
{
    // An indent larger than half the button leaves an area of 0, not a negative one.
    const float w = (float) juce::jmax (0, width - 2 * i);
    const float h = (float) juce::jmax (0, height - 2 * i);
    const float fi = (float) i;
    const float centredY = b.getY() + truncated (h / 2.0f + fi - b.getHeight() / 2.0f - b.getY());
    float x = b.getX(), y = b.getY();
    switch (j.getFlags())
    {
        case juce::Justification::topLeft: x = fi; y = fi; break;
        case juce::Justification::topRight: x = fi + w - b.getWidth(); y = fi; break;
        case juce::Justification::bottomLeft: x = fi; y = fi + h - b.getHeight(); break;
        case juce::Justification::bottomRight: x = fi + w - b.getWidth(); y = fi + h - b.getHeight(); break;
        case juce::Justification::centredLeft: x = b.getX() + truncated (fi - b.getX()); y = centredY; break;
        case juce::Justification::centredRight: x = b.getX() + truncated (fi + w - b.getWidth() - b.getX()); y = centredY; break;
        case juce::Justification::centred: x = b.getX() + truncated (w / 2.0f + fi - b.getWidth() / 2.0f - b.getX()); y = centredY; break;
        // Other flags, such as centredTop, keep the image at its own coordinates.
        default: break;
    }
    return { x, y, b.getWidth(), b.getHeight() };
}

SVGImageButton::SVGImageButton (const juce::String& name, const SVGButtonImages& i, ButtonStyle style)
    : juce::DrawableButton (name, style), images (i)
{
    // The button has no parent yet, so a colour set on one cannot be found in this first build.
    updateImages();
}

juce::Rectangle<float> SVGImageButton::getImageBounds() const
{
    const int indent = getEdgeIndent();
    auto* image = getCurrentImage();
    if (image == nullptr)  // nothing to place
        return getLocalBounds().reduced (indent).toFloat();
    return placeImage (image->getDrawableBounds(), getWidth(), getHeight(), indent, images.imageJustification);
}

ScaledSVGImageButton::ScaledSVGImageButton (const juce::String& name, const SVGButtonImages& i, float scale,
                                            ButtonStyle style)
    : juce::DrawableButton (name, style), images (i), imageScale (scale)
{
}

// Needed after construction, as the constructor builds no images. This class does not rebuild them
// on a colour or look-and-feel change, so the owner calls refresh for that.
void ScaledSVGImageButton::initialise()
{
    updateImages();
    attachHoverAndDisableStateEffect (*this, 0.7f);
}

// Moves opposite sides by the same amount: a width of 20 at x = 0 with scale 1.5 gives d = 0.25, x
// = -5 and width 30. A negative scale gives size 0.
static juce::Rectangle<float> scaleAboutCentre (juce::Rectangle<float> r, float scale)
{
    const float d = (scale - 1.0f) * 0.5f;
    return { r.getX() - r.getWidth() * d, r.getY() - r.getHeight() * d,
             juce::jmax (0.0f, r.getWidth() + 2.0f * r.getWidth() * d),
             juce::jmax (0.0f, r.getHeight() + 2.0f * r.getHeight() * d) };
}

juce::Rectangle<float> ScaledSVGImageButton::getScaledImageBounds() const
{
    auto* image = getCurrentImage();
    return image != nullptr ? scaleAboutCentre (image->getDrawableBounds(), imageScale) : juce::Rectangle<float>();
}

// Scales first, then shifts. The corner cases take the shift from the unscaled r, the others from
// s. For r at 0, 0 of size 20 x 20, scale 1.5, a 100 x 40 button and indent 3, s starts at -5, -5
// and is 30 x 30; centred gives dx = trunc (47 + 3 - 10) = 40 and dy = trunc (17 + 3 - 10) = 10,
// so the image lands at 35, 5.
juce::Rectangle<float> ScaledSVGImageButton::placeScaledImage (juce::Rectangle<float> r, float scale, int width,
                                                               int height, int i, juce::Justification j)
{
    const auto s = scaleAboutCentre (r, scale);
    const float w = (float) juce::jmax (0, width - 2 * i);
    const float h = (float) juce::jmax (0, height - 2 * i);
    const float fi = (float) i;
    const float centredDy = truncated (h / 2.0f + fi - (s.getHeight() / 2.0f + s.getY()));
    float dx = 0.0f, dy = 0.0f;
    switch (j.getFlags())
    {
        case juce::Justification::topLeft: dx = fi - r.getX(); dy = fi - r.getY(); break;
        case juce::Justification::topRight: dx = fi + w - r.getRight(); dy = fi - r.getY(); break;
        case juce::Justification::bottomLeft: dx = fi - r.getX(); dy = fi + h - r.getBottom(); break;
        case juce::Justification::bottomRight: dx = fi + w - r.getRight(); dy = fi + h - r.getBottom(); break;
        case juce::Justification::centredLeft: dx = truncated (fi - s.getX()); dy = centredDy; break;
        case juce::Justification::centredRight: dx = truncated (fi + w - s.getWidth() - s.getX()); dy = centredDy; break;
        case juce::Justification::centred: dx = truncated (w / 2.0f + fi - (s.getWidth() / 2.0f + s.getX())); dy = centredDy; break;
        default: break;
    }
    return s.translated (dx, dy);
}

juce::Rectangle<float> ScaledSVGImageButton::getImageBounds() const
{
    const int indent = getEdgeIndent();
    auto* image = getCurrentImage();
    if (image == nullptr)  // nothing to place
        return getLocalBounds().reduced (indent).toFloat();
    return placeScaledImage (image->getDrawableBounds(), imageScale, getWidth(), getHeight(), indent,
                             images.imageJustification);
}
} // namespace tevrak
