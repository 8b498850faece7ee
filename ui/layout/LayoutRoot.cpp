/*
 * Ties a section tree to a host component through an intermediate layout component. The
 * constructor attaches that component and listens to the host, whose later size changes are copied
 * to it. Content changes go through the "contentRoot" section and do nothing when it cannot be
 * found. Detaching undoes the link to the host but leaves the tree in place.
 */
#include "ui/layout/LayoutRoot.h"

#include "ui/toolkit/ColouredBox.h"

namespace tevrak::Layout
{
LayoutRoot::LayoutRoot (juce::Component& hostComponent) : host (&hostComponent)
{
    layoutComponent.setName (hostComponent.getName() + "::LayoutComponent");
    root.setComponent (&layoutComponent, false);
    root.addChild ("contentRoot");
    hostComponent.addAndMakeVisible (layoutComponent);
    hostComponent.addComponentListener (this);
    layoutComponent.setBounds (0, 0, hostComponent.getWidth(), hostComponent.getHeight());
}

LayoutRoot::~LayoutRoot()
{
    detachFromHost();
    // Members are destroyed in reverse order, so layoutComponent goes before root; letting go here
    // keeps root from holding a dead component.
    root.detachComponent();
}

void LayoutRoot::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Moves are ignored because the layout component's position is relative to the host.
    if (wasResized && &component == host.get())
        layoutComponent.setBounds (0, 0, component.getWidth(), component.getHeight());
}

Section* LayoutRoot::getContentSection()
{
    return root.findSection ("contentRoot");
}

void LayoutRoot::replaceContentComponent (juce::Colour colour)
{
    auto* content = getContentSection();
    if (content == nullptr)
        return;

    // Only a component the section owned may be deleted here; one attached by a caller without
    // ownership is merely let go.
    const bool owned = content->ownsComponent();
    auto* previous = content->detachComponent();
    if (colour.getAlpha() != 0)
        content->setComponent (new ColoredBox (colour), true);
    if (owned)
        delete previous;
}

void LayoutRoot::resetContent()
{
    auto* content = getContentSection();
    if (content == nullptr)
        return;
    content->deleteAllChildren();
    content->setSizeFollowsChildren (false);
    content->addChild ("Content");
    replaceContentComponent (juce::Colour (0xff000000));
}

void LayoutRoot::setContentBackground (juce::Colour colour)
{
    replaceContentComponent (colour);
}

void LayoutRoot::detachFromHost()
{
    // The weak reference reads null once the host is deleted or after an earlier detach, so the
    // destructor can follow an explicit detach.
    if (auto* h = host.get())
    {
        h->removeChildComponent (&layoutComponent);
        h->removeComponentListener (this);
    }
    host = nullptr;
}

void LayoutRoot::detachFromHost (bool resetContentFirst)
{
    if (resetContentFirst)
        resetContent();
    detachFromHost();
}
} // namespace tevrak::Layout
