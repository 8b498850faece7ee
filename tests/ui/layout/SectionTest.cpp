// The section tree: size setters, visibility, components kept in place under a root component.
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tevrak::Layout;
using layout_test::CountingComponent;
using Rect = juce::Rectangle<int>;

namespace
{
// One row of the table: `act` runs on a new section, then its limits are compared. followsChildren
// is a single expectation checked for both dimensions.
struct SetterCase
{
    const char* name;
    std::function<void (Section&)> act;
    Limits width, height;
    bool followsChildren;
};

TEST (Section, SettersNormaliseLimitsAndFlags)
{
    // 999999 is the ceiling for a limit, and larger values are cut to it. When minimum and maximum
    // cross, the later call wins and drags the other along: minimum 20 then maximum 10 gives 10 to
    // 10, the reverse order gives 20 to 20. In these rows the last call also decides the
    // follows-children flag: a width setter leaves it on, a height or whole-size setter leaves it
    // off.
    const SetterCase cases[] {
        { "maximum of a million is unbounded", [] (Section& s) { s.setMaxWidth (1000000); }, { 0, 999999 }, { 0, 999999 }, true },
        { "maximum 999999 stays", [] (Section& s) { s.setMaxWidth (999999); }, { 0, 999999 }, { 0, 999999 }, true },
        { "negative minimum is 0", [] (Section& s) { s.setMinWidth (-5); }, { 0, 999999 }, { 0, 999999 }, true },
        { "maximum after minimum", [] (Section& s) { s.setMinWidth (20); s.setMaxWidth (10); }, { 10, 10 }, { 0, 999999 }, true },
        { "minimum after maximum", [] (Section& s) { s.setMaxWidth (10); s.setMinWidth (20); }, { 20, 20 }, { 0, 999999 }, true },
        { "width after height follows children", [] (Section& s) { s.setHeight (20); s.setWidth (100); }, { 100, 100 }, { 20, 20 }, true },
        { "height after width does not", [] (Section& s) { s.setWidth (100); s.setHeight (20); }, { 100, 100 }, { 20, 20 }, false },
        { "fixed width of a million", [] (Section& s) { s.setWidth (1000000); }, { 999999, 999999 }, { 0, 999999 }, true },
        { "size fixes both", [] (Section& s) { s.setSize (16, 8); }, { 16, 16 }, { 8, 8 }, false },
        { "maximum size lowers minimums above it", [] (Section& s) { s.setMinSize (300, 50); s.setMaxSize (200, 100); },
          { 200, 200 }, { 50, 100 }, false },
        { "one limit by dimension", [] (Section& s) { s.setLimit (heightDimension, true, 7); }, { 0, 999999 }, { 0, 7 }, false },
    };
    for (const auto& c : cases)
    {
        Section s ("s");
        c.act (s);
        const auto& own = s.getOwnSizeConstraints();
        EXPECT_EQ (own.getLimits (widthDimension), c.width) << c.name;
        EXPECT_EQ (own.getLimits (heightDimension), c.height) << c.name;
        // The declared limits must be normalised as well, not kept as they were passed in.
        EXPECT_EQ (own.getDeclaredLimits (widthDimension), c.width) << c.name;
        EXPECT_EQ (s.getSizeFollowsChildren (widthDimension), c.followsChildren) << c.name;
        EXPECT_EQ (s.getSizeFollowsChildren (heightDimension), c.followsChildren) << c.name;
    }
}

TEST (Section, RelativeLimitsAreCappedAtOneAndNegativeMeansUnset)
{
    Section s ("s");
    // One call sets both the relative minimum and maximum, each capped from 1.5 to 1.
    s.setRelativeWidth (1.5f);
    EXPECT_EQ (s.getOwnSizeConstraints().getRelativeLimits (widthDimension), (RelativeLimits { 1.0f, 1.0f }));
    s.setMaxRelativeHeight (-0.5f);
    EXPECT_FALSE (s.getOwnSizeConstraints().hasRelativeSize (heightDimension));
    s.setWidth (5); // a pixel size clears the relative one
    EXPECT_FALSE (s.getOwnSizeConstraints().hasRelativeSize (widthDimension));
}

TEST (Section, FixedSizeRecordFromFourIntegers)
{
    // The arguments are minimum width, maximum width, minimum height, maximum height.
    const SizeConstraints window (464, 464, 209, 209);
    EXPECT_EQ (window.getLimits (widthDimension), (Limits { 464, 464 }));
    EXPECT_EQ (window.getLimits (heightDimension), (Limits { 209, 209 }));

    // With all four given at once there is no later call to win, so the minimum prevails: 30 with
    // a maximum of 10 becomes 30 to 30.
    const SizeConstraints odd (-5, 1000000, 30, 10);
    EXPECT_EQ (odd.getLimits (widthDimension), (Limits { 0, 999999 }));
    EXPECT_EQ (odd.getLimits (heightDimension), (Limits { 30, 30 }));
}

TEST (Section, SizeFollowsChildrenCombinesOwnLimitsWithTheChildren)
{
    Section parent ("parent");
    parent.setPadding (juce::BorderSize<int> (2));
    parent.setMargin (juce::BorderSize<int> (1));
    // The children stack vertically, so their heights add up to 20 + 5 = 25 while the larger
    // width, 30, counts.
    parent.addChild ("a")->setSize (10, 20);
    parent.addChild ("b")->setSize (30, 5);
    parent.setMaxWidth (35); // width flag set: own maximum caps the children's

    const auto limits = parent.getSizeConstraints();
    // Padding 2 and margin 1 apply on both sides, adding 4 and 2: min(30 + 4, 35) + 2 = 36 across,
    // and 25 + 4 + 2 = 31 down.
    EXPECT_EQ (limits.getLimits (widthDimension), (Limits { 36, 36 }));  // min(30 + padding, 35) + margin
    EXPECT_EQ (limits.getLimits (heightDimension), (Limits { 31, 31 })); // 25 + padding + margin

    parent.setHeight (10); // both flags now off: own limits only, plus the margin
    const auto own = parent.getSizeConstraints();
    // Children and padding no longer count. The width keeps its own 0 to 35 and gains the margin
    // of 2, giving 2 to 37; the height is 10 + 2 = 12.
    EXPECT_EQ (own.getLimits (widthDimension), (Limits { 2, 37 }));
    EXPECT_EQ (own.getLimits (heightDimension), (Limits { 12, 12 }));
}

TEST (Section, AddChildAlwaysAppendsANewChild)
{
    Section root ("root");
    // A name is not a key: asking for "A" twice makes two siblings instead of returning the first.
    auto* first = root.addChild ("A");
    auto* second = root.addChild ("A");
    EXPECT_NE (first, second);
    EXPECT_EQ (layout_test::describeChildren (root), "A,A");
    EXPECT_EQ (second->getParent(), &root);
}

TEST (Section, VisibilityNearestNonVisibleAncestorWins)
{
    Section grandparent ("g");
    auto* parent = grandparent.addChild ("p");
    auto* child = parent->addChild ("c");
    grandparent.setVisibility (collapsed);
    parent->setVisibility (hidden);
    // The search goes upwards from the child and stops at the parent, so the grandparent's
    // collapsed state is not reached until the parent is visible again.
    EXPECT_EQ (child->getEffectiveVisibility(), hidden);
    parent->setVisibility (visible);
    EXPECT_EQ (child->getEffectiveVisibility(), collapsed);
    EXPECT_FALSE (child->isEffectivelyVisible());
}

//==============================================================================
// A component tree: a host component bound to the root, a row with two children, a column item.
struct ComponentTree : public ::testing::Test
{
    ComponentTree()
    {
        // The root is bound to the host before any section gets its component, so each one
        // attached below has a place to go.
        root.setComponent (&host);
        row = root.addChild ("row");
        // With this arranger row places left and right side by side, while the root stacks row
        // above footer.
        row->useBasicArranger();
        left = row->addChild ("left");
        right = row->addChild ("right");
        left->setWidth (50);
        footer = root.addChild ("footer");
        footer->setHeight (20);

        // Passing true hands the component to its section, so the fixture's box pointers are only
        // borrowed and dangle once a section deletes or replaces its component.
        row->setComponent (rowBox = new CountingComponent ("row"), true);
        left->setComponent (leftBox = new CountingComponent ("left"), true);
        right->setComponent (rightBox = new CountingComponent ("right"), true);
        footer->setComponent (footerBox = new CountingComponent ("footer"), true);
    }

    // Sum of the placements of all four boxes; an unchanged sum shows that a relayout touched none
    // of them.
    int totalCalls() const { return rowBox->setBoundsCalls + leftBox->setBoundsCalls + rightBox->setBoundsCalls + footerBox->setBoundsCalls; }

    // Must stay above root: members are destroyed in reverse order, so the sections go while the
    // host is still alive.
    CountingComponent host { "host" };
    Section root { "root" };
    Section *row, *left, *right, *footer;
    CountingComponent *rowBox, *leftBox, *rightBox, *footerBox;
};

TEST_F (ComponentTree, ComponentsLiveFlatInTheRootComponentWithDescendantsInFront)
{
    for (auto* c : { rowBox, leftBox, rightBox, footerBox })
    {
        EXPECT_EQ (c->getParentComponent(), &host);
        EXPECT_TRUE (c->isVisible());
    }
    // A higher child index is drawn further in front. Being siblings in the host, left and right
    // would disappear behind row's component if the order were reversed.
    EXPECT_LT (host.getIndexOfChildComponent (rowBox), host.getIndexOfChildComponent (leftBox));
    EXPECT_LT (host.getIndexOfChildComponent (rowBox), host.getIndexOfChildComponent (rightBox));
}

TEST_F (ComponentTree, ResizingTheRootLaysEverythingOutAndAnUnchangedRelayoutSetsNoBounds)
{
    // The footer takes its fixed 20 of the 100 pixels and row the remaining 80; within row, left
    // takes 50 and right the other 150.
    host.setBounds (0, 0, 200, 100);
    EXPECT_EQ (rowBox->getBounds(), Rect (0, 0, 200, 80));
    EXPECT_EQ (leftBox->getBounds(), Rect (0, 0, 50, 80));
    EXPECT_EQ (rightBox->getBounds(), Rect (50, 0, 150, 80));
    EXPECT_EQ (footerBox->getBounds(), Rect (0, 80, 200, 20));

    // Three ways to ask for a layout with the same size follow, and none may place a component
    // again.
    const int before = totalCalls();
    root.updateLayout();
    root.setBounds (root.getBounds());
    host.setBounds (0, 0, 200, 100);
    EXPECT_EQ (totalCalls(), before);

    host.setSize (300, 100);
    EXPECT_EQ (rightBox->getBounds(), Rect (50, 0, 250, 80));
    EXPECT_EQ (leftBox->getBounds(), Rect (0, 0, 50, 80));
    EXPECT_EQ (leftBox->setBoundsCalls, 1 + 0) << "left keeps its place: only its first placement counted";
}

TEST_F (ComponentTree, HiddenKeepsItsSpaceCollapsedGivesItUp)
{
    host.setBounds (0, 0, 200, 100);
    // The component's visibility follows at once, before any layout; updateLayout is called
    // afterwards to show that the 50 pixels stay reserved.
    left->setVisibility (hidden);
    EXPECT_FALSE (leftBox->isVisible());
    root.updateLayout();
    EXPECT_EQ (rightBox->getBounds(), Rect (50, 0, 150, 80));

    left->setVisibility (collapsed);
    root.updateLayout();
    // Left's 50 pixels go to right, which now spans the full 200.
    EXPECT_EQ (rightBox->getBounds(), Rect (0, 0, 200, 80));
    EXPECT_EQ (left->getBounds().getWidth(), 0);
    EXPECT_EQ (leftBox->getBounds(), Rect (0, 0, 50, 80)) << "a collapsed section leaves its component alone";

    row->setVisibility (hidden);
    // Left is visible by its own setting, yet its component must stay hidden until row is shown
    // again.
    left->setVisibility (visible);
    EXPECT_FALSE (leftBox->isVisible()) << "hidden through its parent";
    row->setVisibility (visible);
    EXPECT_TRUE (leftBox->isVisible());
}

TEST_F (ComponentTree, MarginInsetAndPaddingShapeTheComponentArea)
{
    footer->setMargin (juce::BorderSize<int> (2));
    footer->setComponentInset (juce::BorderSize<int> (1, 3, 1, 3));
    host.setBounds (0, 0, 200, 100);
    // The margin is added outside the fixed height: 20 + 2 + 2 = 24, so the footer starts at 100 -
    // 24 = 76.
    EXPECT_EQ (footer->getBounds(), Rect (0, 76, 200, 24));
    // Margin and inset both shrink the component: x is 2 + 3 = 5, y is 76 + 2 + 1 = 79, width 200
    // - 4 - 6 = 190 and height 24 - 4 - 2 = 18.
    EXPECT_EQ (footerBox->getBounds(), Rect (5, 79, 190, 18));
}

TEST_F (ComponentTree, ReattachingTheOwnedComponentKeepsIt)
{
    // A SafePointer turns null when its component is deleted, so it can be checked where leftBox
    // itself would dangle. Replacing an owned component deletes the old one, which must not happen
    // when old and new are the same.
    juce::Component::SafePointer<juce::Component> watch (leftBox);
    EXPECT_EQ (left->setComponent (leftBox, true), leftBox);
    ASSERT_NE (watch.getComponent(), nullptr);
    EXPECT_EQ (left->getComponent(), leftBox);
    EXPECT_EQ (leftBox->getParentComponent(), &host);

    left->setComponent (new CountingComponent ("replacement"), true);
    EXPECT_EQ (watch.getComponent(), nullptr) << "the replaced owned component is deleted";
}

TEST_F (ComponentTree, AComponentDeletedElsewhereIsForgotten)
{
    // Detaching returns the component and gives up ownership, so the caller has to delete it.
    delete footer->detachComponent();
    EXPECT_EQ (footer->getComponent(), nullptr);

    auto* elsewhere = new CountingComponent ("elsewhere");
    // With false the section does not own the component, so deleting it outside is allowed and the
    // section must notice by itself.
    footer->setComponent (elsewhere, false);
    delete elsewhere;
    EXPECT_EQ (footer->getComponent(), nullptr);
    EXPECT_FALSE (footer->ownsComponent());
    host.setBounds (0, 0, 120, 60); // relayout with a vanished component
    // The section keeps its space without a component: 60 - 20 = 40 is its top.
    EXPECT_EQ (footer->getBounds(), Rect (0, 40, 120, 20));
}

TEST_F (ComponentTree, RemoveChildTakesTheComponentOutAndDeletesTheSection)
{
    juce::Component::SafePointer<juce::Component> watch (footerBox);
    // Deletes the section and the component it owns, so neither footer nor footerBox may be used
    // after this call.
    root.removeChild (footer);
    EXPECT_EQ (watch.getComponent(), nullptr);
    EXPECT_EQ (layout_test::describeChildren (root), "row{left,right}");
    EXPECT_EQ (host.getNumChildComponents(), 3);
}

TEST_F (ComponentTree, AdoptingASectionMovesItOutOfItsEarlierParent)
{
    // Either adoption would close a loop in the tree. Both are refused with null, and the tree is
    // left as it was.
    EXPECT_EQ (footer->addChildSection (&root), nullptr) << "an ancestor cannot become a child";
    EXPECT_EQ (left->addChildSection (left), nullptr);

    EXPECT_EQ (footer->addChildSection (left), left);
    EXPECT_EQ (layout_test::describeChildren (root), "row{right},footer{left}");
    EXPECT_EQ (left->getParent(), footer);
    // Components sit flat in the host, so moving a section to another parent does not change its
    // component's parent.
    EXPECT_EQ (leftBox->getParentComponent(), &host);
    // Both parents are destroyed with the root; the moved section must be deleted exactly once.
}
} // namespace
