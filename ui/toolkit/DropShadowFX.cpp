/*
 * Keeps a translucent shadow component directly behind a target. The object listens to the target
 * and to the target's parent, and the callbacks end in updateShadow, which creates, moves,
 * restacks or deletes the shadow to suit the target's current state. The updating flag stops the
 * changes made there from starting another round. The target is held as a plain pointer, so
 * setTarget (nullptr) has to come before the target is destroyed.
 */
#include "ui/toolkit/DropShadowFX.h"
#include "ui/toolkit/DesktopWindows.h"

namespace tevrak
{
class DropShadowFX::ShadowWindow : public juce::Component
{
public:
    explicit ShadowWindow (juce::Component& t) : juce::Component ("Shadow"), target (&t) {}

    // The shadow's bounds are copied from the target's, so both need the same scale to line up on
    // screen; the global factor stands in once the target is gone.
    float getDesktopScaleFactor() const override
    {
        if (auto* t = target.get())
            return t->getDesktopScaleFactor();
        return juce::Desktop::getInstance().getGlobalScaleFactor();
    }

    void paint (juce::Graphics& g) override
    {
        auto* t = target.get();
        if (t == nullptr)
            return;
        juce::Path outline;
        outline.addRoundedRectangle (0.0f, 0.0f, (float) t->getWidth(), (float) t->getHeight(), 6.0f);
        // The component reaches margin pixels beyond the target on each side. Moving the outline
        // by 40, 40 puts it exactly under the target and leaves the border for the blur.
        outline.applyTransform (juce::AffineTransform::translation ((float) margin, (float) margin));
        juce::DropShadow (juce::Colour (0x90000000), 4, {}).drawForPath (g, outline);
    }

    void resized() override { repaint(); }

private:
    juce::WeakReference<juce::Component> target;
};

DropShadowFX::DropShadowFX (const juce::DropShadow& s) : shadow (s) {}

DropShadowFX::~DropShadowFX()
{
    if (target != nullptr)
        target->removeComponentListener (this);
    // With no target, updateParent just stops listening to the old parent.
    target = nullptr;
    updateParent();
    // Left set for good, so that a callback caused by deleting the window cannot build a new one.
    updating = true;
    deleteShadowWindow();
}

void DropShadowFX::deleteShadowWindow()
{
    if (auto* window = shadowWindow.getComponent())
        delete window;
    shadowWindow = nullptr;
}

void DropShadowFX::setTarget (juce::Component* component)
{
    if (component == target)
        return;
    if (target != nullptr)
        target->removeComponentListener (this);
    target = component;
    updateParent();
    if (target != nullptr)
    {
        target->removeComponentListener (this);  // never listed twice
        target->addComponentListener (this);
    }
    updateShadow();
}

void DropShadowFX::updateParent()
{
    // The parent is watched because a change in its child order can put a sibling between shadow
    // and target.
    if (auto* old = watchedParent.get())
        old->removeComponentListener (this);
    watchedParent = target != nullptr ? target->getParentComponent() : nullptr;
    if (auto* parent = watchedParent.get())
    {
        parent->removeComponentListener (this);
        parent->addComponentListener (this);
    }
}

void DropShadowFX::updateShadow()
{
    if (updating)
        return;
    // Adding or restacking the shadow changes the parent's children, which calls
    // componentChildrenChanged and so this method again.
    const juce::ScopedValueSetter<bool> guard (updating, true);

    if (target == nullptr || ! target->isShowing() || target->getWidth() <= 0 || target->getHeight() <= 0)
    {
        deleteShadowWindow();
        return;
    }

    // A target that moved to another parent (or onto the desktop) gets a new shadow there.
    if (auto* existing = shadowWindow.getComponent())
        if (existing->getParentComponent() != target->getParentComponent() || existing->isOnDesktop() != target->isOnDesktop())
            deleteShadowWindow();

    // A shadow of its own on the desktop is a window of translucent pixels. Where nothing blends
    // them with what lies below, the X server shows them as they are: an opaque black square
    // over and around the target. The shadow is decoration, so it is left out there.
    if (shadowWindow == nullptr && target->isOnDesktop() && ! desktopBlendsTranslucentWindows())
        return;

    if (shadowWindow == nullptr)
    {
        auto* window = new ShadowWindow (*target);
        shadowWindow = window;
        window->setVisible (true);
        window->setInterceptsMouseClicks (false, false);
        if (target->isOnDesktop())
        {
            // A placeholder size for creating the native window; the real bounds follow below for
            // both kinds of shadow.
            window->setBounds (0, 0, 1, 1);
            window->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                                  | juce::ComponentPeer::windowIgnoresKeyPresses);
        }
        else if (auto* parent = target->getParentComponent())
        {
            parent->addChildComponent (window);
            window->toBehind (target);
        }
    }

    // A target at 100, 100 of size 200 x 50 gives a shadow at 60, 60 of size 280 x 130.
    const auto b = target->getBounds();
    shadowWindow->setBounds (b.getX() - margin, b.getY() - margin, juce::jmax (0, b.getWidth() + 2 * margin),
                             juce::jmax (0, b.getHeight() + 2 * margin));
    if (shadowWindow->isOnDesktop())
        stackDesktopWindowBelow (*shadowWindow, *target);
    else
        shadowWindow->toBehind (target);
}

void DropShadowFX::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // The parent reports here too, but a child shadow moves along with it and needs no update.
    if (&c == target)
        updateShadow();
}

void DropShadowFX::componentBroughtToFront (juce::Component& c)
{
    if (&c == target)
        updateShadow();
}

void DropShadowFX::componentVisibilityChanged (juce::Component& c)
{
    if (&c == target)
        updateShadow();
}

void DropShadowFX::componentChildrenChanged (juce::Component&) { updateShadow(); }

void DropShadowFX::componentParentHierarchyChanged (juce::Component& c)
{
    if (&c == target)
    {
        updateParent();
        updateShadow();
    }
}
} // namespace tevrak
