#pragma once
// The time-compression/expansion lengths chunk as it travels: a host using a plug-in as its
// TC/E processor sets it on the effect parameters before it asks for the output bounds. The
// chunk record's header (data size 16, version 1, the plug-in's three identifiers, "GTCE", an
// empty name) is followed by the source and the target length, two big-endian 64-bit frame
// counts. Hosts that write it and plug-ins that read it share this one definition.

#include "platform/aax/AAX.h"

#include <cstdint>
#include <vector>

constexpr AAX_CTypeID AAX_TCEChunkID = AAX_FourCC ('G', 'T', 'C', 'E');
constexpr std::int32_t AAX_TCEChunkDataSize = 16;

/// The plug-in a TC/E chunk is meant for: the identifiers its effect description registers.
struct AAX_TCEChunkIdentity
{
    AAX_CTypeID manufacturerID = 0;
    AAX_CTypeID productID = 0;
    AAX_CTypeID plugInID = 0;
};

namespace AAX_TCEChunkBytes
{
inline std::int64_t readBigEndian64 (const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return static_cast<std::int64_t> (value);
}

inline void writeBigEndian64 (std::int64_t value, unsigned char* bytes)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char> ((static_cast<std::uint64_t> (value) >> (56 - 8 * i)) & 0xff);
}
} // namespace AAX_TCEChunkBytes

/// True when `chunk` is a TC/E chunk for that plug-in; the header alone decides.
inline bool AAX_IsTCEChunk (const AAX_PlugInChunkHeader* chunk, const AAX_TCEChunkIdentity& identity)
{
    return chunk != nullptr && chunk->fSize == AAX_TCEChunkDataSize && chunk->fVersion == 1
           && chunk->fManufacturerID == identity.manufacturerID && chunk->fProductID == identity.productID
           && chunk->fPlugInID == identity.plugInID && chunk->fChunkID == AAX_TCEChunkID && chunk->fName[0] == 0;
}

/// The two lengths after a TC/E chunk's header, as written (any sign).
inline void AAX_ReadTCELengths (const AAX_PlugInChunkHeader* chunk, std::int64_t& sourceLength, std::int64_t& targetLength)
{
    const unsigned char* data = AAX_ChunkData (chunk);
    sourceLength = AAX_TCEChunkBytes::readBigEndian64 (data);
    targetLength = AAX_TCEChunkBytes::readBigEndian64 (data + 8);
}

/// A whole TC/E chunk (header, then the data) for that plug-in and those lengths.
inline std::vector<unsigned char> AAX_MakeTCEChunk (const AAX_TCEChunkIdentity& identity, std::int64_t sourceLength,
                                                    std::int64_t targetLength)
{
    std::vector<unsigned char> bytes (sizeof (AAX_PlugInChunkHeader) + AAX_TCEChunkDataSize, 0);
    AAX_PlugInChunkHeader header {};
    header.fSize = AAX_TCEChunkDataSize;
    header.fVersion = 1;
    header.fManufacturerID = identity.manufacturerID;
    header.fProductID = identity.productID;
    header.fPlugInID = identity.plugInID;
    header.fChunkID = AAX_TCEChunkID;
    std::memcpy (bytes.data(), &header, sizeof (header));
    AAX_TCEChunkBytes::writeBigEndian64 (sourceLength, bytes.data() + sizeof (header));
    AAX_TCEChunkBytes::writeBigEndian64 (targetLength, bytes.data() + sizeof (header) + 8);
    return bytes;
}
