#pragma once
#include "ui/layout/Section.h"

namespace tevrak::Layout
{
/**
    Keeps a section tree in a host component: a layout component that fills the host carries
    the tree's components, and the section "contentRoot" holds the current content area.
*/
class LayoutRoot : public juce::ComponentListener
{
public:
    /** Adds the layout component (named "<host name>::LayoutComponent") to the host as a visible
        child filling it, and follows the host's size. */
    explicit LayoutRoot (juce::Component& host);
    ~LayoutRoot() override;

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    juce::Component& getLayoutComponent() noexcept { return layoutComponent; }
    Section& getRootSection() noexcept { return root; }
    /** The section "contentRoot", or null when it is gone. */
    Section* getContentSection();

    /** Empties the content area: one child "Content" on an opaque black background. */
    void resetContent();
    /** A background box of that colour behind the content; none for a fully transparent colour. */
    void setContentBackground (juce::Colour colour);

    void detachFromHost();
    void detachFromHost (bool resetContentFirst);

private:
    void replaceContentComponent (juce::Colour colour);

    juce::WeakReference<juce::Component> host;
    Section root { "root" };
    juce::Component layoutComponent;

    JUCE_DECLARE_NON_COPYABLE (LayoutRoot)
};

/** A rectangle that is either in a component's own coordinates (space 0) or on the screen (1). */
struct SpacedRectangle
{
    juce::Rectangle<int> rectangle;
    int space = 0;

    juce::Rectangle<int> toComponentSpace (const juce::Component& component) const
    {
        return space == 1 ? component.getLocalArea (nullptr, rectangle) : rectangle;
    }
};
} // namespace tevrak::Layout
