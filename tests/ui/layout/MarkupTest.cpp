// Markup text in, debug lines and section trees out.
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tevrak::Layout;
using layout_test::DebugLines;
using Lines = std::vector<std::string>;

namespace
{
// Holds one constant for each situation the tables need: a plain number, a name that leads to
// another (a to b to "[16 16]"), a self reference, a loop of two (ping and pong), a value whose
// bracket is never closed, and an expression that names a further constant. The static is built
// once, so the returned reference stays valid between tests.
const Constants& testConstants()
{
    static const Constants constants {
        { "rowHeight", "10" }, { "a", "b" },           { "b", "[16 16]" },  { "self", "self" },
        { "ping", "[1 pong]" }, { "pong", "ping" }, { "broken", "[1 2" }, { "sum", "rowHeight+5" },
    };
    return constants;
}

std::string e (int line, const std::string& message) { return "Section markup (" + std::to_string (line) + "): error: " + message; }
std::string w (int line, const std::string& message) { return "Section markup (" + std::to_string (line) + "): warning: " + message; }

struct MarkupCase
{
    const char* markup;
    // The expected messages in the order they are written; an empty list demands silence.
    Lines lines;
    // The children of the root in the notation of describeChildren. The root's own name is not
    // part of it.
    const char* tree;
};

// Checks messages and tree together, because an error does not undo the sections already read: "A
// size=[10 20" gives four lines and still leaves A in the tree.
TEST (Markup, MessagesLinesAndTrees)
{
    const MarkupCase cases[] {
        { "A, B", {}, "A,B" },
        { "A width=5, B", {}, "A,B" },
        { "A, B,", {}, "A,B" },
        { "A { B, C { D } }, E {}", {}, "A{B,C{D}},E" },
        // Sections are separated by commas, not by line breaks.
        { "A width=5 B", { w (1, "unknown attribute 'B'") }, "A" },
        { "A width=5\nB", { w (2, "unknown attribute 'B'") }, "A" },
        { "A { B } C", { e (1, "unexpected ','") }, "A{B}" },
        { "A\n{ B }\n\nC", { e (4, "unexpected ','") }, "A{B}" },
        { "A colour=red", { w (1, "unknown attribute 'colour'") }, "A" },
        // Unbalanced brackets.
        { "A size=[10 20",
          { w (1, "missing closing ']'"), e (1, "one or more closing parentheses were missing"), e (1, "expected square brackets"),
            e (1, "invalid element count for 'size'") },
          "A" },
        { "A { B { C }\n", { w (1, "missing closing '}'"), e (1, "one or more closing parentheses were missing") }, "A{B{C}}" },
        { "A width=<1", { w (1, "missing closing '>'"), e (1, "one or more closing parentheses were missing") }, "A" },
        { "A [x]", { e (1, "unexpected '['") }, "A" },
        { "A width=]", { e (1, "unexpected ']'"), e (1, "no opening '[' for ']'"), e (1, "expected scalar"),
                         e (1, "value ']' could not be parsed as int") }, "A" },
        // Stray closing braces never climb above the section the text is applied to.
        { "A }", { e (1, "no opening '{' for '}'") }, "A" },
        { "A }, B", { e (1, "no opening '{' for '}'") }, "A" },
        { "A { B } }\n}", { e (1, "no opening '{' for '}'"), e (2, "unexpected '}'"), e (2, "no opening '{' for '}'") }, "A{B}" },
        { "} A", { e (1, "no opening '{' for '}'"), e (1, "unexpected ','") }, "" },
        // Values and braces before any section.
        { "= x width=5", { e (1, "unexpected '='") }, "" },
        { "{ A }", { e (1, "unexpected '{'") }, "A" },
        { "=5 { A }", { e (1, "unexpected '='") }, "A" },
        // A comma splits an expression.
        { "A width=<1,2>", { e (1, "unexpected ','"), e (1, "unexpected '>'") }, "A,2" },
        // Constants that refer to themselves.
        { "A width=self", { e (1, "constant 'self' refers to itself: self > self"), e (1, "value 'self' (constant 'self') could not be parsed as int") }, "A" },
        { "A\nwidth=ping",
          { e (1, "constant 'ping' refers to itself: ping > pong > ping"),
            e (2, "value 'ping' (constant 'ping > pong') could not be parsed as int"), e (2, "invalid element count for 'width'") },
          "A" },
        { "A size=broken",
          { w (1, "missing closing ']'"), e (1, "one or more closing parentheses were missing"), e (1, "expected square brackets"),
            e (1, "invalid element count for 'size'") },
          "A" },
        // Expressions.
        { "A height=<rowHeight*2>, B height=<sum>", {}, "A,B" },
        { "A width=<unknownName+1>", { e (1, "unknown symbol 'unknownName' in expression <unknownName+1>!"), e (1, "no value tokens for vector"),
                                       e (1, "invalid element count for 'width'") }, "A" },
        { "A width=<2*>", { e (1, "unknown symbol '2*' in expression <2*>!"), e (1, "no value tokens for vector"),
                            e (1, "invalid element count for 'width'") }, "A" },
        { "A width=<a + b>", { e (1, "unknown symbol 'b' in expression <a + b>!"), e (1, "no value tokens for vector"),
                               e (1, "invalid element count for 'width'") }, "A" },
        { "A width=<1234567>", { w (1, "value '1.23457e+06' may be parsed incorrectly to (int)1") }, "A" },
        { "A width=<7/2>", { w (1, "value '3.5' may be parsed incorrectly to (int)3") }, "A" },
        // Number readers, with the value's own line.
        { "A,\nB width=12px,\nC width=abc", { w (2, "value '12px' may be parsed incorrectly to (int)12"), e (3, "value 'abc' could not be parsed as int") }, "A,B,C" },
        { "A width=99999999999", { e (1, "value '99999999999' could not be parsed as int") }, "A" },
        { "A relativeWidth=.5", { w (1, "value '.5' may be parsed incorrectly to (float)0.5") }, "A" },
        { "A relativeWidth=x", { e (1, "value 'x' could not be parsed as float") }, "A" },
        { "A width", { e (1, "no value tokens for vector"), e (1, "invalid element count for 'width'") }, "A" },
        { "A width=[5 6]", { e (1, "invalid element count for 'width'") }, "A" },
        { "A margin=[1 2 3]", { e (1, "invalid element count for 'margin'") }, "A" },
        { "A size=[]", { e (1, "invalid element count for 'size'") }, "A" },
        { "A justification=middle", { e (1, "invalid value 'middle' for juce::Justification") }, "A" },
        { "A justification", { e (1, "invalid element count for juce::Justification") }, "A" },
        { "A visibility=[hidden]", { e (1, "invalid element count for tevrak::Layout::Visibility"),
                                     e (1, "invalid value '[' for tevrak::Layout::Visibility") }, "A" },
        { "A visibility=gone", { e (1, "invalid value 'gone' for tevrak::Layout::Visibility") }, "A" },
        { "A arrange=\ndiagonal", { e (2, "invalid value 'diagonal' for 'arrange'") }, "A" },
        { "A arrange=[vertical horizontal]", { e (1, "invalid element count for 'arrange'"), e (1, "invalid value '[' for 'arrange'") }, "A" },
        { "A childSpacerPlacement=[before after]", { e (1, "invalid value '[' for 'childSpacerPlacement'"),
                                                     e (1, "invalid value ']' for 'childSpacerPlacement'") }, "A" },
        { "A childSpacerPlacement", { e (1, "invalid element count for 'childSpacerPlacement'") }, "A" },
        { "A childSpacerSize=[1 2 3]", { e (1, "invalid element count for 'childSpacerSize'") }, "A" },
        { "A width=x12", { e (1, "value 'x12' could not be parsed as int") }, "A" },
        // Only brackets hold several values: a second word is the next key.
        { "A size=16 16", { w (1, "unknown attribute '16'") }, "A" },
        { "A childSpacerPlacement=before after", { w (1, "unknown attribute 'after'") }, "A" },
    };

    for (const auto& c : cases)
    {
        // A fresh root is needed for each row, as applying markup adds to the children already
        // there.
        Section root ("root");
        // The capture must be in place before the markup is applied, and it ends with the loop
        // pass, so one row's lines cannot show up in the next.
        DebugLines debug;
        applyMarkupText (root, c.markup, testConstants());
        EXPECT_EQ (debug.lines(), c.lines) << c.markup;
        EXPECT_EQ (layout_test::describeChildren (root), c.tree) << c.markup;
    }
}

// Text without a token must leave the section untouched: no children, no messages, and no call of
// the layout callback, which is what the counter records.
TEST (Markup, EmptyTextCreatesNothingAndDoesNotRelayout)
{
    for (const char* text : { "", "  \n\t \r\n" })
    {
        Section root ("root");
        int relayouts = 0;
        root.setLayoutCallback (1, [&] (Section&) { ++relayouts; });
        DebugLines debug;
        applyMarkupText (root, text, {});
        EXPECT_EQ (relayouts, 0);
        EXPECT_TRUE (root.getChildren().empty());
        EXPECT_TRUE (debug.lines().empty());
    }
}

TEST (Markup, DeepNestingIsBuiltAndLaidOut)
{
    std::string text;
    // Opens a hundred braces and closes none. The last section, s99, therefore sits a hundred
    // levels below the root, which is the deepest level allowed, and its own braces stay empty.
    for (int i = 0; i < 100; ++i)
        text += "s" + std::to_string (i) + " minHeight=1 {";
    Section root ("root");
    DebugLines debug;
    applyMarkupText (root, text, {});
    root.setBounds ({ 0, 0, 100, 1000 });

    auto lines = debug.lines();
    // One warning for each of the 100 open braces plus one closing summary make 101. The assertion
    // also guards front() and back() below, which need a non-empty vector.
    ASSERT_EQ (lines.size(), 101u);
    EXPECT_EQ (lines.front(), w (1, "missing closing '}'"));
    EXPECT_EQ (lines.back(), e (1, "one or more closing parentheses were missing"));
    // The pattern finds s99 below its 99 ancestors without their names being spelled out.
    auto* deepest = root.findSectionNoReport ("*/s99");
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (deepest->getBounds(), juce::Rectangle<int> (0, 0, 100, 1000)) << "every level fills its parent";
}

// Names are not unique and are not matched against existing children: the second call appends a
// new A and B instead of updating the first pair.
TEST (Markup, ApplyingTwiceAddsNewChildren)
{
    Section root ("root");
    root.applyMarkup ("A, B", {});
    root.applyMarkup ("A, B", {});
    EXPECT_EQ (layout_test::describeChildren (root), "A,B,A,B");
}

//==============================================================================
struct AttributeCase
{
    const char* markup;
    // Receives the section named X after the markup has been applied, so it sees the combined
    // effect of the keys in the row.
    std::function<void (Section&)> check;
};

Limits widthOf (Section& s) { return s.getOwnSizeConstraints().getLimits (widthDimension); }
Limits heightOf (Section& s) { return s.getOwnSizeConstraints().getLimits (heightDimension); }
// Usable only on a section whose arranger is a BasicArranger, as with sections fresh from markup.
// For another type the cast gives null, and the result is dereferenced unchecked.
BasicArranger& arrangerOf (Section& s) { return *dynamic_cast<BasicArranger*> (s.getArranger()); }

TEST (Markup, AttributesChangeTheirSection)
{
    // Two margin values mean horizontal, then vertical: [1 2] gives BorderSize (2, 1, 2, 1), whose
    // order is top, left, bottom, right. Four values are taken in that order directly. Input that
    // is reported as wrong can still have an effect: width=abc sets 0, width=[5 6] uses the 5, and
    // a bare width leaves the limits as they were. For justification, 12 is JUCE's top (8) plus
    // horizontally centred (4), and 36 is centred both ways; an unknown word gives 0, a missing
    // one 36.
    const AttributeCase cases[] {
        { "X margin=5", [] (Section& s) { EXPECT_EQ (s.getMargin(), juce::BorderSize<int> (5)); } },
        { "X margin=[1 2]", [] (Section& s) { EXPECT_EQ (s.getMargin(), juce::BorderSize<int> (2, 1, 2, 1)); } },
        { "X padding=[1 2 3 4]", [] (Section& s) { EXPECT_EQ (s.getPadding(), juce::BorderSize<int> (1, 2, 3, 4)); } },
        { "X margin=[1 2 3]", [] (Section& s) { EXPECT_EQ (s.getMargin(), juce::BorderSize<int> (0)); } },
        { "X size=[16 16]",
          [] (Section& s)
          {
              // A given size also stops the section from following its children in that dimension.
              EXPECT_EQ (widthOf (s), (Limits { 16, 16 }));
              EXPECT_EQ (heightOf (s), (Limits { 16, 16 }));
              EXPECT_FALSE (s.getSizeFollowsChildren (widthDimension));
          } },
        { "X size=16", [] (Section& s) { EXPECT_EQ (heightOf (s), (Limits { 16, 16 })); } },
        { "X size=a", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 16, 16 })); } },
        { "X size=[]", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 0, 0 })); } },
        { "X minSize=[300 50] maxSize=[200 100]",
          [] (Section& s)
          {
              // Keys take effect from left to right. The minimum width of 300 is set first, then
              // the maximum of 200 pulls it down, leaving 200 to 200. For the height 50 is already
              // below 100, so both values stay.
              EXPECT_EQ (widthOf (s), (Limits { 200, 200 }));
              EXPECT_EQ (heightOf (s), (Limits { 50, 100 }));
          } },
        { "X width=1000000", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 999999, 999999 })); } },
        { "X width=12px", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 12, 12 })); } },
        { "X width=abc", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 0, 0 })); } },
        { "X width=[5 6]", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 5, 5 })); } },
        { "X width", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 0, unbounded })); } },
        { "X height=<rowHeight*2> width=5",
          [] (Section& s)
          {
              // rowHeight is 10, so the expression gives 20. The later width key leaves this limit
              // alone but affects whether the height follows the children.
              EXPECT_EQ (heightOf (s), (Limits { 20, 20 }));
              EXPECT_TRUE (s.getSizeFollowsChildren (heightDimension)) << "the width key came last";
          } },
        { "X width=<1234567>", [] (Section& s) { EXPECT_EQ (widthOf (s), (Limits { 1, 1 })); } },
        { "X minHeight=4 maxHeight=9 minWidth=2 maxWidth=3",
          [] (Section& s)
          {
              EXPECT_EQ (heightOf (s), (Limits { 4, 9 }));
              EXPECT_EQ (widthOf (s), (Limits { 2, 3 }));
          } },
        { "X relativeWidth=.5 maxRelativeHeight=2",
          [] (Section& s)
          {
              EXPECT_EQ (s.getOwnSizeConstraints().getRelativeLimits (widthDimension), (RelativeLimits { 0.5f, 0.5f }));
              // The 2 is cut to 1, the largest relative size. The lower end stays at -1 because
              // the row gives no minimum.
              EXPECT_EQ (s.getOwnSizeConstraints().getRelativeLimits (heightDimension), (RelativeLimits { -1.0f, 1.0f }));
          } },
        { "X relativeSize=[0.5 0.25]",
          [] (Section& s) { EXPECT_EQ (s.getOwnSizeConstraints().getRelativeLimits (heightDimension), (RelativeLimits { 0.25f, 0.25f })); } },
        { "X justification=centredTop", [] (Section& s) { EXPECT_EQ (s.getJustification(), 12); } },
        { "X justification=middle", [] (Section& s) { EXPECT_EQ (s.getJustification(), 0); } },
        { "X justification", [] (Section& s) { EXPECT_EQ (s.getJustification(), 36); } },
        { "X visibility=collapsed", [] (Section& s) { EXPECT_EQ (s.getVisibility(), collapsed); } },
        { "X arrange=horizontal", [] (Section& s) { EXPECT_EQ (arrangerOf (s).getOrientation(), 0); } },
        { "X arrange=diagonal", [] (Section& s) { EXPECT_EQ (arrangerOf (s).getOrientation(), 1); } },
        { "X childSpacerSize=8",
          [] (Section& s)
          {
              EXPECT_EQ (arrangerOf (s).getSpacerSize(), (Limits { 8, 8 }));
              // A spacer size with no placement key brings inBetween with it. A placement given
              // beforehand is kept, as the last row shows: "all" stays 7 after childSpacerSize=3.
              EXPECT_EQ (arrangerOf (s).getPlacement(), BasicArranger::inBetween);
          } },
        { "X childSpacerSize=[8 4]", [] (Section& s) { EXPECT_EQ (arrangerOf (s).getSpacerSize(), (Limits { 8, 8 })); } },
        { "X childSpacerPlacement=[before after]", [] (Section& s) { EXPECT_EQ (arrangerOf (s).getPlacement(), 6); } },
        { "X childSpacerPlacement=all childSpacerSize=3", [] (Section& s) { EXPECT_EQ (arrangerOf (s).getPlacement(), 7); } },
    };

    for (const auto& c : cases)
    {
        Section root ("root");
        DebugLines debug;
        applyMarkupText (root, c.markup, testConstants());
        // The lookup gives null when X was not created. The assertion then leaves the whole test,
        // so the remaining rows do not run.
        auto* x = root.findSectionNoReport ("X");
        ASSERT_NE (x, nullptr) << c.markup;
        // The checks fail inside the lambdas, where the row is not known; the trace adds its
        // markup to such a failure.
        SCOPED_TRACE (c.markup);
        c.check (*x);
    }
}

TEST (Markup, ArrangerKeysOnlyWarnForAnotherArrangerType)
{
    // Markup always names a fresh section with the basic arranger, so the keys are applied here
    // directly to sections whose arranger was replaced (or removed).
    struct OtherArranger : ArrangerBase
    {
        SizeConstraints getSizeLimits (std::vector<Section*>) override { return {}; }
        void arrange (std::vector<Section*>, juce::Rectangle<int>) override {}
        juce::Rectangle<int> getArrangedBounds (std::vector<Section*>) override { return {}; }
    };
    Section other ("other"), none ("none");
    other.setArranger (std::make_unique<OtherArranger>());
    // A section may have no arranger at all, and the keys must cope with null just as with a
    // foreign type.
    none.setArranger (nullptr);

    for (const char* key : { "arrange", "childSpacerSize", "childSpacerPlacement" })
    {
        const Token keyToken (Token::key, key, 3);
        // "vertical" is not a number, yet childSpacerSize is expected to give the arranger warning
        // and nothing else: the arranger is checked before the values are read.
        const Tokens values { Token (Token::word, "vertical", 3) };
        for (auto* section : { &other, &none })
        {
            DebugLines debug;
            getAttributeMap().at (key)->apply (*section, keyToken, values);
            EXPECT_EQ (debug.lines(), Lines ({ w (3, std::string ("setting '") + key
                                                         + "' is only supported if the Section has an arranger of type BasicArranger") }));
        }
    }
}

TEST (Markup, SpacerPlacementAddsTheBitsOfEveryWord)
{
    Section s ("s");
    const Token key (Token::key, "childSpacerPlacement", 1);
    DebugLines debug;
    // The two words are passed without bracket tokens, and their bits combine to 6.
    getAttributeMap().at ("childSpacerPlacement")->apply (s, key, { Token (Token::word, "before", 1), Token (Token::word, "after", 1) });
    EXPECT_EQ (arrangerOf (s).getPlacement(), 6);
    // An empty list is an error and also clears the placement: it goes from 6 to 0 instead of
    // keeping the earlier value.
    getAttributeMap().at ("childSpacerPlacement")->apply (s, key, {});
    EXPECT_EQ (arrangerOf (s).getPlacement(), 0);
    // The capture covers both calls, so this single line also proves that the first one was
    // silent.
    EXPECT_EQ (debug.lines(), Lines ({ e (1, "invalid element count for 'childSpacerPlacement'") }));
}

TEST (Markup, RegisteringAKeyAgainReplacesItsAttribute)
{
    struct Marker : Attribute
    {
        explicit Marker (int& destroyed) : destructions (destroyed) {}
        ~Marker() override { ++destructions; }
        void apply (Section& s, const Token&, const Tokens&) override { s.setJustification (99); }
        int& destructions;
    };
    int markersDestroyed = 0;
    // The map takes over the raw pointer and is shared by later tests, so the key has to be
    // registered again before this test ends. The checks in between are EXPECTs, which carry on
    // after a failure and still reach that step. A marker left behind would hold a reference to a
    // local that is gone.
    registerAttribute ("visibility", new Marker (markersDestroyed));
    Section marked ("root");
    applyMarkupText (marked, "X visibility=hidden", {});
    EXPECT_EQ (marked.getChildren()[0]->getJustification(), 99);
    // Shows that the earlier attribute no longer runs beside the new one.
    EXPECT_NE (marked.getChildren()[0]->getVisibility(), hidden);

    // Registering the key once more replaces the marker (and frees it): the key does what the
    // new attribute does.
    registerAttribute ("visibility", new VisibilityAttribute());
    // Exactly one: the replaced marker is freed at once, and not a second time.
    EXPECT_EQ (markersDestroyed, 1);
    Section restored ("root");
    applyMarkupText (restored, "X visibility=hidden", {});
    EXPECT_EQ (restored.getChildren()[0]->getVisibility(), hidden);
    EXPECT_NE (restored.getChildren()[0]->getJustification(), 99);
}
} // namespace

//==============================================================================
// The framework's expression parser and the section tree recurse: markup deep or long enough
// would overflow the stack. Such markup is refused with an error line instead, at limits far
// above real layouts; each shape is tried just under, just over and far over its limit.
namespace
{
std::string repeated (const std::string& unit, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Follows the first child only, which is enough for the single chains built here. A lone root has
// depth 0. It loops instead of recursing, so the measuring itself cannot run out of stack.
int treeDepth (Section& s)
{
    int depth = 0;
    for (auto* c = &s; ! c->getChildren().empty(); c = c->getChildren().front())
        ++depth;
    return depth;
}

// Keeps the lines that begin with the markup prefix. Other debug output, such as an evaluator's
// own error, would otherwise upset the exact comparisons. Starting rfind at position 0 makes it
// test the beginning of the line only.
Lines markupLines (const DebugLines& debug)
{
    Lines result;
    for (const auto& line : debug.lines())
        if (line.rfind ("Section markup", 0) == 0)
            result.push_back (line);
    return result;
}
} // namespace

TEST (Markup, SectionsNestAtMostAHundredLevelsDeep)
{
    const std::string tooDeep = e (1, "sections nested more than 100 levels deep");
    struct NestingCase { std::string markup; bool refused; };
    // 99 opened sections plus the innermost "a" make 100 levels, which is accepted; 100 plus one
    // makes 101, which is refused.
    const NestingCase cases[] {
        { repeated ("a{", 99) + "a" + repeated ("}", 99), false },
        { repeated ("a{", 100) + "a" + repeated ("}", 100), true },
        { repeated ("a{", 100) + "}" + repeated ("}", 99), false }, // empty braces place nothing
        { repeated ("a{", 12000), true },                            // unbalanced, far over
    };
    for (const auto& c : cases)
    {
        Section root ("root");
        DebugLines debug;
        applyMarkupText (root, c.markup, {});
        // Laying out walks the tree as well, so the permitted depth has to survive this step and
        // not just the parsing.
        root.setBounds ({ 0, 0, 100, 100 });
        const auto lines = markupLines (debug);
        // Counts one message instead of comparing the whole list, because the unbalanced row also
        // reports its missing braces. However far the text goes over the limit, the refusal
        // appears once.
        EXPECT_EQ (std::count (lines.begin(), lines.end(), tooDeep), c.refused ? 1 : 0) << c.markup.size();
        // The same depth is expected for accepted and refused rows: a refusal drops what lies
        // beyond level 100 and keeps the sections above it.
        EXPECT_EQ (treeDepth (root), 100) << c.markup.size();
    }

    // The depth counts from the root of the tree, not from the section the text is applied to.
    Section root ("root");
    // 98 opened sections plus the innermost one give 99 levels. The b applied there lands on level
    // 100 and is kept, while c would be level 101 and is refused.
    applyMarkupText (root, repeated ("a{", 98) + "a" + repeated ("}", 98), {});
    auto* deepest = &root;
    while (! deepest->getChildren().empty())
        deepest = deepest->getChildren().front();
    DebugLines debug;
    applyMarkupText (*deepest, "b { c }", {});
    EXPECT_EQ (markupLines (debug), Lines { tooDeep });
    EXPECT_EQ (layout_test::describeChildren (*deepest), "b");
}

TEST (Markup, ExpressionsParseAtMostTwoThousandCharacters)
{
    // refusedSymbol: empty when the expression is taken, "=" when its whole text is refused, "+"
    // when the constants it names take it over the limit.
    auto refused = [] (const std::string& expression, const std::string& symbol)
    {
        // The two limits report differently. An expression too long by itself is quoted as an
        // unknown symbol; one that grows too long through its constants gets a message about the
        // characters parsed.
        const auto problem = symbol == "+" ? "expression <" + expression + "> parses more than 2000 characters with the constants it names"
                                           : "unknown symbol '" + symbol + "' in expression <" + expression + ">!";
        // A refused expression yields no value, so the two follow-up errors about the missing
        // value come with it.
        return Lines { e (1, problem), e (1, "no value tokens for vector"), e (1, "invalid element count for 'width'") };
    };
    // The limit counts the expression's own text plus the constant's text once per mention: 3 + 2
    // * 998 = 1,999 passes, 3 + 2 * 999 = 2,001 does not.
    const Constants constants {
        { "u", repeated ("1+", 498) + "11" }, // 998 characters: <u+u> parses 1,999 in all
        { "o", repeated ("1+", 499) + "1" },  // 999 characters: <o+o> parses 2,001
    };
    struct ExpressionCase { std::string expression; int width; std::string refusedSymbol; };
    // The first four rows are exactly 2,000 characters long, and the first four of the "=" rows
    // are 2,001. The widths follow from the text: 999 ones plus 11 give 1010, an even run of 1,998
    // minus signs leaves 12 positive, and each u is 498 + 11 = 509, so <u+u> is 1018. The width in
    // a refused row is not checked.
    const ExpressionCase cases[] {
        { repeated ("1+", 999) + "11", 1010, "" },
        { repeated ("1*", 999) + "11", 11, "" },
        { repeated ("-", 1998) + "12", 12, "" },
        { repeated ("a.", 999) + "aa", 0, "" }, // parses; the evaluator's own error gives 0
        { "u+u", 1018, "" },
        { repeated ("1+", 1000) + "1", 0, "=" },
        { repeated ("1*", 1000) + "1", 0, "=" },
        { repeated ("-", 1999) + "12", 0, "=" },
        { repeated ("a.", 1000) + "a", 0, "=" },
        { "o+o", 0, "+" },
        { repeated ("1+", 50000) + "1", 0, "=" },
        { repeated ("1*", 50000) + "1", 0, "=" },
        { repeated ("-", 100000) + "1", 0, "=" },
        { repeated ("a.", 50000) + "a", 0, "=" },
    };
    for (const auto& c : cases)
    {
        Section root ("root");
        DebugLines debug;
        applyMarkupText (root, "A width=<" + c.expression + ">", constants);
        // "=" stands for the expression's whole text, which can be very long, so the table does
        // not have to repeat it.
        const auto symbol = c.refusedSymbol == "=" ? c.expression : c.refusedSymbol;
        EXPECT_EQ (markupLines (debug), c.refusedSymbol.empty() ? Lines {} : refused (c.expression, symbol))
            << c.expression.size() << " characters: " << c.expression.substr (0, 20);
        if (c.refusedSymbol.empty())
            EXPECT_EQ (widthOf (*root.getChildren().front()), (Limits { c.width, c.width })) << c.expression.substr (0, 20);
    }
}

// Constants are expanded by recursion too, once per name in a chain, and constants that name
// others more than once multiply: both are bounded, and the markup says which limit was met.
namespace
{
/** k0 names k1, and so on; the last is 5. */
Constants chainOfConstants (int count)
{
    Constants constants;
    // Stops one short of the end, as the last constant has no successor. With a count of 3 the
    // result is k0 = k1, k1 = k2, k2 = 5. The count must be at least 1.
    for (int i = 0; i + 1 < count; ++i)
        constants["k" + std::to_string (i)] = "k" + std::to_string (i + 1);
    constants["k" + std::to_string (count - 1)] = "5";
    return constants;
}

/** c0 names c1 twice, c1 names c2 twice, and so on, in the shape `pattern` ("#" for the next
    name); the last is 5. */
Constants doublingConstants (int count, const std::string& pattern)
{
    Constants constants;
    for (int i = 0; i + 1 < count; ++i)
    {
        auto value = pattern;
        // Replaces one "#" at a time until none is left. The inserted name holds no "#", so the
        // loop ends. With a count of 3 and "#+#", c0 is "c1+c1", c1 is "c2+c2" and c2 is 5.
        for (auto at = value.find ('#'); at != std::string::npos; at = value.find ('#'))
            value.replace (at, 1, "c" + std::to_string (i + 1));
        constants["c" + std::to_string (i)] = value;
    }
    constants["c" + std::to_string (count - 1)] = "5";
    return constants;
}
} // namespace

TEST (Markup, ConstantChainsNestAtMostAHundredLevelsDeep)
{
    // The message names k0, where the chain starts, and not the constant at which the limit was
    // met.
    const std::string tooDeep = e (1, "constant 'k0' nests constants more than 100 levels deep");
    struct ChainCase { int constants; bool refused; };
    // With 100 constants the chain runs from k0 to k99 and just fits; one more is refused. The
    // 30,000 make sure the expansion stops at the limit instead of recursing to the end.
    for (const auto& c : { ChainCase { 100, false }, ChainCase { 101, true }, ChainCase { 30000, true } })
    {
        Section root ("root");
        DebugLines debug;
        applyMarkupText (root, "A width=k0", chainOfConstants (c.constants));
        // After the refusal the name itself is left as the value, and reading "k0" as an int fails
        // in turn.
        const auto expected = c.refused ? Lines { tooDeep, e (1, "value 'k0' could not be parsed as int") } : Lines {};
        EXPECT_EQ (markupLines (debug), expected) << c.constants;
        if (! c.refused)
        {
            EXPECT_EQ (widthOf (*root.getChildren().front()), (Limits { 5, 5 }));
        }
    }
}

TEST (Markup, ConstantsThatMultiplyAreRefusedAsTooLarge)
{
    // In brackets, nine constants expand to 766 tokens, ten to 1,534, sixteen to 98,302.
    const std::string tooLarge = e (1, "constant 'c0' expands to more than 1000 tokens");
    struct DoublingCase { int constants; bool refused; };
    // The last constant is one token, and each level above it doubles the count and adds two
    // brackets: 1, 4, 10, 22 and so on, up to 766 for nine constants.
    for (const auto& c : { DoublingCase { 9, false }, DoublingCase { 10, true }, DoublingCase { 16, true } })
    {
        Section root ("root");
        DebugLines debug;
        applyMarkupText (root, "A width=c0", doublingConstants (c.constants, "[# #]"));
        const auto lines = markupLines (debug);
        // Looks for this one message only, since a nested bracket list is no valid width and
        // brings errors of its own even when the size is accepted.
        EXPECT_EQ (std::count (lines.begin(), lines.end(), tooLarge), c.refused ? 1 : 0) << c.constants;
    }

    // In an expression the constants' texts count towards the characters it parses: for <c0>,
    // nine doubling constants parse 1,531 characters, ten 3,067.
    const auto overLong = Lines { e (1, "expression <c0> parses more than 2000 characters with the constants it names"),
                                  e (1, "no value tokens for vector"), e (1, "invalid element count for 'width'") };
    // Written out in full, 40 constants would hold 2^39 fives, far too many to build, so the
    // refusal has to come before the expansion is complete.
    for (const auto& c : { DoublingCase { 9, false }, DoublingCase { 10, true }, DoublingCase { 40, true } })
    {
        Section root ("root");
        DebugLines debug;
        applyMarkupText (root, "A width=<c0>", doublingConstants (c.constants, "#+#"));
        EXPECT_EQ (markupLines (debug), c.refused ? overLong : Lines {}) << c.constants;
        if (! c.refused)
        {
            // Nine constants double eight times: 5 * 2^8 = 1280.
            EXPECT_EQ (widthOf (*root.getChildren().front()), (Limits { 1280, 1280 }));
        }
    }
}
