/*
 * Places a floating box, attaches it to its owner or the desktop, and takes it down again. show()
 * picks the bounds, attaches, starts listening to a component to watch and, when modal, enters the
 * modal state; runModal() then runs the loop on top of that. Escape, a double-click and close()
 * end the modal state, while an outside click or the hiding of a watched component goes through
 * dismiss(), which may delete the panel. runsModalLoop decides who frees it and has to be set
 * before show() reads it.
 */
#include "ui/toolkit/Panel.h"
#include "ui/toolkit/PanelPainting.h"

namespace tevrak
{
Panel::Panel (juce::Rectangle<int> bounds, juce::ModalComponentManager::Callback* callback, bool dismissOutside,
              juce::Component* ownerComponent)
    : juce::Component ("Panel"),
      owner (ownerComponent),
      dropShadow (juce::DropShadow (juce::Colour (0x90000000), 4, {})),
      modalCallback (callback),
      dismissOnOutsideClick (dismissOutside),
      initialBounds (bounds)
{
    setBounds (bounds);
    setOpaque (false);
    dropShadow.setTarget (this);
    if (ownerComponent != nullptr)
        setLookAndFeel (&ownerComponent->getLookAndFeel());
}

Panel::~Panel()
{
    stopWatching();
    closing = true;
    if (&getLookAndFeel() != &juce::LookAndFeel::getDefaultLookAndFeel())
        setLookAndFeel (nullptr);
    dropShadow.setTarget (nullptr);
    // A callback the framework never took over (the panel was never modal) is ours to free.
    if (modalCallback != nullptr && ! isCurrentlyModal (false))
        delete std::exchange (modalCallback, nullptr);
}

juce::Rectangle<int> Panel::centredOver (juce::Rectangle<int> area, int width, int height)
{
    // Each half is truncated on its own: a panel 31 wide over an area 100 wide at x 0 lands at 50
    // - 15 = 35, not at (100 - 31) / 2 = 34. A panel larger than the area starts before it.
    return { area.getX() + area.getWidth() / 2 - width / 2, area.getY() + area.getHeight() / 2 - height / 2, width, height };
}

juce::Rectangle<int> Panel::clampedDragBounds (juce::Point<int> p, juce::Point<int> start, juce::Rectangle<int> panel,
                                               int parentWidth, int parentHeight)
{
    // The inner jmax keeps the upper limit from dropping below 0 when the panel is larger than its
    // parent. With a parent 400 wide, a panel 100 wide and a grab point at 20, a pointer at 390
    // asks for 370 and gets 300.
    const int x = juce::jlimit (0, juce::jmax (0, parentWidth - panel.getWidth()), p.x - start.x);
    const int y = juce::jlimit (0, juce::jmax (0, parentHeight - panel.getHeight()), p.y - start.y);
    // An oversized panel is cut to the parent's size, and since mouseDrag passes in the current
    // bounds, it stays cut for later drags.
    return { x, y, juce::jmin (panel.getWidth(), parentWidth), juce::jmin (panel.getHeight(), parentHeight) };
}

BasePeer* Panel::getOwnerPeer() { return findBasePeerUnderMouse(); }

int Panel::getResult() const { return result; }

void Panel::watch (juce::Component* component)
{
    stopWatching();
    watched = component;
    if (component == nullptr)
        return;
    component->addComponentListener (this);
    // The window around the watched component as well: hiding the plug-in window reports there.
    auto* window = component->getTopLevelComponent();
    if (window != nullptr && window != component && window != this)
    {
        watchedWindow = window;
        window->addComponentListener (this);
    }
}

void Panel::stopWatching()
{
    if (auto* w = watched.get())
        w->removeComponentListener (this);
    if (auto* w = watchedWindow.get())
        w->removeComponentListener (this);
    watched = nullptr;
    watchedWindow = nullptr;
}

void Panel::show (juce::Rectangle<int> area)
{
    auto* peer = getOwnerPeer();
    watched = peer;

    if (area.getWidth() >= 1 && area.getHeight() >= 1)
    {
        // Uses the constructor's size, so a panel cut down by a drag regains it here; the window
        // and screen cases below keep the current size.
        setBounds (centredOver (area, initialBounds.getWidth(), initialBounds.getHeight()));
    }
    else if (auto* o = owner.get())
    {
        // The owner becomes the parent below, so the position is in its local coordinates.
        setBounds (centredOver (o->getLocalBounds(), initialBounds.getWidth(), initialBounds.getHeight()));
    }
    else if (auto* window = getOwnerPeer())
    {
        setBounds (centredOver (window->getScreenBounds(), getWidth(), getHeight()));
    }
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (juce::Desktop::getMousePosition()))
    {
        setBounds (centredOver (display->userArea, getWidth(), getHeight()));
    }

    // setBounds calls resized() only when the size changes, so the layout is run by hand for an
    // unchanged size.
    resized();

    if (auto* o = owner.get())
    {
        setVisible (true);
        o->addChildComponent (this);
        setAlwaysOnTop (true);
    }
    else
    {
        addToDesktop (0);
    }

    auto* toWatch = watched.get();
    if (toWatch == nullptr && juce::Desktop::getInstance().getNumComponents() > 0)
        toWatch = juce::Desktop::getInstance().getComponent (0);
    // A panel without an owner is already on the desktop here, so component 0 may be the panel
    // itself; nothing is watched then.
    watch (toWatch == this ? nullptr : toWatch);

    if (modal)
    {
        auto* callback = std::exchange (modalCallback, nullptr);  // the framework owns it from here
        // The last argument makes the framework delete the panel when the modal state ends, so it
        // must be false for a panel that runModal's caller owns.
        enterModalState (true, callback, ! runsModalLoop);
        toFront (true);
    }
    else
    {
        toFront (true);
        setVisible (true);
    }

    if (juce::JUCEApplicationBase::getInstance() == nullptr)
        setAlwaysOnTop (true);
}

int Panel::runModal (juce::Rectangle<int> area)
{
    runsModalLoop = true;
    show (area);
   #if JUCE_MODAL_LOOPS_PERMITTED
    runModalLoop();
   #endif
    // The value given to exitModalState is not used; the caller gets what getResult() reports,
    // which a subclass can override.
    return getResult();
}

void Panel::showOnMessageThread()
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* panel) -> void* {
            static_cast<Panel*> (panel)->show();
            return nullptr;
        },
        this);
}

void Panel::close() { exitModalState (0); }

void Panel::dismiss()
{
    stopWatching();
    if (runsModalLoop)
    {
        exitModalState (0);
        return;
    }
    closing = true;
    // No member may be touched after this, so callers of dismiss() have to return straight away.
    delete this;
}

void Panel::mouseDown (const juce::MouseEvent& e) { dragStart = e.getPosition(); }

void Panel::mouseDrag (const juce::MouseEvent& e)
{
    if (closing)
        return;
    if (auto* parent = getParentComponent())
    {
        const auto p = e.getEventRelativeTo (parent).getPosition();
        setBounds (clampedDragBounds (p, dragStart, getBounds(), parent->getWidth(), parent->getHeight()));
    }
    else
    {
        const auto s = e.getScreenPosition();
        setTopLeftPosition (s.x - dragStart.x, s.y - dragStart.y);
    }
}

void Panel::mouseDoubleClick (const juce::MouseEvent&)
{
    if (closeOnDoubleClick)
        exitModalState (0);
}

void Panel::paint (juce::Graphics& g)
{
    fillPanelBackground (g, getWidth(), getHeight());
    drawPanelOutline (g, getWidth(), getHeight());
}

bool Panel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && modal)
        exitModalState (0);
    return true;
}

void Panel::broughtToFront()
{
    if (! closing)
        resized();
}

bool Panel::canModalEventBeSentToComponent (const juce::Component*) { return false; }

void Panel::inputAttemptWhenModal()
{
    if (dismissOnOutsideClick)
    {
        dismiss();
        return;
    }
    // Index 0 is the topmost modal component, so a panel lying under another modal one does not
    // jump in front of it.
    if (juce::Component::getCurrentlyModalComponent (0) == this)
        toFront (true);
}

void Panel::componentVisibilityChanged (juce::Component& component)
{
    if ((&component == watched.get() || &component == watchedWindow.get()) && ! component.isShowing())
        dismiss();
}

void Panel::componentBeingDeleted (juce::Component& component)
{
    if (&component != watched.get() && &component != watchedWindow.get())
        return;
    if (runsModalLoop)
    {
        // The caller owns a panel that runs a modal loop: it is not deleted, but it does leave
        // the loop with 0 (as Cancel) instead of ignoring the deletion. The watched window goes
        // when the host closes the editor; a panel shown inside it is then orphaned off screen,
        // so nothing could end the loop any more (a hang), and the caller's frame below the loop
        // belongs to the editor being torn down and must unwind now, not at some later click.
        stopWatching();
        exitModalState (0);
        return;
    }
    dismiss();
}
} // namespace tevrak
