#include "platform/os/PlatformOs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::os
{

void yieldThread() { std::this_thread::yield(); }

bool openDocumentOrUrl (const std::string& pathOrUrl)
{
    // The argument goes to the handler as one argv entry: no shell ever sees it.
    std::vector<char*> argv { const_cast<char*> ("xdg-open"), const_cast<char*> (pathOrUrl.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawnp (&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

void outputDebugLine (const std::string& text) { std::fprintf (stderr, "%s\n", text.c_str()); }

} // namespace platform::os
