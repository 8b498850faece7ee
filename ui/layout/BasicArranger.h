#pragma once
#include "ui/layout/ArrangerBase.h"

#include <cstdint>
#include <memory>

namespace tevrak::Layout
{
/**
    Stacks children in a column (orientation 1) or a row (orientation 0), optionally with spacers
    between, before or after them.

    Along the axis the free pixels are handed out one at a time, in turn, within each child's
    minimum and maximum; across the axis each child gets its maximum up to the available extent
    and is placed by its justification.
*/
class BasicArranger : public ArrangerBase
{
public:
    enum Placement : int
    {
        inBetween = 1,
        before = 2,
        after = 4
    };

    struct Settings
    {
        int orientation = 1;
        int relativeToRemaining = 0;
        int spacerMinimum = 0;
        int spacerMaximum = unbounded;
        int spacerPlacement = 0;
    };

    BasicArranger (int orientation, Limits spacerRange, int placement);
    explicit BasicArranger (const Settings& settings);

    void setOrientation (int value) noexcept { settings.orientation = value; }
    int getOrientation() const noexcept { return settings.orientation; }
    void setPlacement (int bits) noexcept { settings.spacerPlacement = bits; }
    int getPlacement() const noexcept { return settings.spacerPlacement; }
    void setSpacerSize (int minimum, int maximum) noexcept;
    Limits getSpacerSize() const noexcept { return { settings.spacerMinimum, settings.spacerMaximum }; }
    const Settings& getSettings() const noexcept { return settings; }

    static int crossOrientation (int orientation) noexcept { return orientation == 0 ? 1 : 0; }

    SizeConstraints getSizeLimits (std::vector<Section*> children) override;
    void arrange (std::vector<Section*> children, juce::Rectangle<int> area) override;
    juce::Rectangle<int> getArrangedBounds (std::vector<Section*> children) override;

private:
    using SpacerList = std::vector<std::unique_ptr<Section>>;
    void insertSpacers (std::vector<Section*>& children, SpacerList& spacers) const;
    std::unique_ptr<Section> makeSpacer() const;
    static void distributePixels (std::vector<int>& extent, const std::vector<int>& minimumExtent,
                                  const std::vector<int>& maximumExtent, std::int64_t sum, int target);
    int alongDimension() const noexcept { return settings.orientation == 1 ? heightDimension : widthDimension; }

    Settings settings;
};
} // namespace tevrak::Layout
