/*
 * Draws the slider in two steps: computeGeometry turns size, thumb position and settings into
 * rectangles without painting, then drawLinearSlider paints them back to front. The text and the
 * end images are each painted twice, the second time clipped and in another colour, so that they
 * stay readable where the fill bar passes under them. The settings are shared state: with a
 * converter installed, each drawing writes the new text into them before it is painted.
 */
#include "ui/toolkit/LinearSliderLookAndFeel.h"
#include "ui/toolkit/PanelPainting.h"

namespace tevrak
{
namespace
{
    juce::Rectangle<float> endImageArea (const juce::Image& image, float maxHeight, float centreY, bool atLeft,
                                         float sliderWidth)
    {
        // An image is shrunk to the height limit but never enlarged, and an invalid one gets an
        // empty area. A 40 x 20 image with a limit of 16 becomes 32 x 16; on a slider 200 wide its
        // right-hand place starts at x = 200 - 32 - 5 = 163.
        const float h = image.isValid() ? juce::jmin (maxHeight, (float) image.getHeight()) : 0.0f;
        const float w = h > 0.0f ? h * (float) image.getWidth() / (float) image.getHeight() : 0.0f;
        const float x = atLeft ? 5.0f : sliderWidth - w - 5.0f;
        return { x, centreY - h / 2.0f, w, h };
    }

    // The last argument of drawImageWithin makes the image's alpha channel a mask for the current
    // colour, so the caller has to set the colour first and the image's own colours don't show.
    void drawTinted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
    {
        if (! image.isValid() || area.isEmpty())
            return;
        const auto r = area.getSmallestIntegerContainer();
        g.drawImageWithin (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::RectanglePlacement::centred, true);
    }
} // namespace

LinearSliderLookAndFeel::Settings::Settings (const juce::String& t, bool beside, float o, bool fill, int m,
                                             const juce::Image& left, const juce::Image& right)
    : text (t), textBesideOrigin (beside), origin (o), drawFill (fill), margin (m), leftImage (left), rightImage (right)
{
}

LinearSliderLookAndFeel::LinearSliderLookAndFeel (const ConfigurationStack& configurations, const Settings& s)
    : DrawHelperLookAndFeel (configurations), settings (s)
{
}

LinearSliderLookAndFeel::~LinearSliderLookAndFeel() = default;

// Passing null removes the converter; the text written by the last drawing then stays as a fixed
// text.
void LinearSliderLookAndFeel::setValueToText (std::unique_ptr<ValueConverter<std::string, double>> converter)
{
    valueToText = std::move (converter);
}

juce::Slider::SliderLayout LinearSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    const int m = settings.margin;
    // The inset keeps the thumb line, which is as thick as the margin, inside the component at
    // both ends of its travel. With a margin of 4 and a width of 200 the slider area runs from 4
    // to 196.
    layout.sliderBounds = { m, 0, juce::jmax (0, slider.getWidth() - 2 * m), slider.getHeight() };
    layout.textBoxBounds = {};
    return layout;
}

LinearSliderLookAndFeel::Geometry LinearSliderLookAndFeel::computeGeometry (int width, int height, int drawHeight,
                                                                            float pos, bool enabled) const
{
    const auto& style = getCurrentConfiguration().getStyle (enabled);
    Geometry geo;
    const int t = (int) style.outlineThickness;
    geo.inset = t;
    geo.inner = { t, t, juce::jmax (0, width - 2 * t), juce::jmax (0, height - 2 * t) };
    // With a width of 200, an outline of 1 and an origin of 0.5, the inner width is 198 and the
    // origin lies at 99 + 1 = 100.
    geo.originX = (float) geo.inner.getWidth() * juce::jlimit (0.0f, 1.0f, settings.origin) + style.outlineThickness;

    if (settings.textBesideOrigin)
    {
        const int g = (int) geo.originX;
        // With the origin at 100 and an outline of 1, a thumb at 150 puts the text in x 1 to 100,
        // and a thumb at 60 puts it in 100 to 199. A thumb exactly on the origin counts as left of
        // it.
        if (pos > geo.originX)
            geo.textArea = { juce::jmin (g, t), t, juce::jmax (0, g - t), geo.inner.getHeight() };
        else
            geo.textArea = { g, t, juce::jmax (0, geo.inner.getWidth() + t - g), geo.inner.getHeight() };
    }
    else
    {
        geo.textArea = geo.inner;
    }

    // The bar may run either way from the origin: with the origin at 100, a thumb at 150 gives x
    // 100 and width 50, a thumb at 60 gives x 60 and width 40.
    const int left = juce::roundToInt (juce::jmin (pos, geo.originX));
    const int right = juce::roundToInt (juce::jmax (pos, geo.originX));
    geo.fill = { left, t, juce::jmax (0, right - left), geo.inner.getHeight() };

    geo.thumbX = (int) pos;
    geo.thumbTop = (int) style.outlineThickness;
    geo.thumbBottom = (int) ((float) drawHeight - style.outlineThickness);

    const float maxImageHeight = 0.8f * (float) drawHeight;
    const float centreY = (float) height / 2.0f;
    geo.leftImage = endImageArea (settings.leftImage, maxImageHeight, centreY, true, (float) width);
    geo.rightImage = endImageArea (settings.rightImage, maxImageHeight, centreY, false, (float) width);
    return geo;
}

void LinearSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int height, float pos, float, float,
                                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const auto& current = getCurrentConfiguration().getStyle (enabled);
    const auto& enabledStyle = getCurrentConfiguration().enabled;
    // The track covers the whole component, so its size comes from the slider and not from the
    // area passed in, of which just the height is used, for the thumb line and the image limit.
    const int W = slider.getWidth(), H = slider.getHeight();
    const auto geo = computeGeometry (W, H, height, pos, enabled);

    auto track = slider.findColour (juce::Slider::trackColourId);
    // A disabled track keeps its hue and brightness but is nearly grey and about 20 percent opaque
    // (0x33 of 0xff).
    if (! enabled)
        track = juce::Colour (track.getHue(), 0.1f, track.getBrightness(), (juce::uint8) 0x33);

    const auto background = makeRoundedRectanglePath ({ 0.0f, 0.0f, (float) W, (float) H }, enabledStyle.cornerRadius);
    g.setColour (enabledStyle.background);
    g.fillPath (background);

    if (valueToText != nullptr)
    {
        std::string text;
        valueToText->convertBack (slider.getValue(), text);
        settings.text = juce::String (text) + slider.getTextValueSuffix();
    }

    // Both text passes share this lambda, so the glyphs coincide and the second pass recolours the
    // first exactly.
    const auto drawText = [&] {
        g.drawFittedText (settings.text, geo.textArea, juce::Justification::centred, 1, 0.0f);
    };
    if (settings.text.isNotEmpty())
    {
        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
        drawText();
    }

    if (settings.drawFill)
    {
        g.setColour (track);
        g.fillRect (geo.fill);
    }

    auto thumb = slider.findColour (juce::Slider::thumbColourId);
    if (! enabled)
        thumb = thumb.withAlpha ((juce::uint8) 0x33);
    g.setColour (thumb);
    g.drawLine ((float) geo.thumbX, (float) geo.thumbTop, (float) geo.thumbX, (float) geo.thumbBottom,
                (float) settings.margin);

    // Shading and outline follow the fill and the thumb so that they lie on top of them.
    shadePath (g, background, enabled);
    drawPathInBox (g, background, false, slider.isMouseOver (true), enabled);

    if (settings.text.isNotEmpty())
    {
        // The part of the text over the fill bar in the contrasting colour; the clip is undone
        // afterwards so the end images are drawn whole.
        juce::Graphics::ScopedSaveState state (g);
        const auto clip = g.getClipBounds();
        g.reduceClipRegion (geo.fill.getX(), clip.getY(), geo.fill.getWidth(), clip.getHeight());
        g.setColour (track.contrasting (1.0f));
        drawText();
    }

    auto base = current.background;
    if (! enabled)
        base = base.withMultipliedAlpha (0.4f);
    g.setColour (base.brighter (0.4f));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    drawEndImages (g, geo);

    if (settings.drawFill)
    {
        juce::Graphics::ScopedSaveState state (g);
        const auto clip = g.getClipBounds();
        // Limits the darker copy to the part left of the thumb. If a partial repaint starts at x =
        // 100 while the thumb is at 60, the width is clamped to 0 and nothing is drawn.
        g.reduceClipRegion (clip.getX(), clip.getY(), juce::jmax (0, geo.thumbX - clip.getX()), clip.getHeight());
        g.setColour (base.darker (0.4f));
        drawEndImages (g, geo);
    }
}

void LinearSliderLookAndFeel::drawEndImages (juce::Graphics& g, const Geometry& geo)
{
    drawTinted (g, settings.leftImage, geo.leftImage);
    drawTinted (g, settings.rightImage, geo.rightImage);
}
} // namespace tevrak
