#pragma once
// The editing state of one open plug-in window, held in a juce::ValueTree:
//
//   "pliventaAAX"            viewMode (int)
//     "Processing"           mode (int), modeEditable (bool)
//       "Time"               stretchFactor, sourceTime, frameRate, sourceValue (double),
//                            sourceValueEditable (bool), targetValue (double),
//                            sourceAndTargetUnits (int)
//         "Presets"          selectedPreset (int)
//           12 x "Preset"    sourceValue, targetValue (double), sourceAndTargetUnits (int)
//       "Pitch"              pitchFactor (double), displayUnit (int), formantPreservation (bool),
//                            formantPreservationEditable (bool), voicing (double),
//                            voicingEditable (bool)
//
// The model lives on the message thread and is rebuilt with defaults for every window;
// the Controller keeps it consistent and the ParameterSynchronizer mirrors five of its
// properties to the host parameters.

#include <juce_data_structures/juce_data_structures.h>

namespace tevrak::pliventaAAX
{

/// Node types and property names of the model.
namespace ids
{
// Node types.
inline const juce::Identifier pliventaAAX { "pliventaAAX" };
inline const juce::Identifier Processing { "Processing" };
inline const juce::Identifier Time { "Time" };
inline const juce::Identifier Presets { "Presets" };
inline const juce::Identifier Preset { "Preset" };
inline const juce::Identifier Pitch { "Pitch" };

// Root.
inline const juce::Identifier viewMode { "viewMode" }; ///< 1: time and pitch view; else time view only

// "Processing".
inline const juce::Identifier mode { "mode" };                 ///< 0 general mode, 1 dialogue mode
inline const juce::Identifier modeEditable { "modeEditable" }; ///< false while a render runs

// "Time".
inline const juce::Identifier stretchFactor { "stretchFactor" }; ///< duration factor, 0.25 .. 4
inline const juce::Identifier sourceTime { "sourceTime" };       ///< seconds of the last reported clip
inline const juce::Identifier frameRate { "frameRate" };         ///< reset to 0 by every clip length
inline const juce::Identifier sourceValue { "sourceValue" };
inline const juce::Identifier sourceValueEditable { "sourceValueEditable" };
inline const juce::Identifier targetValue { "targetValue" };
inline const juce::Identifier sourceAndTargetUnits { "sourceAndTargetUnits" }; ///< see TimeUnits

// "Presets" and each "Preset" (the preset's own three names, equal in text to those of "Time").
inline const juce::Identifier selectedPreset { "selectedPreset" }; ///< index of the chosen preset, -1 none
inline const juce::Identifier presetSourceValue { "sourceValue" };
inline const juce::Identifier presetTargetValue { "targetValue" };
inline const juce::Identifier presetSourceAndTargetUnits { "sourceAndTargetUnits" };

// "Pitch".
inline const juce::Identifier pitchFactor { "pitchFactor" }; ///< 0.25 .. 4
inline const juce::Identifier displayUnit { "displayUnit" }; ///< see PitchUnits
inline const juce::Identifier formantPreservation { "formantPreservation" };
inline const juce::Identifier formantPreservationEditable { "formantPreservationEditable" };
inline const juce::Identifier voicing { "voicing" }; ///< 0 .. 1
inline const juce::Identifier voicingEditable { "voicingEditable" };
} // namespace ids

/// Values of "sourceAndTargetUnits".
namespace TimeUnits
{
constexpr int beatsPerMinute = 0;
constexpr int framesPerSecond = 1;
constexpr int seconds = 2;
} // namespace TimeUnits

/// Values of "displayUnit".
namespace PitchUnits
{
constexpr int semitones = 0;
constexpr int percent = 1;
} // namespace PitchUnits

/// Values of "mode".
namespace ProcessingModes
{
constexpr int general = 0;
constexpr int dialogue = 1;
} // namespace ProcessingModes

constexpr int kNumPresets = 12;
constexpr double kMinimumFactor = 0.25;
constexpr double kMaximumFactor = 4.0;

/// A fresh model with every default; nobody listens yet, so building it notifies nobody.
juce::ValueTree createDefaultModel();

/// A "Preset" node converting `sourceValue` fps to `targetValue` fps.
juce::ValueTree makePreset (double sourceValue, double targetValue);

/// "bpm", "fps", "time"; "?" for any other value.
juce::String timeUnitName (int units);
/// "st", "%"; "?" for any other value.
juce::String pitchUnitName (int displayUnit);

/// The nodes of a model, looked up from its root (invalid trees when absent).
juce::ValueTree processingNode (const juce::ValueTree& root);
juce::ValueTree timeNode (const juce::ValueTree& root);
juce::ValueTree presetsNode (const juce::ValueTree& root);
juce::ValueTree pitchNode (const juce::ValueTree& root);

} // namespace tevrak::pliventaAAX
