#pragma once
// The time-compression/expansion lengths chunk: a host using the plug-in as its TC/E
// processor sends the source and target lengths (two big-endian 64-bit frame counts) before
// it asks for the output bounds; "Stretch" becomes target / source.

#include "platform/aax/AAX.h"

namespace juce
{
class AudioProcessor;
}

namespace tevrak::pliventaAAX
{

struct TCEChunkResult
{
    AAX_Result result = AAX_SUCCESS; ///< meaningful only when handled
    bool handled = false;
};

/// Recognises a TC/E chunk by its header alone; any other chunk is not handled.
/// Lengths of 0 or below answer AAX_ERROR_MALFORMED_CHUNK; a processor that cannot take
/// them answers AAX_ERROR_UNIMPLEMENTED.
TCEChunkResult readTCEChunk (const AAX_PlugInChunkHeader* chunk, juce::AudioProcessor* processor);

} // namespace tevrak::pliventaAAX
