/*
 * Plays the host's side of the plug-in's calls: a clip that answers audio reads, a controller that
 * answers queries, and helpers that lay out a chunk as raw bytes. The controller owns none of the
 * objects it hands out, so they must outlive it. For a chunk, tceHeader and bigEndianLengths feed
 * makeChunk, and asChunk views the resulting buffer without copying it.
 */
#pragma once
// Minimal host-side objects for driving the plug-in's parameters and host processor in tests.

#include "platform/aax/AAX.h"

#include <cstring>
#include <vector>

namespace plv_test
{

/// A clip read at any position, silence outside it; remembers every read position.
class ClipDelegate : public AAX_IHostProcessorDelegate
{
public:
    explicit ClipDelegate (std::vector<std::vector<float>> c) : clip (std::move (c)) {}
    // The frame count is read but not reduced, so a request is answered in full. A 4-frame clip
    // read at -2 for 8 frames gives two zeros, the clip, then two zeros. The clip must have at
    // least as many channels as are asked for.
    AAX_Result GetAudio (float* const* audio, std::int32_t channels, std::int64_t location, std::int32_t* n) override
    {
        reads.push_back (location);
        for (std::int32_t ch = 0; ch < channels; ++ch)
            for (std::int32_t i = 0; i < *n; ++i)
            {
                const auto& source = clip[static_cast<std::size_t> (ch)];
                const std::int64_t at = location + i;
                audio[ch][i] = at >= 0 && at < static_cast<std::int64_t> (source.size()) ? source[static_cast<std::size_t> (at)] : 0.0f;
            }
        return AAX_SUCCESS;
    }
    std::vector<std::vector<float>> clip;
    std::vector<std::int64_t> reads;
};

class Controller : public AAX_IController
{
public:
    Controller (float rate, AAX_IEffectParameters* p, AAX_IHostProcessorDelegate* d) : sampleRate (rate), parameters (p), delegate (d) {}
    AAX_Result GetSampleRate (float* rate) const override
    {
        // With hasRate off the query fails and the caller's variable is left untouched.
        if (! hasRate)
            return AAX_ERROR_UNIMPLEMENTED;
        *rate = sampleRate;
        return AAX_SUCCESS;
    }
    AAX_IEffectParameters* GetEffectParameters() const override { return parameters; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const override { return delegate; }

    float sampleRate;
    bool hasRate = true;
    AAX_IEffectParameters* parameters;
    AAX_IHostProcessorDelegate* delegate;
};

/// A chunk record in one buffer: header followed by data.
inline std::vector<unsigned char> makeChunk (const AAX_PlugInChunkHeader& header, const std::vector<unsigned char>& data)
{
    // The header is copied as given and its fSize is not adjusted to the data, so the caller keeps
    // the two in step.
    std::vector<unsigned char> bytes (sizeof (header) + data.size());
    std::memcpy (bytes.data(), &header, sizeof (header));
    // An empty vector's data pointer may be null, which memcpy must not be given.
    if (! data.empty())
        std::memcpy (bytes.data() + sizeof (header), data.data(), data.size());
    return bytes;
}

inline AAX_PlugInChunkHeader tceHeader()
{
    AAX_PlugInChunkHeader h {};
    // Two lengths of 8 bytes each.
    h.fSize = 16;
    h.fVersion = 1;
    h.fManufacturerID = AAX_FourCC ('T', 'v', 'r', 'k');
    h.fProductID = AAX_FourCC ('p', 'l', 'i', 'v');
    h.fPlugInID = AAX_FourCC ('t', 'p', 'A', 'S');
    h.fChunkID = AAX_FourCC ('G', 'T', 'C', 'E');
    return h;
}

inline std::vector<unsigned char> bigEndianLengths (std::int64_t source, std::int64_t target)
{
    std::vector<unsigned char> data (16);
    // The highest byte goes first: 48000 is 0xBB80, so its last two bytes are BB and 80. Going
    // through unsigned lets a negative length keep its bit pattern, with -1 giving eight FF bytes.
    for (int b = 0; b < 8; ++b)
    {
        data[static_cast<std::size_t> (b)] = static_cast<unsigned char> (static_cast<std::uint64_t> (source) >> (56 - 8 * b));
        data[static_cast<std::size_t> (8 + b)] = static_cast<unsigned char> (static_cast<std::uint64_t> (target) >> (56 - 8 * b));
    }
    return data;
}

// The pointer is good only while the vector lives and is not resized.
inline const AAX_PlugInChunkHeader* asChunk (const std::vector<unsigned char>& bytes)
{
    return reinterpret_cast<const AAX_PlugInChunkHeader*> (bytes.data());
}

} // namespace plv_test
