// The X11 declarations of the framework's window system: its display connection and its
// dynamically loaded Xlib, so that requests made here are ordered with its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/toolkit/DesktopWindows.h"

namespace tevrak
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
    }

    /** The ancestor of `window` that is a child of the root window: the window manager's frame
        around a managed window, or the window itself. */
    ::Window topLevelOf (::Display* display, ::Window window)
    {
        auto& x = *juce::X11Symbols::getInstance();
        for (;;)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x.xQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return window;
            if (children != nullptr)
                x.xFree (children);
            if (parent == 0 || parent == root)
                return window;
            window = parent;
        }
    }
} // namespace

bool desktopBlendsTranslucentWindows()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const int screen = x.xDefaultScreen (display);
    // A compositing manager owns this selection while it runs (the desktop's compositing rule).
    const auto selectionName = "_NET_WM_CM_S" + juce::String (screen);
    const auto selection = x.xInternAtom (display, selectionName.toRawUTF8(), True);
    if (selection == None || x.xGetSelectionOwner (display, selection) == None)
        return false;
    XVisualInfo wanted {};
    wanted.screen = screen;
    wanted.depth = 32;
    wanted.c_class = TrueColor;
    int found = 0;
    if (auto* infos = x.xGetVisualInfo (display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &found))
        x.xFree (infos);
    return found > 0;
}

void stackDesktopWindowBelow (juce::Component& lower, juce::Component& upper)
{
    auto* display = frameworkDisplay();
    auto* lowerPeer = lower.isOnDesktop() ? lower.getPeer() : nullptr;
    auto* upperPeer = upper.isOnDesktop() ? upper.getPeer() : nullptr;
    if (display == nullptr || lowerPeer == nullptr || upperPeer == nullptr || lowerPeer == upperPeer)
        return;
    // The framework's own toBehind cannot do this: on X11 it restacks the other window below the
    // one being moved (XRestackWindows keeps the first window of its list in place and stacks
    // the rest beneath it), and it refuses a temporary window as the reference.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window stack[] = { topLevelOf (display, (::Window) (juce::pointer_sized_uint) upperPeer->getNativeHandle()),
                         topLevelOf (display, (::Window) (juce::pointer_sized_uint) lowerPeer->getNativeHandle()) };
    auto& x = *juce::X11Symbols::getInstance();
    x.xRestackWindows (display, stack, 2);
    x.xFlush (display);
}
#else
// Other desktops compose every window (on Windows, since the desktop window manager became
// permanent), and there the framework's toBehind stacks a window below another as asked.
bool desktopBlendsTranslucentWindows() { return true; }

void stackDesktopWindowBelow (juce::Component& lower, juce::Component& upper)
{
    if (lower.isOnDesktop() && upper.isOnDesktop() && &lower != &upper)
        lower.toBehind (&upper);
}
#endif
} // namespace tevrak
