/*
 * Keeps pixel limits per dimension in two copies, effective and declared, and does the arithmetic
 * on them. Explicit setters and borders write both copies, while stacking, range clamping and
 * relative sizes change only the effective one. A layout pass therefore calls applyRelativeSizes
 * first and restoreDeclared afterwards, so that the next pass starts from the pixel limits that
 * were set.
 */
#include "ui/layout/SizeConstraints.h"

namespace tevrak::Layout
{
namespace
{
int storedMaximum (int value) noexcept { return value >= 1000000 ? unbounded : value; }
} // namespace

// Limits serves here as a plain pair of edge widths, not as a range: minimum is the left or top
// edge, maximum the right or bottom one.
Limits borderPair (const juce::BorderSize<int>& border, bool horizontal) noexcept
{
    return horizontal ? Limits { border.getLeft(), border.getRight() } : Limits { border.getTop(), border.getBottom() };
}

SizeConstraints::SizeConstraints (int minWidth, int maxWidth, int minHeight, int maxHeight) noexcept
{
    const int mins[2] { minWidth, minHeight };
    const int maxs[2] { maxWidth, maxHeight };
    for (int d = 0; d < 2; ++d)
    {
        int mx = std::min (clampPixels (maxs[d]), unbounded);
        const int mn = std::max (clampPixels (mins[d]), 0);
        // The minimum wins a conflict: 100 and 50 passed as minimum and maximum give 100..100.
        mx = std::max (mx, mn);
        minimum[d] = declaredMinimum[d] = mn;
        maximum[d] = declaredMaximum[d] = mx;
    }
}

SizeConstraints SizeConstraints::zero() noexcept
{
    SizeConstraints c;
    // The declared limits are zeroed too, as their default maximum is unbounded.
    for (int d = 0; d < 2; ++d)
        c.minimum[d] = c.maximum[d] = c.declaredMinimum[d] = c.declaredMaximum[d] = 0;
    return c;
}

int SizeConstraints::getLimit (int dimension, bool isMaximum) const noexcept
{
    return isMaximum ? maximum[dimension] : minimum[dimension];
}

float SizeConstraints::getRelativeLimit (int dimension, bool isMaximum) const noexcept
{
    return isMaximum ? relativeMaximum[dimension] : relativeMinimum[dimension];
}

void SizeConstraints::setLimit (int d, bool isMaximum, int value, bool clearRelative) noexcept
{
    value = clampPixels (value);
    if (isMaximum)
    {
        value = storedMaximum (value);
        maximum[d] = declaredMaximum[d] = value;
        // Effective and declared minimum are lowered separately because they can differ during a
        // pass. A maximum of 30 set on 50..80 gives 30..30.
        minimum[d] = std::min (minimum[d], value);
        declaredMinimum[d] = std::min (declaredMinimum[d], value);
        if (clearRelative)
            relativeMaximum[d] = -1.0f;
    }
    else
    {
        value = std::max (value, 0);
        minimum[d] = declaredMinimum[d] = value;
        maximum[d] = std::max (maximum[d], value);
        declaredMaximum[d] = std::max (declaredMaximum[d], value);
        if (clearRelative)
            relativeMinimum[d] = -1.0f;
    }
}

void SizeConstraints::setRelativeLimit (int d, bool isMaximum, float value) noexcept
{
    // Every negative input becomes exactly -1, which hasRelativeSize and restoreDeclared rely on
    // when they compare with !=.
    const float stored = value < 0.0f ? -1.0f : std::min (value, 1.0f);
    (isMaximum ? relativeMaximum : relativeMinimum)[d] = stored;
}

bool SizeConstraints::hasRelativeSize (int d) const noexcept
{
    return relativeMinimum[d] != -1.0f || relativeMaximum[d] != -1.0f;
}

// Changes the effective limits only; declared and relative ones stay as they were. Stacking
// heights 10..50 and 20..60 vertically gives 30..110, while widths 100..200 and 150..180 give
// 150..200.
void SizeConstraints::combine (int orientation, const SizeConstraints& other) noexcept
{
    const int along = orientation == 1 ? heightDimension : widthDimension;
    const int across = 1 - along;

    minimum[along] = clampPixels ((std::int64_t) minimum[along] + other.minimum[along]);
    // The sum is taken in 64 bits and capped, so two unbounded maxima stay at 999999 instead of
    // adding up to 1999998.
    const auto summedMax = std::min<std::int64_t> ((std::int64_t) maximum[along] + other.maximum[along], unbounded);
    maximum[along] = std::max (clampPixels (summedMax), minimum[along]);

    minimum[across] = std::max (minimum[across], other.minimum[across]);
    maximum[across] = std::max (std::max (maximum[across], other.maximum[across]), minimum[across]);
}

void SizeConstraints::addBorder (const juce::BorderSize<int>& border) noexcept
{
    for (int d = 0; d < 2; ++d)
    {
        const auto pair = borderPair (border, d == widthDimension);
        // Both edges count: a border of 5 on each side turns 100..200 into 110..210.
        const std::int64_t extra = (std::int64_t) pair.minimum + pair.maximum;
        const int newMaximum = clampPixels (std::min<std::int64_t> (maximum[d] + extra, unbounded));
        minimum[d] = std::min (minimum[d], newMaximum);
        const int newMinimum = clampPixels (std::max<std::int64_t> (minimum[d] + extra, 0));
        minimum[d] = declaredMinimum[d] = newMinimum;
        maximum[d] = declaredMaximum[d] = std::max (newMaximum, newMinimum);
    }
}

void SizeConstraints::applyRelativeSizes (juce::Rectangle<int> area) noexcept
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const int extent[2] { area.getWidth(), area.getHeight() };
    // The minimum is resolved first and held to the current maximum, then the maximum is raised to
    // at least that minimum. With a width of 300 and fractions 0.5 and 0.8, limits of 0..999999
    // become 150..240.
    for (int d = 0; d < 2; ++d)
    {
        // Single-precision product, ties to even: a half of 301 pixels is 150.
        if (relativeMinimum[d] >= 0.0f)
            minimum[d] = std::min (juce::roundToInt ((float) extent[d] * relativeMinimum[d]), maximum[d]);
        if (relativeMaximum[d] >= 0.0f)
            maximum[d] = std::max (juce::roundToInt ((float) extent[d] * relativeMaximum[d]), minimum[d]);
    }
}

// Restores only the sides that have a relative limit, so the relatives must still be set as they
// were when applied. The opposite side is moved where needed to keep minimum <= maximum.
void SizeConstraints::restoreDeclared() noexcept
{
    for (int d = 0; d < 2; ++d)
    {
        if (relativeMaximum[d] != -1.0f)
        {
            maximum[d] = declaredMaximum[d];
            minimum[d] = std::min (minimum[d], maximum[d]);
        }
        if (relativeMinimum[d] != -1.0f)
        {
            minimum[d] = declaredMinimum[d];
            maximum[d] = std::max (maximum[d], minimum[d]);
        }
    }
}

void SizeConstraints::clampToRange (int d, Limits range) noexcept
{
    if (minimum[d] >= range.minimum && maximum[d] <= range.maximum)
        return;
    // The maximum is only ever lowered to the range, not raised to it. Against 100..300, limits of
    // 400..500 become 300..300, and 10..50 becomes 50..50.
    const int newMaximum = std::min (maximum[d], range.maximum);
    minimum[d] = std::min (std::max (minimum[d], range.minimum), newMaximum);
    maximum[d] = std::max (minimum[d], newMaximum);
}
} // namespace tevrak::Layout
