/*
 * Lets a test count the engine's allocations and force one to fail. The hooks are static functions
 * that share one static state, so probes must not overlap: constructing a second one resets the
 * counts of the first. Real memory still comes from the default hooks.
 */
#pragma once

#include "engine/foundation/EngineAllocation.h"

#include <cstddef>

/// Replaces the engine's allocation hooks for its lifetime: counts live blocks and can make
/// the k-th allocation (1-based, counted from construction) fail. Single-threaded use.
class AllocationProbe
{
public:
    explicit AllocationProbe (int failOnCall = 0)
    {
        // Calls are numbered from 1, so the default of 0 never makes one fail.
        state() = State { failOnCall, 0, 0 };
        previous = setAllocatorHooks ({ allocate, reallocate, release });
    }
    ~AllocationProbe() { setAllocatorHooks (previous); }
    AllocationProbe (const AllocationProbe&) = delete;
    AllocationProbe& operator= (const AllocationProbe&) = delete;

    int calls() const { return state().calls; }
    int liveBlocks() const { return state().live; }

private:
    struct State
    {
        int failOn;
        int calls;
        int live;
    };
    AllocatorHooks previous;

    static State& state()
    {
        static State s {};
        return s;
    }
    static void* allocate (std::size_t bytes, std::size_t alignment)
    {
        if (++state().calls == state().failOn)
            return nullptr;
        void* p = defaultAllocatorHooks().allocate (bytes, alignment);
        if (p != nullptr)
            ++state().live;
        return p;
    }
    static void* reallocate (void* p, std::size_t bytes, std::size_t alignment)
    {
        // Reallocations share the numbering with allocations. A forced failure leaves the old
        // block valid and still counted.
        if (++state().calls == state().failOn)
            return nullptr;
        void* q = defaultAllocatorHooks().reallocate (p, bytes, alignment);
        // Only growth from null creates a new block; resizing keeps the count.
        if (q != nullptr && p == nullptr)
            ++state().live;
        return q;
    }
    static void release (const void* p)
    {
        if (p != nullptr)
            --state().live;
        defaultAllocatorHooks().free (p);
    }
};
