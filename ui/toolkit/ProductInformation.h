#pragma once
#include <juce_core/juce_core.h>

namespace tevrak
{
/** What the plug-in window tells the toolkit about the product; an empty field counts as absent. */
struct ProductInformation
{
    juce::String productName;
    juce::String version;
    juce::String webPageAddress;
    juce::String localManualPath;
    juce::String manualDownloadAddress;
};
} // namespace tevrak
