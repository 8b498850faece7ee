#pragma once
#include "ui/layout/ArrangerBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tevrak::Layout
{
/** 0 visible; 1 hidden (keeps its space, component invisible); 2 collapsed (takes no space). */
enum Visibility : int
{
    visible = 0,
    hidden = 1,
    collapsed = 2
};

/**
    A node of the layout tree: a named rectangle with size limits, insets, a justification, a
    visibility, an arranger that places its children, its owned child sections and optionally a
    component kept inside its rectangle.

    Every component attached anywhere in a tree becomes a child component of the root section's
    component, so the component side stays flat while the layout side is nested. Once the root has
    a component, resizing that component lays the whole tree out again. Message thread only.

    Geometry: bounds is the outer box; the component takes bounds minus margin minus component
    inset; children are arranged in bounds minus margin minus padding. A root's bounds are its
    component's bounds; every other section's bounds are in the root component's coordinates.
*/
class Section : public juce::ComponentListener
{
public:
    using LayoutCallback = std::function<void (Section&)>;

    explicit Section (const juce::String& name);
    /** Attaches the component without owning it. */
    Section (const juce::String& name, juce::Component* component);
    ~Section() override;

    //==============================================================================
    // Tree

    /** Always appends a new child, also when one of that name exists. */
    Section* addChild (const juce::String& name);
    /** Adopts a section as the last child, taking it out of an earlier parent's list first.
        A section without a parent is taken over by this one. Returns null (and does nothing)
        for this section itself or one of its ancestors. */
    Section* addChildSection (Section* section);
    /** Deletes a child (after taking its component out of its parent component). For a section
        that is not a child only the component is taken out. */
    void removeChild (Section* section);
    void deleteAllChildren();
    std::vector<Section*> getChildren() const;
    Section* getParent() const noexcept { return parent; }
    const juce::String& getName() const noexcept { return name; }
    ArrangerBase* getArranger() const noexcept { return arranger.get(); }
    /** Takes ownership; null leaves the section without an arranger. */
    void setArranger (std::unique_ptr<ArrangerBase> newArranger);
    /** A row with spacers of size 0 between the children. */
    void useBasicArranger();

    //==============================================================================
    // Component binding

    /** Binds a component: sizes it to the section, listens to it and makes it a child of the root
        section's component. An owned component is deleted when it is replaced or the section dies. */
    juce::Component* setComponent (juce::Component* component, bool owned);
    juce::Component* setComponent (juce::Component* component) { return setComponent (component, false); }
    /** Unbinds the component and takes it out of its parent component; the caller decides about
        deleting it. */
    juce::Component* detachComponent();
    juce::Component* getComponent() const noexcept { return component.get(); }
    bool ownsComponent() const noexcept { return componentOwned; }
    void setComponentInset (const juce::BorderSize<int>& inset) { componentInset = clampBorder (inset); }
    juce::BorderSize<int> getComponentInset() const noexcept { return componentInset; }

    //==============================================================================
    // Layout

    void setBounds (juce::Rectangle<int> rectangle);
    juce::Rectangle<int> getBounds() const noexcept { return bounds; }
    void updateLayout();
    /** The size the section would like (position meaningless). */
    juce::Rectangle<int> getContentBounds();
    juce::Rectangle<int> getPositionedContentBounds();
    /** The limits a parent's arranger works with. */
    SizeConstraints getSizeConstraints();
    /** The section's own record (as set, or as changed by a parent's arranger for one pass). */
    const SizeConstraints& getOwnSizeConstraints() const noexcept { return constraints; }
    void applyRelativeSizes (juce::Rectangle<int> area) noexcept { constraints.applyRelativeSizes (area); }
    void restoreDeclaredSizes() noexcept { constraints.restoreDeclared(); }

    void setMargin (const juce::BorderSize<int>& border) { margin = clampBorder (border); }
    void setPadding (const juce::BorderSize<int>& border) { padding = clampBorder (border); }
    juce::BorderSize<int> getMargin() const noexcept { return margin; }
    juce::BorderSize<int> getPadding() const noexcept { return padding; }
    int getJustification() const noexcept { return justification; }
    void setJustification (int flags) noexcept { justification = flags; }
    void setSizeFollowsChildren (bool value, int dimension) noexcept { sizeFollowsChildren[dimension & 1] = value; }
    void setSizeFollowsChildren (bool value) noexcept { sizeFollowsChildren[0] = sizeFollowsChildren[1] = value; }
    bool getSizeFollowsChildren (int dimension) const noexcept { return sizeFollowsChildren[dimension & 1]; }

    // Size setters: they change the effective and declared limits and store only (no relayout).
    // Width setters leave the section following its children in both dimensions; height setters
    // and setters for both dimensions make it follow them in neither.
    void setSize (int width, int height);
    void setMinSize (int width, int height);
    void setMaxSize (int width, int height);
    void setLimits (bool isMaximum, int width, int height);
    void setRelativeSize (float width, float height);
    void setMinRelativeSize (float width, float height);
    void setMaxRelativeSize (float width, float height);
    void setRelativeLimits (bool isMaximum, float width, float height);
    void setWidth (int value);
    void setMinWidth (int value);
    void setMaxWidth (int value);
    void setRelativeWidth (float value);
    void setMinRelativeWidth (float value);
    void setMaxRelativeWidth (float value);
    void setHeight (int value);
    void setMinHeight (int value);
    void setMaxHeight (int value);
    void setRelativeHeight (float value);
    void setMinRelativeHeight (float value);
    void setMaxRelativeHeight (float value);
    void setLimit (int dimension, bool isMaximum, int value);
    void setRelativeLimit (int dimension, bool isMaximum, float value);

    /** Callbacks run in key order after every setBounds. */
    void setLayoutCallback (std::int64_t key, LayoutCallback callback);
    void removeLayoutCallback (std::int64_t key);

    //==============================================================================
    // Visibility

    void setVisibility (Visibility value);
    Visibility getVisibility() const noexcept { return visibility; }
    /** The visibility of the nearest section, from this one upwards, that is not visible. */
    Visibility getEffectiveVisibility() const noexcept { return effectiveVisibility; }
    bool isEffectivelyVisible() const noexcept { return getEffectiveVisibility() == visible; }
    /** Shows or hides the components of this section and its descendants. */
    void updateVisibility();

    //==============================================================================
    // Paths: names separated by "/", ".." for the parent, "*" for any depth.

    /** The section at the path, or null after a line on the debug output. */
    Section* findSection (const juce::String& path);
    Section* findSectionNoReport (const juce::String& path);
    /** Names below the root down to this one, joined by "/"; empty for a root. */
    juce::String getPath() const;

    //==============================================================================
    // Markup

    /** Builds child sections from markup and relays out (see Markup.h). */
    void applyMarkup (const juce::String& markup, const std::map<std::string, std::string>& constants);

    //==============================================================================
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    static void setParent (Section& section, Section* parent);
    void refreshEffectiveVisibility() noexcept;
    static std::vector<juce::Component*> updateZOrder (Section& section);
    Section* findSectionFromTokens (const juce::StringArray& tokens, int first);
    void relayoutIfSized();
    void setLimitAndFlags (int dimension, bool isMaximum, int value);
    void setFixed (int dimension, int value);
    /// A fixed length in one dimension, with the flags that dimension's setters leave.
    void setFixedLength (int dimension, int value);
    /// Relative minimum and maximum both `value` in one dimension.
    void setRelativeRange (int dimension, float value);

    juce::String name;
    SizeConstraints constraints;
    juce::BorderSize<int> padding, margin;
    juce::Rectangle<int> bounds;
    std::unique_ptr<ArrangerBase> arranger;
    int justification = 36;
    bool sizeFollowsChildren[2] { true, true };
    Visibility visibility = visible;
    // Kept up to date whenever a visibility or a parent changes: layout asks for it at every
    // node of every pass, and walking up each time would make deep trees cubic.
    Visibility effectiveVisibility = visible;
    Section* parent = nullptr;
    std::vector<std::unique_ptr<Section>> children;
    juce::WeakReference<juce::Component> component;
    juce::BorderSize<int> componentInset;
    bool componentOwned = false;
    bool settingComponentBounds = false;
    std::map<std::int64_t, LayoutCallback> layoutCallbacks;

    JUCE_DECLARE_NON_COPYABLE (Section)
};
} // namespace tevrak::Layout
