#pragma once
#include <string>
#include <vector>

/** One token of layout markup, with the line (from 1) of its last character. Tokens that came
    from a named constant carry the chain of constant names, outermost first ("a > b"). */
struct Token
{
    enum Kind : int
    {
        word = 1,
        sectionName = 2,
        comma = 4,
        key = 8,
        equals = 16,
        openBracket = 32,
        closeBracket = 64,
        openBrace = 128,
        closeBrace = 256,
        openAngle = 512,
        closeAngle = 1024,
        expression = 2048
    };

    Token (int tokenKind, std::string tokenText, int tokenLine)
        : kind (tokenKind), text (std::move (tokenText)), line (tokenLine)
    {
    }

    int kind;
    std::string text;
    int line;
    std::string constant;
};

namespace tevrak::Layout
{
using Tokens = std::vector<Token>;

/** Cuts markup into words and the one-character tokens , = { } [ ] < >. White space separates
    words except inside angle brackets, where it stays part of the word. */
Tokens tokenizeMarkup (const std::string& text);

/** Checks the token sequence against the markup grammar, labels section names, keys and
    expressions, drops the angle brackets and reports every structural problem. With valueOnly
    the check starts as after "=" (for the value text of a constant). */
Tokens checkMarkupStructure (const Tokens& tokens, bool valueOnly);

/** Writes "Section markup (<line>): error|warning: <message>" to the debug output. */
void reportMarkupProblem (const std::string& message, int line, bool isError);
} // namespace tevrak::Layout
