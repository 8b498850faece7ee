#pragma once

#include "engine/foundation/EngineAllocation.h"

/// One channel's ring: `size` is a power of two and (writeIndex - readIndex) & mask frames
/// are held, so a ring holds at most size - 1 frames.
struct CBuffSrcRing
{
    int readIndex = 0;
    int writeIndex = 0;
    int lastIndex = 0; ///< start of the last copy into or out of the ring
    int written = 0;   ///< frames from the start that may hold samples since the ring was zeroed
    int size = 0;
    int mask = 0;
    float* data = nullptr;
};

/// Multichannel float FIFO between producers and consumers of different block sizes.
///
/// Each channel has a ring; on top sits one pending caller block, handed over without a
/// copy by setPending. Reads are served from the rings first, then straight from the
/// pending block; only the unread tail of the block is copied into the rings, by
/// commitPending (explicit, or implicit in setPending, clear and release). The caller's
/// arrays must stay valid and unchanged until their block is committed. All channels
/// always hold the same number of frames.
///
/// Typical use: setPending(block, n); read(...) as often as the consumer needs;
/// commitPending() before the block goes away.
///
/// Bad arguments (negative counts, a null array, use before setup, reading or skipping
/// more than is held) return false and change nothing. Allocation failure in setup throws
/// std::bad_alloc and leaves the FIFO released.
class CBuffSrc : public CEngineAllocated
{
public:
    CBuffSrc() = default;
    virtual ~CBuffSrc();
    CBuffSrc (const CBuffSrc&) = delete;
    CBuffSrc& operator= (const CBuffSrc&) = delete;

    /// Shapes the FIFO for `channels` channels of `capacity` frames (rings of the smallest
    /// power of two above capacity). An unchanged shape keeps the storage. Every ring then
    /// restarts with `prefill` frames held (zeros when `clear`, or when freshly allocated);
    /// a pending block stays pending. False for channels or capacity below 1, capacity
    /// above 2^29 - 1, or prefill outside 0 .. ring size - 1.
    bool setup (int channels, int capacity, int prefill, bool clear);

    /// Commits any earlier block, then makes `channels` (one pointer per channel) with
    /// `frames` frames the pending block. False, keeping the earlier block, when that block
    /// cannot be committed (it would exceed the capacity); false for bad arguments.
    bool setPending (float* const* channels, int frames);
    /// Copies the unread part of the pending block into the rings. False, leaving the block
    /// pending, when the rings would then hold more than the capacity.
    bool commitPending();
    /// Forgets the pending block without copying its unread frames (they are lost), so
    /// that nothing points into the caller's arrays any more: for a caller whose operation
    /// failed half-way and whose block may go away.
    void dropPending();

    /// Copies `frames` frames per channel into dst without consuming them (ring first,
    /// then the pending block). False, copying nothing, when fewer frames are held.
    /// dst may lie in the pending block itself: the block is then committed first, so that
    /// later reads still see the stream in order; false, changing nothing, when it does
    /// not fit the capacity.
    bool peek (float* const* dst, int frames);
    /// Consumes `frames` frames; false, consuming nothing, when fewer are held.
    bool skip (int frames);
    /// peek, then skip on success. dst may be the pending block itself: the unread tail of
    /// the block still comes out of later reads in order.
    bool read (float* const* dst, int frames);
    /// Reads every frame held in the rings (not the pending block); returns their number.
    int readAll (float* const* dst);

    /// Frames in the rings plus unread frames of the pending block.
    int getNumFrames() const;
    int getCapacity() const { return capacity; }
    int getNumChannels() const { return numChannels; }
    /// Frames held in the rings only.
    int getRingFrames() const;
    /// Ring size in frames (0 before setup).
    int getRingSize() const;

    /// Commits the pending block (dropping it when it does not fit), empties and zeroes
    /// every ring, and with `release` frees everything.
    bool clear (bool release);
    /// Commits what fits of the pending block, then frees all storage.
    void release();

private:
    int numChannels = 0;
    int capacity = 0;
    int pendingRead = 0;
    int pendingCount = 0;
    float** pending = nullptr;
    CBuffSrcRing** rings = nullptr;
    float* scratch = nullptr;

    /// How a read of `frames` divides between the rings and the pending block; `tail` is
    /// what stays unread of the block afterwards (negative when fewer frames are held).
    struct ReadSplit
    {
        int inRing;
        int fromRing;
        int fromPending;
        int tail;
    };

    void allocateStorage (int channels, int ringSize);
    ReadSplit splitRead (int frames) const;
    /// The split of a read of `frames` into dst; false for bad arguments or when fewer
    /// frames are held.
    bool planRead (float* const* dst, int frames, ReadSplit& split) const;
    /// Copies a read's frames out without consuming them.
    void copyOut (float* const* dst, const ReadSplit& split);
    void consume (const ReadSplit& split);
    /// Whether dst's `frames` frames overlap frames from .. from + count of the pending block.
    bool writesOverPending (float* const* dst, int frames, int from, int count) const;
    bool writesOverUnreadTail (float* const* dst, int frames, const ReadSplit& split) const;
    /// Whether copying a read's frames into dst would change unread frames of the block.
    bool writesOverUnreadBlock (float* const* dst, int frames, const ReadSplit& split) const;
    bool readOverOwnTail (float* const* dst, const ReadSplit& split);
    int unreadPending() const { return pendingCount - pendingRead; }
};
