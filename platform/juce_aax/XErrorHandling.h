#pragma once
// Xlib ends the process on any X protocol error unless a handler is installed. The framework
// installs its own (which logs and goes on) only in applications built on it; a plug-in in a
// host that has none installs this one before its first window.

/// Installs a handler that writes X errors to the debug output and goes on, once per process;
/// a handler the host installed itself is kept.
void installLenientXErrorHandler();
