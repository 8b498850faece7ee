#pragma once

#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cstring>
#include <new>

/// Owning multichannel buffer: an array of channel pointers, each to `numFrames` elements
/// from the vector table's allocator (so aligned as the level requires). The channel array
/// can be handed to every call that takes T**. T is a 4-byte type (float, int or a 4-byte
/// enumeration), since the storage comes from allocFloats.
template <typename T>
class CTBuffer
{
    static_assert (sizeof (T) == 4, "CTBuffer stores 4-byte elements");

public:
    CTBuffer() { initVectorLibrary (VectorLibraryLevel::Best); }
    virtual ~CTBuffer() { release(); }
    CTBuffer (const CTBuffer&) = delete;
    CTBuffer& operator= (const CTBuffer&) = delete;

    /// Replaces the storage by `channels` vectors of `frames` elements, zeroed when `clear`.
    /// Negative counts throw std::bad_alloc; on any allocation failure the buffer is left
    /// released (nothing leaks) and std::bad_alloc propagates.
    void allocate (int channels, int frames, bool clear)
    {
        if (channelPtrs != nullptr || spare != nullptr)
            release();
        if (channels < 0 || frames < 0)
            throw std::bad_alloc();
        try
        {
            allocateStorage (channels, frames, clear);
        }
        catch (...)
        {
            release();
            throw;
        }
    }

    /// Frees every vector and both pointer arrays; harmless on an empty buffer.
    void release() noexcept
    {
        if (channelPtrs != nullptr)
            for (int c = 0; c < numChannels; ++c)
                engineFree (channelPtrs[c]);
        engineFree (channelPtrs);
        engineFree (spare);
        channelPtrs = nullptr;
        spare = nullptr;
        numChannels = 0;
        numFrames = 0;
    }

    /// Zero-fills every channel.
    void clearFrames() noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            std::memset (channelPtrs[c], 0, sizeof (T) * static_cast<std::size_t> (numFrames));
    }

    T** getChannels() const noexcept { return channelPtrs; }
    /// A second pointer array of numChannels entries for the holder's own per-channel views;
    /// the buffer never fills it.
    T** getSpare() const noexcept { return spare; }
    T* operator[] (int channel) const noexcept { return channelPtrs[channel]; }
    int getNumChannels() const noexcept { return numChannels; }
    int getNumFrames() const noexcept { return numFrames; }

private:
    T** channelPtrs = nullptr;
    T** spare = nullptr;
    int numChannels = 0;
    int numFrames = 0;

    void allocateStorage (int channels, int frames, bool clear)
    {
        const std::size_t arrayBytes = sizeof (T*) * static_cast<std::size_t> (channels);
        channelPtrs = static_cast<T**> (engineAllocateArray (channels, sizeof (T*), 8));
        std::memset (channelPtrs, 0, arrayBytes);
        numChannels = channels;
        spare = static_cast<T**> (engineAllocateArray (channels, sizeof (T*), 8));
        const VectorKernelTable& vk = VectorKernelTable::get();
        for (int c = 0; c < channels; ++c)
        {
            channelPtrs[c] = reinterpret_cast<T*> (vk.allocFloats (frames));
            if (clear)
                std::memset (channelPtrs[c], 0, sizeof (T) * static_cast<std::size_t> (frames));
        }
        numFrames = frames;
    }
};
