/*
 * Covers the aligned allocate, reallocate and free functions, the array form that multiplies count
 * by size, and the base class that routes new and delete through them. Failure is reported by
 * std::bad_alloc, never by a null result. AllocationProbe counts live blocks and can fail the call
 * whose number it is given.
 */
#include "engine/foundation/EngineAllocation.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

TEST (EngineAllocation, HonoursAlignmentAndZeroBytes)
{
    for (std::size_t alignment : { 1, 8, 16, 32, 64 })
        for (std::size_t bytes : { 0, 1, 7, 100, 4096 })
        {
            void* p = engineAllocate (bytes, alignment);
            ASSERT_NE (p, nullptr);
            // Requests for an alignment below 8 still come back aligned to 8.
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % (alignment < 8 ? 8 : alignment), 0u);
            std::memset (p, 0xab, bytes);
            engineFree (p);
        }
}

TEST (EngineAllocation, ReallocateKeepsContentsAndAlignment)
{
    auto* p = static_cast<unsigned char*> (engineAllocate (64, 32));
    for (int i = 0; i < 64; ++i)
        p[i] = static_cast<unsigned char> (i);
    auto* q = static_cast<unsigned char*> (engineReallocate (p, 4096, 32));
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (q) % 32, 0u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (q[i], i);
    // Shrinking has to keep the part that still fits, here the first 16 bytes.
    q = static_cast<unsigned char*> (engineReallocate (q, 16, 32));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ (q[i], i);
    engineFree (q);
}

TEST (EngineAllocation, OversizedNegativeAndOverflowingRequestsThrow)
{
    EXPECT_THROW (engineAllocate (static_cast<std::size_t> (-1), 8), std::bad_alloc);
    EXPECT_THROW (engineAllocate (kMaxEngineAllocationBytes + 1, 8), std::bad_alloc);
    EXPECT_THROW (engineAllocate (16, 24), std::bad_alloc); // alignment not a power of two
    EXPECT_THROW (engineAllocateArray (-1, 4, 8), std::bad_alloc);
    // The product is 2^64 - 4, beyond the signed 64-bit range, so it must be refused and not
    // wrapped to a small size.
    EXPECT_THROW (engineAllocateArray (LLONG_MAX / 2, 4, 8), std::bad_alloc);
    EXPECT_THROW (engineAllocateArray (INT_MAX, sizeof (void*) << 40, 8), std::bad_alloc);
}

TEST (EngineAllocation, FailingHookThrowsAndNullFreeIsAccepted)
{
    // Call 2 alone fails: the third allocation succeeds again, and the failed one is not counted
    // as live.
    AllocationProbe probe (2);
    void* first = engineAllocate (8, 8);
    EXPECT_THROW (engineAllocate (8, 8), std::bad_alloc);
    EXPECT_EQ (probe.liveBlocks(), 1);
    void* p = engineAllocate (8, 8);
    engineFree (first);
    engineFree (p);
    engineFree (nullptr);
    engineDeleteNoexcept (nullptr);
    EXPECT_EQ (probe.liveBlocks(), 0);
}

TEST (EngineAllocation, FailingReallocateKeepsTheOldBlock)
{
    // Allocated before the probe exists, so the reallocation is the probe's call 1. When it
    // throws, the caller still owns p and must free it.
    void* p = engineAllocate (8, 8);
    std::memset (p, 7, 8);
    {
        AllocationProbe probe (1);
        EXPECT_THROW (engineReallocate (p, 1u << 20, 8), std::bad_alloc);
    }
    EXPECT_EQ (static_cast<unsigned char*> (p)[7], 7);
    engineFree (p);
}

TEST (EngineAllocation, EngineObjectsUseTheHooks)
{
    struct Thing : CEngineAllocated
    {
        int x = 3;
    };
    AllocationProbe probe;
    auto* t = new Thing;
    EXPECT_EQ (probe.liveBlocks(), 1);
    delete t;
    EXPECT_EQ (probe.liveBlocks(), 0);
}
