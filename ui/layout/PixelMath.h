#pragma once
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdint>

namespace tevrak::Layout
{
/** A size or coordinate that stands for "no limit". */
constexpr int unbounded = 999999;

/** Every pixel value of a tree is kept within this magnitude. Markup may ask for any int, and
    sums of such values (nested margins, long rows of large minimums) would otherwise overflow;
    with this bound x + width and similar sums stay far inside the int range. */
constexpr int pixelLimit = 1 << 28;

inline int clampPixels (std::int64_t value) noexcept
{
    return (int) std::clamp<std::int64_t> (value, -pixelLimit, pixelLimit);
}

inline juce::BorderSize<int> clampBorder (const juce::BorderSize<int>& b) noexcept
{
    return { clampPixels (b.getTop()), clampPixels (b.getLeft()), clampPixels (b.getBottom()), clampPixels (b.getRight()) };
}

inline juce::Rectangle<int> clampRectangle (const juce::Rectangle<int>& r) noexcept
{
    return { clampPixels (r.getX()), clampPixels (r.getY()), clampPixels (r.getWidth()), clampPixels (r.getHeight()) };
}

/** (x + left, y + top, width - left - right, height - top - bottom), without overflow. */
inline juce::Rectangle<int> reducedBy (const juce::Rectangle<int>& r, const juce::BorderSize<int>& b) noexcept
{
    return { clampPixels ((std::int64_t) r.getX() + b.getLeft()),
             clampPixels ((std::int64_t) r.getY() + b.getTop()),
             clampPixels ((std::int64_t) r.getWidth() - b.getLeft() - b.getRight()),
             clampPixels ((std::int64_t) r.getHeight() - b.getTop() - b.getBottom()) };
}

/** (x - left, y - top, width + left + right, height + top + bottom), without overflow. */
inline juce::Rectangle<int> widenedBy (const juce::Rectangle<int>& r, const juce::BorderSize<int>& b) noexcept
{
    return { clampPixels ((std::int64_t) r.getX() - b.getLeft()),
             clampPixels ((std::int64_t) r.getY() - b.getTop()),
             clampPixels ((std::int64_t) r.getWidth() + b.getLeft() + b.getRight()),
             clampPixels ((std::int64_t) r.getHeight() + b.getTop() + b.getBottom()) };
}
} // namespace tevrak::Layout
