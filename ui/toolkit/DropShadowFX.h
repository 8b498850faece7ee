#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace tevrak
{
/** Gives one component a soft drop shadow: a mouse-transparent component named "Shadow" kept
    directly behind the target (in its parent, or as its own desktop window for a desktop target),
    following its moves, resizes, visibility, z-order and parent changes. A desktop target gets
    no shadow where the desktop cannot blend translucent windows (no compositing manager). */
class DropShadowFX : public juce::ComponentListener
{
public:
    static constexpr int margin = 40;

    explicit DropShadowFX (const juce::DropShadow& shadow);
    ~DropShadowFX() override;

    void setTarget (juce::Component* component);
    void updateParent();
    void updateShadow();

    /** The "Shadow" component while it exists. */
    juce::Component* getShadowComponent() const noexcept { return shadowWindow.getComponent(); }

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

private:
    class ShadowWindow;

    void deleteShadowWindow();

    juce::Component* target = nullptr;
    juce::DropShadow shadow;
    juce::Component::SafePointer<juce::Component> shadowWindow;
    bool updating = false;
    juce::WeakReference<juce::Component> watchedParent;
};
} // namespace tevrak
