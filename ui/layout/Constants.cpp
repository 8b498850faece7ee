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

/** Expanding a constant that names another recurses once per name in the chain, so a long enough
    chain (30,000 constants) overflows the stack, and every level copies the tokens of the levels
    below. The layouts' constants nest two levels; a word whose chain goes deeper than this is
    reported and kept as it stands. */
constexpr std::size_t maximumConstantDepth = 100;

/** Constants that name others more than once multiply: twenty constants that each name the next
    twice expand to a million tokens. The layouts' values are at most a handful of tokens; a word
    that expands to more than this is reported and kept as it stands. */
constexpr std::size_t maximumExpandedTokens = 1000;

/** Expands the words and expressions of one attribute's value. Each constant is expanded at most
    once (its tokens are kept for the next use), so the work grows with the number of constants
    reached rather than with the number of paths to them; only expansions that met a constant
    referring to itself depend on the chain above them and are done again. */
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
            else if (isConstantName (token))
                expandWordInto (token, out);
            else
                out.push_back (token);
        }
        return out;
    }

private:
    bool isConstantName (const Token& token) const { return token.kind == Token::word && constants.count (token.text) != 0; }

    /** A constant named in the attribute's own value: when its expansion is given up, the
        reason is reported once and the word stays. */
    void expandWordInto (const Token& token, Tokens& out)
    {
        const auto size = out.size();
        substituteInto (token, out);
        if (givenUp.empty())
            return;
        reportMarkupProblem ("constant '" + token.text + "' " + givenUp, token.line, true);
        givenUp.clear();
        out.erase (out.begin() + static_cast<std::ptrdiff_t> (size), out.end());
        out.push_back (token);
    }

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
        catch (const ConstantsScope::TooLong&)
        {
            reportMarkupProblem ("expression <" + token.text + "> parses more than " + std::to_string (maximumExpressionCharacters)
                                     + " characters with the constants it names",
                                 token.line, true);
            return;
        }
        catch (const std::invalid_argument& refused)
        {
            reportUnknownSymbol (refused.what(), token);
            return;
        }
        out.emplace_back (Token::word, formatNumber (result), token.line);
    }

    /** Appends the expansion of the constant `token` names, with the token's line. Sets
        `givenUp` when the chain is too deep or the expansion too large. */
    void substituteInto (const Token& token, Tokens& out)
    {
        const auto& name = token.text;
        if (std::find (active.begin(), active.end(), name) != active.end())
        {
            reportMarkupProblem ("constant '" + name + "' refers to itself: " + chainText (name), token.line, true);
            ++selfReferences;
            out.push_back (token);
            return;
        }
        if (active.size() >= maximumConstantDepth)
        {
            givenUp = "nests constants more than " + std::to_string (maximumConstantDepth) + " levels deep";
            return;
        }

        const auto* value = expansionOf (name);
        if (value == nullptr)
            return;
        for (auto t : *value)
        {
            t.line = token.line;
            out.push_back (std::move (t));
        }
    }

    /** The tokens of the constant's value with every constant in them expanded, each carrying
        its chain from `name` on; null when the expansion was given up. Valid until the next call. */
    const Tokens* expansionOf (const std::string& name)
    {
        if (const auto known = expanded.find (name); known != expanded.end())
            return &known->second;

        const auto referencesBefore = selfReferences;
        active.push_back (name);
        auto valueTokens = expandValue (checkMarkupStructure (tokenizeMarkup (constants.at (name)), true));
        active.pop_back();
        if (! givenUp.empty())
            return nullptr;

        for (auto& t : valueTokens)
            t.constant = t.constant.empty() ? name : name + " > " + t.constant;
        // An expansion that met a constant referring to itself holds the chain that led there.
        if (selfReferences != referencesBefore)
        {
            unshared = std::move (valueTokens);
            return &unshared;
        }
        return &expanded.emplace (name, std::move (valueTokens)).first->second;
    }

    /** As expand(), for the tokens of a constant's value; stops once the expansion is given up. */
    Tokens expandValue (const Tokens& tokens)
    {
        Tokens out;
        for (const auto& token : tokens)
        {
            if (token.kind == Token::expression)
                evaluateInto (token, out);
            else if (isConstantName (token))
                substituteInto (token, out);
            else
                out.push_back (token);
            if (! givenUp.empty())
                break;
            if (out.size() > maximumExpandedTokens)
            {
                givenUp = "expands to more than " + std::to_string (maximumExpandedTokens) + " tokens";
                break;
            }
        }
        return out;
    }

    std::string chainText (const std::string& repeated) const
    {
        std::string text;
        for (const auto& n : active)
            text += n + " > ";
        return text + repeated;
    }

    const Constants& constants;
    std::vector<std::string> active;        // constants being expanded, outermost first
    std::map<std::string, Tokens> expanded; // finished expansions that hold for any chain
    Tokens unshared;                        // the last expansion that met a self-reference
    int selfReferences = 0;
    std::string givenUp; // why the expansion under way was given up, or empty
};
} // namespace

juce::Expression ConstantsScope::getSymbolValue (const juce::String& symbol) const
{
    const auto key = symbol.toStdString();
    const auto it = constants != nullptr ? constants->find (key) : Constants::const_iterator();
    if (constants == nullptr || it == constants->end())
        throw std::invalid_argument (key);

    if (it->second.size() > charactersLeft)
        throw TooLong (key);
    if (unsafeForParser (it->second))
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
