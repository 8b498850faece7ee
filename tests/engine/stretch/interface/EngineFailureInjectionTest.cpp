#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/foundation/support/AllocationProbe.h"

#include <gtest/gtest.h>

namespace
{
EngineStatus create (CPliventaProV3If** e, int mode)
{
    return CPliventaProV3If::createEngine (e, 64, 2, 8000.0f, mode, 0.05625f);
}
// Allocation n of a creation (for n = 1, 1 + stride, ... and the last one) is made to
// fail: the factory reports OutOfMemory, leaves the engine null and releases everything
// it had built.
void sweep (int stride)
{
    for (int mode : { 0, 1, 2, 4 })
    {
        SCOPED_TRACE (mode);
        int total = 0;
        {
            AllocationProbe counting;
            CPliventaProV3If* e = nullptr;
            ASSERT_EQ (create (&e, mode), EngineStatus::Ok);
            total = counting.calls();
            CPliventaProV3If::destroyEngine (e);
            EXPECT_EQ (counting.liveBlocks(), 0);
        }
        ASSERT_GT (total, 0);
        for (int n = 1; n <= total; n = (n < total && n + stride > total) ? total : n + stride)
        {
            AllocationProbe failing (n);
            CPliventaProV3If* e = reinterpret_cast<CPliventaProV3If*> (&total);
            EXPECT_EQ (create (&e, mode), EngineStatus::OutOfMemory) << "allocation " << n << " of " << total;
            EXPECT_EQ (e, nullptr);
            EXPECT_EQ (failing.liveBlocks(), 0) << "allocation " << n << " of " << total;
        }
    }
}
} // namespace

TEST (EngineFailureInjection, SampledAllocationsLeaveNothing)
{
    sweep (13);
}

TEST (EngineFailureInjection, DISABLED_EveryAllocationLeavesNothing)
{
    sweep (1);
}
