#pragma once
// Utilities over drawables built from SVG text (a juce::Drawable tree is a component tree):
// selecting components below a root by a path of keys, recolouring every shape, and putting a
// blurred glow behind every path.
//
// A component has three keys: its type "[<run-time type name>]", its name "{<name>}" and its
// component ID as it stands. A path token selects by the kind of key its first character names
// ("[" type, "{" name, anything else ID); "*" matches any one child, "**" any number of levels,
// and a leading "!" negates a token.
#include <juce_gui_basics/juce_gui_basics.h>
#include <typeinfo>

namespace tevrak
{
enum class PathKeyKind
{
    byType = 0,
    byName = 1,
    byId = 2,
    automatic = 3
};

namespace PathTokens
{
    extern const juce::String anyChild;     // "*"
    extern const juce::String anyDepth;     // "**"
    extern const juce::String negation;     // "!"
    extern const juce::String separator;    // "/"
} // namespace PathTokens

juce::String wrapInBrackets (const juce::String& text);
juce::String wrapInBraces (const juce::String& text);

juce::String makeTypeKey (const std::type_info& type);

template <typename Type>
juce::String makeTypeKey()
{
    return makeTypeKey (typeid (Type));
}

juce::String makeTypeKeyOf (const juce::Component& object);
juce::String makeNameKey (const juce::Component& component);
juce::String getIdKey (const juce::Component& component);
juce::String getComponentKey (const juce::Component& component, PathKeyKind kind);
PathKeyKind getPreferredKeyKind (const juce::Component& component);
PathKeyKind getTokenKind (const juce::String& token);
bool isNegatedToken (const juce::String& token);

bool matchesPathToken (const juce::String& token, const juce::Component& component);
juce::Array<juce::Component*> findMatchingChildren (const juce::String& token, const juce::Component& parent);

/** The components below root that the path selects, outermost token first; an empty path
    selects the root itself. */
juce::Array<juce::Component*> findComponentsByPath (const juce::StringArray& path, juce::Component& root);

/** Replaces every visible fill and stroke fill of the drawable's shapes (and of the drawable
    itself when it is a shape) with the given fill; invisible ones stay invisible. */
void setDrawableFill (juce::Drawable& drawable, const juce::FillType& fill);

/** Puts a BlurredPath behind all children of root for each DrawablePath below it. A fully
    transparent glow adds nothing. */
void addGlowToPaths (juce::Drawable& root, const juce::DropShadow& glow);

/** A drawable that paints the drop shadow of a path. */
class BlurredPath : public juce::Drawable
{
public:
    BlurredPath (const juce::Path& path, const juce::DropShadow& glow);
    BlurredPath (const juce::Path& path, const juce::Path& localPath, const juce::DropShadow& glow);

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::Drawable> createCopy() const override;
    juce::Path getOutlineAsPath() const override;
    juce::Rectangle<float> getDrawableBounds() const override;
    /** Takes bounds that hold the whole glow, not only the path. */
    void parentHierarchyChanged() override;

    const juce::Path& getLocalPath() const noexcept { return localPath; }
    const juce::DropShadow& getGlow() const noexcept { return glow; }
    /** The area the glow covers, in the coordinates of the path. */
    juce::Rectangle<float> getGlowBounds() const;

private:
    juce::Path path;
    juce::Path localPath;
    juce::DropShadow glow;
};
} // namespace tevrak
