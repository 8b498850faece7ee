// Finding sections by path, and the header logo built from markup.
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

using namespace tevrak::Layout;
using layout_test::DebugLines;
using Lines = std::vector<std::string>;

namespace
{
// The repeated names are deliberate: two Mains, two As and two Logos let the tests show which one
// a path picks. Root's children come out in markup order, so index 0 is the Main that holds Logo
// and Row, and index 4 is the Logo with no children.
struct PathTree : public ::testing::Test
{
    PathTree()
    {
        DebugLines quiet;
        applyMarkupText (root, "Main { Logo { Text }, Row }, Main { Other }, A { X }, A { B }, Logo", {});
        const auto top = root.getChildren();
        // These pointers are borrowed from the tree under root, so they hold only while root keeps
        // those sections.
        firstMain = top[0];
        logo = firstMain->getChildren()[0];
        text = logo->getChildren()[0];
        row = firstMain->getChildren()[1];
        lastLogo = top[4];
    }

    // Builds the report expected for a failed lookup. Leave `from` empty for a search that starts
    // at the root, whose own path is empty; otherwise the starting section's path is added, as in
    // "Main/Row" for a search from row.
    std::string missLine (const std::string& path, const std::string& from = {})
    {
        return "tevrak::Layout::Section: path '" + path + "' could not be found" + (from.empty() ? "" : ", starting from '" + from + "'") + "!";
    }

    Section root { "root" };
    Section *firstMain, *logo, *text, *row, *lastLogo;
};

TEST_F (PathTree, LookupsFromTheRoot)
{
    // A null second entry stands for the root itself. Empty segments are skipped, so "///" stays
    // at the root and "Main//Logo" equals "Main/Logo".
    const std::pair<const char*, Section**> found[] {
        { "", nullptr },           { "/", nullptr },           { "///", nullptr },       { "Main", &firstMain },
        { "/Main/", &firstMain },  { "Main/Logo", &logo },     { "Main/Logo/Text", &text }, { "Main//Logo", &logo },
        { "*/Text", &text },       { "*/Logo", &logo },        { "*/Row", &row },        { "Main/*/Text", &text },
    };
    DebugLines debug;
    for (const auto& [path, expected] : found)
        EXPECT_EQ (root.findSection (path), expected != nullptr ? *expected : &root) << path;
    EXPECT_TRUE (debug.lines().empty());
}

TEST_F (PathTree, RelativeAndWildcardLookupsFromInside)
{
    DebugLines debug;
    EXPECT_EQ (logo->findSection (".."), firstMain);
    EXPECT_EQ (logo->findSection ("../Row"), row);
    EXPECT_EQ (logo->findSection ("../.."), &root);
    EXPECT_EQ (logo->findSection ("*/Logo"), logo) << "*/X from a section named X is that section";
    // This Logo has no children, so the match can only be the starting section.
    EXPECT_EQ (lastLogo->findSection ("*/Logo"), lastLogo);
    EXPECT_TRUE (debug.lines().empty());
}

TEST_F (PathTree, MissesReturnNullWithOneLine)
{
    DebugLines debug;
    // The root has no parent to step up to.
    EXPECT_EQ (root.findSection (".."), nullptr);
    EXPECT_EQ (logo->findSection ("*/Logo/Text"), nullptr) << "the wildcard searches below, and Logo has no Logo child";
    // B sits in the second A, but the search does not go back to it once the first A, which holds
    // only X, has matched.
    EXPECT_EQ (root.findSection ("A/B"), nullptr) << "only the first A is searched";
    EXPECT_EQ (root.findSection ("*/A/B"), nullptr) << "the first A met decides";
    EXPECT_EQ (root.findSection ("main"), nullptr) << "names are case-sensitive";
    EXPECT_EQ (row->findSection ("Foo"), nullptr);
    EXPECT_EQ (root.findSectionNoReport ("Foo"), nullptr);
    // Seven lookups miss but six lines are expected, because findSectionNoReport stays silent.
    EXPECT_EQ (debug.lines(), Lines ({ missLine (".."), missLine ("*/Logo/Text", "Main/Logo"), missLine ("A/B"), missLine ("*/A/B"),
                                       missLine ("main"), missLine ("Foo", "Main/Row") }));
}

TEST_F (PathTree, OwnPathsLeaveTheRootOut)
{
    EXPECT_EQ (root.getPath(), "");
    EXPECT_EQ (text->getPath(), "Main/Logo/Text");
    EXPECT_EQ (lastLogo->getPath(), "Logo");
}

//==============================================================================
TEST (HeaderLogo, MarkupBuildsARightJustifiedRowOfFixedWidths)
{
    // Declared before root so that the sections, and the labels they own, are destroyed while this
    // component still exists.
    juce::Component content;
    Section root ("root");
    root.setComponent (&content);

    const std::map<std::string, std::string> widths { { "pliventaWidth", "87" }, { "AAXWidth", "40" } };
    DebugLines debug;
    // The map supplies the widths as text: pliventaWidth in the markup becomes 87, which then
    // serves as both minimum and maximum.
    root.applyMarkup ("Main arrange=horizontal { pliventa width=pliventaWidth, AAX width=AAXWidth }", widths);

    auto* main = root.findSection ("Main");
    ASSERT_NE (main, nullptr);
    main->setJustification (juce::Justification::right);
    auto* word = root.findSection ("*/pliventa");
    auto* suffix = root.findSection ("*/AAX");
    ASSERT_NE (word, nullptr);
    ASSERT_NE (suffix, nullptr);
    EXPECT_EQ (word->getParent(), main);
    EXPECT_EQ (layout_test::describeChildren (root), "Main{pliventa,AAX}");
    EXPECT_EQ (dynamic_cast<BasicArranger*> (main->getArranger())->getOrientation(), 0);
    EXPECT_EQ (word->getOwnSizeConstraints().getLimits (widthDimension), (Limits { 87, 87 }));
    EXPECT_EQ (suffix->getOwnSizeConstraints().getLimits (widthDimension), (Limits { 40, 40 }));

    auto* wordLabel = new juce::Label ({}, "pliventa");
    auto* suffixLabel = new juce::Label ({}, "AAX");
    word->setComponent (wordLabel, true);
    suffix->setComponent (suffixLabel, true);
    EXPECT_EQ (wordLabel->getParentComponent(), &content);

    // Resizing the bound component is enough to run the layout; nothing here calls the root
    // directly.
    content.setBounds (0, 0, 400, 22);
    // The fixed widths add up to 87 + 40 = 127, so right justification leaves 400 - 127 = 273 free
    // on the left, and the second label starts at 273 + 87 = 360.
    EXPECT_EQ (main->getBounds(), juce::Rectangle<int> (273, 0, 127, 22));
    EXPECT_EQ (wordLabel->getBounds(), juce::Rectangle<int> (273, 0, 87, 22));
    EXPECT_EQ (suffixLabel->getBounds(), juce::Rectangle<int> (360, 0, 40, 22));
    EXPECT_TRUE (debug.lines().empty());
}
} // namespace
