/*
 * Locates the marked root component of a plug-in window by walking component trees depth first
 * and, for the mouse, by going through the desktop's windows and comparing on-screen rectangles
 * with the pointer.
 */
#include "ui/toolkit/BasePeer.h"

namespace tevrak
{
BasePeer::BasePeer() { setComponentID ("BasePeer"); }

BasePeer::~BasePeer() = default;

const SystemInfoContext* BasePeer::getSystemInfoContext() const { return nullptr; }

BasePeer* findBasePeerInChildren (const juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* peer = dynamic_cast<BasePeer*> (child))
            return peer;
        // A subtree without one does not end the search: the next child is searched too.
        if (auto* nested = findBasePeerInChildren (*child))
            return nested;
    }
    return nullptr;
}

juce::Rectangle<int> getScreenRectangleOf (const juce::Component& component)
{
    auto area = juce::Rectangle<int> (0, 0, component.getWidth(), component.getHeight());
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        // The position comes before the transform, since a component's transform acts in its
        // parent's space on bounds already placed there. At x = 10 with a scale of 2 the left edge
        // lands at 20; the other order would give 10.
        area = area + c->getPosition();
        if (c->isTransformed())
            area = area.transformedBy (c->getTransform());
    }
    return area;
}

BasePeer* findBasePeerUnderMouse()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        if (window == nullptr)
            continue;
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (window))
            if (auto* content = dynamic_cast<BasePeer*> (resizable->getContentComponent()))
                return content;

        // Only the first nested peer of a window is tested; if the pointer misses it, the search
        // goes on with the next window.
        if (auto* peer = findBasePeerInChildren (*window))
            if (getScreenRectangleOf (*peer).contains (juce::Desktop::getMousePosition()))
                return peer;
    }
    return nullptr;
}
} // namespace tevrak
