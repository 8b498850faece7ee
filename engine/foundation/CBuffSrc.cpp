#include "engine/foundation/CBuffSrc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
constexpr int kMaxCapacity = (1 << 29) - 1;

std::size_t bytesOf (int frames) { return sizeof (float) * static_cast<std::size_t> (frames); }

int ringSizeFor (int capacity)
{
    int size = 1;
    while (size <= capacity)
        size <<= 1;
    return size;
}

int heldIn (const CBuffSrcRing& r) { return (r.writeIndex - r.readIndex) & r.mask; }

void copyIntoRing (CBuffSrcRing& r, const float* src, int frames)
{
    const int first = frames < r.size - r.writeIndex ? frames : r.size - r.writeIndex;
    std::memcpy (r.data + r.writeIndex, src, bytesOf (first));
    std::memcpy (r.data, src + first, bytesOf (frames - first));
    r.written = std::max (r.written, r.writeIndex + first);  // a write that wraps reaches the end
    r.lastIndex = r.writeIndex;
    r.writeIndex = (r.writeIndex + frames) & r.mask;
}

// Zeroes what was written since the ring was last zeroed: the rest still is zero. A large FIFO
// cleared at every reset, of which a render used a part, was zeroed whole each time.
void zeroRing (CBuffSrcRing& r)
{
    std::memset (r.data, 0, bytesOf (r.written));
    r.written = 0;
}

void copyOutOfRing (CBuffSrcRing& r, float* dst, int frames)
{
    const int first = frames < r.size - r.readIndex ? frames : r.size - r.readIndex;
    std::memcpy (dst, r.data + r.readIndex, bytesOf (first));
    std::memcpy (dst + first, r.data, bytesOf (frames - first));
    r.lastIndex = r.readIndex;
}

bool allNonNull (float* const* channels, int count)
{
    for (int c = 0; c < count; ++c)
        if (channels[c] == nullptr)
            return false;
    return true;
}
} // namespace

CBuffSrc::~CBuffSrc() { release(); }

bool CBuffSrc::setup (int channels, int newCapacity, int prefill, bool clear)
{
    if (channels < 1 || newCapacity < 1 || newCapacity > kMaxCapacity)
        return false;
    const int size = ringSizeFor (newCapacity);
    if (prefill < 0 || prefill >= size)
        return false;

    const bool fresh = rings == nullptr || channels != numChannels || newCapacity != capacity;
    if (fresh)
    {
        release();
        capacity = newCapacity;
        try
        {
            allocateStorage (channels, size);
        }
        catch (...)
        {
            release();
            throw;
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        CBuffSrcRing& r = *rings[c];
        if (clear || fresh)
        {
            r.lastIndex = 0;
            zeroRing (r);
        }
        r.readIndex = 0;
        r.writeIndex = prefill & r.mask;
    }
    return true;
}

void CBuffSrc::allocateStorage (int channels, int size)
{
    // numChannels is set first and the ring array is cleared, so that release() can free a
    // partly built FIFO.
    numChannels = channels;
    pendingRead = 0;
    pendingCount = 0;
    rings = static_cast<CBuffSrcRing**> (engineAllocateArray (channels, sizeof (CBuffSrcRing*), 8));
    std::memset (rings, 0, sizeof (CBuffSrcRing*) * static_cast<std::size_t> (channels));
    pending = static_cast<float**> (engineAllocateArray (channels, sizeof (float*), 8));
    std::memset (pending, 0, sizeof (float*) * static_cast<std::size_t> (channels));
    scratch = static_cast<float*> (engineAllocateArray (capacity, sizeof (float), 8));
    for (int c = 0; c < channels; ++c)
    {
        auto* ring = static_cast<CBuffSrcRing*> (engineAllocate (sizeof (CBuffSrcRing), 8));
        new (ring) CBuffSrcRing();
        rings[c] = ring;
        ring->size = size;
        ring->mask = size - 1;
        ring->data = static_cast<float*> (engineAllocateArray (size, sizeof (float), 8));
        ring->written = size;  // the allocation holds whatever it held
    }
}

bool CBuffSrc::setPending (float* const* channels, int frames)
{
    if (channels == nullptr || rings == nullptr || frames < 0)
        return false;
    if (frames > 0 && ! allNonNull (channels, numChannels))
        return false;
    if (pendingCount > 0 && ! commitPending())
        return false;

    for (int c = 0; c < numChannels; ++c)
        pending[c] = channels[c];
    pendingCount = frames;
    pendingRead = 0;
    return true;
}

bool CBuffSrc::commitPending()
{
    if (rings == nullptr)
        return pendingCount == 0;
    const int unread = unreadPending();
    if (pendingCount > 0 && unread > 0)
    {
        if (unread + getRingFrames() > capacity)
            return false;
        for (int c = 0; c < numChannels; ++c)
            copyIntoRing (*rings[c], pending[c] + pendingRead, unread);
    }
    dropPending();
    return true;
}

void CBuffSrc::dropPending()
{
    if (pending != nullptr)
        std::memset (pending, 0, sizeof (float*) * static_cast<std::size_t> (numChannels));
    pendingRead = 0;
    pendingCount = 0;
}

bool CBuffSrc::peek (float* const* dst, int frames)
{
    ReadSplit split {};
    if (frames == 0 || ! planRead (dst, frames, split))
        return frames == 0;
    if (writesOverUnreadBlock (dst, frames, split))
    {
        // A peek consumes nothing, so every unread frame of the block must survive the
        // copy. Writing into the block would move them: they go into the rings first, and
        // the peek is then served from the rings alone.
        if (! commitPending())
            return false;
        split = splitRead (frames);
    }
    copyOut (dst, split);
    return true;
}

bool CBuffSrc::skip (int frames)
{
    if (frames < 0 || frames > getNumFrames())
        return false;
    if (frames == 0)
        return true;
    consume (splitRead (frames));
    return true;
}

bool CBuffSrc::read (float* const* dst, int frames)
{
    ReadSplit split {};
    if (frames == 0 || ! planRead (dst, frames, split))
        return frames == 0;
    if (writesOverUnreadTail (dst, frames, split))
        return readOverOwnTail (dst, split);
    copyOut (dst, split);
    consume (split);
    return true;
}

CBuffSrc::ReadSplit CBuffSrc::splitRead (int frames) const
{
    const int inRing = getRingFrames();
    const int fromRing = frames < inRing ? frames : inRing;
    const int fromPending = frames - fromRing;
    return { inRing, fromRing, fromPending, unreadPending() - fromPending };
}

bool CBuffSrc::planRead (float* const* dst, int frames, ReadSplit& split) const
{
    if (frames < 0 || dst == nullptr || rings == nullptr || ! allNonNull (dst, numChannels))
        return false;
    split = splitRead (frames);
    return split.tail >= 0;
}

void CBuffSrc::copyOut (float* const* dst, const ReadSplit& split)
{
    for (int c = 0; c < numChannels; ++c)
    {
        // The pending part first, so that a read into the pending block itself moves that
        // block's frames before the ring's frames land in front of them.
        const float* from = pending[c] + pendingRead;
        float* to = dst[c] + split.fromRing;
        if (split.fromPending > 0 && from != to)
            std::memmove (to, from, bytesOf (split.fromPending));
        copyOutOfRing (*rings[c], dst[c], split.fromRing);
    }
}

void CBuffSrc::consume (const ReadSplit& split)
{
    for (int c = 0; c < numChannels; ++c)
        rings[c]->readIndex = (rings[c]->readIndex + split.fromRing) & rings[c]->mask;
    pendingRead += split.fromPending;
}

bool CBuffSrc::writesOverPending (float* const* dst, int frames, int from, int count) const
{
    if (count <= 0)
        return false;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto written = reinterpret_cast<std::uintptr_t> (dst[c]);
        const auto start = reinterpret_cast<std::uintptr_t> (pending[c] + from);
        if (written < start + bytesOf (count) && start < written + bytesOf (frames))
            return true;
    }
    return false;
}

bool CBuffSrc::writesOverUnreadTail (float* const* dst, int frames, const ReadSplit& split) const
{
    return writesOverPending (dst, frames, pendingRead + split.fromPending, split.tail);
}

bool CBuffSrc::writesOverUnreadBlock (float* const* dst, int frames, const ReadSplit& split) const
{
    if (! writesOverPending (dst, frames, pendingRead, unreadPending()))
        return false;
    // Nothing moves when the frames asked for are the block's own, in place.
    if (split.fromRing != 0)
        return true;
    for (int c = 0; c < numChannels; ++c)
        if (dst[c] != pending[c] + pendingRead)
            return true;
    return false;
}

bool CBuffSrc::readOverOwnTail (float* const* dst, const ReadSplit& split)
{
    // The reader's buffer covers the part of the pending block that stays queued. That tail
    // goes into the rings first, behind what they keep, the frames read from the rings wait
    // in scratch, and only then is the buffer written.
    if (split.inRing - split.fromRing + split.tail > capacity)
        return false;
    for (int c = 0; c < numChannels; ++c)
    {
        CBuffSrcRing& ring = *rings[c];
        copyOutOfRing (ring, scratch, split.fromRing);
        ring.readIndex = (ring.readIndex + split.fromRing) & ring.mask;
        copyIntoRing (ring, pending[c] + pendingRead + split.fromPending, split.tail);
        std::memmove (dst[c] + split.fromRing, pending[c] + pendingRead, bytesOf (split.fromPending));
        std::memcpy (dst[c], scratch, bytesOf (split.fromRing));
    }
    pendingRead = pendingCount;
    return true;
}

int CBuffSrc::readAll (float* const* dst)
{
    if (dst == nullptr || rings == nullptr || ! allNonNull (dst, numChannels))
        return 0;
    const int inRing = getRingFrames();
    for (int c = 0; c < numChannels; ++c)
    {
        copyOutOfRing (*rings[c], dst[c], inRing);
        rings[c]->readIndex = (rings[c]->readIndex + inRing) & rings[c]->mask;
    }
    return inRing;
}

int CBuffSrc::getRingFrames() const { return rings == nullptr ? 0 : heldIn (*rings[0]); }

int CBuffSrc::getRingSize() const { return rings == nullptr ? 0 : rings[0]->size; }

int CBuffSrc::getNumFrames() const { return rings == nullptr ? 0 : getRingFrames() + unreadPending(); }

bool CBuffSrc::clear (bool releaseStorage)
{
    if (! commitPending())
        dropPending();
    for (int c = 0; rings != nullptr && c < numChannels; ++c)
    {
        CBuffSrcRing& r = *rings[c];
        r.readIndex = r.writeIndex = r.lastIndex = 0;
        zeroRing (r);
    }
    if (releaseStorage)
        release();
    return true;
}

void CBuffSrc::release()
{
    // A partly built FIFO never has a pending block (allocateStorage resets it first).
    if (pendingCount > 0)
        commitPending();
    dropPending();
    for (int c = 0; rings != nullptr && c < numChannels; ++c)
        if (rings[c] != nullptr)
        {
            engineFree (rings[c]->data);
            engineFree (rings[c]);
        }
    engineFree (rings);
    engineFree (pending);
    engineFree (scratch);
    rings = nullptr;
    pending = nullptr;
    scratch = nullptr;
    numChannels = 0;
}
