/*
 * Finds components in a tree by a path of string tokens, and uses that search to recolour
 * drawables and to put glows behind their paths. A token is compared with a key made from each
 * child: its type in brackets, its name in braces or its plain ID. The search goes down
 * recursively from the root's children, using up tokens as they match. A glow is drawn from a copy
 * of the path moved near the origin, and takes its bounds when its place in the hierarchy changes.
 */
#include "ui/toolkit/DrawablePaths.h"

namespace tevrak
{
namespace PathTokens
{
    const juce::String anyChild ("*");
    const juce::String anyDepth ("**");
    const juce::String negation ("!");
    const juce::String separator ("/");
} // namespace PathTokens

juce::String wrapInBrackets (const juce::String& text) { return "[" + text + "]"; }
juce::String wrapInBraces (const juce::String& text) { return "{" + text + "}"; }

juce::String makeTypeKey (const std::type_info& type) { return wrapInBrackets (type.name()); }
// typeid gives the object's own class, so a subclass does not match its base's key. The text of
// name() depends on the compiler, so type tokens should come from makeTypeKey.
juce::String makeTypeKeyOf (const juce::Component& object) { return makeTypeKey (typeid (object)); }
juce::String makeNameKey (const juce::Component& component) { return wrapInBraces (component.getName()); }
juce::String getIdKey (const juce::Component& component) { return component.getComponentID(); }

PathKeyKind getPreferredKeyKind (const juce::Component& component)
{
    if (component.getComponentID().isNotEmpty())
        return PathKeyKind::byId;
    if (component.getName().isNotEmpty())
        return PathKeyKind::byName;
    return PathKeyKind::byType;
}

juce::String getComponentKey (const juce::Component& component, PathKeyKind kind)
{
    switch (kind)
    {
        case PathKeyKind::byType:    return makeTypeKeyOf (component);
        case PathKeyKind::byName:    return makeNameKey (component);
        case PathKeyKind::byId:      return getIdKey (component);
        case PathKeyKind::automatic: return getComponentKey (component, getPreferredKeyKind (component));
    }
    return {};
}

static juce::String withoutNegation (const juce::String& token)
{
    return token.trimCharactersAtStart (PathTokens::negation);
}

PathKeyKind getTokenKind (const juce::String& token)
{
    const auto plain = withoutNegation (token);
    if (plain.startsWithChar ('['))
        return PathKeyKind::byType;
    if (plain.startsWithChar ('{'))
        return PathKeyKind::byName;
    return PathKeyKind::byId;
}

bool isNegatedToken (const juce::String& token) { return token.startsWith (PathTokens::negation); }

bool matchesPathToken (const juce::String& token, const juce::Component& component)
{
    // Without this test an empty token would equal the empty ID key of every component that has no
    // ID.
    if (token.isEmpty())
        return false;
    if (token == PathTokens::anyChild || token == PathTokens::anyDepth)
        return true;

    const auto key = getComponentKey (component, getTokenKind (token));
    // The token without its sign picks the kind of key, so "!{knob}" compares names and accepts
    // "{dial}". A negated ID also accepts components that have no ID.
    if (isNegatedToken (token))
        return key != withoutNegation (token);
    return key == token;
}

juce::Array<juce::Component*> findMatchingChildren (const juce::String& token, const juce::Component& parent)
{
    juce::Array<juce::Component*> matches;
    for (auto* child : parent.getChildren())
        if (matchesPathToken (token, *child))
            matches.add (child);
    return matches;
}

static juce::StringArray dropFirst (const juce::StringArray& path, int count)
{
    juce::StringArray rest;
    for (int i = count; i < path.size(); ++i)
        rest.add (path[i]);
    return rest;
}

juce::Array<juce::Component*> findComponentsByPath (const juce::StringArray& path, juce::Component& root)
{
    juce::Array<juce::Component*> found;
    if (path.isEmpty())
    {
        // Ends the recursion: once the last token is used up, the component reached is itself the
        // result.
        found.add (&root);
        return found;
    }

    auto candidates = findMatchingChildren (path[0], root);
    if (path[0] != PathTokens::anyDepth)
    {
        const auto rest = dropFirst (path, 1);
        for (auto* c : candidates)
            found.addArray (findComponentsByPath (rest, *c));
        return found;
    }

    if (path.size() == 1)
    {
        found.addArray (candidates);
    }
    else
    {
        // "**" may also stand for no level at all, so the next token is first tried on the direct
        // children. With the path "**", "b", a child "b" is found here, and the other children are
        // searched below with the whole path.
        const auto matched = findMatchingChildren (path[1], root);
        candidates.removeValuesIn (matched);
        if (path.size() == 2)
        {
            found.addArray (matched);
        }
        else
        {
            const auto rest = dropFirst (path, 2);
            for (auto* c : matched)
                found.addArray (findComponentsByPath (rest, *c));
        }
    }

    // A child that matched the token after "**" is not searched any deeper by the "**".
    for (auto* c : candidates)
        found.addArray (findComponentsByPath (path, *c));
    return found;
}

void setDrawableFill (juce::Drawable& drawable, const juce::FillType& fill)
{
    juce::Array<juce::Component*> shapes;
    // The search covers only descendants, so the drawable itself is tested here.
    if (dynamic_cast<juce::DrawableShape*> (&drawable) != nullptr)
        shapes.add (&drawable);
    shapes.addArray (findComponentsByPath ({ PathTokens::anyDepth, makeTypeKey<juce::DrawableShape>() }, drawable));
    shapes.addArray (findComponentsByPath ({ PathTokens::anyDepth, makeTypeKey<juce::DrawablePath>() }, drawable));

    for (auto* c : shapes)
    {
        if (auto* shape = dynamic_cast<juce::DrawableShape*> (c))
        {
            // Invisible fills and strokes stay as they are, so a shape that is only an outline
            // does not become filled in.
            if (! shape->getFill().isInvisible())
                shape->setFill (fill);
            if (! shape->getStrokeFill().isInvisible())
                shape->setStrokeFill (fill);
        }
    }
}

void addGlowToPaths (juce::Drawable& root, const juce::DropShadow& glow)
{
    if (glow.colour.getAlpha() == 0)
        return;

    // The search result is complete before the first glow is added, so the new children do not
    // disturb the loop. Each glow goes in at index 0, behind all present children.
    for (auto* c : findComponentsByPath ({ PathTokens::anyDepth, makeTypeKey<juce::DrawablePath>() }, root))
    {
        if (auto* drawablePath = dynamic_cast<juce::DrawablePath*> (c))
        {
            auto* blurred = new BlurredPath (drawablePath->getPath(), glow);
            blurred->setVisible (true);
            root.addChildComponent (blurred, 0);
        }
    }
}

static juce::Path moveNearOrigin (const juce::Path& path)
{
    const auto bounds = path.getBounds();
    auto moved = path;
    // Moves by whole pixels only, so the path keeps its position within a pixel: an x of 12.3
    // becomes 0.3. paint() adds the same rounded amount back, so both must round alike.
    moved.applyTransform (juce::AffineTransform::translation ((float) -juce::roundToInt (bounds.getX()),
                                                              (float) -juce::roundToInt (bounds.getY())));
    return moved;
}

BlurredPath::BlurredPath (const juce::Path& p, const juce::DropShadow& g)
    : BlurredPath (p, moveNearOrigin (p), g)
{
}

BlurredPath::BlurredPath (const juce::Path& p, const juce::Path& local, const juce::DropShadow& g)
    : path (p), localPath (local), glow (g)
{
}

// The framework paints a child only where the area being repainted meets the child's bounds:
// bounds of the path alone would lose every part of the glow that a repaint outside the path's
// box should show.
juce::Rectangle<float> BlurredPath::getGlowBounds() const
{
    // A 10 by 10 path at 0, 0 with offset 2, 3 and radius 4 gives a 20 by 20 area at -3, -2.
    return path.getBounds().translated ((float) glow.offset.x, (float) glow.offset.y).expanded ((float) glow.radius + 1.0f);
}

void BlurredPath::parentHierarchyChanged() { setBoundsToEnclose (getGlowBounds()); }

void BlurredPath::paint (juce::Graphics& g)
{
    // From the component's origin to the drawable's, then to where localPath was moved from.
    transformContextToCorrectOrigin (g);
    const auto b = path.getBounds();
    g.addTransform (juce::AffineTransform::translation ((float) juce::roundToInt (b.getX()), (float) juce::roundToInt (b.getY())));
    glow.drawForPath (g, localPath);
}

std::unique_ptr<juce::Drawable> BlurredPath::createCopy() const
{
    // localPath is already moved, so it is handed on as it is with the unmoved path.
    return std::make_unique<BlurredPath> (path, localPath, glow);
}

juce::Path BlurredPath::getOutlineAsPath() const { return path; }

// Leaves the glow out, so that it does not alter the size by which a drawable is fitted into an
// area.
juce::Rectangle<float> BlurredPath::getDrawableBounds() const { return path.getBounds(); }
} // namespace tevrak
