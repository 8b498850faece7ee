// Arbitrary chunk IDs and bytes through the framework's effect-parameters object, the way a
// host restoring a session (or sending TC/E lengths) would hand them over.
//
// Input: 4 bytes chunk ID argument, 1 flag byte, then the chunk as it lies in memory (header,
// then data). The data size in the header is made to match the bytes really present unless
// the flag asks to keep a smaller (or negative) claimed size: a host never hands over fewer
// bytes than the header claims, but it may claim less than it allocated.
#include "ShutDownAtExit.h"
#include "platform/juce_aax/JuceAAX_Processor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
JuceAAX_Processor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (processor == nullptr)
    {
        processor = static_cast<JuceAAX_Processor*> (JuceAAX_Processor::Create());
        plv_fuzz::shutDownAtExit();
    }
    return 0;
}

/// Releases the plug-in (the seed replay calls it; a fuzzing run calls it at exit).
extern "C" void plvFuzzTargetShutdown()
{
    if (processor != nullptr)
        processor->Release();
    processor = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    LLVMFuzzerInitialize (nullptr, nullptr);
    if (size < 5)
        return 0;
    AAX_CTypeID chunkID = 0;
    std::memcpy (&chunkID, data, 4);
    const bool keepClaimedSize = (data[4] & 1) != 0;
    data += 5;
    size -= 5;

    const std::size_t headerSize = sizeof (AAX_PlugInChunkHeader);
    std::vector<unsigned char> bytes (std::max (size, headerSize), 0);
    std::memcpy (bytes.data(), data, size);
    const auto present = static_cast<std::int32_t> (bytes.size() - headerSize);

    AAX_PlugInChunkHeader header {};
    std::memcpy (&header, bytes.data(), headerSize);
    if (! keepClaimedSize || header.fSize > present)
        header.fSize = present;
    std::memcpy (bytes.data(), &header, headerSize);

    processor->SetChunk (chunkID, reinterpret_cast<const AAX_PlugInChunkHeader*> (bytes.data()));
    // Whatever was accepted must read back.
    std::uint32_t chunkSize = 0;
    if (processor->GetChunkSize (JuceAAX_Processor::kFrameworkChunkID, &chunkSize) == AAX_SUCCESS)
    {
        std::vector<unsigned char> out (headerSize + chunkSize + 16, 0);
        processor->GetChunk (JuceAAX_Processor::kFrameworkChunkID, reinterpret_cast<AAX_PlugInChunkHeader*> (out.data()));
    }
    return 0;
}
