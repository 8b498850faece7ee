/*
 * Keeps a tree of rectangular sections, each owning its child sections and an arranger and
 * optionally steering a JUCE component. Layout flows down through setBounds: it takes off the
 * margin, sizes the component, hands the arranger the area left for the children and then runs the
 * layout callbacks. Size wishes flow up through getSizeConstraints, which combines a section's own
 * limits with those of its children. A component resized from elsewhere comes back through the
 * listener methods and lays its section out again, while settingComponentBounds keeps the
 * section's own resizes from doing so.
 */
#include "ui/layout/Section.h"

#include "ui/layout/BasicArranger.h"

#include <algorithm>

namespace tevrak::Layout
{
Section::Section (const juce::String& sectionName)
    : name (sectionName), arranger (std::make_unique<BasicArranger> (1, Limits { 0, unbounded }, 0))
{
}

// The component is attached without ownership, so the destructor detaches it but leaves deleting
// it to the caller.
Section::Section (const juce::String& sectionName, juce::Component* componentToAttach) : Section (sectionName)
{
    setComponent (componentToAttach, false);
}

// Stops listening before the component is deleted, so the deletion does not call back into this
// section. Deleting a JUCE component only unparents its child components, so the child sections
// destroyed afterwards can still handle their own.
Section::~Section()
{
    if (auto* c = component.get())
    {
        c->removeComponentListener (this);
        if (auto* p = c->getParentComponent())
            p->removeChildComponent (c);
        if (componentOwned)
            delete c;
    }
    component = nullptr;
    layoutCallbacks.clear();
    deleteAllChildren();
    arranger.reset();
}

//==============================================================================
Section* Section::addChild (const juce::String& childName)
{
    children.push_back (std::make_unique<Section> (childName));
    auto* child = children.back().get();
    setParent (*child, this);
    relayoutIfSized();
    return child;
}

// Takes ownership of the section, moving it out of an earlier parent if it has one; adding it
// again to the same parent moves it to the end. On a null result nothing was taken over and the
// caller still owns the pointer.
Section* Section::addChildSection (Section* section)
{
    if (section == nullptr)
        return nullptr;
    // Walks from this section up to the root. Adopting itself or an ancestor would make a loop
    // that owns itself and that recursive calls would never leave.
    for (auto* s = this; s != nullptr; s = s->parent)
        if (s == section)
            return nullptr;

    std::unique_ptr<Section> owned;
    if (auto* earlierParent = section->parent)
    {
        auto& list = earlierParent->children;
        auto it = std::find_if (list.begin(), list.end(), [section] (const auto& c) { return c.get() == section; });
        if (it != list.end())
        {
            // Released before the erase, which would otherwise delete the section being moved.
            owned.reset (it->release());
            list.erase (it);
        }
    }
    // A section found in no parent's list is adopted as a raw pointer, so it must come from new
    // and have no other owner.
    if (owned == nullptr)
        owned.reset (section);

    children.push_back (std::move (owned));
    setParent (*section, this);
    relayoutIfSized();
    return section;
}

void Section::removeChild (Section* section)
{
    if (section == nullptr)
        return;
    if (auto* c = section->getComponent())
        if (auto* p = c->getParentComponent())
            p->removeChildComponent (c);

    auto it = std::find_if (children.begin(), children.end(), [section] (const auto& c) { return c.get() == section; });
    if (it != children.end())
    {
        // Moved out first so that the list no longer holds the section while its destructor runs.
        // It dies at the end of this block, before the new layout, and the caller's pointer is
        // dangling from then on.
        auto doomed = std::move (*it);
        children.erase (it);
    }
    relayoutIfSized();
}

void Section::deleteAllChildren()
{
    while (! children.empty())
    {
        auto last = std::move (children.back());
        children.pop_back();
    }
}

std::vector<Section*> Section::getChildren() const
{
    std::vector<Section*> list;
    list.reserve (children.size());
    for (auto& c : children)
        list.push_back (c.get());
    return list;
}

// Does not lay out; the new arranger takes effect at the next setBounds. Null is allowed, and the
// children then stay where they are.
void Section::setArranger (std::unique_ptr<ArrangerBase> newArranger)
{
    arranger = std::move (newArranger);
}

void Section::useBasicArranger()
{
    setArranger (std::make_unique<BasicArranger> (0, Limits { 0, 0 }, BasicArranger::inBetween));
}

// Lets a tree be built before it has a size without a layout for each added child. A section laid
// out while collapsed has zero size and is skipped as well.
void Section::relayoutIfSized()
{
    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        setBounds (bounds);
}

//==============================================================================
juce::Component* Section::setComponent (juce::Component* newComponent, bool owned)
{
    // Read before detachComponent, which resets the flag.
    const bool previousOwned = componentOwned;
    auto* previous = detachComponent();

    component = newComponent;
    if (newComponent != nullptr)
    {
        // With bounds 0, 0, 100, 50, a margin of 5 and an inset of 2 on each side, the component
        // gets 7, 7, 86, 36. Done before the listener is added, so this resize does not come back
        // as a layout.
        newComponent->setBounds (reducedBy (reducedBy (bounds, margin), componentInset));
        newComponent->addComponentListener (this); // the listener list ignores a second add
        // Puts the component under the root section's component. If this section is the root, the
        // recursion moves the descendants' components into the new one instead. The listener must
        // already be in place, because it corrects the visibility that setParent switches on.
        setParent (*this, parent);
        componentOwned = owned;
        updateZOrder (*this);
    }

    // Re-attaching the component the section already owns must not delete it.
    if (previousOwned && previous != nullptr && previous != newComponent)
        delete previous;
    return newComponent;
}

// Clears the ownership flag without deleting anything, so whoever receives the pointer decides
// what becomes of the component.
juce::Component* Section::detachComponent()
{
    auto* c = component.get();
    if (c != nullptr)
    {
        c->removeComponentListener (this);
        if (auto* p = c->getParentComponent())
            p->removeChildComponent (c);
    }
    component = nullptr;
    componentOwned = false;
    return c;
}

// Updates the parent link, the effective visibility and the component's place for a whole subtree.
// It does not touch any list of children; callers do that themselves.
void Section::setParent (Section& section, Section* newParent)
{
    section.parent = newParent;
    // A section's own setting wins unless it is visible, in which case the parent's result is
    // inherited: a visible child of a collapsed parent counts as collapsed. It must be set before
    // the recursion below, which reads it.
    section.effectiveVisibility = section.visibility != visible ? section.visibility
                                                                : (newParent != nullptr ? newParent->effectiveVisibility : visible);

    auto* c = section.component.get();
    if (c != nullptr && newParent != nullptr)
    {
        // Component bounds are taken straight from section bounds with no offset per level, so
        // nested components hang flat under the root's component and share its coordinates.
        auto* root = newParent;
        while (root->parent != nullptr)
            root = root->parent;

        auto* rootComponent = root->component.get();
        // A component can neither hold itself nor one of its own ancestors.
        if (rootComponent != nullptr && c->getParentComponent() != rootComponent && c != rootComponent
            && ! c->isParentOf (rootComponent))
        {
            c->setVisible (true);
            rootComponent->addAndMakeVisible (c);
        }
    }

    for (auto& child : section.children)
        setParent (*child, &section);
}

// Places a section's component behind those of its descendants and returns the components that
// stand for the subtree. Its own component is enough when there is one, as the descendants are
// already in front of it; otherwise the list gathered from the children is passed up.
std::vector<juce::Component*> Section::updateZOrder (Section& section)
{
    std::vector<juce::Component*> list;
    for (auto& child : section.children)
    {
        auto sub = updateZOrder (*child);
        list.insert (list.end(), sub.begin(), sub.end());
    }

    auto* own = section.component.get();
    if (own == nullptr)
        return list;

    if (! list.empty())
    {
        auto indexInParent = [] (juce::Component* c)
        {
            auto* p = c->getParentComponent();
            return p != nullptr ? p->getIndexOfChildComponent (c) : -1;
        };
        // JUCE counts child components from the back, so the lowest index is the rearmost.
        std::stable_sort (list.begin(), list.end(),
                          [&] (juce::Component* a, juce::Component* b) { return indexInParent (a) < indexInParent (b); });
        // Only siblings can be reordered; the root's own component is the others' parent.
        auto* rearmost = list.front();
        if (rearmost != own && rearmost->getParentComponent() == own->getParentComponent())
            own->toBehind (rearmost);
    }
    return { own };
}

//==============================================================================
void Section::setBounds (juce::Rectangle<int> rectangle)
{
    // Keeps the later sums with margins and padding inside the int range.
    rectangle = clampRectangle (rectangle);

    if (getEffectiveVisibility() == collapsed)
    {
        // Only the position is kept. The component and the children are left as they are, but the
        // callbacks below still run.
        bounds = { rectangle.getX(), rectangle.getY(), 0, 0 };
    }
    else
    {
        bounds = rectangle;
        const auto inner = reducedBy (rectangle, margin);

        if (auto* c = component.get())
        {
            c->setVisible (isEffectivelyVisible());
            auto target = reducedBy (inner, componentInset);
            // Components cannot be smaller than empty; compare with what they would really get.
            target.setSize (std::max (0, target.getWidth()), std::max (0, target.getHeight()));
            if (c->getBounds() != target)
            {
                // Our own resize of the component need not come back through the listener.
                const juce::ScopedValueSetter<bool> ownChange (settingComponentBounds, true);
                c->setBounds (target);
            }
        }

        if (arranger != nullptr)
        {
            // Padding counts only when there are children. For 100 by 50 with margin 5 and padding
            // 3, the area is 8, 8, 84, 34.
            const auto area = children.empty() ? inner : reducedBy (inner, padding);
            arranger->arrange (getChildren(), area);
        }
    }

    if (! layoutCallbacks.empty())
    {
        const auto callbacks = layoutCallbacks; // a callback may change the map
        for (auto& entry : callbacks)
            if (entry.second)
                entry.second (*this);
    }
}

void Section::updateLayout()
{
    // The reverse of the reduction in setBounds: a component at 7, 7, 86, 36 with inset 2 and
    // margin 5 gives 0, 0, 100, 50. Without a component the section shrinks or grows to its
    // content.
    if (auto* c = component.get())
        setBounds (widenedBy (widenedBy (c->getBounds(), componentInset), margin));
    else
        setBounds (getPositionedContentBounds());
}

juce::Rectangle<int> Section::getContentBounds()
{
    juce::Rectangle<int> r (0, 0, bounds.getWidth(), bounds.getHeight());
    if (arranger != nullptr && ! children.empty())
        r = widenedBy (arranger->getArrangedBounds (getChildren()), margin);
    // Children spanning 84 by 34 with margin 5 and padding 3 give 100 by 50, the size from which
    // setBounds would leave them that same area.
    if (! children.empty())
        r = widenedBy (r, padding);
    return r;
}

juce::Rectangle<int> Section::getPositionedContentBounds()
{
    const auto content = getContentBounds();
    return { bounds.getX(), bounds.getY(), content.getWidth(), content.getHeight() };
}

SizeConstraints Section::getSizeConstraints()
{
    if (getEffectiveVisibility() == collapsed)
        return SizeConstraints::zero();

    auto result = constraints;
    if ((sizeFollowsChildren[0] || sizeFollowsChildren[1]) && arranger != nullptr && ! children.empty())
    {
        result = arranger->getSizeLimits (getChildren());
        result.addBorder (padding);
        for (int d = 0; d < 2; ++d)
        {
            if (sizeFollowsChildren[d])
            {
                // The section's own limits narrow those of the children, and the maximum wins. Own
                // limits 50 to 200 with children needing 120 to 300 give 120 to 200; children
                // needing at least 250 give 200 for both.
                result.maximum[d] = std::min (result.maximum[d], constraints.maximum[d]);
                result.minimum[d] = std::min (std::max (constraints.minimum[d], result.minimum[d]), result.maximum[d]);
            }
            else
            {
                // This dimension ignores the children, so every value the arranger supplied for it
                // is replaced by the section's own. Here too the minimum gives way when the two
                // conflict.
                result.minimum[d] = result.declaredMinimum[d] = std::max (constraints.minimum[d], 0);
                result.maximum[d] = result.declaredMaximum[d] = std::min (constraints.maximum[d], unbounded);
                if (result.maximum[d] < result.minimum[d])
                    result.minimum[d] = result.declaredMinimum[d] = result.maximum[d];
                result.relativeMinimum[d] = result.relativeMaximum[d] = -1.0f;
            }
        }
    }
    // Own limits describe the size inside the margin, while parents deal in outer sizes from which
    // setBounds takes the margin off again.
    result.addBorder (margin);
    return result;
}

//==============================================================================
void Section::setLimitAndFlags (int dimension, bool isMaximum, int value)
{
    constraints.setLimit (dimension, isMaximum, value, true);
}

void Section::setFixed (int dimension, int value)
{
    constraints.setLimit (dimension, false, value, true);
    constraints.setLimit (dimension, true, value, true);
}

void Section::setSize (int width, int height)
{
    setFixed (widthDimension, width);
    setFixed (heightDimension, height);
    setSizeFollowsChildren (false);
}

void Section::setMinSize (int width, int height) { setLimits (false, width, height); }
void Section::setMaxSize (int width, int height) { setLimits (true, width, height); }

void Section::setLimits (bool isMaximum, int width, int height)
{
    constraints.setLimit (widthDimension, isMaximum, width, true);
    constraints.setLimit (heightDimension, isMaximum, height, true);
    setSizeFollowsChildren (false);
}

void Section::setRelativeSize (float width, float height)
{
    setRelativeLimits (false, width, height);
    setRelativeLimits (true, width, height);
}

void Section::setMinRelativeSize (float width, float height) { setRelativeLimits (false, width, height); }
void Section::setMaxRelativeSize (float width, float height) { setRelativeLimits (true, width, height); }

void Section::setRelativeLimits (bool isMaximum, float width, float height)
{
    constraints.setRelativeLimit (widthDimension, isMaximum, width);
    constraints.setRelativeLimit (heightDimension, isMaximum, height);
    setSizeFollowsChildren (false);
}

// A fixed length or a relative range in one dimension; the flags follow the same per-dimension
// rule as the limit setters below.
void Section::setWidth (int value) { setFixedLength (widthDimension, value); }
void Section::setMinWidth (int value) { setLimit (widthDimension, false, value); }
void Section::setMaxWidth (int value) { setLimit (widthDimension, true, value); }
void Section::setRelativeWidth (float value) { setRelativeRange (widthDimension, value); }
void Section::setMinRelativeWidth (float value) { setRelativeLimit (widthDimension, false, value); }
void Section::setMaxRelativeWidth (float value) { setRelativeLimit (widthDimension, true, value); }

void Section::setHeight (int value) { setFixedLength (heightDimension, value); }
void Section::setMinHeight (int value) { setLimit (heightDimension, false, value); }
void Section::setMaxHeight (int value) { setLimit (heightDimension, true, value); }
void Section::setRelativeHeight (float value) { setRelativeRange (heightDimension, value); }
void Section::setMinRelativeHeight (float value) { setRelativeLimit (heightDimension, false, value); }
void Section::setMaxRelativeHeight (float value) { setRelativeLimit (heightDimension, true, value); }

void Section::setFixedLength (int dimension, int value)
{
    setFixed (dimension, value);
    setSizeFollowsChildren (dimension == widthDimension);
}

// Equal lower and upper limits pin the length to one share of the space.
void Section::setRelativeRange (int dimension, float value)
{
    setRelativeLimit (dimension, false, value);
    setRelativeLimit (dimension, true, value);
}

void Section::setLimit (int dimension, bool isMaximum, int value)
{
    // Maps any int to 0 or 1, the two valid dimension indexes.
    dimension &= 1;
    setLimitAndFlags (dimension, isMaximum, value);
    setSizeFollowsChildren (dimension == widthDimension);
}

void Section::setRelativeLimit (int dimension, bool isMaximum, float value)
{
    dimension &= 1;
    constraints.setRelativeLimit (dimension, isMaximum, value);
    setSizeFollowsChildren (dimension == widthDimension);
}

// Holds one callback per key; a second call with the same key replaces the first. An empty
// callback is stored but skipped by setBounds.
void Section::setLayoutCallback (std::int64_t key, LayoutCallback callback)
{
    layoutCallbacks[key] = std::move (callback);
}

// An unknown key is ignored. When called from within a callback it takes effect at the next
// setBounds, since the running pass works on a copy.
void Section::removeLayoutCallback (std::int64_t key)
{
    layoutCallbacks.erase (key);
}

//==============================================================================
void Section::setVisibility (Visibility value)
{
    if (value == visibility)
        return;
    visibility = value;
    // Effective values for the whole subtree come first, because updateVisibility shows or hides
    // components by them. Neither step lays anything out, so collapsing changes sizes only at the
    // next layout.
    refreshEffectiveVisibility();
    updateVisibility();
}

void Section::refreshEffectiveVisibility() noexcept
{
    effectiveVisibility = visibility != visible ? visibility : (parent != nullptr ? parent->effectiveVisibility : visible);
    for (auto& child : children)
        child->refreshEffectiveVisibility();
}

void Section::updateVisibility()
{
    if (auto* c = component.get())
        c->setVisible (isEffectivelyVisible());
    for (auto& child : children)
        child->updateVisibility();
}

//==============================================================================
void Section::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Pure moves are ignored, and so are resizes that setBounds itself is making.
    if (! wasResized || &c != component.get() || settingComponentBounds)
        return;
    setBounds (widenedBy (widenedBy (c.getBounds(), componentInset), margin));
}

void Section::componentParentHierarchyChanged (juce::Component& c)
{
    // setParent makes a component visible while adding it; this puts it back to what the section's
    // effective visibility calls for.
    if (&c == component.get() && c.getParentComponent() != nullptr)
        c.setVisible (isEffectivelyVisible());
}

void Section::componentBeingDeleted (juce::Component& c)
{
    if (&c != component.get())
        return;
    c.removeComponentListener (this);
    // Someone else is deleting the component, so ownership is given up to keep this section from
    // deleting it a second time.
    componentOwned = false;
}
} // namespace tevrak::Layout
