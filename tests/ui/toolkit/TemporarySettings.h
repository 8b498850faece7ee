#pragma once
// Application properties for tests, kept away from the user's own settings.
#include <juce_data_structures/juce_data_structures.h>

namespace tevrak::testing
{
/** Application properties whose user settings file lives in a temporary folder. */
struct TemporarySettings
{
    /** millisecondsBeforeSaving as juce::PropertiesFile::Options takes it (-1: saved only when
        asked, or on deletion); by default the framework's own delay. */
    explicit TemporarySettings (const juce::String& applicationName,
                                int millisecondsBeforeSaving = juce::PropertiesFile::Options().millisecondsBeforeSaving)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = applicationName;
        options.filenameSuffix = "settings";
        options.folderName = folder.getFile().getFullPathName();
        options.millisecondsBeforeSaving = millisecondsBeforeSaving;
        properties.setStorageParameters (options);
    }

    juce::String stored (const juce::String& key) { return properties.getUserSettings()->getValue (key); }

    juce::TemporaryFile folder;
    juce::ApplicationProperties properties;
};
} // namespace tevrak::testing
