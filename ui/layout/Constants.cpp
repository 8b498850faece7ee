#include "ui/layout/Constants.h"

#include "ui/layout/Utf8.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace tevrak::Layout
{
namespace
{
/** Text the framework's expression parser cannot take safely: deeply nested parentheses would
    exhaust its recursive descent, and an exponent of more than a few digits overflows its number
    reader. Such text is treated as an expression that does not parse. */
constexpr int maximumParenthesisDepth = 64;
constexpr int maximumExponentDigits = 8;

/** The framework parses and evaluates (and releases) an expression by recursion over its terms,
    so a flat but long chain ("1+1+1…", "----1", "a.a.a…") is as deep as it is long: 100,000
    characters overflow the stack. Each expression may therefore parse at most this many
    characters in all, its own text and the value texts of every constant it reaches together
    (which also ends constants that multiply each other's work). The layouts' expressions are a
    few dozen characters long; this is two orders above them and one below the first overflow
    seen with the address sanitizer's larger frames (about 20,000 unary signs). */
constexpr std::size_t maximumExpressionCharacters = 2000;

bool nestsTooDeeply (const std::string& text)
{
    int depth = 0;
    for (const char c : text)
    {
        if (c == '(' && ++depth > maximumParenthesisDepth)
            return true;
        if (c == ')')
            --depth;
    }
    return false;
}

bool hasOverlongExponent (const std::string& text)
{
    auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        if ((text[i] != 'e' && text[i] != 'E') || ! (isDigit (text[i - 1]) || text[i - 1] == '.'))
            continue;
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        while (j < text.size() && text[j] == '0')
            ++j;
        int digits = 0;
        while (j < text.size() && isDigit (text[j]))
        {
            ++j;
            if (++digits > maximumExponentDigits)
                return true;
        }
    }
    return false;
}

bool unsafeForParser (const std::string& text) { return nestsTooDeeply (text) || hasOverlongExponent (text); }

std::string formatNumber (double value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << value;
    return out.str();
}

void reportUnknownSymbol (const std::string& symbol, const Token& expression)
{
    reportMarkupProblem ("unknown symbol '" + symbol + "' in expression <" + expression.text + ">!", expression.line, true);
}


class Expander
{
public:
    explicit Expander (const Constants& c) : constants (c) {}

    Tokens expand (const Tokens& tokens)
    {
        Tokens out;
        for (const auto& token : tokens)
        {
            if (token.kind == Token::expression)
                evaluateInto (token, out);
            else if (token.kind == Token::word && constants.count (token.text) != 0)
                substituteInto (token, out);
            else
                out.push_back (token);
        }
        return out;
    }

private:
    void evaluateInto (const Token& token, Tokens& out)
    {
        if (token.text.size() > maximumExpressionCharacters || unsafeForParser (token.text))
        {
            reportUnknownSymbol (token.text, token);
            return;
        }

        juce::String parseError;
        const juce::Expression expression (toJuceString (token.text), parseError);
        if (parseError.isNotEmpty())
        {
            reportUnknownSymbol (token.text, token);
            return;
        }

        double result = 0.0;
        try
        {
            const ConstantsScope scope (&constants, maximumExpressionCharacters - token.text.size());
            juce::String evaluationError;
            // Errors the evaluator reports itself (unknown functions, endless symbol recursion)
            // leave a result of 0, which is used.
            result = expression.evaluate (scope, evaluationError);
        }
        catch (const std::invalid_argument& refused)
        {
            reportUnknownSymbol (refused.what(), token);
            return;
        }
        out.emplace_back (Token::word, formatNumber (result), token.line);
    }

    void substituteInto (const Token& token, Tokens& out)
    {
        const auto& name = token.text;
        if (std::find (active.begin(), active.end(), name) != active.end())
        {
            reportMarkupProblem ("constant '" + name + "' refers to itself: " + chainText (name), token.line, true);
            out.push_back (token);
            return;
        }

        active.push_back (name);
        const auto valueTokens = expand (checkMarkupStructure (tokenizeMarkup (constants.at (name)), true));
        active.pop_back();

        for (auto t : valueTokens)
        {
            t.line = token.line;
            t.constant = t.constant.empty() ? name : name + " > " + t.constant;
            out.push_back (std::move (t));
        }
    }

    std::string chainText (const std::string& repeated) const
    {
        std::string text;
        for (const auto& n : active)
            text += n + " > ";
        return text + repeated;
    }

    const Constants& constants;
    std::vector<std::string> active; // constants being expanded, outermost first
};
} // namespace

juce::Expression ConstantsScope::getSymbolValue (const juce::String& symbol) const
{
    const auto key = symbol.toStdString();
    const auto it = constants != nullptr ? constants->find (key) : Constants::const_iterator();
    if (constants == nullptr || it == constants->end())
        throw std::invalid_argument (key);

    if (it->second.size() > charactersLeft || unsafeForParser (it->second))
        throw std::invalid_argument (key);
    charactersLeft -= it->second.size();
    juce::String parseError;
    juce::Expression value (toJuceString (it->second), parseError);
    if (parseError.isNotEmpty())
        throw std::invalid_argument (key);
    return value;
}

Tokens expandConstants (const Tokens& tokens, const Constants& constants)
{
    return Expander (constants).expand (tokens);
}
} // namespace tevrak::Layout
