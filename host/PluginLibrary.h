#pragma once
// A plug-in library loaded with dlopen; only its description entry is looked up.

#include "platform/aax/AAX.h"

#include <string>

namespace pliventa::host
{

class PluginLibrary
{
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary (const PluginLibrary&) = delete;
    PluginLibrary& operator= (const PluginLibrary&) = delete;

    /// False with `error` set when the library or its entry cannot be found.
    bool open (const std::string& path, std::string& error);
    AAX_DescriptionEntry entry() const { return descriptionEntry; }

private:
    void* handle = nullptr;
    AAX_DescriptionEntry descriptionEntry = nullptr;
};

/// The plug-in library of the build tree the executable `argv0` belongs to.
std::string defaultPluginPath();

} // namespace pliventa::host
