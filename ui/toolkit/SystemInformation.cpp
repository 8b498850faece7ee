/*
 * Collects facts about the framework, machine, product and host into one XML text and can put it
 * on the clipboard. Two lookup functions turn numbers into names and give a fixed text for values
 * they do not list, so the report is still built on an unlisted system or format.
 */
#include "ui/toolkit/SystemInformation.h"
#include "ui/toolkit/PlatformServices.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace tevrak
{
juce::String getWrapperTypeName (int wrapperType)
{
    // The position is the key: 2 gives VST3, while 7 is past the end and gives Undefined. A name
    // inserted in the middle shifts the ones after it.
    static const char* const names[] = { "Undefined", "VST", "VST3", "AudioUnit", "RTAS", "AAX", "Standalone" };
    if (wrapperType < 0 || wrapperType >= (int) std::size (names))
        return names[0];
    return names[wrapperType];
}

juce::String getOperatingSystemName (int type)
{
    // Only exact values match; there is no fallback to the nearest system.
    switch (type)
    {
        case 0x201: return "Windows 2000";
        case 0x202: return "Windows XP";
        case 0x203: return "Windows Vista";
        case 0x204: return "Windows 7";
        case 0x205: return "Windows 8.0";
        case 0x206: return "Windows 8.1";
        case 0x207: return "Windows 10";
        case 0x208: return "Windows 11";
        default:    return "Unknown OS";
    }
}

juce::String createSystemInfo (const juce::String& productName, const juce::String& productVersion,
                               const SystemInfoContext* context)
{
    juce::XmlElement info ("SystemInfo");
    info.setAttribute ("JuceVersion", juce::SystemStats::getJUCEVersion());
    info.setAttribute ("OSType", getOperatingSystemName ((int) juce::SystemStats::getOperatingSystemType()));
    // This and ProductBuild are fixed texts, not measured at run time.
    info.setAttribute ("OSBuild", "x64");
    info.setAttribute ("CPUVendor", getPlatformServices().cpuVendor());
    info.setAttribute ("NumCPUs", juce::SystemStats::getNumCpus());
    info.setAttribute ("CPUSpeed", juce::SystemStats::getCpuSpeedInMegahertz());
    info.setAttribute ("ProductBuild", "x64");
    info.setAttribute ("ProductName", productName);
    info.setAttribute ("ProductVersion", productVersion);

    const bool standalone = juce::JUCEApplicationBase::isStandaloneApp();
    info.setAttribute ("ProductWrapper", standalone ? "Standalone" : "Plugin");
    if (! standalone)
    {
        // Without a context the attribute is left out, which a reader can tell apart from the name
        // Undefined.
        if (context != nullptr)
            info.setAttribute ("PluginWrapperType", getWrapperTypeName (context->wrapperType));
        info.setAttribute ("HostType", juce::PluginHostType().getHostDescription());
        info.setAttribute ("HostPath", juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName());
    }
    return info.toString();
}

bool copySystemInfoToClipboard (const juce::String& productName, const juce::String& productVersion,
                                const SystemInfoContext* context)
{
    // Kept for the comparison, since a second createSystemInfo call could read another CPU speed.
    // The clipboard's former content is not restored.
    const auto text = createSystemInfo (productName, productVersion, context);
    juce::SystemClipboard::copyTextToClipboard (text);
    return juce::SystemClipboard::getTextFromClipboard() == text;
}
} // namespace tevrak
