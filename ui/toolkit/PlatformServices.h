#pragma once
// The few operating-system services the panels use, behind one replaceable object so that
// tests can record them instead of launching programs.
#include <juce_core/juce_core.h>

namespace tevrak
{
class PlatformServices
{
public:
    virtual ~PlatformServices() = default;

    /** Whether the path names an existing file. */
    virtual bool fileExists (const juce::String& path);
    /** Opens a document with the desktop's default application (xdg-open, no shell). */
    virtual bool openDocument (const juce::String& path);
    /** Opens an address in the default browser (xdg-open, no shell). */
    virtual bool openUrl (const juce::String& url);
    /** The processor's 12-character vendor text (CPUID leaf 0: EBX, EDX, ECX). */
    virtual juce::String cpuVendor();
};

/** The services in use: a replacement when one is installed, else the system's. */
PlatformServices& getPlatformServices();

/** Installs a replacement (not owned; null restores the system's). Returns the previous one. */
PlatformServices* setPlatformServices (PlatformServices* replacement);

/** Starts a program with an argument vector (never through a shell) without waiting for it;
    true when it could be started. */
bool launchDetached (const juce::StringArray& arguments);
} // namespace tevrak
