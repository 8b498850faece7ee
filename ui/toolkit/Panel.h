#pragma once
#include "ui/toolkit/BasePeer.h"
#include "ui/toolkit/DropShadowFX.h"
#include <atomic>

namespace tevrak
{
/** The toolkit's floating box: a borderless component with a drop shadow, shown centred over an
    area, its owner, the plug-in window under the mouse pointer or the screen under it; usually
    modal; dragged around; dismissed with Escape, a double-click or a click outside; closed when
    the plug-in window it watches is hidden or deleted.

    A panel shown with show() while modal is deleted by the framework when its modal state ends.
    A panel run with runModal() belongs to its caller: its dismissal paths end the modal state
    and never delete it. */
class Panel : public juce::Component, public juce::ComponentListener
{
public:
    Panel (juce::Rectangle<int> bounds, juce::ModalComponentManager::Callback* modalCallback, bool dismissOnOutsideClick,
           juce::Component* owner);
    ~Panel() override;

    /** Positions, attaches and shows the panel; an area narrower or lower than 1 pixel counts as none. */
    void show (juce::Rectangle<int> area = {});
    /** Shows the panel and runs the framework's modal loop; returns getResult(). */
    int runModal (juce::Rectangle<int> area = {});
    /** show() with no area, run on the message thread; waits until it has run. */
    void showOnMessageThread();
    void close();

    virtual BasePeer* getOwnerPeer();
    virtual int getResult() const;

    /** The bounds show() gives a panel of the given size: centred over an area (or, for an owned
        panel, over the owner's local bounds); integer halves truncate toward zero. */
    static juce::Rectangle<int> centredOver (juce::Rectangle<int> area, int width, int height);

    /** Where a drag to parentPosition moves a panel inside a parent of the given size. */
    static juce::Rectangle<int> clampedDragBounds (juce::Point<int> parentPosition, juce::Point<int> dragStart,
                                                   juce::Rectangle<int> panelBounds, int parentWidth, int parentHeight);

    juce::Component* getWatchedComponent() const noexcept { return watched.get(); }
    juce::Component* getOwner() const noexcept { return owner.get(); }
    DropShadowFX& getDropShadow() noexcept { return dropShadow; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void broughtToFront() override;
    bool canModalEventBeSentToComponent (const juce::Component*) override;
    void inputAttemptWhenModal() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    /** show() enters the modal state; Escape leaves it. */
    bool modal = true;
    /** Set by runModal: the panel is never deleted by its own dismissal paths. */
    bool runsModalLoop = false;
    /** A double-click on the panel leaves the modal state with 0. */
    bool closeOnDoubleClick = false;

protected:
    int result = 0;

private:
    void watch (juce::Component* component);
    void stopWatching();
    /** Ends a caller-owned panel's modal state, or deletes a self-managed panel. */
    void dismiss();

    juce::WeakReference<juce::Component> owner;
    DropShadowFX dropShadow;
    juce::ModalComponentManager::Callback* modalCallback;
    bool dismissOnOutsideClick;
    juce::Point<int> dragStart;
    juce::Rectangle<int> initialBounds;
    juce::WeakReference<juce::Component> watched;
    juce::WeakReference<juce::Component> watchedWindow;
    std::atomic<bool> closing { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Panel)
    JUCE_DECLARE_NON_COPYABLE (Panel)
};
} // namespace tevrak
