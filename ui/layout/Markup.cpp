#include "ui/layout/Markup.h"

#include "ui/layout/Attributes.h"
#include "ui/layout/Section.h"
#include "ui/layout/Utf8.h"

namespace tevrak::Layout
{
namespace
{
bool isValueKind (int kind) noexcept
{
    return (kind & (Token::word | Token::equals | Token::openBracket | Token::closeBracket | Token::expression
                    | Token::openAngle | Token::closeAngle))
           != 0;
}

class MarkupWalk
{
public:
    MarkupWalk (Section& target, const Constants& c)
        : applied (target), current (&target), constants (c), registry (getAttributeMap())
    {
    }

    void run (const Tokens& tokens)
    {
        for (std::size_t i = 0; i < tokens.size(); ++i)
        {
            const auto& t = tokens[i];
            switch (t.kind)
            {
                case Token::sectionName:
                    // After unbalanced braces there may be no section to add to.
                    named = current != nullptr ? current->addChild (toJuceString (t.text))
                                               : nullptr;
                    break;
                case Token::openBrace:
                    if (named != nullptr)
                        current = named;
                    break;
                case Token::closeBrace:
                    // Never climb above the section the text was applied to.
                    current = (current == nullptr || current == &applied) ? nullptr : current->getParent();
                    break;
                case Token::key: i = applyKey (tokens, i); break;
                default: break;
            }
        }
    }

    /** The section to lay out at the end. */
    Section& relayoutTarget() const { return current != nullptr ? *current : applied; }

private:
    /** Returns the index of the last token used. */
    std::size_t applyKey (const Tokens& tokens, std::size_t keyIndex)
    {
        const auto& key = tokens[keyIndex];
        const auto entry = registry.find (key.text);
        if (entry == registry.end())
        {
            reportMarkupProblem ("unknown attribute '" + key.text + "'", key.line, false);
            return keyIndex;
        }

        std::size_t last = keyIndex;
        Tokens values;
        if (keyIndex + 1 < tokens.size() && tokens[keyIndex + 1].kind == Token::equals)
        {
            last = keyIndex + 1;
            for (std::size_t i = keyIndex + 2; i < tokens.size() && isValueKind (tokens[i].kind); ++i)
            {
                last = i;
                if (tokens[i].kind != Token::openAngle && tokens[i].kind != Token::closeAngle)
                    values.push_back (tokens[i]);
            }
        }

        if (named != nullptr && entry->second != nullptr)
            entry->second->apply (*named, key, expandConstants (values, constants));
        return last;
    }

    Section& applied;
    Section* current;
    Section* named = nullptr;
    const Constants& constants;
    const std::map<std::string, Attribute*>& registry;
};
} // namespace

void applyMarkupText (Section& section, const std::string& markup, const Constants& constants)
{
    const auto raw = tokenizeMarkup (markup);
    if (raw.empty())
        return;

    const auto tokens = checkMarkupStructure (raw, false);
    MarkupWalk walk (section, constants);
    walk.run (tokens);

    auto& target = walk.relayoutTarget();
    target.setBounds (target.getPositionedContentBounds());
}

void applyMarkup (Section& section, const juce::String& markup, const Constants& constants)
{
    applyMarkupText (section, markup.toStdString(), constants);
}
} // namespace tevrak::Layout

void tevrak::Layout::Section::applyMarkup (const juce::String& markup, const std::map<std::string, std::string>& constants)
{
    tevrak::Layout::applyMarkup (*this, markup, constants);
}
