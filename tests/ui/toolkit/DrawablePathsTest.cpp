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

namespace
{
// A 20 x 20 blue square at (40, 40) in a 100 x 100 picture.
const char* squareSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
<path d="M40 40 L60 40 L60 60 L40 60 Z" fill="#0000ff"/></svg>)";

std::unique_ptr<juce::Drawable> squareDrawable()
{
    const auto xml = juce::parseXML (juce::String (squareSvg));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

/** Premultiplied channels within 2: blurring from another origin rounds differently. */
bool samePremultiplied (juce::Colour a, juce::Colour b)
{
    const auto pa = a.getPixelARGB(), pb = b.getPixelARGB();
    return std::abs ((int) pa.getAlpha() - (int) pb.getAlpha()) <= 2 && std::abs ((int) pa.getRed() - (int) pb.getRed()) <= 2
           && std::abs ((int) pa.getGreen() - (int) pb.getGreen()) <= 2 && std::abs ((int) pa.getBlue() - (int) pb.getBlue()) <= 2;
}
} // namespace

// The glow must be seen: the glow's colour spreads around the path up to the blur radius, drawn
// directly and painted by the framework, also when only the area beside the path is repainted.
TEST (DrawablePaths, GlowIsPaintedAroundThePathUpToItsRadius)
{
    constexpr int radius = 8;
    const juce::Colour glowColour (0xffff0000);
    auto drawable = squareDrawable();
    ASSERT_NE (drawable, nullptr);
    addGlowToPaths (*drawable, juce::DropShadow (glowColour, radius, {}));

    juce::Image direct (juce::Image::ARGB, 100, 100, true, juce::SoftwareImageType());
    {
        juce::Graphics g (direct);
        drawable->draw (g, 1.0f);
    }

    // The way an SVG button shows it: a copy of the drawable as a child, painted by the framework.
    juce::DrawableButton button ("glowing", juce::DrawableButton::ImageRaw);
    button.setImages (drawable.get());
    button.setSize (100, 100);
    const auto painted = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);

    const juce::Image* images[] = { &direct, &painted };
    for (const auto* image : images)
    {
        const auto& img = *image;
        // The path keeps its own colour on top of the glow.
        EXPECT_EQ (img.getPixelAt (50, 50), juce::Colour (0xff0000ff));
        // Just outside each side the glow shows in its colour, fading outwards.
        for (auto [x, y] : { std::pair { 37, 50 }, { 62, 50 }, { 50, 37 }, { 50, 62 } })
        {
            const auto c = img.getPixelAt (x, y);
            EXPECT_GT (c.getAlpha(), 40) << x << "," << y;
            EXPECT_EQ (c.getRed(), 255) << x << "," << y;
            EXPECT_EQ (c.getBlue(), 0) << x << "," << y;
        }
        EXPECT_GT (alphaAt (img, 38, 50), alphaAt (img, 35, 50));
        EXPECT_GT (alphaAt (img, 35, 50), 0);  // still inside the radius
        // Beyond the radius nothing is drawn.
        for (auto [x, y] : { std::pair { 40 - radius - 2, 50 }, { 60 + radius + 1, 50 }, { 50, 40 - radius - 2 }, { 50, 60 + radius + 1 } })
            EXPECT_EQ (alphaAt (img, x, y), 0) << x << "," << y;
    }

    // Repainting only a strip beside the path shows the same glow as the whole repaint.
    for (const juce::Rectangle<int> strip : { juce::Rectangle<int> (30, 40, 10, 20), { 60, 40, 10, 20 }, { 40, 30, 20, 10 }, { 40, 60, 20, 10 } })
    {
        const auto part = button.createComponentSnapshot (strip, false, 1.0f);
        int glowing = 0;
        for (int y = 0; y < strip.getHeight(); ++y)
            for (int x = 0; x < strip.getWidth(); ++x)
            {
                EXPECT_TRUE (samePremultiplied (part.getPixelAt (x, y), painted.getPixelAt (strip.getX() + x, strip.getY() + y)))
                    << strip.toString() << " " << x << "," << y;
                glowing += part.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }
        EXPECT_GT (glowing, strip.getWidth() * strip.getHeight() / 2) << strip.toString();
    }
}

TEST (DrawablePaths, GlowFollowsItsOffset)
{
    auto drawable = squareDrawable();
    ASSERT_NE (drawable, nullptr);
    addGlowToPaths (*drawable, juce::DropShadow (juce::Colour (0xffff0000), 4, { 12, 0 }));
    juce::DrawableButton button ("offset", juce::DrawableButton::ImageRaw);
    button.setImages (drawable.get());
    button.setSize (100, 100);
    const auto painted = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (alphaAt (painted, 37, 50), 0);  // nothing left of the path
    EXPECT_GT (alphaAt (painted, 66, 50), 0xf0);  // the shifted copy, beside the path
    EXPECT_EQ (painted.getPixelAt (66, 50).getRed(), 255);
    EXPECT_GT (alphaAt (painted, 73, 50), 0);
    EXPECT_EQ (alphaAt (painted, 78, 50), 0);
}
