#pragma once
#include "ui/layout/MarkupTokens.h"
#include "ui/layout/SizeConstraints.h"

#include <map>
#include <optional>
#include <string>

namespace tevrak::Layout
{
class Section;
}

/** Serves one or more markup keys: reads the key's value tokens (constants and expressions
    already replaced) and changes the section the key belongs to. */
struct Attribute
{
    virtual ~Attribute() = default;
    virtual void apply (tevrak::Layout::Section& section, const Token& key, const tevrak::Layout::Tokens& values) = 0;
};

struct MarginAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct PaddingAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct SizeAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct RelativeSizeAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct DimensionAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct RelativeDimensionAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct JustificationAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct VisibilityAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct ArrangeAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct ChildSpacerSizeAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };
struct ChildSpacerPlacementAttribute : Attribute { void apply (tevrak::Layout::Section&, const Token&, const tevrak::Layout::Tokens&) override; };

namespace tevrak::Layout
{
/** Key name to attribute; filled on first use (thread-safe) and owning its attributes. */
std::map<std::string, Attribute*>& getAttributeMap();
/** Stores an attribute under a key, deleting one stored there before. */
void registerAttribute (const std::string& key, Attribute* attribute);

// Value readers. Problems are reported at `line` (the key's line) or at the offending value's line.
std::vector<int> readIntVector (const Tokens& values, int line);
std::vector<float> readFloatVector (const Tokens& values, int line);
int parseIntToken (const Token& token);
float parseFloatToken (const Token& token);

struct IntPair { int width = 0, height = 0; };
struct FloatPair { float width = 0, height = 0; };

IntPair readSizeValue (const Tokens& values, int line, const std::string& key);
void readSizeValue (IntPair& out, const Tokens& values, int line, const std::string& key);
FloatPair readRelativeSizeValue (const Tokens& values, int line, const std::string& key);
void readRelativeSizeValue (FloatPair& out, const Tokens& values, int line, const std::string& key);
/** The first value, or nothing when there was none to read. */
std::optional<int> readDimensionValue (const Tokens& values, int line, const std::string& key);
std::optional<float> readRelativeDimensionValue (const Tokens& values, int line, const std::string& key);
juce::BorderSize<int> readBorderSize (const Tokens& values, int line, const std::string& key);
Limits readIntRange (const Tokens& values, int line, const std::string& key);
} // namespace tevrak::Layout
