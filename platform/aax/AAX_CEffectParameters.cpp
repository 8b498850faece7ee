/*
 * Saves parameter values into one block of bytes and restores them from it, and deletes the object
 * when its last reference goes. GetChunkSize and GetChunk each build the block afresh through
 * controlState, which asks the derived class for IDs and values; SetChunk walks the same layout
 * and hands each pair back to the derived class. A host asks for the size first, since GetChunk
 * writes into room the caller supplies.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include <string>

void AAX_CEffectParameters::AddRef() { references.fetch_add (1); }

void AAX_CEffectParameters::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means the last reference has just
    // gone. The count starts at 1 for the creator.
    if (references.fetch_sub (1) == 1)
        delete this;
}

AAX_Result AAX_CEffectParameters::Initialize (AAX_IController* newController)
{
    controller = newController;
    return controller != nullptr ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
    controller = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const
{
    if (chunkID == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    if (index != 0)
        return AAX_ERROR_UNIMPLEMENTED;
    *chunkID = kControlStateChunkID;
    return AAX_SUCCESS;
}

// Layout of the control state: per parameter one length byte, the ID, and the normalised
// value as a native double.
std::vector<unsigned char> AAX_CEffectParameters::controlState() const
{
    std::vector<unsigned char> data;
    for (std::int32_t i = 0; i < GetNumberOfParameters(); ++i)
    {
        char id[32] = {};
        double value = 0.0;
        // A parameter that cannot be read is left out whole; the layout holds no entry count, so
        // the others still parse.
        if (GetParameterIDFromIndex (i, id, sizeof (id)) != AAX_SUCCESS || GetParameterNormalizedValue (id, &value) != AAX_SUCCESS)
            continue;
        const auto length = static_cast<unsigned char> (std::strlen (id));
        data.push_back (length);
        data.insert (data.end(), id, id + length);
        const auto* bytes = reinterpret_cast<const unsigned char*> (&value);
        data.insert (data.end(), bytes, bytes + sizeof (double));
    }
    return data;
}

AAX_Result AAX_CEffectParameters::GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    if (chunkID != kControlStateChunkID)
        return AAX_ERROR_UNIMPLEMENTED;
    *size = static_cast<std::uint32_t> (controlState().size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk (AAX_CTypeID chunkID, AAX_PlugInChunkHeader* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    if (chunkID != kControlStateChunkID)
        return AAX_ERROR_UNIMPLEMENTED;
    const auto data = controlState();
    chunk->fSize = static_cast<std::int32_t> (data.size());
    chunk->fVersion = 1;
    chunk->fChunkID = chunkID;
    if (! data.empty())
        std::memcpy (AAX_ChunkData (chunk), data.data(), data.size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk (AAX_CTypeID chunkID, const AAX_PlugInChunkHeader* chunk)
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    if (chunkID != kControlStateChunkID || chunk->fSize < 0)
        return AAX_ERROR_MALFORMED_CHUNK;
    const unsigned char* data = AAX_ChunkData (chunk);
    const std::size_t size = static_cast<std::size_t> (chunk->fSize);
    std::size_t pos = 0;
    while (pos < size)
    {
        const std::size_t length = data[pos++];
        // Checks that ID and value both fit before reading either. For the ID "gain" in a 13-byte
        // block, pos is 1 and 1 + 4 + 8 = 13 passes; a 12-byte block is refused.
        if (pos + length + sizeof (double) > size)
            return AAX_ERROR_MALFORMED_CHUNK;
        // The stored ID has no terminator, so the string supplies the one c_str() needs.
        const std::string id (reinterpret_cast<const char*> (data + pos), length);
        pos += length;
        double value = 0.0;
        // The value follows an ID of varying length and may be unaligned, hence the byte copy.
        std::memcpy (&value, data + pos, sizeof (double));
        pos += sizeof (double);
        SetParameterNormalizedValue (id.c_str(), value);
    }
    return AAX_SUCCESS;
}
