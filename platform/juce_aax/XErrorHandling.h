#pragma once
// Kept apart from the framework's headers: Xlib's macros clash with its names.
// Xlib ends the process on any X protocol error unless a handler is installed, and on a lost
// connection to the server whatever is installed. The framework installs its own error handler
// (which logs and goes on) only in applications built on it; a plug-in in a host that has none
// installs the one here before its first window.

#include <functional>

struct _XDisplay;

/// Installs a handler that writes X errors to the debug output and goes on, once per process;
/// a handler the host installed itself is kept.
void installLenientXErrorHandler();

/// Keeps the process going when the connection to `display` is lost (the X server ended):
/// Xlib would otherwise end the process from the thread that met the loss, in the middle of
/// the framework's work. Once lost, every call on the display does nothing, and
/// isDisplayLost() holds.
void surviveLostDisplay (_XDisplay* display);

/// Whether a display given to surviveLostDisplay lost its connection (any thread).
bool isDisplayLost();

/// Calls `onDestroyed` once when the server reports `window` destroyed by someone else (without
/// a window manager, any program may destroy another's window; `xdotool windowclose` does).
/// Called on the thread that reads the display's events, while Xlib holds the display: it must
/// make no X call (posting a message is fine). The framework itself ignores that event.
void watchWindowDestruction (_XDisplay* display, unsigned long window, std::function<void()> onDestroyed);

/// Stops watching `window` (it is being destroyed by its owner).
void unwatchWindowDestruction (unsigned long window);
