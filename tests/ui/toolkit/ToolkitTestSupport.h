/*
 * Drawing goes through paintInto or snapshotOf, and the resulting image is then probed for single
 * colours, for clear pixels or for the amount of ink in an area. The checks return assertion
 * results whose messages carry the actual colour or alpha and, for the pixel checks, the position,
 * so a failure can be understood without viewing the image.
 */
#pragma once
// Helpers for headless drawing tests: paint into an ARGB image, probe pixels at their centres.
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace tevrak::testing
{
inline juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // The image starts cleared, so an untouched pixel has alpha 0, which isClear and countOpaque
    // rely on. The software image type keeps the rendering independent of the platform's native
    // graphics.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

inline juce::Image snapshotOf (juce::Component& component)
{
    // Scale 1 gives one image pixel per component pixel, so component coordinates can be used for
    // probing.
    return component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
}

inline juce::String argb (juce::Colour c) { return c.toDisplayString (true); }

/** Colours equal within a per-channel tolerance (anti-aliasing and gradient rounding). */
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    // Alpha counts like the other channels: a half-covered pixel does not match the opaque colour.
    // Tests interested in the hue alone set the alpha to 255 beforehand.
    if (diff (actual.getAlpha(), expected.getAlpha()) <= tolerance && diff (actual.getRed(), expected.getRed()) <= tolerance
        && diff (actual.getGreen(), expected.getGreen()) <= tolerance
        && diff (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << argb (actual) << " is not " << argb (expected) << " (tolerance "
                                         << tolerance << ")";
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    auto result = near (image.getPixelAt (x, y), expected, tolerance);
    // The position is added only on failure, to the message that near has already written.
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

inline ::testing::AssertionResult isClear (const juce::Image& image, int x, int y)
{
    const auto alpha = image.getPixelAt (x, y).getAlpha();
    if (alpha == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "alpha " << (int) alpha << " at (" << x << ", " << y << ")";
}

/** Number of pixels in the area whose alpha exceeds the threshold. */
inline int countOpaque (const juce::Image& image, juce::Rectangle<int> area, int threshold = 0)
{
    int n = 0;
    // Right and bottom are exclusive. An area may reach beyond the image, because pixels outside
    // it read as transparent and are not counted.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
                ++n;
    return n;
}

/** The drawing configuration the plug-in's editor styles use: an opaque dark fill. */
inline ButtonColours editorStyleColours()
{
    ButtonColours c;
    c.enabled.background = juce::Colour (0xff363636);
    c.enabled.topShade = juce::Colour (0x99171817);
    // The copy has to follow the enabled settings and precede the changes below: the disabled
    // state shares the top shade and differs only in alpha. An opaque line colour goes from 255 to
    // 102 at 0.4.
    c.disabled = c.enabled;
    c.disabled.background = c.enabled.background.withMultipliedAlpha (0.5f);
    c.disabled.normal = c.enabled.normal.withMultipliedAlpha (0.4f);
    c.disabled.highlighted = c.enabled.highlighted.withMultipliedAlpha (0.4f);
    c.disabled.down = c.enabled.down.withMultipliedAlpha (0.4f);
    return c;
}
} // namespace tevrak::testing
