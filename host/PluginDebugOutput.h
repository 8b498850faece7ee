#pragma once
// The plug-in writes its debug lines to the process's standard error, the way it writes to
// the debugger on its own platform. The tool keeps them out of the user's way, as a host
// with a debugger channel does: standard error goes to a hidden file while the tool runs,
// the tool's own messages go to the real standard error, and the plug-in's lines are shown
// only when asked for (or after a failure).

#include <cstdio>
#include <string>

namespace pliventa::host
{

class PluginDebugOutput
{
public:
    /// Starts holding back what is written to standard error (file descriptor 2). Without a
    /// place to hold it, everything passes through as before.
    /// Holds back until the process ends: the plug-in may still write while it is unloaded.
    void holdBack();

    /// Where the tool's own messages go: the real standard error.
    std::FILE* hostErrors() const { return host != nullptr ? host : stderr; }
    /// Writes what was held back, if anything, to the real standard error under a heading.
    void showHeldBack();

private:
    std::FILE* host = nullptr;     ///< the real standard error, once held back
    std::FILE* held = nullptr;     ///< the hidden file behind descriptor 2
};

} // namespace pliventa::host
