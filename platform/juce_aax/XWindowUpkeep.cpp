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

TurnEndPainter::TurnEndPainter()
    : turnEndCheck (ScopedFrameworkSession::addTurnEndCheck ([] {
          slowDisplayRefresh();
          paintPendingAreas();
      }))
{
    if (isActive())
        slowDisplayRefresh();
}

TurnEndPainter::~TurnEndPainter()
{
    ScopedFrameworkSession::removeTurnEndCheck (turnEndCheck);
    // The real rates again; reading them needs the server.
    if (isActive() && ! isDisplayLost())
        const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
}

void TurnEndPainter::paintPendingAreas()
{
    if (isDisplayLost())
        return;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

// A window reads the rate when it is created and whenever its bounds change; the framework
// re-reads the displays when the screen changes, so the rate is set again after every turn.
void TurnEndPainter::slowDisplayRefresh()
{
    // The Desktop owns a mutable Displays and hands out only a const view of it.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        display.verticalFrequencyHz = sweepRateHz;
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
