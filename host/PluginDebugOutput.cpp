#include "host/PluginDebugOutput.h"

#include <unistd.h>

#include <cstdint>
#include <iostream>

// Present only in a sanitizer build: where its reports go.
extern "C" void __sanitizer_set_report_fd (void* fd) __attribute__ ((weak));

namespace pliventa::host
{

void PluginDebugOutput::holdBack()
{
    if (held != nullptr)
        return;
    std::FILE* file = std::tmpfile(); // unnamed: it goes with the process
    if (file == nullptr)
        return;
    const int realError = dup (STDERR_FILENO);
    std::FILE* real = realError >= 0 ? fdopen (realError, "w") : nullptr;
    if (real == nullptr)
    {
        if (realError >= 0)
            close (realError);
        std::fclose (file);
        return;
    }
    std::fflush (stderr);
    std::cerr.flush();
    if (dup2 (fileno (file), STDERR_FILENO) < 0)
    {
        std::fclose (real);
        std::fclose (file);
        return;
    }
    std::setvbuf (real, nullptr, _IOLBF, 0);
    host = real;
    held = file;
    // A sanitizer's report is never the plug-in's chatter, and the process may end with it.
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::intptr_t> (realError)));
}

void PluginDebugOutput::showHeldBack()
{
    if (held == nullptr)
        return;
    std::cerr.flush();
    std::fflush (stderr);
    const long size = lseek (STDERR_FILENO, 0, SEEK_END);
    if (size <= 0)
        return;
    std::fprintf (host, "the plug-in's own messages:\n");
    char buffer[8192];
    for (off_t at = 0; at < size;)
    {
        const ssize_t n = pread (STDERR_FILENO, buffer, sizeof (buffer), at);
        if (n <= 0)
            break;
        std::fwrite (buffer, 1, static_cast<std::size_t> (n), host);
        at += n;
    }
    std::fflush (host);
}

} // namespace pliventa::host
