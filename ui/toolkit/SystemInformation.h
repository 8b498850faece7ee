#pragma once
#include "ui/toolkit/BasePeer.h"

namespace tevrak
{
/** The name of a plug-in format; "Undefined" for a value outside the table. */
juce::String getWrapperTypeName (int wrapperType);

/** The operating system's name by the framework's operating-system type. */
juce::String getOperatingSystemName (int operatingSystemType);

/** One XML element "SystemInfo" describing the framework, the system, the processor, the product
    and the plug-in host, for a support request. */
juce::String createSystemInfo (const juce::String& productName, const juce::String& productVersion,
                               const SystemInfoContext* context);

/** Puts the system information on the clipboard; true when reading it back gives the same text. */
bool copySystemInfoToClipboard (const juce::String& productName, const juce::String& productVersion,
                                const SystemInfoContext* context);
} // namespace tevrak
