#pragma once
#include "ui/layout/MarkupTokens.h"

#include <juce_core/juce_core.h>

#include <map>
#include <stdexcept>
#include <string>

namespace tevrak::Layout
{
using Constants = std::map<std::string, std::string>;

/** Replaces every value word that names a constant by the tokens of the constant's value
    (recursively; the tokens remember the chain of names) and every expression by its numeric
    result. Problems are reported; a constant that would expand into itself stays a word. */
Tokens expandConstants (const Tokens& tokens, const Constants& constants);

/** Resolves expression symbols from the markup constants; an unknown or unparsable constant
    throws std::invalid_argument carrying the symbol, and one whose value text would take the
    characters parsed for one expression beyond `charactersLeft` throws TooLong. */
struct ConstantsScope : public juce::Expression::Scope
{
    struct TooLong : std::invalid_argument
    {
        using std::invalid_argument::invalid_argument;
    };

    ConstantsScope (const Constants* c, std::size_t characterBudget) : constants (c), charactersLeft (characterBudget) {}
    juce::Expression getSymbolValue (const juce::String& symbol) const override;

    const Constants* constants;
    mutable std::size_t charactersLeft; // the evaluator asks through a const scope
};
} // namespace tevrak::Layout
