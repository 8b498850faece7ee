#pragma once
// The framework wrapper's TC/E hook: every chunk the host sets is first offered here. A TC/E
// lengths chunk for this plug-in (platform/aax/TCELengthsChunkFormat.h) sets "Stretch" to
// target / source through the plug-in's TCEOfflineAudioProcessor side.

#include "platform/aax/TCELengthsChunkFormat.h"

namespace juce
{
class AudioProcessor;
}

/// The side of a plug-in's processor that takes TC/E lengths, reached from the framework's
/// processor pointer.
class TCEOfflineAudioProcessor
{
public:
    virtual ~TCEOfflineAudioProcessor() = default;
    /// Sets "Stretch" to destination / source; false when there is no "Stretch", or when a length
    /// is not a number above 0 and up to largestTCELength.
    virtual bool setTCELengths (double sourceLength, double destinationLength) = 0;
};

/// Provided by the plug-in: the identifiers its TC/E chunks carry.
AAX_TCEChunkIdentity JuceAAX_TCEChunkIdentity();

struct TCEChunkResult
{
    AAX_Result result = AAX_SUCCESS; ///< meaningful only when handled
    bool handled = false;
};

/// The longest clip a TC/E length may give, in frames: up to 2^53 a double, in which the stretch
/// is worked out, holds every whole frame (some 6000 years at 48 kHz); past it a length is no clip's.
constexpr double largestTCELength = 9007199254740992.0;

/// Recognises a TC/E chunk for `identity` by its header alone; any other chunk is not handled.
/// Lengths of 0 or below, or beyond largestTCELength, answer AAX_ERROR_MALFORMED_CHUNK; a
/// processor that cannot take them answers AAX_ERROR_UNIMPLEMENTED.
TCEChunkResult readTCEChunk (const AAX_PlugInChunkHeader* chunk, const AAX_TCEChunkIdentity& identity,
                             juce::AudioProcessor* processor);
