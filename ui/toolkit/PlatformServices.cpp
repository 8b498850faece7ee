/*
 * Launches desktop programs, checks for files, reads the processor's vendor text and hands out the
 * object that does these things. Callers go through getPlatformServices, which reads one atomic
 * pointer on every call, so a replacement takes effect from the next call on. Opening a document
 * or an address ends in launchDetached, which reports only whether the program started, not how it
 * ended.
 */
#include "ui/toolkit/PlatformServices.h"
#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tevrak
{
namespace
{
    std::atomic<PlatformServices*> replacement { nullptr };
}

bool launchDetached (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    // argv only points into the strings of storage, so storage is filled completely first: a later
    // push_back could move the strings and leave these pointers dangling.
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Reap the child when it ends, without making the caller wait for it.
    std::thread ([pid] {
        int status = 0;
        waitpid (pid, &status, 0);
    }).detach();
    return true;
}

bool PlatformServices::fileExists (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

bool PlatformServices::openDocument (const juce::String& path) { return launchDetached ({ "xdg-open", path }); }

bool PlatformServices::openUrl (const juce::String& url) { return launchDetached ({ "xdg-open", url }); }

juce::String PlatformServices::cpuVendor()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A result of 0 means the processor does not offer the leaf, and the vendor text is then
    // empty.
    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx) == 0)
        return {};
    char text[13] = {};
    std::memcpy (text, &ebx, 4);
    std::memcpy (text + 4, &edx, 4);
    std::memcpy (text + 8, &ecx, 4);
    return juce::String (text, 12);
}

PlatformServices& getPlatformServices()
{
    static PlatformServices system;
    auto* installed = replacement.load();
    return installed != nullptr ? *installed : system;
}

PlatformServices* setPlatformServices (PlatformServices* newReplacement) { return replacement.exchange (newReplacement); }
} // namespace tevrak
