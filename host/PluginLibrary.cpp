/*
 * Loads a plug-in's shared library, looks up its description entry and keeps the library mapped
 * while the object lives. The entry and the objects made through it must not be used once that
 * object is destroyed.
 */
#include "host/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace pliventa::host
{

PluginLibrary::~PluginLibrary()
{
    if (handle != nullptr)
        dlclose (handle);
}

bool PluginLibrary::open (const std::string& path, std::string& error)
{
    if (access (path.c_str(), R_OK) != 0)
    {
        error = "plug-in library '" + path + "' not found (build it, or give --plugin)";
        return false;
    }
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        error = "cannot load '" + path + "': " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    descriptionEntry = reinterpret_cast<AAX_DescriptionEntry> (dlsym (handle, AAX_DescriptionEntryName));
    if (descriptionEntry == nullptr)
    {
        error = "'" + path + "' is not a plug-in library (no " + AAX_DescriptionEntryName + ")";
        return false;
    }
    return true;
}

std::string defaultPluginPath()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink ("/proc/self/exe", self, sizeof (self) - 1);
    // readlink adds no terminating zero, so the length it returns bounds the string.
    // /b/host/pliventa-render becomes /b/host and then /b/host/../plugin/processor/pliventaAAX.so;
    // when the link cannot be read, the path starts from the current directory.
    std::string dir = n > 0 ? std::string (self, static_cast<std::size_t> (n)) : std::string ("./pliventa-render");
    dir = dir.substr (0, dir.find_last_of ('/'));
    // The executable sits in <build>/host, the plug-in in <build>/plugin/processor.
    return dir + "/../plugin/processor/pliventaAAX.so";
}

} // namespace pliventa::host
