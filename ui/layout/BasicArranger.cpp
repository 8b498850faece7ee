/*
 * Lays a section's children one after another in a column or a row, with optional spacer sections
 * before, between and after them. Each of the layout operations inserts temporary spacers into its
 * own copy of the child list and drops them on return. To arrange, it resolves relative sizes,
 * starts each entry at its minimum, lets distributePixels share out what is left up to the
 * maximums, and then sets the bounds in order. The children's declared sizes are restored at the
 * end, so one pass does not alter the input of the next.
 */
#include "ui/layout/BasicArranger.h"

#include "ui/layout/Section.h"

#include <algorithm>

namespace tevrak::Layout
{
// The range is stored as given; unlike setSpacerSize, this does not raise a maximum that lies
// below the minimum.
BasicArranger::BasicArranger (int orientation, Limits spacerRange, int placement)
{
    settings.orientation = orientation;
    settings.spacerMinimum = spacerRange.minimum;
    settings.spacerMaximum = spacerRange.maximum;
    settings.spacerPlacement = placement;
}

BasicArranger::BasicArranger (const Settings& s) : settings (s) {}

void BasicArranger::setSpacerSize (int minimum, int maximum) noexcept
{
    settings.spacerMinimum = minimum;
    settings.spacerMaximum = std::max (minimum, maximum);
}

//==============================================================================
std::unique_ptr<Section> BasicArranger::makeSpacer() const
{
    // A spacer is an ordinary Section without an arranger, so the limit and size code treats it
    // like a child.
    auto spacer = std::make_unique<Section> (juce::String());
    spacer->setArranger (nullptr);

    const int along = alongDimension();
    const int across = 1 - along;
    for (int d = 0; d < 2; ++d)
    {
        spacer->setLimit (d, false, std::max (settings.spacerMinimum, 0));
        spacer->setLimit (d, true, settings.spacerMaximum); // a maximum below the minimum wins
    }
    // Replaces the limits the loop gave this dimension: across the axis a spacer takes no room and
    // so cannot widen a column or heighten a row.
    spacer->setLimit (across, false, 0);
    spacer->setLimit (across, true, 0);
    spacer->setRelativeLimit (across, true, -1.0f);
    spacer->setSizeFollowsChildren (settings.orientation != 0);
    spacer->setBounds ({ 0, 0, settings.spacerMinimum, settings.spacerMinimum });
    return spacer;
}

// The list owns the spacers while children holds plain pointers to them, so it must outlive every
// use of children. With all three placements, A B C becomes s A s B s C s.
void BasicArranger::insertSpacers (std::vector<Section*>& children, SpacerList& spacers) const
{
    const auto n = children.size();
    const auto entryChildren = (settings.spacerPlacement & inBetween) != 0 ? children : std::vector<Section*>();
    auto add = [&] (std::size_t index)
    {
        spacers.push_back (makeSpacer());
        children.insert (children.begin() + (std::ptrdiff_t) index, spacers.back().get());
    };

    // The order after, between, before matters: each insertion lands behind the indices still to
    // be used. Adding the front spacer first would shift every child by one.
    if ((settings.spacerPlacement & after) != 0)
        add (children.size());

    // Stops at index 1, since the first child has no gap before it. A collapsed child gets no
    // spacer in front of it.
    if ((settings.spacerPlacement & inBetween) != 0)
        for (std::size_t i = n; i-- > 1;)
            if (entryChildren[i]->getEffectiveVisibility() != collapsed)
                add (i); // directly before child i: inserting from the back keeps the entry indices valid

    if ((settings.spacerPlacement & before) != 0)
        add (0);
}

//==============================================================================
SizeConstraints BasicArranger::getSizeLimits (std::vector<Section*> children)
{
    SpacerList spacers;
    insertSpacers (children, spacers);

    auto limits = SizeConstraints::zero();
    for (auto* entry : children)
        limits.combine (settings.orientation, entry->getSizeConstraints());
    return limits;
}

void BasicArranger::arrange (std::vector<Section*> children, juce::Rectangle<int> area)
{
    if (children.empty())
        return;

    // Kept without spacers for getSizeLimits, which inserts its own and would otherwise count them
    // twice.
    const auto passedIn = children;
    SpacerList spacers;
    insertSpacers (children, spacers);

    const int along = alongDimension();
    const int across = 1 - along;
    const int areaExtent[2] { area.getWidth(), area.getHeight() };

    // Relative sizes refer to the area, or to what the fixed entries leave of it.
    auto relativeArea = area;
    // Only entries with no relative limit along the axis, marked by negative values, reduce the
    // area. In a width of 300, fixed minimums of 100 and 50 leave 150 for relative sizes to refer
    // to.
    if (settings.relativeToRemaining == 1)
    {
        std::int64_t remaining = areaExtent[along];
        for (auto* entry : children)
        {
            const auto rel = entry->getOwnSizeConstraints().getRelativeLimits (along);
            if (rel.minimum < 0.0f && rel.maximum < 0.0f)
                remaining = std::max<std::int64_t> (0, remaining - entry->getSizeConstraints().minimum[along]);
        }
        if (along == widthDimension)
            relativeArea.setWidth ((int) remaining);
        else
            relativeArea.setHeight ((int) remaining);
    }
    for (auto* entry : children)
        entry->applyRelativeSizes (relativeArea);

    // Must follow applyRelativeSizes, so that the combined limits include the sizes just resolved.
    const auto limits = getSizeLimits (passedIn);
    int target[2];
    // The minimum wins over a small area: 80 pixels with a minimum of 100 give a target of 100,
    // and the entries run past the edge. A maximum of 300 holds a 500 pixel area to 300.
    for (int d = 0; d < 2; ++d)
        target[d] = areaExtent[d] < limits.minimum[d] ? limits.minimum[d] : std::min (areaExtent[d], limits.maximum[d]);

    const auto m = children.size();
    std::vector<int> extent (m), minimumExtent (m), maximumExtent (m), acrossMaximum (m);
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < m; ++k)
    {
        const auto c = children[k]->getSizeConstraints();
        extent[k] = minimumExtent[k] = c.minimum[along];
        maximumExtent[k] = c.maximum[along];
        acrossMaximum[k] = c.maximum[across];
        sum += extent[k];
    }

    distributePixels (extent, minimumExtent, maximumExtent, sum, target[along]);

    std::vector<Section*> spacerPointers;
    for (auto& s : spacers)
        spacerPointers.push_back (s.get());
    // binary_search below needs sorted pointers to tell spacers from real children.
    std::sort (spacerPointers.begin(), spacerPointers.end());

    std::int64_t offset = 0;
    for (std::size_t k = 0; k < m; ++k)
    {
        const int acrossExtent = std::min (acrossMaximum[k], target[across]);
        const int w = along == widthDimension ? extent[k] : acrossExtent;
        const int h = along == widthDimension ? acrossExtent : extent[k];
        std::int64_t x = area.getX(), y = area.getY();
        (along == widthDimension ? x : y) += offset;

        // Justification moves an entry across the axis only, against the area's full extent.
        const int flags = children[k]->getJustification();
        // In a column 200 wide, an entry 50 wide moves by 75 when centred and by 150 when
        // right-justified. Centring is tested first and wins if both bits are set.
        if (along == heightDimension)
        {
            if ((flags & juce::Justification::horizontallyCentred) != 0)
                x += ((std::int64_t) area.getWidth() - w) / 2;
            else if ((flags & juce::Justification::right) != 0)
                x += (std::int64_t) area.getWidth() - w;
        }
        else
        {
            if ((flags & juce::Justification::verticallyCentred) != 0)
                y += ((std::int64_t) area.getHeight() - h) / 2;
            else if ((flags & juce::Justification::bottom) != 0)
                y += (std::int64_t) area.getHeight() - h;
        }
        // Spacers advance the offset as well, which is what opens the gap, though they are given
        // no bounds.
        offset += extent[k];

        if (! std::binary_search (spacerPointers.begin(), spacerPointers.end(), children[k]))
            children[k]->setBounds ({ clampPixels (x), clampPixels (y), w, h });
    }

    for (auto* child : passedIn)
        child->restoreDeclaredSizes();
}

// Three entries at 10 with a target of 35 end as 11, 12, 12. Entries at 10 and 30 with a target of
// 50 end as 20 and 30, because the larger one waits.
void BasicArranger::distributePixels (std::vector<int>& extent, const std::vector<int>& minimumExtent,
                                      const std::vector<int>& maximumExtent, std::int64_t sum, int target)
{
    // One pixel per round, offered in turn starting after the last index. The candidates form a
    // ring (next/previous links) so that finished entries cost nothing, and the largest current
    // extent is tracked so that the "has anyone caught up" test needs no scan.
    const auto m = (int) extent.size();
    if (m == 0 || sum >= target)
        return;

    std::vector<int> next (m), previous (m);
    std::vector<char> isCandidate (m, 1);
    for (int k = 0; k < m; ++k)
    {
        next[k] = (k + 1) % m;
        previous[k] = (k + m - 1) % m;
    }
    int candidates = m;

    int largest = extent[0], atLargest = 0;
    for (int k = 0; k < m; ++k)
    {
        if (extent[k] > largest)
        {
            largest = extent[k];
            atLargest = 0;
        }
        if (extent[k] == largest)
            ++atLargest;
    }

    int j = 0; // the first pixel goes to index 1 (index 0 when there is only one entry)
    while (sum < target && candidates > 0)
    {
        j = next[j];
        if (candidates == 1)
        {
            // Alone it gets every remaining pixel up to its maximum, one per round; in one step.
            const auto grant = std::min<std::int64_t> (target - sum, std::max (0, maximumExtent[j] - extent[j]));
            extent[j] += (int) grant;
            sum += grant;
            break;
        }
        const int u = extent[j];
        const int b = minimumExtent[j];

        // Only an entry still at a positive minimum waits, and only while it is the sole largest.
        // The others are then smaller and either grow or leave the ring, so the loop always
        // advances.
        if (b > 0 && u <= b && candidates >= 2)
        {
            const bool someoneElseCaughtUp = largest > u || (largest == u && atLargest >= 2);
            if (! someoneElseCaughtUp)
                continue; // an entry that starts large waits for the others
        }

        if (u < maximumExtent[j])
        {
            const int grown = ++extent[j];
            ++sum;
            if (grown > largest)
            {
                largest = grown;
                atLargest = 1;
            }
            else if (grown == largest)
            {
                ++atLargest;
            }
        }
        else
        {
            // The entry is at its maximum and leaves the ring. Its own next link stays intact, so
            // the following round can still step on from j.
            isCandidate[j] = 0;
            next[previous[j]] = next[j];
            previous[next[j]] = previous[j];
            --candidates;
        }
    }
}

juce::Rectangle<int> BasicArranger::getArrangedBounds (std::vector<Section*> children)
{
    SpacerList spacers;
    insertSpacers (children, spacers);

    // The result starts at the origin, so its height or width is also where the next entry begins.
    // Stacking 100 x 20 and 80 x 30 gives 100 x 50; side by side they give 180 x 30.
    juce::Rectangle<int> result;
    for (auto* entry : children)
    {
        if (entry->getEffectiveVisibility() == collapsed)
            continue;
        const auto content = entry->getContentBounds();
        if (content.getWidth() <= 0 || content.getHeight() <= 0)
            continue;
        const auto placed = settings.orientation == 1
                                ? juce::Rectangle<int> (0, result.getHeight(), content.getWidth(), content.getHeight())
                                : juce::Rectangle<int> (result.getWidth(), 0, content.getWidth(), content.getHeight());
        result = result.isEmpty() ? placed : clampRectangle (result.getUnion (placed));
    }
    return result;
}
} // namespace tevrak::Layout
