/*
 * Drives the buffer through allocation, reallocation, clearing, release and failure. An
 * AllocationProbe built before the buffer counts live engine blocks, so block totals show what a
 * step took or gave back. The last test uses the same probe to make one chosen allocation fail.
 * Data is reached through buffer[channel][frame] or getChannels().
 */
#include "engine/foundation/CTBuffer.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace
{
enum TestState : int
{
    Quiet,
    Loud
};
}

TEST (CTBuffer, AllocateClearsAndReallocateReplacesStorage)
{
    AllocationProbe probe;
    {
        CTBuffer<float> buffer;
        buffer.allocate (2, 1024, true);
        ASSERT_EQ (buffer.getNumChannels(), 2);
        ASSERT_EQ (buffer.getNumFrames(), 1024);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ (buffer[c][i], 0.0f);
        EXPECT_EQ (probe.liveBlocks(), 4); // two pointer arrays, two vectors

        buffer.allocate (1, 16, false);
        EXPECT_EQ (buffer.getNumChannels(), 1);
        EXPECT_EQ (buffer.getNumFrames(), 16);
        // One channel now needs one vector beside the two pointer arrays, so 3 blocks also proves
        // that both old vectors were freed.
        EXPECT_EQ (probe.liveBlocks(), 3);
        buffer.getChannels()[0][15] = 2.0f;
        buffer.clearFrames();
        EXPECT_EQ (buffer[0][15], 0.0f);

        buffer.release();
        // A second release on an empty buffer has to be harmless.
        buffer.release();
        EXPECT_EQ (buffer.getNumChannels(), 0);
        EXPECT_EQ (buffer.getNumFrames(), 0);
        EXPECT_EQ (buffer.getChannels(), nullptr);
    }
    EXPECT_EQ (probe.liveBlocks(), 0);
}

TEST (CTBuffer, HoldsFourByteTypesAlignedForTheLevel)
{
    CTBuffer<int> ints;
    ints.allocate (3, 5, true);
    ints[2][4] = 7;
    EXPECT_EQ (ints[2][4], 7);
    EXPECT_NE (ints.getSpare(), nullptr);

    CTBuffer<TestState> states;
    states.allocate (1, 8, true);
    EXPECT_EQ (states[0][7], Quiet);

    const int level = getVectorLibraryLevel();
    const std::uintptr_t alignment = level == 6 ? 32 : level >= 3 ? 16 : 8;
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (ints[0]) % alignment, 0u);
}

TEST (CTBuffer, NegativeCountsThrowAndLeaveAnEmptyBuffer)
{
    CTBuffer<float> buffer;
    buffer.allocate (1, 4, true);
    EXPECT_THROW (buffer.allocate (-1, 4, true), std::bad_alloc);
    // The buffer is already empty here, so this covers a refusal without old storage to drop.
    EXPECT_THROW (buffer.allocate (2, -4, true), std::bad_alloc);
    EXPECT_EQ (buffer.getNumChannels(), 0);
    buffer.allocate (0, 0, true);
    EXPECT_EQ (buffer.getNumChannels(), 0);
}

TEST (CTBuffer, EveryFailingAllocationLeaksNothing)
{
    initVectorLibrary (VectorLibraryLevel::Best);
    // Pass k makes the k-th allocation fail; the first pass without a failure means k has gone
    // past the last allocation.
    for (int k = 1;; ++k)
    {
        AllocationProbe probe (k);
        bool failed = false;
        {
            CTBuffer<float> buffer;
            try
            {
                buffer.allocate (4, 256, true);
            }
            catch (const std::bad_alloc&)
            {
                failed = true;
                EXPECT_EQ (buffer.getNumChannels(), 0);
            }
        }
        EXPECT_EQ (probe.liveBlocks(), 0) << "failing call " << k;
        if (! failed)
            break;
    }
}
