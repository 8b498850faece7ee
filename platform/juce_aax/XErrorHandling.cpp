// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include "platform/juce_aax/XErrorHandling.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the hook on the conversion of events
#undef min
#undef max

namespace
{
int logAndContinue (Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d.%d)\n", text, event->request_code, event->minor_code);
    return 0;
}

int probe (Display*, XErrorEvent*) { return 0; }

std::atomic<bool> displayLost { false };

void continueWithoutDisplay (Display*, void*) { displayLost.store (true); }

/// Xlib's own handler of a lost connection prints and ends the process itself, before the
/// display's exit handler is reached; this one leaves the telling to the host.
int noteLostConnection (Display*) { return 0; }

int probeConnection (Display*) { return 0; }

using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

struct DestructionWatch
{
    std::mutex lock;
    WireToEvent convert = nullptr;   ///< Xlib's own conversion, called first
    std::map<unsigned long, std::function<void()>> windows;
};

DestructionWatch& destructionWatch()
{
    static DestructionWatch watch;
    return watch;
}

/// Xlib's conversion of a DestroyNotify from the wire, followed by a look at its window.
Bool convertDestroyNotify (Display* display, XEvent* event, xEvent* wire)
{
    auto& watch = destructionWatch();
    std::function<void()> onDestroyed;
    Bool converted = False;
    {
        const std::lock_guard<std::mutex> guard (watch.lock);
        converted = watch.convert (display, event, wire);
        if (converted && event->type == DestroyNotify)
            if (const auto found = watch.windows.find (event->xdestroywindow.window); found != watch.windows.end())
            {
                onDestroyed = std::move (found->second);
                watch.windows.erase (found);
            }
    }
    if (onDestroyed)
        onDestroyed();
    return converted;
}
} // namespace

void installLenientXErrorHandler()
{
    static std::once_flag once;
    std::call_once (once, [] {
        // Only Xlib's default handler is replaced; it is found by reinstating it.
        const XErrorHandler previous = XSetErrorHandler (probe);
        XSetErrorHandler (nullptr);
        const XErrorHandler defaultHandler = XSetErrorHandler (probe);
        const bool hostHasOwn = previous != defaultHandler;
        XSetErrorHandler (hostHasOwn ? previous : logAndContinue);
    });
}

void surviveLostDisplay (_XDisplay* display)
{
    if (display == nullptr)
        return;
    static std::once_flag once;
    std::call_once (once, [] {
        // As with errors, only Xlib's default is replaced.
        const XIOErrorHandler previous = XSetIOErrorHandler (probeConnection);
        XSetIOErrorHandler (nullptr);
        const XIOErrorHandler defaultHandler = XSetIOErrorHandler (probeConnection);
        XSetIOErrorHandler (previous != defaultHandler ? previous : noteLostConnection);
    });
    XSetIOErrorExitHandler (display, continueWithoutDisplay, nullptr);
}

bool isDisplayLost() { return displayLost.load(); }

void watchWindowDestruction (_XDisplay* display, unsigned long window, std::function<void()> onDestroyed)
{
    if (display == nullptr)
        return;
    auto& watch = destructionWatch();
    // The display first, then the watch: the order in which events are converted.
    XLockDisplay (display);
    {
        const std::lock_guard<std::mutex> guard (watch.lock);
        // Every start of the framework opens a display of its own: wrapped once each.
        if (const WireToEvent previous = XESetWireToEvent (display, DestroyNotify, convertDestroyNotify);
            previous != convertDestroyNotify)
            watch.convert = previous;
        watch.windows[window] = std::move (onDestroyed);
    }
    XUnlockDisplay (display);
}

void unwatchWindowDestruction (unsigned long window)
{
    auto& watch = destructionWatch();
    const std::lock_guard<std::mutex> guard (watch.lock);
    watch.windows.erase (window);
}
