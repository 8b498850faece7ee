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

/** How deep below the root of its tree markup may place a section. Laying a section out, sizing
    it and deleting it recurse through its descendants, and every level asks the sizes of all the
    levels below it again, so a deep enough chain overflows the stack (30,000 levels) and its
    cost grows with the square of the depth long before that (3,000 levels: over a second). The
    window's deepest layouts are three levels; sections deeper than this are reported and the
    braces that would hold them passed over, which keeps the cost of any markup in proportion to
    its length. */
constexpr int maximumSectionDepth = 100;

int depthBelowRoot (const Section& section)
{
    int depth = 0;
    for (auto* s = section.getParent(); s != nullptr; s = s->getParent())
        ++depth;
    return depth;
}

/** The index of the "}" that closes the "{" at `open`, or the last index when none does. */
std::size_t matchingCloseBrace (const Tokens& tokens, std::size_t open)
{
    int level = 0;
    for (std::size_t i = open; i < tokens.size(); ++i)
    {
        if (tokens[i].kind == Token::openBrace)
            ++level;
        else if (tokens[i].kind == Token::closeBrace && --level == 0)
            return i;
    }
    return tokens.size() - 1;
}

class MarkupWalk
{
public:
    MarkupWalk (Section& target, const Constants& c)
        : applied (target), current (&target), depth (depthBelowRoot (target)), constants (c), registry (getAttributeMap())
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
                    if (named == nullptr)
                        break;
                    if (depth + 1 >= maximumSectionDepth)
                    {
                        i = passOverTooDeep (tokens, i);
                        break;
                    }
                    current = named;
                    ++depth;
                    break;
                case Token::closeBrace:
                    // Never climb above the section the text was applied to.
                    if (current != nullptr && current != &applied)
                        --depth;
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
    /** Passes over the braces opened at `open`, whose sections would lie too deep, reporting the
        first section name inside. Returns the index of the closing brace. */
    static std::size_t passOverTooDeep (const Tokens& tokens, std::size_t open)
    {
        const auto close = matchingCloseBrace (tokens, open);
        for (auto i = open; i <= close; ++i)
        {
            if (tokens[i].kind == Token::sectionName)
            {
                reportMarkupProblem ("sections nested more than " + std::to_string (maximumSectionDepth) + " levels deep",
                                     tokens[i].line, true);
                break;
            }
        }
        return close;
    }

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
    int depth; // of current below the root of its tree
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
