// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include "platform/juce_aax/XErrorHandling.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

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
