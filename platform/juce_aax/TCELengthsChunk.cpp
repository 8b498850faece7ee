/*
 * Passes over a chunk whose identity does not match; after a match every outcome, refusals
 * included, is marked handled with its own result code.
 */
#include "platform/juce_aax/TCELengthsChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

TCEChunkResult readTCEChunk (const AAX_PlugInChunkHeader* chunk, const AAX_TCEChunkIdentity& identity,
                             juce::AudioProcessor* processor)
{
    if (! AAX_IsTCEChunk (chunk, identity))
        return {};

    std::int64_t source = 0, target = 0;
    AAX_ReadTCELengths (chunk, source, target);
    const double sourceLength = static_cast<double> (source), targetLength = static_cast<double> (target);
    if (source <= 0 || target <= 0 || sourceLength > largestTCELength || targetLength > largestTCELength)
        return { AAX_ERROR_MALFORMED_CHUNK, true };

    // A cross-cast to a side class unrelated to AudioProcessor, which needs that type complete; a
    // null processor, or one without this side, gives null.
    auto* tce = dynamic_cast<TCEOfflineAudioProcessor*> (processor);
    if (tce != nullptr && tce->setTCELengths (sourceLength, targetLength))
        return { AAX_SUCCESS, true };
    return { AAX_ERROR_UNIMPLEMENTED, true };
}
