#pragma once
#include "ui/layout/SizeConstraints.h"

#include <vector>

namespace tevrak::Layout
{
class Section;

/** Places a section's children inside an area. Every operation receives its own copy of the
    child list, so an arranger may insert temporary entries into it. */
class ArrangerBase
{
public:
    virtual ~ArrangerBase() = default;

    /** The combined limits of the children. */
    virtual SizeConstraints getSizeLimits (std::vector<Section*> children) = 0;

    /** Gives every child its bounds inside the area. */
    virtual void arrange (std::vector<Section*> children, juce::Rectangle<int> area) = 0;

    /** The rectangle the children take at their preferred sizes. */
    virtual juce::Rectangle<int> getArrangedBounds (std::vector<Section*> children) = 0;
};
} // namespace tevrak::Layout
