// The framework's own X declarations (its plug-in wrappers use them the same way).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/juce_aax/XWindowUpkeep.h"
#include "platform/juce_aax/XErrorHandling.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

bool XQueuedEventsDispatcher::dispatchQueuedEvents()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (XEventsQueued (display, QueuedAlready) == 0)
            return false;
    }
    // The framework's own reader for the connection: it delivers while Xlib holds events.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    return true;
}

void holdWindowSize (juce::ComponentPeer& peer)
{
    auto* display = frameworkDisplay();
    auto* hints = display != nullptr ? XAllocSizeHints() : nullptr;
    if (hints == nullptr)
        return;
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds());
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = hints->min_width = hints->max_width = bounds.getWidth();
    hints->height = hints->min_height = hints->max_height = bounds.getHeight();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XSetWMNormalHints (display, (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(), hints);
        XFlush (display);
    }
    XFree (hints);
}

void watchWindow (juce::ComponentPeer& peer, std::function<void()> onDestroyedByOthers)
{
    auto* display = frameworkDisplay();
    surviveLostDisplay (display);
    watchWindowDestruction (display, (unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle(),
                            [onDestroyedByOthers] {
                                // Inside Xlib's reading of events: the work waits for the loop.
                                juce::MessageManager::callAsync (onDestroyedByOthers);
                            });
}

void unwatchWindow (juce::ComponentPeer& peer)
{
    unwatchWindowDestruction ((unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle());
}

bool frameworkWindowSystemIsUp() { return juce::XWindowSystem::getInstanceWithoutCreating() != nullptr; }
