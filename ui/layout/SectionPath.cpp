// Path lookup: "/"-separated names, ".." for the parent, "*" for any depth.
#include "ui/layout/Section.h"

namespace tevrak::Layout
{
namespace
{
const juce::String& separator()
{
    static const juce::String text ("/");
    return text;
}

const juce::String& wildcard()
{
    static const juce::String text ("*");
    return text;
}

// Outer slashes carry no meaning: "/a/b/" equals "a/b", and a leading slash does not make the
// lookup start at the root.
juce::String trimSeparators (juce::String path)
{
    while (path.startsWith (separator()))
        path = path.substring (1);
    while (path.endsWith (separator()))
        path = path.dropLastCharacters (1);
    return path;
}

/** Splits at every "/", keeping empty tokens between two slashes. */
juce::StringArray splitPath (const juce::String& path)
{
    juce::StringArray tokens;
    // Returning no tokens, rather than one empty token, is what makes findSectionNoReport answer
    // with the section it was called on.
    if (path.isEmpty())
        return tokens;
    int start = 0;
    for (;;)
    {
        const int slash = path.indexOf (start, separator());
        if (slash < 0)
        {
            tokens.add (path.substring (start));
            return tokens;
        }
        tokens.add (path.substring (start, slash));
        start = slash + 1;
    }
}

juce::String joinFrom (const juce::StringArray& tokens, int first)
{
    juce::StringArray rest;
    for (int i = first; i < tokens.size(); ++i)
        rest.add (tokens[i]);
    return rest.joinIntoString (separator());
}
} // namespace

// Resolves one step per call and hands the rest, joined again, to the next section, which trims it
// anew; "a//b" therefore leads to the same section as "a/b".
Section* Section::findSectionNoReport (const juce::String& path)
{
    const auto trimmed = trimSeparators (path);
    const auto tokens = splitPath (trimmed);

    if (tokens.isEmpty())
        return this;
    if (tokens.size() == 2 && tokens[0] == wildcard() && tokens[1] == name)
        return this;

    if (tokens[0] == "..")
        return parent != nullptr ? parent->findSectionNoReport (joinFrom (tokens, 1)) : nullptr;

    if (tokens[0] == wildcard())
    {
        const auto wanted = tokens.size() > 1 ? tokens[1] : juce::String();
        const auto rest = joinFrom (tokens, 2);
        for (auto& child : children)
        {
            // The first child with the wanted name decides, even when the rest is not below it.
            if (child->name == wanted)
                return child->findSectionNoReport (rest);
            if (auto* found = child->findSectionNoReport (trimmed))
                return found;
        }
        return nullptr;
    }

    // Sibling names need not be unique: the first match decides, and later ones are not tried when
    // the rest of the path fails.
    for (auto& child : children)
        if (child->name == tokens[0])
            return child->findSectionNoReport (joinFrom (tokens, 1));
    return nullptr;
}

Section* Section::findSection (const juce::String& path)
{
    if (auto* found = findSectionNoReport (path))
        return found;

    auto message = "tevrak::Layout::Section: path '" + path + "' could not be found";
    if (parent != nullptr)
        message << ", starting from '" << getPath() << "'";
    message << "!";
    juce::Logger::outputDebugString (message);
    return nullptr;
}

juce::String Section::getPath() const
{
    if (parent == nullptr)
        return {};
    juce::StringArray names;
    // The root's name is left out because a lookup from the root begins with its children's names.
    for (auto* s = this; s->parent != nullptr; s = s->parent)
        names.insert (0, s->name);
    return names.joinIntoString (separator());
}
} // namespace tevrak::Layout
