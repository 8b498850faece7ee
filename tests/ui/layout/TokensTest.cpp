// Tokens, their lines and kinds, and the expansion of constants.
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

using namespace tevrak::Layout;
using layout_test::DebugLines;

namespace
{
std::string describe (const Tokens& tokens)
{
    std::string text;
    for (const auto& t : tokens)
        text += (text.empty() ? "" : " ") + t.text + "@" + std::to_string (t.line) + ":" + std::to_string (t.kind)
                + (t.constant.empty() ? "" : "(" + t.constant + ")");
    return text;
}

TEST (Tokens, WordsCarryTheLineOfTheirLastCharacter)
{
    EXPECT_EQ (describe (tokenizeMarkup ("A,\nfoo=1")), "A@1:1 ,@1:4 foo@2:1 =@2:16 1@2:1");
    EXPECT_EQ (describe (tokenizeMarkup ("A w=<a\n+ b>")), "A@1:1 w@1:1 =@1:16 <@1:512 a\n+ b@2:1 >@2:1024");
}

TEST (Tokens, StructureCheckLabelsAndDropsAngles)
{
    DebugLines debug;
    // The check gives words a kind by their role: A and width are both kind 1 from the tokenizer,
    // but 2 and 8 here. The angle tokens go, and the text between them stays as one expression
    // token.
    const auto checked = checkMarkupStructure (tokenizeMarkup ("A width=<a + b> { B size=[1 <c>] }"), false);
    EXPECT_EQ (describe (checked), "A@1:2 width@1:8 =@1:16 a + b@1:2048 {@1:128 B@1:2 size@1:8 =@1:16 [@1:32 1@1:1 c@1:2048 ]@1:64 }@1:256");
    EXPECT_TRUE (debug.lines().empty());
}

TEST (Tokens, ConstantValuesStartAsAfterAnEqualsSign)
{
    DebugLines debug;
    // The true argument starts the check in value position, so a bare list is accepted without a
    // name and equals sign before it.
    EXPECT_EQ (describe (checkMarkupStructure (tokenizeMarkup ("[16 16]"), true)), "[@1:32 16@1:1 16@1:1 ]@1:64");
    EXPECT_TRUE (debug.lines().empty());
}

TEST (Tokens, ConstantsExpandWithTheirChainAndTheReplacedLine)
{
    const Constants constants { { "a", "b" }, { "b", "[16 16]" }, { "rowHeight", "10" }, { "third", "<1/3>" } };
    DebugLines debug;
    // Expanded tokens take the line where the constant is used, here 2. A constant inside an
    // expression leaves no chain: rowHeight*2 becomes a plain 20, while third keeps its name
    // because it stands for the whole value.
    const auto tokens = checkMarkupStructure (tokenizeMarkup ("X\nsize=a height=rowHeight, Y width=<rowHeight*2> relativeWidth=third"), false);
    EXPECT_EQ (describe (expandConstants (tokens, constants)),
               "X@1:2 size@2:8 =@2:16 [@2:32(a > b) 16@2:1(a > b) 16@2:1(a > b) ]@2:64(a > b) height@2:8 =@2:16 10@2:1(rowHeight) ,@2:4 "
               "Y@2:2 width@2:8 =@2:16 20@2:1 relativeWidth@2:8 =@2:16 0.333333@2:1(third)");
    EXPECT_TRUE (debug.lines().empty());
}

TEST (Tokens, AConstantReachedSeveralTimesCarriesEachChain)
{
    // q is reached through p and through r; ping refers to itself through pong every time it is
    // used (reported with the line in pong's value).
    const Constants constants { { "p", "q" }, { "r", "q" }, { "q", "7" }, { "ping", "pong" }, { "pong", "ping" } };
    DebugLines debug;
    const auto tokens = checkMarkupStructure (tokenizeMarkup ("X size=[p r p ping\nping]"), false);
    // Expansion stops when the chain would return to ping, and leaves that word in the list with
    // the chain so far. The two uses of ping are reported separately.
    EXPECT_EQ (describe (expandConstants (tokens, constants)),
               "X@1:2 size@1:8 =@1:16 [@1:32 7@1:1(p > q) 7@1:1(r > q) 7@1:1(p > q) ping@1:1(ping > pong) ping@2:1(ping > pong) ]@2:64");
    EXPECT_EQ (debug.lines(), std::vector<std::string> ({ "Section markup (1): error: constant 'ping' refers to itself: ping > pong > ping",
                                                          "Section markup (1): error: constant 'ping' refers to itself: ping > pong > ping" }));
}

TEST (Tokens, ExpressionResultsAreWrittenWithSixSignificantDigits)
{
    const std::pair<const char*, const char*> cases[] {
        { "12", "12" }, { "5/2", "2.5" }, { "1/3", "0.333333" }, { "1000000", "1e+06" }, { "1234567", "1.23457e+06" }, { "-0.5", "-0.5" },
    };
    for (const auto& [expression, text] : cases)
    {
        // Built by hand to reach the expression step without tokenizing or checking markup first.
        Tokens in { Token (Token::expression, expression, 1) };
        const auto out = expandConstants (in, {});
        // Stops the test here if the list is empty, since the next lines index into it.
        ASSERT_EQ (out.size(), 1u);
        EXPECT_EQ (out[0].text, text);
        EXPECT_EQ (out[0].kind, Token::word);
    }
}

TEST (Tokens, TextTheExpressionParserCannotTakeIsRefused)
{
    // Text nested this deeply is refused like an unknown symbol, as are the two numbers with
    // overlong digits or exponent. The token is dropped and one line quotes the whole text.
    const std::string deep = std::string (500, '(') + "1" + std::string (500, ')');
    for (const std::string& text : { deep, std::string ("-214e7214748364"), std::string ("1.5E+123456789") })
    {
        DebugLines debug;
        EXPECT_TRUE (expandConstants ({ Token (Token::expression, text, 1) }, {}).empty());
        EXPECT_EQ (debug.lines(), std::vector<std::string> ({ "Section markup (1): error: unknown symbol '" + text + "' in expression <" + text + ">!" }));
    }
    // Long exponents made of leading zeros, and exponent-like symbol names, are fine.
    EXPECT_EQ (expandConstants ({ Token (Token::expression, "2e0000000000001", 1) }, {}).at (0).text, "20");
    const Constants constants { { "x", "1e99999999999" } };
    DebugLines debug;
    // The value of x is refused, but the report names the symbol as written and the line of the
    // expression, 4.
    EXPECT_TRUE (expandConstants ({ Token (Token::expression, "x+1", 4) }, constants).empty());
    EXPECT_EQ (debug.lines(), std::vector<std::string> ({ "Section markup (4): error: unknown symbol 'x' in expression <x+1>!" }));
}

TEST (Tokens, IllFormedUtf8BecomesReplacementCharacters)
{
    Section root ("root");
    DebugLines debug;
    applyMarkupText (root, std::string ("A\x80\xff, B\xc3\xa9"), {});
    // The two bad bytes each become their own replacement character, EF BF BD, while the valid
    // pair C3 A9 passes unchanged.
    EXPECT_EQ (layout_test::describeChildren (root), "A\xef\xbf\xbd\xef\xbf\xbd,B\xc3\xa9");
}
} // namespace
