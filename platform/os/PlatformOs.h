#pragma once
// The few operating-system services the plug-in needs beyond the framework.

#include <string>

namespace platform::os
{

/// Gives the rest of the time slice to another thread (a spin lock's back-off).
void yieldThread();

/// Opens a local document or a URL with the desktop's default handler, without a shell.
/// False when the handler could not be started.
bool openDocumentOrUrl (const std::string& pathOrUrl);

/// Writes one line to the debug-output channel (standard error).
void outputDebugLine (const std::string& text);

} // namespace platform::os
