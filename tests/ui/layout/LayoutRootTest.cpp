// The layout root in a host component, and the debug overlay.
#include "LayoutTestSupport.h"
#include "ui/toolkit/ColouredBox.h"

#include <gtest/gtest.h>

using namespace tevrak::Layout;

namespace
{
// The layout is resized through the host alone: no call on the layout itself comes between
// host.setSize and the check of the new bounds.
TEST (LayoutRoot, FillsItsHostAndFollowsItsSize)
{
    juce::Component host ("Editor");
    host.setSize (300, 200);
    LayoutRoot layout (host);
    EXPECT_EQ (layout.getLayoutComponent().getName(), "Editor::LayoutComponent");
    EXPECT_EQ (layout.getLayoutComponent().getParentComponent(), &host);
    EXPECT_TRUE (layout.getLayoutComponent().isVisible());
    EXPECT_EQ (layout.getLayoutComponent().getBounds(), juce::Rectangle<int> (0, 0, 300, 200));

    host.setSize (320, 240);
    EXPECT_EQ (layout.getLayoutComponent().getBounds(), juce::Rectangle<int> (0, 0, 320, 240));

    // Detaching takes the layout component out of the host and ends the size following, so the
    // later resize to 10 by 10 leaves the width at 320, the last size taken over.
    layout.detachFromHost();
    EXPECT_EQ (host.getNumChildComponents(), 0);
    host.setSize (10, 10);
    EXPECT_EQ (layout.getLayoutComponent().getWidth(), 320);
}

TEST (LayoutRoot, ResetContentLeavesOneContentOnBlack)
{
    juce::Component host ("host");
    host.setSize (100, 100);
    LayoutRoot layout (host);
    // Two resets in a row show that a reset replaces the content. If it added to it, the
    // description below would read "Content,Content".
    layout.resetContent();
    layout.resetContent();

    auto* content = layout.getContentSection();
    ASSERT_NE (content, nullptr);
    // describeChildren lists a section's children and not the section itself, so this expects one
    // child named Content inside the section returned above.
    EXPECT_EQ (layout_test::describeChildren (*content), "Content");
    EXPECT_FALSE (content->getSizeFollowsChildren (widthDimension));
    auto* box = dynamic_cast<tevrak::ColoredBox*> (content->getComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (tevrak::ColoredBox::backgroundColourId), juce::Colour (0xff000000));
    EXPECT_TRUE (content->ownsComponent());
    EXPECT_EQ (box->getParentComponent(), &layout.getLayoutComponent());
}

TEST (LayoutRoot, BackgroundColourAndTransparency)
{
    juce::Component host ("host");
    LayoutRoot layout (host);
    layout.setContentBackground (juce::Colour (0xff112233));
    auto* box = dynamic_cast<tevrak::ColoredBox*> (layout.getContentSection()->getComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (tevrak::ColoredBox::backgroundColourId), juce::Colour (0xff112233));

    // A colour with zero alpha leaves the section without a component at all, not with an
    // invisible box, so code that reads the component must allow for null here.
    layout.setContentBackground (juce::Colours::transparentBlack);
    EXPECT_EQ (layout.getContentSection()->getComponent(), nullptr);
}

TEST (LayoutRoot, AComponentTheContentAreaDoesNotOwnSurvivesAReset)
{
    juce::Component host ("host");
    LayoutRoot layout (host);
    juce::Component callers;
    // The false means the section must not own the component. It lives on the stack, so a reset
    // may take it out of its parent but must not delete it.
    layout.getContentSection()->setComponent (&callers, false);
    layout.resetContent();
    // An opaque colour needs a box again. It has to be a new component, because the caller's own
    // one was let go by the reset.
    layout.setContentBackground (juce::Colours::red);
    EXPECT_EQ (callers.getParentComponent(), nullptr);
    EXPECT_NE (layout.getContentSection()->getComponent(), &callers);
}

//==============================================================================
TEST (DebugOverlay, DescribesSizesWithATildeForUnbounded)
{
    // 999999 is the unbounded value. It prints as a tilde in either of the last two places, while
    // a negative number such as -2 is printed as it is.
    EXPECT_EQ (DebugOverlay::formatSizeRecord (1, -2, 999999, 4), "1, -2, ~, 4");
    EXPECT_EQ (DebugOverlay::formatSizeRecord (0, 0, 30, 999999), "0, 0, 30, ~");
}

TEST (DebugOverlay, ColoursAreMadeOnlyWhileOnAndKeptPerSection)
{
    Section root ("root");
    root.applyMarkup ("A { B }, C visibility=hidden", {});
    root.setBounds ({ 0, 0, 100, 50 });
    std::vector<Section*> all;
    DebugOverlay::collectSections (root, all);
    // The four are root, A, B and the hidden C: the starting section counts too.
    EXPECT_EQ (all.size(), 4u);

    DebugOverlay overlay (root);
    overlay.setSize (100, 50);
    juce::Image image (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (image);
        overlay.paint (g);
    }
    EXPECT_EQ (overlay.getNumColours(), 0);

    // Listeners are not told of this change, so the next paint has to read the state from the
    // toggle itself.
    overlay.getToggle().setToggleState (true, juce::dontSendNotification);
    {
        juce::Graphics g (image);
        overlay.paint (g);
    }
    EXPECT_EQ (overlay.getNumColours(), 4) << "hidden sections get a colour but no outline";
    const auto colourOfA = overlay.getColourFor (all[1]);

    // D arrives after the first coloured paint. The next paint must add a fifth colour and leave
    // the one already given to A alone.
    auto* added = root.addChild ("D");
    {
        juce::Graphics g (image);
        overlay.paint (g);
    }
    EXPECT_EQ (overlay.getNumColours(), 5);
    EXPECT_EQ (overlay.getColourFor (all[1]), colourOfA);
    EXPECT_EQ (overlay.getColourFor (added).getFloatAlpha(), 1.0f);
}

TEST (SpacedRectangle, LocalRectanglesStayScreenOnesAreConverted)
{
    juce::Component parent, child;
    parent.setBounds (0, 0, 200, 200);
    parent.addAndMakeVisible (child);
    child.setBounds (30, 40, 50, 50);
    const SpacedRectangle local { { 1, 2, 3, 4 }, 0 };
    // The trailing 1 marks screen coordinates and the 0 above marks local ones. The expected value
    // comes from JUCE's own conversion, where a null source stands for the screen.
    const SpacedRectangle screen { { 35, 45, 3, 4 }, 1 };
    EXPECT_EQ (local.toComponentSpace (child), juce::Rectangle<int> (1, 2, 3, 4));
    EXPECT_EQ (screen.toComponentSpace (child), child.getLocalArea (nullptr, screen.rectangle));
}
} // namespace
