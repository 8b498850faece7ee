/*
 * Filters a chunk by header, decodes its two lengths and passes them to the processor as doubles,
 * so a foreign or non-positive chunk never reaches the parameters.
 */
#include "plugin/processor/TCELengthsChunk.h"

#include "plugin/processor/PluginIdentifiers.h"
#include "plugin/processor/PluginProcessor.h"

namespace tevrak::pliventaAAX
{
namespace
{
constexpr std::int32_t kTCEDataSize = 16;

std::int64_t readBigEndian64 (const unsigned char* bytes)
{
    // Unsigned, so the shifts stay defined; final bytes 1, 2 after six zeros give 258, and a set
    // top bit comes out negative, which the caller rejects.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return static_cast<std::int64_t> (value);
}

bool isTCEHeader (const AAX_PlugInChunkHeader& header)
{
    // The exact size match is what lets the reader take two 8-byte values without further bounds
    // checks.
    return header.fSize == kTCEDataSize && header.fVersion == 1 && header.fManufacturerID == kManufacturerID
           && header.fProductID == kProductID && header.fPlugInID == kAudioSuitePlugInID
           && header.fChunkID == kTCEChunkID && header.fName[0] == 0;
}
} // namespace

TCEChunkResult readTCEChunk (const AAX_PlugInChunkHeader* chunk, juce::AudioProcessor* processor)
{
    if (chunk == nullptr || ! isTCEHeader (*chunk))
        return {};

    const unsigned char* data = AAX_ChunkData (chunk);
    const std::int64_t source = readBigEndian64 (data);
    const std::int64_t target = readBigEndian64 (data + 8);
    if (source <= 0 || target <= 0)
        return { AAX_ERROR_MALFORMED_CHUNK, true };

    auto* tce = dynamic_cast<TCEOfflineAudioProcessor*> (processor);
    // A null processor fails the cast too; setTCELengths also refuses lengths above its limit or a
    // missing "Stretch".
    if (tce != nullptr && tce->setTCELengths (static_cast<double> (source), static_cast<double> (target)))
        return { AAX_SUCCESS, true };
    return { AAX_ERROR_UNIMPLEMENTED, true };
}

} // namespace tevrak::pliventaAAX
