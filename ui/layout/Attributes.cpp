/*
 * Turns markup keys and their value tokens into setter calls on a Section or on its BasicArranger.
 * A map, built on first use, holds the Attribute object for a key; its apply reads the tokens
 * through the readers here, which share one number parser and one bracket reader, and then calls
 * the setter that the key's text selects. Bad input is reported with a line number, and the code
 * after the report goes on with a fallback such as 0 or the first token, or leaves the target
 * unchanged. The arranger keys take effect only on a section that already holds a BasicArranger.
 */
#include "ui/layout/Attributes.h"

#include "ui/layout/BasicArranger.h"
#include "ui/layout/Section.h"

#include <locale>
#include <sstream>
#include <utility>

using tevrak::Layout::reportMarkupProblem;
using tevrak::Layout::Section;
using tevrak::Layout::Tokens;

namespace tevrak::Layout
{
namespace
{
// The map owns its objects through raw pointers, so each key needs an object of its own: one
// object under two keys would be deleted twice. A new key starts as a null slot, for which delete
// does nothing.
void storeAttribute (std::map<std::string, Attribute*>& map, const std::string& key, Attribute* attribute)
{
    auto& slot = map[key];
    delete slot;
    slot = attribute;
}

// Creates the built-in attributes and deletes whatever the map holds at the end, so the static
// instance in getAttributeMap frees them at program exit. The constructor writes straight to its
// own map, because registerAttribute would enter getAttributeMap again while the static is still
// being initialised.
struct AttributeRegistry
{
    AttributeRegistry()
    {
        storeAttribute (map, "margin", new MarginAttribute());
        storeAttribute (map, "padding", new PaddingAttribute());
        // One object per key although the three share a class; apply tells the keys apart by their
        // text.
        for (const char* key : { "size", "minSize", "maxSize" })
            storeAttribute (map, key, new SizeAttribute());
        for (const char* key : { "relativeSize", "minRelativeSize", "maxRelativeSize" })
            storeAttribute (map, key, new RelativeSizeAttribute());
        for (const char* key : { "height", "minHeight", "maxHeight", "width", "minWidth", "maxWidth" })
            storeAttribute (map, key, new DimensionAttribute());
        for (const char* key : { "relativeHeight", "minRelativeHeight", "maxRelativeHeight", "relativeWidth",
                                 "minRelativeWidth", "maxRelativeWidth" })
            storeAttribute (map, key, new RelativeDimensionAttribute());
        storeAttribute (map, "justification", new JustificationAttribute());
        storeAttribute (map, "arrange", new ArrangeAttribute());
        storeAttribute (map, "childSpacerSize", new ChildSpacerSizeAttribute());
        storeAttribute (map, "childSpacerPlacement", new ChildSpacerPlacementAttribute());
        storeAttribute (map, "visibility", new VisibilityAttribute());
    }

    ~AttributeRegistry()
    {
        for (auto& entry : map)
            delete entry.second;
    }

    std::map<std::string, Attribute*> map;
};

std::string constantPart (const Token& token)
{
    return token.constant.empty() ? std::string() : " (constant '" + token.constant + "')";
}

// Reads in the classic locale, so the decimal point is a dot whatever the global locale says.
// Writing the value back and comparing it with the text exposes a partial read: "12px" as an int
// gives 12 and a report, and "1.5" as an int gives 1 and a report. A harmless spelling such as
// "1.50" as a float is reported too, since it is written back as "1.5".
template <typename T>
T parseNumberToken (const Token& token, const char* typeName)
{
    std::istringstream in (token.text);
    in.imbue (std::locale::classic());
    T value {};
    in >> value;
    // Out-of-range numbers fail too (the stream would leave the type's limit behind).
    if (in.fail())
    {
        reportMarkupProblem ("value '" + token.text + "'" + constantPart (token) + " could not be parsed as " + typeName,
                             token.line, true);
        // The caller still gets one value per token: "abc" yields 0, and so does an int too large
        // for its type.
        return T {};
    }

    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << value;
    if (out.str() != token.text)
        reportMarkupProblem ("value '" + token.text + "'" + constantPart (token) + " may be parsed incorrectly to (" + typeName
                                 + ")" + out.str(),
                             token.line, false);
    return value;
}

// Accepts one bare token or a bracketed list. "[ 3 4 ]" arrives as four tokens, of which the loop
// parses the two between the brackets. "[ ]" gives an empty vector without a report here, so the
// count check is left to the caller.
template <typename T, typename Parse>
std::vector<T> readVector (const Tokens& values, int line, Parse parse)
{
    if (values.empty())
    {
        reportMarkupProblem ("no value tokens for vector", line, true);
        return {};
    }
    if (values.size() == 1)
    {
        // A lone token of another kind is reported but still parsed, so the result has one element
        // either way.
        if (values[0].kind != Token::word)
            reportMarkupProblem ("expected scalar", line, true);
        return { parse (values[0]) };
    }
    if (values.front().kind != Token::openBracket || values.back().kind != Token::closeBracket)
    {
        reportMarkupProblem ("expected square brackets", line, true);
        return {};
    }
    std::vector<T> result;
    for (std::size_t i = 1; i + 1 < values.size(); ++i)
        result.push_back (parse (values[i]));
    return result;
}

void reportElementCount (int line, const std::string& key)
{
    reportMarkupProblem ("invalid element count for '" + key + "'", line, true);
}

// Null covers both a section without an arranger and one with another arranger type. The callers
// then return without a change, so the arranger must be in place before its keys are applied.
BasicArranger* basicArrangerOrWarn (Section& section, const Token& key)
{
    auto* basic = dynamic_cast<BasicArranger*> (section.getArranger());
    if (basic == nullptr)
        reportMarkupProblem ("setting '" + key.text + "' is only supported if the Section has an arranger of type BasicArranger",
                             key.line, false);
    return basic;
}

using SizeSetter = void (Section::*) (int, int);
using RelativeSizeSetter = void (Section::*) (float, float);
using DimensionSetter = void (Section::*) (int);
using RelativeDimensionSetter = void (Section::*) (float);

/** The Section setter that a key names, or `otherwise` for a key the table does not hold. */
template <typename Setter, std::size_t N>
Setter setterForKey (const std::string& key, const std::pair<const char*, Setter> (&setters)[N], Setter otherwise = nullptr)
{
    for (const auto& [name, setter] : setters)
        if (key == name)
            return setter;
    return otherwise;
}

/** The single word of a one-word key, after the count check; nothing when no value came at all. */
const Token* singleWord (const Tokens& values, int line, const std::string& countMessage)
{
    // Too many tokens are reported, yet the first one is still used; null comes back only when
    // there are none.
    if (values.size() != 1)
        reportMarkupProblem (countMessage, line, true);
    return values.empty() ? nullptr : &values.front();
}
} // namespace

std::map<std::string, Attribute*>& getAttributeMap()
{
    // A function-local static is built by the first call, so code that registers attributes during
    // static initialisation still finds the built-in entries in place.
    static AttributeRegistry registry;
    return registry.map;
}

// Takes ownership of the attribute. The built-in entries exist before the new one is stored, so
// registering "margin" replaces the built-in object and is not overwritten later.
void registerAttribute (const std::string& key, Attribute* attribute)
{
    storeAttribute (getAttributeMap(), key, attribute);
}

int parseIntToken (const Token& token) { return parseNumberToken<int> (token, "int"); }
float parseFloatToken (const Token& token) { return parseNumberToken<float> (token, "float"); }

std::vector<int> readIntVector (const Tokens& values, int line) { return readVector<int> (values, line, parseIntToken); }
std::vector<float> readFloatVector (const Tokens& values, int line) { return readVector<float> (values, line, parseFloatToken); }

namespace
{
/** A width and a height from one number (both) or two; another count is reported and reads as 0, 0. */
template <typename Pair, typename Number>
Pair pairOf (const std::vector<Number>& v, int line, const std::string& key)
{
    // A single 20 gives a width and a height of 20.
    if (v.size() == 1)
        return { v[0], v[0] };
    if (v.size() == 2)
        return { v[0], v[1] };
    reportElementCount (line, key);
    return {};
}

/** The first number; a count other than one is reported, and none reads as nothing. */
template <typename Number>
std::optional<Number> firstOf (const std::vector<Number>& v, int line, const std::string& key)
{
    // Extra numbers are reported but the first is kept, so "[ 10 20 ]" reads as 10. A token that
    // fails to parse still counts as a number, 0, and so does not read as nothing.
    if (v.size() != 1)
        reportElementCount (line, key);
    if (v.empty())
        return std::nullopt;
    return v[0];
}
} // namespace

IntPair readSizeValue (const Tokens& values, int line, const std::string& key)
{
    return pairOf<IntPair> (readIntVector (values, line), line, key);
}

void readSizeValue (IntPair& out, const Tokens& values, int line, const std::string& key) { out = readSizeValue (values, line, key); }

FloatPair readRelativeSizeValue (const Tokens& values, int line, const std::string& key)
{
    return pairOf<FloatPair> (readFloatVector (values, line), line, key);
}

void readRelativeSizeValue (FloatPair& out, const Tokens& values, int line, const std::string& key)
{
    out = readRelativeSizeValue (values, line, key);
}

std::optional<int> readDimensionValue (const Tokens& values, int line, const std::string& key)
{
    return firstOf (readIntVector (values, line), line, key);
}

std::optional<float> readRelativeDimensionValue (const Tokens& values, int line, const std::string& key)
{
    return firstOf (readFloatVector (values, line), line, key);
}

juce::BorderSize<int> readBorderSize (const Tokens& values, int line, const std::string& key)
{
    const auto v = readIntVector (values, line);
    // BorderSize takes top, left, bottom, right. "[ 10 4 ]" therefore becomes top 4, left 10,
    // bottom 4, right 10, while a single 10 sets all four sides. Any other count, three included,
    // is reported and gives a border of zero, which the margin and padding attributes still set.
    switch (v.size())
    {
        case 1: return juce::BorderSize<int> (v[0]);
        case 2: return { v[1], v[0], v[1], v[0] }; // [horizontal vertical]
        case 4: return { v[0], v[1], v[2], v[3] }; // [top left bottom right]
        default: reportElementCount (line, key); return {};
    }
}

Limits readIntRange (const Tokens& values, int line, const std::string& key)
{
    const auto v = readIntVector (values, line);
    // A single number serves as both ends. A second number below the first is raised to it, so "[
    // 5 3 ]" gives 5 to 5 while "[ 3 5 ]" stays 3 to 5.
    if (v.size() == 1)
        return { v[0], v[0] };
    if (v.size() == 2)
        return { v[0], std::max (v[0], v[1]) };
    reportElementCount (line, key);
    return { 0, 0 };
}
} // namespace tevrak::Layout

//==============================================================================
using namespace tevrak::Layout;

void MarginAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    section.setMargin (readBorderSize (values, key.line, key.text));
}

void PaddingAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    section.setPadding (readBorderSize (values, key.line, key.text));
}

void SizeAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    // "size" is left out of the table on purpose of the lookup: a key not found there falls back
    // to setSize.
    static const std::pair<const char*, SizeSetter> setters[] { { "minSize", &Section::setMinSize },
                                                                { "maxSize", &Section::setMaxSize } };
    // A wrong count reads as 0, 0 and is still set, unlike a single dimension, which is left alone
    // when no number was read.
    const auto size = readSizeValue (values, key.line, key.text);
    (section.*setterForKey (key.text, setters, &Section::setSize)) (size.width, size.height);
}

void RelativeSizeAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    // As with the absolute sizes, the key missing from the table, "relativeSize", gets the
    // fallback setter.
    static const std::pair<const char*, RelativeSizeSetter> setters[] {
        { "minRelativeSize", &Section::setMinRelativeSize }, { "maxRelativeSize", &Section::setMaxRelativeSize }
    };
    const auto size = readRelativeSizeValue (values, key.line, key.text);
    (section.*setterForKey (key.text, setters, &Section::setRelativeSize)) (size.width, size.height);
}

void DimensionAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    // The table names all six keys and the lookup has no fallback, so under any other key this
    // attribute reads and checks the value but changes nothing.
    static const std::pair<const char*, DimensionSetter> setters[] {
        { "width", &Section::setWidth },   { "minWidth", &Section::setMinWidth },   { "maxWidth", &Section::setMaxWidth },
        { "height", &Section::setHeight }, { "minHeight", &Section::setMinHeight }, { "maxHeight", &Section::setMaxHeight },
    };
    if (const auto value = readDimensionValue (values, key.line, key.text))
        if (const auto setter = setterForKey (key.text, setters))
            (section.*setter) (*value);
}

void RelativeDimensionAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    static const std::pair<const char*, RelativeDimensionSetter> setters[] {
        { "relativeWidth", &Section::setRelativeWidth },   { "minRelativeWidth", &Section::setMinRelativeWidth },
        { "maxRelativeWidth", &Section::setMaxRelativeWidth },
        { "relativeHeight", &Section::setRelativeHeight }, { "minRelativeHeight", &Section::setMinRelativeHeight },
        { "maxRelativeHeight", &Section::setMaxRelativeHeight },
    };
    // An empty optional keeps the section's earlier value. A number that could not be parsed
    // arrives as 0 and is set.
    if (const auto value = readRelativeDimensionValue (values, key.line, key.text))
        if (const auto setter = setterForKey (key.text, setters))
            (section.*setter) (*value);
}

void JustificationAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    // The numbers are JUCE's justification flags, and the compound words are sums of the simple
    // ones: topLeft is 8 + 1 = 9 and centredRight is 32 + 2 = 34. BasicArranger tests the single
    // bits.
    static const std::map<std::string, int> words {
        { "left", 1 },         { "right", 2 },          { "horizontallyCentred", 4 }, { "top", 8 },
        { "topLeft", 9 },      { "topRight", 10 },      { "centredTop", 12 },         { "bottom", 16 },
        { "bottomLeft", 17 },  { "bottomRight", 18 },   { "centredBottom", 20 },      { "verticallyCentred", 32 },
        { "centredLeft", 33 }, { "centredRight", 34 },  { "centred", 36 },
    };
    const auto* word = singleWord (values, key.line, "invalid element count for juce::Justification");
    if (word == nullptr)
        return;
    const auto it = words.find (word->text);
    if (it == words.end())
        reportMarkupProblem ("invalid value '" + word->text + "' for juce::Justification", key.line, true);
    // An unknown word sets 0, which replaces an earlier justification; with no flag set,
    // BasicArranger leaves the section at the area's left or top edge.
    section.setJustification (it != words.end() ? it->second : 0);
}

void VisibilityAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    const auto* word = singleWord (values, key.line, "invalid element count for tevrak::Layout::Visibility");
    if (word == nullptr)
        return;
    // An unknown word keeps this default after the report, so a misspelt value shows the section.
    Visibility value = visible;
    if (word->text == "hidden")
        value = hidden;
    else if (word->text == "collapsed")
        value = collapsed;
    else if (word->text != "visible")
        reportMarkupProblem ("invalid value '" + word->text + "' for tevrak::Layout::Visibility", key.line, true);
    section.setVisibility (value);
}

void ArrangeAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    // The arranger is checked before the value, so with an unsuitable arranger the value's own
    // problems are not reported.
    auto* arranger = basicArrangerOrWarn (section, key);
    if (arranger == nullptr)
        return;
    const auto* word = singleWord (values, key.line, "invalid element count for '" + key.text + "'");
    if (word == nullptr)
        return;
    // 1 stacks the children downwards and 0 puts them side by side. An unknown word leaves the
    // orientation as it was.
    if (word->text == "vertical")
        arranger->setOrientation (1);
    else if (word->text == "horizontal")
        arranger->setOrientation (0);
    else
        reportMarkupProblem ("invalid value '" + word->text + "' for '" + key.text + "'", word->line, true);
}

void ChildSpacerSizeAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    auto* arranger = basicArrangerOrWarn (section, key);
    if (arranger == nullptr)
        return;
    const auto range = readIntRange (values, key.line, key.text);
    arranger->setSpacerSize (range.minimum, std::max (range.minimum, range.maximum));
    // A spacer size alone is enough to get spacers: a positive maximum turns on the gaps between
    // children when no placement is set. A placement chosen earlier stays, and one applied later
    // replaces this default.
    if (arranger->getSpacerSize().maximum > 0 && arranger->getPlacement() == 0)
        arranger->setPlacement (BasicArranger::inBetween);
}

void ChildSpacerPlacementAttribute::apply (Section& section, const Token& key, const Tokens& values)
{
    // The values are bits: 1 between, 2 before, 4 after. The last two words combine them, as 2 + 4
    // = 6 and 1 + 2 + 4 = 7.
    static const std::map<std::string, int> words {
        { "inBetween", 1 }, { "before", 2 }, { "after", 4 }, { "beforeAndAfter", 6 }, { "all", 7 },
    };
    auto* arranger = basicArrangerOrWarn (section, key);
    if (arranger == nullptr)
        return;
    if (values.empty())
        reportElementCount (key.line, key.text);
    // Starting from 0 makes the key replace an earlier placement. The words "before" and "after"
    // together give 6, an unknown word adds no bit, and no values at all switch the spacers off.
    int bits = 0;
    for (const auto& value : values)
    {
        const auto it = words.find (value.text);
        if (it != words.end())
            bits |= it->second;
        else
            reportMarkupProblem ("invalid value '" + value.text + "' for '" + key.text + "'", key.line, true);
    }
    arranger->setPlacement (bits);
}
