/*
 * Checks the audio FIFO CBuffSrc, which keeps one ring per channel plus at most one pending block
 * lent by the caller. setup comes first; setPending announces a block, reads drain the rings and
 * then go on into that block, and commitPending moves its unread tail into the rings, which has to
 * happen while the caller's memory is still there. Capacity limits what a commit may leave in the
 * rings. Test blocks carry their channel and stream position as sample values, so a lost, doubled
 * or swapped frame shows up as a wrong number, and an allocation probe watches for leaks.
 */
#include "engine/foundation/CBuffSrc.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <new>
#include <random>
#include <vector>

namespace
{
// A block of audio for `channels` channels whose samples tell their channel and position.
struct Block
{
    std::vector<std::vector<float>> data;
    // Points into the buffers of data, so data must keep its size once the constructor has filled
    // this; a copied Block would still point into the original.
    std::vector<float*> ptrs;

    Block (int channels, int frames, float start = 0.0f)
        : data (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (frames)))
    {
        for (int c = 0; c < channels; ++c)
        {
            // Channel 2 at position 5 of a block starting at 300 holds 200305; whole numbers of
            // this size are exact in a float, so the tests can compare with equality.
            for (int i = 0; i < frames; ++i)
                data[c][i] = start + static_cast<float> (i) + 100000.0f * static_cast<float> (c);
            ptrs.push_back (data[c].data());
        }
    }
    float* const* channels() { return ptrs.data(); }
};
} // namespace

// The ring is larger than the capacity even when the capacity is itself a power of two: 1000 gives
// 1024, but 1024 gives 2048.
TEST (CBuffSrc, SetupChoosesRingAboveCapacity)
{
    CBuffSrc fifo;
    EXPECT_EQ (fifo.getNumFrames(), 0);
    ASSERT_TRUE (fifo.setup (2, 1000, 0, true));
    EXPECT_EQ (fifo.getRingSize(), 1024);
    EXPECT_EQ (fifo.getCapacity(), 1000);
    EXPECT_EQ (fifo.getNumFrames(), 0);
    ASSERT_TRUE (fifo.setup (1, 1024, 0, true));
    EXPECT_EQ (fifo.getRingSize(), 2048);
}

TEST (CBuffSrc, ReadsServeFromThePendingBlockAndCommitKeepsTheTail)
{
    CBuffSrc fifo;
    fifo.setup (2, 1000, 0, true);
    Block in (2, 300);
    Block out (2, 100);
    ASSERT_TRUE (fifo.setPending (in.channels(), 300));
    ASSERT_TRUE (fifo.read (out.channels(), 100));
    ASSERT_TRUE (fifo.read (out.channels(), 100));
    // The second read starts at frame 100, and channel 1 adds 100000. The rings are still empty
    // afterwards, as both reads took their frames from the pending block.
    EXPECT_EQ (out.data[1][0], 100100.0f);
    EXPECT_EQ (fifo.getRingFrames(), 0);
    EXPECT_EQ (fifo.getNumFrames(), 100);
    ASSERT_TRUE (fifo.commitPending());
    EXPECT_EQ (fifo.getRingFrames(), 100);
    EXPECT_EQ (fifo.getNumFrames(), 100);
    ASSERT_TRUE (fifo.read (out.channels(), 100));
    EXPECT_EQ (out.data[0][0], 200.0f);
    EXPECT_EQ (out.data[1][99], 100299.0f);
}

TEST (CBuffSrc, RefusesWhatItCannotDoWithoutChangingAnything)
{
    CBuffSrc fifo;
    Block in (1, 50);
    Block out (1, 64);
    EXPECT_FALSE (fifo.setPending (in.channels(), 10)) << "before setup";
    EXPECT_FALSE (fifo.setup (0, 10, 0, true));
    EXPECT_FALSE (fifo.setup (1, 0, 0, true));
    // Capacity 10 makes a ring of 16, so a prefill of 16 is one more than setup accepts.
    EXPECT_FALSE (fifo.setup (1, 10, 16, true)) << "prefill at the ring size";
    EXPECT_FALSE (fifo.setup (1, 10, -1, true));

    ASSERT_TRUE (fifo.setup (1, 40, 0, true));
    EXPECT_FALSE (fifo.setPending (nullptr, 5));
    EXPECT_FALSE (fifo.setPending (in.channels(), -1));
    ASSERT_TRUE (fifo.setPending (in.channels(), 30));
    // With 30 frames available, asking for one more fails as a whole instead of handing out a
    // part; the count checked below shows that nothing was consumed.
    EXPECT_FALSE (fifo.peek (out.channels(), 31));
    EXPECT_FALSE (fifo.read (out.channels(), 31));
    EXPECT_FALSE (fifo.skip (31));
    EXPECT_FALSE (fifo.skip (-1));
    EXPECT_FALSE (fifo.read (out.channels(), -2));
    EXPECT_EQ (fifo.getNumFrames(), 30);

    // 30 in the ring + 20 unread would exceed the capacity of 40: the block stays pending.
    ASSERT_TRUE (fifo.commitPending());
    Block more (1, 20, 1000.0f);
    ASSERT_TRUE (fifo.setPending (more.channels(), 20));
    EXPECT_FALSE (fifo.commitPending());
    // The count includes the pending block and may therefore exceed the capacity.
    EXPECT_EQ (fifo.getNumFrames(), 50);
    Block third (1, 5, 5000.0f);
    // A new block first needs the earlier one committed, and 30 + 20 frames still do not fit.
    EXPECT_FALSE (fifo.setPending (third.channels(), 5)) << "the earlier block must not be lost";
    // Takes the 30 ring frames and the first pending one, whose value is 1000. That leaves an
    // empty ring and 19 unread frames, so the commit now succeeds.
    ASSERT_TRUE (fifo.read (out.channels(), 31));
    EXPECT_EQ (out.data[0][30], 1000.0f);
    EXPECT_TRUE (fifo.commitPending());
    EXPECT_EQ (fifo.getNumFrames(), 19);
}

TEST (CBuffSrc, ReadAllTakesOnlyTheRings)
{
    CBuffSrc fifo;
    fifo.setup (2, 32, 0, true);
    Block first (2, 20, 0.0f), second (2, 6, 20.0f), out (2, 32);
    fifo.setPending (first.channels(), 20);
    fifo.commitPending();
    fifo.setPending (second.channels(), 6);
    // Just the 20 committed frames come out; the 6 pending ones stay and are read next, which the
    // value 20 confirms as their first.
    EXPECT_EQ (fifo.readAll (out.channels()), 20);
    EXPECT_EQ (out.data[1][19], 100019.0f);
    EXPECT_EQ (fifo.getNumFrames(), 6);
    ASSERT_TRUE (fifo.read (out.channels(), 6));
    EXPECT_EQ (out.data[0][0], 20.0f);
    EXPECT_TRUE (fifo.clear (true));
    EXPECT_EQ (fifo.getNumChannels(), 0);
    EXPECT_EQ (fifo.readAll (out.channels()), 0);
}

TEST (CBuffSrc, ReadAcrossTheRingEndContinuesIntoThePendingBlock)
{
    CBuffSrc fifo;
    fifo.setup (1, 10, 0, true); // ring of 16
    Block first (1, 12, 0.0f);
    Block out (1, 16);
    fifo.setPending (first.channels(), 12);
    fifo.commitPending();
    fifo.read (out.channels(), 10); // ring read index now 10, write index 12
    Block second (1, 8, 12.0f);
    fifo.setPending (second.channels(), 8);
    fifo.commitPending(); // wraps: frames 12..19 at ring positions 12..15, 0..3
    Block third (1, 4, 20.0f);
    fifo.setPending (third.channels(), 4);
    // The 13 frames come from three places: ring positions 10 to 15, positions 0 to 3, and the
    // first 3 frames of the pending block.
    ASSERT_TRUE (fifo.read (out.channels(), 13));
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (out.data[0][i], 10.0f + static_cast<float> (i));
    fifo.commitPending(); // before the caller's block goes away
}

TEST (CBuffSrc, SetupPrefillAndSameShapeReset)
{
    CBuffSrc fifo;
    fifo.setup (2, 100, 5, true);
    EXPECT_EQ (fifo.getNumFrames(), 5);
    Block out (2, 5);
    out.data[1][4] = 9.0f;
    ASSERT_TRUE (fifo.read (out.channels(), 5));
    EXPECT_EQ (out.data[1][4], 0.0f);

    Block in (2, 20);
    fifo.setPending (in.channels(), 20);
    fifo.commitPending();
    ASSERT_TRUE (fifo.setup (2, 100, 0, false)); // same shape: indices restart
    EXPECT_EQ (fifo.getNumFrames(), 0);
}

// Clearing zeroes what the rings held, also where a write ran across the ring's end: a prefill
// of nearly the whole ring then reads silence.
TEST (CBuffSrc, AClearedRingReadsSilenceWhereverItWasWritten)
{
    struct Case
    {
        const char* name;
        int firstWrite, firstRead, secondWrite;
        bool clearBySetup;
    };
    // In the last two cases the first 100 frames are written and read back, so the next write
    // starts at position 100: in a ring of 128, 28 frames reach the end and 32 continue at the
    // start.
    const Case cases[] = { { "a part", 20, 0, 0, false },
                           { "across the end", 100, 100, 60, false },
                           { "across the end, reset by setup", 100, 100, 60, true } };
    for (const Case& c : cases)
    {
        CBuffSrc fifo;
        ASSERT_TRUE (fifo.setup (2, 100, 0, true));
        const int size = fifo.getRingSize();
        // Both blocks start above zero so that no written sample could pass for cleared silence.
        Block first (2, c.firstWrite, 1.0f);
        fifo.setPending (first.channels(), c.firstWrite);
        ASSERT_TRUE (fifo.commitPending());
        if (c.firstRead > 0)
        {
            Block drop (2, c.firstRead);
            ASSERT_TRUE (fifo.read (drop.channels(), c.firstRead));
        }
        if (c.secondWrite > 0)
        {
            Block second (2, c.secondWrite, 500.0f);
            fifo.setPending (second.channels(), c.secondWrite);
            ASSERT_TRUE (fifo.commitPending());
        }
        // Both routes prefill size - 1 frames, one below the length that setup refuses, so that
        // the read covers all ring positions but one and would meet samples left behind there.
        if (c.clearBySetup)
            ASSERT_TRUE (fifo.setup (2, 100, size - 1, true));
        else
        {
            ASSERT_TRUE (fifo.clear (false));
            ASSERT_TRUE (fifo.setup (2, 100, size - 1, false));
        }
        Block out (2, size - 1, 7.0f);
        ASSERT_TRUE (fifo.read (out.channels(), size - 1)) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size - 1; ++i)
                ASSERT_EQ (out.data[ch][i], 0.0f) << c.name << ", channel " << ch << ", frame " << i;
    }
}

// A reader that reads into the pending block itself (as the engine's driver does with its
// work buffer): the frames read and the tail committed afterwards keep the stream's order,
// whatever the split between ring and block, for every channel.
TEST (CBuffSrc, ReadingIntoItsOwnPendingBlockKeepsOrder)
{
    for (int inRing = 0; inRing <= 6; ++inRing)
        for (int blockFrames = 1; blockFrames <= 12; ++blockFrames)
            for (int frames = 1; frames <= inRing + blockFrames; ++frames)
            {
                SCOPED_TRACE (::testing::Message() << "ring " << inRing << " block " << blockFrames << " read " << frames);
                CBuffSrc fifo;
                fifo.setup (2, 64, 0, true);
                Block early (2, inRing, 0.0f);  // frames 0 .. inRing-1 of the stream
                ASSERT_TRUE (fifo.setPending (early.channels(), inRing));
                ASSERT_TRUE (fifo.commitPending());
                Block work (2, 32, static_cast<float> (inRing));  // frames inRing .. of the stream
                ASSERT_TRUE (fifo.setPending (work.channels(), blockFrames));
                // The output lands on frames not yet read. With 2 in the ring and 3 in the block,
                // work holds 2, 3, 4; reading 3 writes 0, 1, 2 over them, although 3 and 4 are
                // still owed and must end up in the rings.
                ASSERT_TRUE (fifo.read (work.channels(), frames));
                ASSERT_TRUE (fifo.commitPending());
                const int rest = inRing + blockFrames - frames;
                ASSERT_EQ (fifo.getNumFrames(), rest);
                Block after (2, 32, -1.0f);
                ASSERT_TRUE (fifo.read (after.channels(), rest));
                for (int c = 0; c < 2; ++c)
                {
                    const float base = 100000.0f * static_cast<float> (c);
                    for (int i = 0; i < frames; ++i)
                        ASSERT_EQ (work.data[c][i], base + static_cast<float> (i)) << "channel " << c << " read frame " << i;
                    for (int i = 0; i < rest; ++i)
                        ASSERT_EQ (after.data[c][i], base + static_cast<float> (frames + i)) << "channel " << c << " tail frame " << i;
                }
            }
}

// A peek whose destination lies in the pending block itself (at the block's read position
// or a little behind it) hands out the frames asked for and leaves the stream as it was:
// reading everything afterwards gives every frame once, in order.
TEST (CBuffSrc, PeekingIntoItsOwnPendingBlockLeavesTheStreamIntact)
{
    for (int inRing = 0; inRing <= 6; ++inRing)
        for (int blockFrames = 1; blockFrames <= 12; ++blockFrames)
            for (int offset = 0; offset <= 2; ++offset)
                for (int frames = 1; frames <= inRing + blockFrames; ++frames)
                {
                    SCOPED_TRACE (::testing::Message() << "ring " << inRing << " block " << blockFrames << " offset "
                                                       << offset << " peek " << frames);
                    CBuffSrc fifo;
                    fifo.setup (2, 64, 0, true);
                    Block early (2, inRing, 0.0f);
                    ASSERT_TRUE (fifo.setPending (early.channels(), inRing));
                    ASSERT_TRUE (fifo.commitPending());
                    Block work (2, 32, static_cast<float> (inRing));
                    ASSERT_TRUE (fifo.setPending (work.channels(), blockFrames));
                    // The largest case writes 18 frames from offset 2, so it stays within the 32
                    // allocated samples, though it may run past the blockFrames that are pending.
                    float* into[2] = { work.data[0].data() + offset, work.data[1].data() + offset };
                    ASSERT_TRUE (fifo.peek (into, frames));
                    const int total = inRing + blockFrames;
                    ASSERT_EQ (fifo.getNumFrames(), total);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < frames; ++i)
                            ASSERT_EQ (into[c][i], 100000.0f * static_cast<float> (c) + static_cast<float> (i))
                                << "channel " << c << " peeked frame " << i;
                    Block after (2, 32, -1.0f);
                    // The peek may have overwritten the caller's block, so the stream can come out
                    // whole only if the unread frames were saved first.
                    ASSERT_TRUE (fifo.read (after.channels(), total));
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < total; ++i)
                            ASSERT_EQ (after.data[c][i], 100000.0f * static_cast<float> (c) + static_cast<float> (i))
                                << "channel " << c << " stream frame " << i;
                }
}

// When the block cannot move into the rings, such a peek is refused and changes nothing.
TEST (CBuffSrc, PeekIntoItsOwnBlockThatCannotBeCommittedChangesNothing)
{
    CBuffSrc fifo;
    fifo.setup (1, 8, 0, true);
    Block early (1, 3, 0.0f);
    ASSERT_TRUE (fifo.setPending (early.channels(), 3));
    ASSERT_TRUE (fifo.commitPending());
    Block work (1, 7, 3.0f);
    ASSERT_TRUE (fifo.setPending (work.channels(), 7));
    // The rings hold 3 and the block 7, and 10 exceeds the capacity of 8. Peeking 5 frames would
    // overwrite unread ones with nowhere to keep them, so it fails although 10 frames are
    // available.
    ASSERT_FALSE (fifo.peek (work.channels(), 5));
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ (work.data[0][i], static_cast<float> (3 + i));
    Block after (1, 10, -1.0f);
    // A destination outside the block needs no commit, so the same stream can be read in full.
    ASSERT_TRUE (fifo.read (after.channels(), 10));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (after.data[0][i], static_cast<float> (i));
}

TEST (CBuffSrc, ClearDropsWhatCannotBeCommittedAndReleaseFreesAll)
{
    AllocationProbe probe;
    {
        CBuffSrc fifo;
        fifo.setup (1, 8, 0, true);
        Block a (1, 8);
        fifo.setPending (a.channels(), 8);
        fifo.commitPending();
        // 8 + 4 frames exceed the capacity, so this block cannot be committed; clear still
        // succeeds and drops it together with the ring's content.
        Block b (1, 4);
        fifo.setPending (b.channels(), 4);
        EXPECT_TRUE (fifo.clear (false));
        EXPECT_EQ (fifo.getNumFrames(), 0);
        fifo.setPending (b.channels(), 4);
        fifo.release();
        EXPECT_EQ (fifo.getNumFrames(), 0);
        EXPECT_EQ (probe.liveBlocks(), 0);
        EXPECT_FALSE (fifo.setPending (b.channels(), 4));
        ASSERT_TRUE (fifo.setup (3, 30, 0, false));
        EXPECT_EQ (fifo.getNumFrames(), 0);
    }
    EXPECT_EQ (probe.liveBlocks(), 0);
}

// Random operations against one deque per channel.
TEST (CBuffSrc, BehavesLikeADequePerChannel)
{
    constexpr int channels = 3;
    std::mt19937 rng (1234);
    auto uniform = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    for (int round = 0; round < 20; ++round)
    {
        const int capacity = uniform (1, 200);
        CBuffSrc fifo;
        ASSERT_TRUE (fifo.setup (channels, capacity, 0, round % 2 == 0));
        // model is the whole unread stream and modelRing its front part, already in the rings;
        // pendingUnread counts the remainder, so modelRing's size plus pendingUnread equals
        // model's size after each step.
        std::vector<std::deque<float>> model (channels);
        std::vector<std::deque<float>> modelRing (channels); // what the rings must hold
        int pendingUnread = 0;
        // The fifo refers to the caller's samples while they are pending, so each block is kept
        // for the whole round. The reserve covers the 1500 steps, which add at most one block
        // each, and the vector never reallocates.
        std::vector<Block> blocks;
        blocks.reserve (2000);
        float next = 0.0f;

        for (int step = 0; step < 1500; ++step)
        {
            const int op = uniform (0, 5);
            // Up to 5 above the capacity, to reach refused requests and pending blocks too large
            // to commit.
            const int frames = uniform (0, capacity + 5);
            if (op == 0)
            {
                const int ringAfterCommit = static_cast<int> (modelRing[0].size()) + pendingUnread;
                const bool canCommit = pendingUnread == 0 || ringAfterCommit <= capacity;
                blocks.emplace_back (channels, frames, next);
                const bool ok = fifo.setPending (blocks.back().channels(), frames);
                ASSERT_EQ (ok, canCommit);
                if (ok)
                {
                    // An accepted block implies that the earlier one was committed, so the rings
                    // now hold the entire stream up to this point.
                    for (int c = 0; c < channels; ++c)
                        modelRing[c] = model[c];
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < frames; ++i)
                            model[c].push_back (blocks.back().data[c][i]);
                    pendingUnread = frames;
                    next += static_cast<float> (frames);
                }
            }
            else if (op == 1)
            {
                const bool fits = static_cast<int> (model[0].size()) <= capacity;
                ASSERT_EQ (fifo.commitPending(), fits || pendingUnread == 0);
                if (fits || pendingUnread == 0)
                {
                    modelRing = model;
                    pendingUnread = 0;
                }
            }
            else
            {
                // One sample beyond the request serves as a guard against writing too far; it is
                // checked in channel 0.
                Block out (channels, frames + 1, -1.0f);
                const float guard = out.data[0][frames];
                const bool enough = static_cast<int> (model[0].size()) >= frames;
                bool ok = false;
                if (op == 2)
                    ok = fifo.peek (out.channels(), frames);
                else if (op == 3)
                    ok = fifo.skip (frames);
                else
                    ok = fifo.read (out.channels(), frames);
                ASSERT_EQ (ok, enough) << "op " << op;
                ASSERT_EQ (out.data[0][frames], guard) << "wrote past the request";
                if (ok && op != 3)
                {
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < frames; ++i)
                        {
                            ASSERT_EQ (out.data[c][i], model[c][i]) << "step " << step << " channel " << c;
                        }
                }
                if (ok && op != 2)
                    for (int c = 0; c < channels; ++c)
                    {
                        // Consumption empties the rings first: 7 frames from a ring of 5 erase
                        // those 5 and take 2 from the pending block.
                        const int fromRing = std::min<int> (frames, static_cast<int> (modelRing[c].size()));
                        modelRing[c].erase (modelRing[c].begin(), modelRing[c].begin() + fromRing);
                        // pendingUnread counts frames, not samples, so it goes down once and not
                        // per channel.
                        if (c == 0)
                            pendingUnread -= frames - fromRing;
                        model[c].erase (model[c].begin(), model[c].begin() + frames);
                    }
            }
            ASSERT_EQ (fifo.getNumFrames(), static_cast<int> (model[0].size()));
            ASSERT_EQ (fifo.getRingFrames(), static_cast<int> (modelRing[0].size()));
        }
        fifo.clear (false); // the blocks are about to go away
    }
}

TEST (CBuffSrc, EveryFailingAllocationOfSetupLeaksNothing)
{
    // Run k makes the k-th allocation fail. The loop ends with the first run in which setup got
    // through, when each of its allocations has failed once.
    for (int k = 1;; ++k)
    {
        AllocationProbe probe (k);
        bool failed = false;
        {
            CBuffSrc fifo;
            try
            {
                fifo.setup (4, 500, 0, true);
            }
            catch (const std::bad_alloc&)
            {
                failed = true;
                EXPECT_EQ (fifo.getNumFrames(), 0);
                EXPECT_EQ (fifo.getNumChannels(), 0);
            }
        }
        // Counted after the destructor has run, so memory the failed setup left for it to free is
        // not a leak.
        EXPECT_EQ (probe.liveBlocks(), 0) << "failing call " << k;
        if (! failed)
            break;
    }
}
