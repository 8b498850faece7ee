#pragma once
#include "ui/layout/PixelMath.h"

namespace tevrak::Layout
{
/** Dimension indices used throughout the layout engine. */
enum Dimension : int
{
    widthDimension = 0,
    heightDimension = 1
};

/** A {minimum, maximum} pair of pixel limits. */
struct Limits
{
    int minimum = 0;
    int maximum = unbounded;
    bool operator== (const Limits& o) const noexcept { return minimum == o.minimum && maximum == o.maximum; }
};

/** A {minimum, maximum} pair of fractions of the offered area; a negative value is unset. */
struct RelativeLimits
{
    float minimum = -1.0f;
    float maximum = -1.0f;
    bool operator== (const RelativeLimits& o) const noexcept { return minimum == o.minimum && maximum == o.maximum; }
};

/** {left, right} of a border when asked for the horizontal pair, else {top, bottom}. */
Limits borderPair (const juce::BorderSize<int>& border, bool horizontal) noexcept;

/**
    Size limits of a layout section.

    The effective limits are what layout uses. The declared limits are the ones last set
    explicitly: relative limits overwrite the effective ones for one layout pass, and the
    declared ones are written back afterwards. 999999 stands for unbounded; every maximum of
    1000000 or more is stored as 999999.
*/
struct SizeConstraints
{
    int minimum[2] { 0, 0 };
    int maximum[2] { unbounded, unbounded };
    int declaredMinimum[2] { 0, 0 };
    int declaredMaximum[2] { unbounded, unbounded };
    float relativeMinimum[2] { -1.0f, -1.0f };
    float relativeMaximum[2] { -1.0f, -1.0f };

    SizeConstraints() = default;

    /** Per dimension: maximum capped at 999999, minimum at least 0, maximum at least the minimum.
        Callers describe a fixed size with minimum == maximum. */
    SizeConstraints (int minWidth, int maxWidth, int minHeight, int maxHeight) noexcept;

    /** Effective and declared limits all 0, relatives unset. */
    static SizeConstraints zero() noexcept;

    int getLimit (int dimension, bool isMaximum) const noexcept;
    Limits getLimits (int dimension) const noexcept { return { minimum[dimension], maximum[dimension] }; }
    Limits getDeclaredLimits (int dimension) const noexcept { return { declaredMinimum[dimension], declaredMaximum[dimension] }; }
    RelativeLimits getRelativeLimits (int dimension) const noexcept { return { relativeMinimum[dimension], relativeMaximum[dimension] }; }
    float getRelativeLimit (int dimension, bool isMaximum) const noexcept;

    /** Sets a minimum (at least 0; the maximum follows it up) or a maximum (the minimum follows
        it down) on the effective and declared limits; optionally unsets the matching relative. */
    void setLimit (int dimension, bool isMaximum, int value, bool clearRelative) noexcept;

    /** Stores min(value, 1); negative values leave it unset. */
    void setRelativeLimit (int dimension, bool isMaximum, float value) noexcept;

    bool hasRelativeSize (int dimension) const noexcept;

    /** Adds another record after this one: along the stacking axis the limits add up, across it
        the larger ones win. Orientation 1 stacks vertically, 0 horizontally. */
    void combine (int orientation, const SizeConstraints& other) noexcept;

    /** Grows the limits by a border; also sets the declared limits to the result. */
    void addBorder (const juce::BorderSize<int>& border) noexcept;

    /** Turns the relative limits into pixel limits against an area (ignored for an empty area). */
    void applyRelativeSizes (juce::Rectangle<int> area) noexcept;

    /** Undoes applyRelativeSizes from the declared limits. */
    void restoreDeclared() noexcept;

    /** Narrows the limits of a dimension into a range, only when they stick out of it. */
    void clampToRange (int dimension, Limits range) noexcept;
};
} // namespace tevrak::Layout
