// Pixel-exact placement by the row/column arranger, driven through a parent section.
// (Collapsed children are centred across the axis like any other, hence their y of 4.)
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tevrak::Layout;
using Rect = juce::Rectangle<int>;

namespace
{
using Setup = std::function<void (Section&)>;

// One row of the table: how the arranger is built, how each child is set up, and where each child
// must land. Orientation 0 lays children out along x and 1 along y. `children` and `expected` run
// in the same order and must have equal length.
struct ArrangeCase
{
    // Also becomes the test's name, so it must stay unique once everything but letters and digits
    // has turned into underscores.
    const char* name;
    int orientation;
    // Smallest and largest size of each spacer along the axis: { 5, 5 } is a fixed gap, { 0,
    // unbounded } one that stretches. It matters only where `placement` asks for spacers.
    Limits spacer;
    int placement;
    std::vector<Setup> children;
    Rect area;
    std::vector<Rect> expected;
};

// These helpers capture by value because the returned function is stored in the table and runs
// long after the helper's arguments are gone.
Setup minMaxHeight (int lo, int hi) { return [=] (Section& s) { s.setMinHeight (lo); s.setMaxHeight (hi); }; }
Setup minMaxWidth (int lo, int hi) { return [=] (Section& s) { s.setMinWidth (lo); s.setMaxWidth (hi); }; }
Setup anySize() { return [] (Section&) {}; }
Setup maxWidthJustified (int w, int flags) { return [=] (Section& s) { s.setMaxWidth (w); s.setJustification (flags); }; }
Setup maxHeightJustified (int h, int flags) { return [=] (Section& s) { s.setMaxHeight (h); s.setJustification (flags); }; }
Setup collapsedChild() { return [] (Section& s) { s.setVisibility (collapsed); }; }

// The table is a local static, built on the first call, so the suite's registration during static
// initialisation finds it complete.
const std::vector<ArrangeCase>& arrangeCases()
{
    // Sizes along the axis can be checked by hand. Ten pixels for three equal children give 3
    // each, and the one left over goes to index 1: 3, 4, 3. Two children capped at 10 in a width
    // of 40 leave 20 for the stretching spacer, so the second starts at 30. With a collapsed child
    // in the middle, the first ends at 10, the collapsed one sits there with no width, and a
    // single gap of 5 puts the third at 15.
    static const std::vector<ArrangeCase> cases {
        // A later entry that starts large waits until another has caught up; the rest alternates.
        { "waits for a large minimum", 1, { 0, unbounded }, 0, { minMaxHeight (0, 100), minMaxHeight (50, 100) }, { 0, 0, 100, 120 },
          { { 0, 0, 100, 60 }, { 0, 60, 100, 60 } } },
        { "first pixel goes to index 1", 1, { 0, unbounded }, 0, { anySize(), anySize(), anySize() }, { 5, 7, 20, 10 },
          { { 5, 7, 20, 3 }, { 5, 10, 20, 4 }, { 5, 14, 20, 3 } } },
        { "one entry takes every pixel", 1, { 0, unbounded }, 0, { anySize() }, { 0, 0, 20, 9 }, { { 0, 0, 20, 9 } } },
        { "minimums overflow a small area", 1, { 0, unbounded }, 0, { minMaxHeight (30, 40), minMaxHeight (30, 40) }, { 0, 0, 10, 40 },
          { { 0, 0, 10, 30 }, { 0, 30, 10, 30 } } },
        { "maximums leave the rest empty", 0, { 0, unbounded }, 0, { minMaxWidth (0, 20), minMaxWidth (0, 30) }, { 10, 0, 100, 8 },
          { { 10, 0, 20, 8 }, { 30, 0, 30, 8 } } },
        { "cross axis centred, right and widest", 1, { 0, unbounded }, 0,
          { maxWidthJustified (40, juce::Justification::horizontallyCentred), maxWidthJustified (40, juce::Justification::right),
            maxWidthJustified (80, juce::Justification::left) },
          { 0, 0, 100, 30 }, { { 30, 0, 40, 10 }, { 60, 10, 40, 10 }, { 0, 20, 80, 10 } } },
        { "cross axis of a row: centred and bottom", 0, { 0, unbounded }, 0,
          { maxHeightJustified (10, juce::Justification::verticallyCentred), maxHeightJustified (10, juce::Justification::bottom),
            maxHeightJustified (30, juce::Justification::top) },
          { 0, 0, 30, 50 }, { { 0, 20, 10, 10 }, { 10, 40, 10, 10 }, { 20, 0, 10, 30 } } },
        // (100 - 151) / 2 truncates towards zero: -25, not -26.
        { "wider than the area shifts by a truncated negative half", 1, { 0, unbounded }, 0,
          { [] (Section& s) { s.setMinWidth (151); } }, { 0, 0, 100, 10 }, { { -25, 0, 151, 10 } } },
        { "spacer between: exact gap and no height", 0, { 5, 5 }, BasicArranger::inBetween, { minMaxWidth (0, 10), minMaxWidth (0, 10) },
          { 0, 0, 100, 8 }, { { 0, 0, 10, 8 }, { 15, 0, 10, 8 } } },
        { "no spacer before a collapsed child", 0, { 5, 5 }, BasicArranger::inBetween,
          { minMaxWidth (0, 10), collapsedChild(), minMaxWidth (0, 10) }, { 0, 0, 100, 8 },
          { { 0, 0, 10, 8 }, { 10, 4, 0, 0 }, { 15, 0, 10, 8 } } },
        { "a collapsed first child still gets a spacer after it", 0, { 5, 5 }, BasicArranger::inBetween,
          { collapsedChild(), minMaxWidth (0, 10) }, { 0, 0, 100, 8 }, { { 0, 4, 0, 0 }, { 5, 0, 10, 8 } } },
        { "all spacers around one child", 1, { 3, 3 }, BasicArranger::inBetween | BasicArranger::before | BasicArranger::after,
          { minMaxHeight (0, 10) }, { 0, 0, 10, 100 }, { { 0, 3, 10, 10 } } },
        { "spacers share the pixels", 0, { 0, unbounded }, BasicArranger::inBetween, { minMaxWidth (0, 10), minMaxWidth (0, 10) },
          { 0, 0, 40, 5 }, { { 0, 0, 10, 5 }, { 30, 0, 10, 5 } } },
        // Relative sizes are single-precision products rounded with ties to even: 301 * 0.5 = 150.
        { "relative maximum rounds ties to even", 0, { 0, unbounded }, 0,
          { [] (Section& s) { s.setMaxRelativeWidth (0.5f); }, anySize() }, { 0, 0, 301, 4 },
          { { 0, 0, 150, 4 }, { 150, 0, 151, 4 } } },
        { "relative size against the area", 0, { 0, unbounded }, 0, { [] (Section& s) { s.setRelativeWidth (0.25f); }, anySize() },
          { 0, 0, 100, 4 }, { { 0, 0, 25, 4 }, { 25, 0, 75, 4 } } },
        { "relative size ignored against an empty area", 0, { 0, unbounded }, 0,
          { [] (Section& s) { s.setRelativeWidth (0.25f); }, anySize() }, { 0, 0, 100, 0 },
          { { 0, 0, 50, 0 }, { 50, 0, 50, 0 } } },
        { "hidden keeps its space", 0, { 0, unbounded }, 0,
          { [] (Section& s) { s.setWidth (10); s.setVisibility (hidden); }, [] (Section& s) { s.setWidth (10); } }, { 0, 0, 50, 4 },
          { { 0, 0, 10, 4 }, { 10, 0, 10, 4 } } },
    };
    return cases;
}

class ArrangeTable : public ::testing::TestWithParam<ArrangeCase>
{
};

// Builds a fresh parent for each row, so no state passes between cases. All children are added and
// configured before the parent gets its bounds, because that call is what lays them out.
TEST_P (ArrangeTable, PlacesChildrenExactly)
{
    const auto& c = GetParam();
    Section parent ("parent");
    parent.setArranger (std::make_unique<BasicArranger> (c.orientation, c.spacer, c.placement));
    std::vector<Section*> children;
    for (auto& setup : c.children)
    {
        children.push_back (parent.addChild ("child"));
        setup (*children.back());
    }

    parent.setBounds (c.area);

    // Has to be an ASSERT: the loop indexes `expected` by child, and a row with too few rectangles
    // would be read past its end.
    ASSERT_EQ (children.size(), c.expected.size());
    for (std::size_t k = 0; k < children.size(); ++k)
        EXPECT_EQ (children[k]->getBounds(), c.expected[k]) << "child " << k;
}

INSTANTIATE_TEST_SUITE_P (Arranger, ArrangeTable, ::testing::ValuesIn (arrangeCases()),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in a
                              // parameter name, so "first pixel goes to index 1" becomes
                              // "first_pixel_goes_to_index_1". The cast to unsigned char matters
                              // because isalnum is undefined for negative char values.
                              std::string n = info.param.name;
                              for (auto& ch : n)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              return n;
                          });

// A relative maximum becomes a pixel limit that holds for one area only. The test lays the same
// children out twice and checks in between that the child's own constraints still read as they
// were set.
TEST (Arranger, RelativeLimitsAreRestoredAfterThePass)
{
    Section parent ("parent");
    parent.setArranger (std::make_unique<BasicArranger> (0, Limits { 0, unbounded }, 0));
    auto* a = parent.addChild ("a");
    parent.addChild ("b");
    a->setMaxRelativeWidth (0.5f);

    parent.setBounds ({ 0, 0, 301, 4 });
    EXPECT_EQ (a->getBounds().getWidth(), 150);
    // The 150 pixels belong to the 301 wide area; left behind here, they would look like a limit
    // the child had asked for.
    EXPECT_EQ (a->getOwnSizeConstraints().maximum[widthDimension], unbounded);
    EXPECT_EQ (a->getOwnSizeConstraints().relativeMaximum[widthDimension], 0.5f);

    parent.setBounds ({ 0, 0, 101, 4 }); // recomputed against the new area: round(50.5) = 50
    EXPECT_EQ (a->getBounds().getWidth(), 50);
}

// The numbers tell the two readings apart: half of the whole area would give 50 and leave 10 for
// the last child, whereas half of the 60 left by the fixed child gives 30 and 30.
TEST (Arranger, RelativeToRemainingUsesWhatFixedChildrenLeave)
{
    BasicArranger::Settings settings;
    settings.orientation = 0;
    settings.relativeToRemaining = 1;
    Section parent ("parent");
    parent.setArranger (std::make_unique<BasicArranger> (settings));
    parent.addChild ("fixed")->setWidth (40);
    parent.addChild ("half")->setRelativeWidth (0.5f);
    parent.addChild ("rest");

    parent.setBounds ({ 0, 0, 100, 4 });
    const auto children = parent.getChildren();
    EXPECT_EQ (children[1]->getBounds().getWidth(), 30); // half of 100 - 40
    EXPECT_EQ (children[2]->getBounds().getWidth(), 30);
}

// Queries an arranger directly, without giving it to the parent, which only supplies the list of
// children. The flags ask for two spacers here, one between the children and one after the last.
TEST (Arranger, LimitsAndArrangedBoundsIncludeSpacers)
{
    BasicArranger row (0, { 4, 6 }, BasicArranger::inBetween | BasicArranger::after);
    Section parent ("parent");
    auto* a = parent.addChild ("a");
    auto* b = parent.addChild ("b");
    a->setSize (10, 20);
    b->setSize (30, 5);

    const auto limits = row.getSizeLimits (parent.getChildren());
    // Along the row, 10 + 30 plus two spacers gives 40 + 2 * 4 = 48 at least and 40 + 2 * 6 = 52
    // at most. Across it the taller child decides, and spacers add nothing.
    EXPECT_EQ (limits.getLimits (widthDimension), (Limits { 48, 52 }));
    EXPECT_EQ (limits.getLimits (heightDimension), (Limits { 20, 20 }));

    // Both children are put at the origin on purpose. The union of their rectangles is only 30
    // wide, so an expected width of 48 shows that sizes are added up along the axis, spacers
    // included.
    a->setBounds ({ 0, 0, 10, 20 });
    b->setBounds ({ 0, 0, 30, 5 });
    // Spacers count with their bounds: spacer minimum by spacer minimum.
    EXPECT_EQ (row.getArrangedBounds (parent.getChildren()), Rect (0, 0, 48, 20));
}

// Folds constraints one by one into a zero start value, as for a column in the first half and a
// row in the second.
TEST (Arranger, CombineAddsAlongAndTakesTheLargestAcross)
{
    auto limits = SizeConstraints::zero();
    limits.combine (1, SizeConstraints (0, unbounded, 600000, unbounded));
    limits.combine (1, SizeConstraints (7, 9, 600000, unbounded));
    // The minimums add up to 1200000 and the maximum is expected to equal that sum, so a maximum
    // never ends below its minimum. Across the axis the larger value wins on each side: 7 over 0,
    // and unbounded over 9.
    EXPECT_EQ (limits.getLimits (heightDimension), (Limits { 1200000, 1200000 }));
    EXPECT_EQ (limits.getLimits (widthDimension), (Limits { 7, unbounded }));

    // Adding two unbounded maximums must give unbounded again, not twice its value, or later
    // comparisons with `unbounded` would fail.
    auto open = SizeConstraints::zero();
    open.combine (0, SizeConstraints (0, unbounded, 0, 0));
    open.combine (0, SizeConstraints (0, unbounded, 0, 0));
    EXPECT_EQ (open.maximum[widthDimension], unbounded);
}
} // namespace
