/*
 * Builds the value tree that holds the editing state of a plug-in window and gives access to its
 * nodes. createDefaultModel() fills a fresh tree from the root down, taking the presets from a
 * fixed table through makePreset(), and the node functions later find the same nodes again by
 * type. Trees are handed out as counted references, so a property set on a returned node changes
 * the model itself. Writes made here pass no undo manager and so can't be undone.
 */
#include "plugin/editor/EditorModel.h"

namespace tevrak::pliventaAAX
{

namespace
{
// Every ordered pair of two different film and video rates, by source and then by target.
struct PresetRates
{
    double source;
    double target;
};
// Four rates, each paired with the three others, give 4 x 3 = 12 rows. A row's position becomes
// the index of its node under "Presets", so reordering rows changes what a "selectedPreset" index
// means: 2 is 23.976 to 29.97 and 3 is 24 to 23.976. A thirteenth row would not compile, but a
// missing one would silently become a 0 to 0 preset.
constexpr PresetRates presetRates[kNumPresets] = {
    { 23.976, 24.0 },  { 23.976, 25.0 }, { 23.976, 29.97 }, //
    { 24.0, 23.976 },  { 24.0, 25.0 },   { 24.0, 29.97 },   //
    { 25.0, 23.976 },  { 25.0, 24.0 },   { 25.0, 29.97 },   //
    { 29.97, 23.976 }, { 29.97, 24.0 },  { 29.97, 25.0 },
};
} // namespace

juce::ValueTree makePreset (double sourceValue, double targetValue)
{
    juce::ValueTree preset (ids::Preset);
    preset.setProperty (ids::presetSourceValue, sourceValue, nullptr);
    preset.setProperty (ids::presetTargetValue, targetValue, nullptr);
    preset.setProperty (ids::presetSourceAndTargetUnits, TimeUnits::framesPerSecond, nullptr);
    return preset;
}

juce::ValueTree createDefaultModel()
{
    juce::ValueTree root (ids::pliventaAAX);
    root.setProperty (ids::viewMode, 1, nullptr);

    auto processing = root.getOrCreateChildWithName (ids::Processing, nullptr);
    processing.setProperty (ids::mode, ProcessingModes::general, nullptr);
    // Only a starting value: EditingSession overwrites it from the processor's render state as it
    // opens.
    processing.setProperty (ids::modeEditable, true, nullptr);

    auto time = processing.getOrCreateChildWithName (ids::Time, nullptr);
    time.setProperty (ids::stretchFactor, 1.0, nullptr);
    time.setProperty (ids::sourceTime, 0.0, nullptr);
    time.setProperty (ids::frameRate, 25.0, nullptr);
    // Nothing is calculated here, so the defaults have to agree with each other: equal source and
    // target values belong with a stretchFactor of 1.
    time.setProperty (ids::sourceValue, 120.0, nullptr);
    time.setProperty (ids::sourceValueEditable, true, nullptr);
    time.setProperty (ids::targetValue, 120.0, nullptr);
    time.setProperty (ids::sourceAndTargetUnits, TimeUnits::beatsPerMinute, nullptr);

    auto presets = time.getOrCreateChildWithName (ids::Presets, nullptr);
    presets.setProperty (ids::selectedPreset, -1, nullptr);
    for (const auto& rates : presetRates)
        presets.appendChild (makePreset (rates.source, rates.target), nullptr);

    auto pitch = processing.getOrCreateChildWithName (ids::Pitch, nullptr);
    pitch.setProperty (ids::pitchFactor, 1.0, nullptr);
    pitch.setProperty (ids::displayUnit, PitchUnits::semitones, nullptr);
    pitch.setProperty (ids::formantPreservation, false, nullptr);
    pitch.setProperty (ids::formantPreservationEditable, true, nullptr);
    pitch.setProperty (ids::voicing, 0.5, nullptr);
    pitch.setProperty (ids::voicingEditable, false, nullptr);
    return root;
}

juce::String timeUnitName (int units)
{
    switch (units)
    {
        case TimeUnits::beatsPerMinute: return "bpm";
        case TimeUnits::framesPerSecond: return "fps";
        case TimeUnits::seconds: return "time";
        default: return "?";
    }
}

juce::String pitchUnitName (int displayUnit)
{
    switch (displayUnit)
    {
        case PitchUnits::semitones: return "st";
        case PitchUnits::percent: return "%";
        default: return "?";
    }
}

// Each lookup starts at the root and goes down one level at a time, so pass the root and not an
// inner node. If an upper node is absent, the lookups below it give an invalid tree too.
juce::ValueTree processingNode (const juce::ValueTree& root) { return root.getChildWithName (ids::Processing); }
juce::ValueTree timeNode (const juce::ValueTree& root) { return processingNode (root).getChildWithName (ids::Time); }
juce::ValueTree presetsNode (const juce::ValueTree& root) { return timeNode (root).getChildWithName (ids::Presets); }
juce::ValueTree pitchNode (const juce::ValueTree& root) { return processingNode (root).getChildWithName (ids::Pitch); }

} // namespace tevrak::pliventaAAX
