#include "ui/toolkit/DrawablePaths.h"
#include <gtest/gtest.h>

using namespace tevrak;

namespace
{
// root
//   a {x}       (DrawableComposite)
//     b {y}     (DrawablePath)
//       c {y}   (DrawablePath)
//   d {y}       (DrawablePath, id "dee")
//   e {}        (DrawableRectangle)
struct Tree
{
    Tree()
    {
        a.setName ("x");
        b.setName ("y");
        c.setName ("y");
        d.setName ("y");
        d.setComponentID ("dee");
        b.addChildComponent (c);
        a.addChildComponent (b);
        root.addChildComponent (a);
        root.addChildComponent (d);
        root.addChildComponent (e);
    }
    juce::DrawableComposite root, a;
    juce::DrawablePath b, c, d;
    juce::DrawableRectangle e;
};

juce::Array<juce::Component*> list (std::initializer_list<juce::Component*> items) { return juce::Array<juce::Component*> (items); }
} // namespace

TEST (DrawablePaths, KeysAndTokenKinds)
{
    Tree t;
    EXPECT_EQ (makeNameKey (t.a), "{x}");
    EXPECT_EQ (getComponentKey (t.d, PathKeyKind::automatic), "dee");
    EXPECT_EQ (getComponentKey (t.b, PathKeyKind::automatic), "{y}");
    EXPECT_EQ (getComponentKey (t.e, PathKeyKind::automatic), makeTypeKey<juce::DrawableRectangle>());
    EXPECT_EQ (getPreferredKeyKind (t.e), PathKeyKind::byType);
    EXPECT_EQ (getTokenKind ("!!{x}"), PathKeyKind::byName);
    EXPECT_EQ (getTokenKind ("[x]"), PathKeyKind::byType);
    EXPECT_EQ (getTokenKind ("x"), PathKeyKind::byId);
    EXPECT_TRUE (isNegatedToken ("!x"));
    EXPECT_FALSE (matchesPathToken ("", t.a));
    EXPECT_TRUE (matchesPathToken ("{}", t.e));
    EXPECT_FALSE (matchesPathToken ("{}", t.a));
}

TEST (DrawablePaths, PathSearch)
{
    Tree t;
    struct Case
    {
        juce::StringArray path;
        juce::Array<juce::Component*> expected;
    };
    const Case cases[] = {
        { {}, list ({ &t.root }) },
        { { "*", "{y}" }, list ({ &t.b }) },
        { { "!{x}" }, list ({ &t.d, &t.e }) },
        { { "**", "{y}" }, list ({ &t.d, &t.b }) },  // a match is not searched deeper (c stays unfound)
        { { "**" }, list ({ &t.a, &t.d, &t.e, &t.b, &t.c }) },
        { { "**", makeTypeKey<juce::DrawablePath>() }, list ({ &t.d, &t.b }) },
        { { "{x}", "{y}", "{y}" }, list ({ &t.c }) },
        { { "**", "{x}", "{y}" }, list ({ &t.b }) },
        { { "" }, list ({}) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findComponentsByPath (c.path, t.root), c.expected) << c.path.joinIntoString ("/");
}

TEST (DrawablePaths, SetDrawableFillKeepsInvisibleFillsAndStrokes)
{
    juce::DrawableComposite root;
    auto* filled = new juce::DrawablePath();
    filled->setFill (juce::Colours::red);
    filled->setStrokeFill (juce::Colours::transparentBlack);
    auto* stroked = new juce::DrawablePath();
    stroked->setFill (juce::Colours::transparentWhite);
    stroked->setStrokeFill (juce::Colours::blue);
    auto* inner = new juce::DrawableComposite();
    auto* deep = new juce::DrawableRectangle();  // a shape below a composite, of another type
    deep->setFill (juce::Colours::green);
    inner->addAndMakeVisible (deep);
    root.addAndMakeVisible (filled);
    root.addAndMakeVisible (stroked);
    root.addAndMakeVisible (inner);

    const juce::FillType fill (juce::Colour (0xff123456));
    setDrawableFill (root, fill);
    EXPECT_EQ (filled->getFill(), fill);
    EXPECT_TRUE (filled->getStrokeFill().isInvisible());
    EXPECT_TRUE (stroked->getFill().isInvisible());
    EXPECT_EQ (stroked->getStrokeFill(), fill);
    // Only exact DrawableShape and DrawablePath types are collected below the root.
    EXPECT_EQ (deep->getFill(), juce::FillType (juce::Colours::green));

    setDrawableFill (*deep, fill);  // the drawable itself when it is a shape
    EXPECT_EQ (deep->getFill(), fill);
    root.deleteAllChildren();
}

TEST (DrawablePaths, GlowGoesBehindEveryPathInReverseOrder)
{
    juce::DrawableComposite root;
    auto* first = new juce::DrawablePath();
    auto* second = new juce::DrawablePath();
    juce::Path p1, p2;
    p1.addRectangle (10.4f, 20.6f, 5.0f, 5.0f);
    p2.addEllipse (0.0f, 0.0f, 8.0f, 8.0f);
    first->setPath (p1);
    second->setPath (p2);
    root.addAndMakeVisible (first);
    root.addAndMakeVisible (second);

    addGlowToPaths (root, juce::DropShadow (juce::Colours::transparentBlack, 4, {}));
    EXPECT_EQ (root.getNumChildComponents(), 2);

    addGlowToPaths (root, juce::DropShadow (juce::Colours::white, 4, {}));
    ASSERT_EQ (root.getNumChildComponents(), 4);
    auto* glowOfSecond = dynamic_cast<BlurredPath*> (root.getChildComponent (0));
    auto* glowOfFirst = dynamic_cast<BlurredPath*> (root.getChildComponent (1));
    ASSERT_NE (glowOfFirst, nullptr);
    ASSERT_NE (glowOfSecond, nullptr);
    EXPECT_TRUE (glowOfFirst->isVisible());
    EXPECT_EQ (glowOfFirst->getDrawableBounds(), p1.getBounds());
    // The local outline starts near the origin: moved by the rounded position of the bounds.
    const auto local = glowOfFirst->getLocalPath().getBounds().getPosition();
    EXPECT_NEAR (local.x, 0.4f, 1e-4f);
    EXPECT_NEAR (local.y, -0.4f, 1e-4f);
    EXPECT_EQ (glowOfSecond->getOutlineAsPath().getBounds(), p2.getBounds());

    auto copy = glowOfFirst->createCopy();
    EXPECT_EQ (copy->getDrawableBounds(), p1.getBounds());
    root.deleteAllChildren();
}
