// Lowering the vector level is for good and process-wide, so this check has a binary of its
// own: the vocoders' FFT objects made before the switch must still be released after it.

#include "engine/foundation/support/AllocationProbe.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/stretch/CPhaseVocoderV3.h"
#include "engine/stretch/CPhaseVocoderV3mobile.h"

#include <gtest/gtest.h>

#include <memory>

TEST (VocoderFftLevel, ObjectsMadeBeforeTheLevelIsLoweredAreReleased)
{
    initVectorLibrary (VectorLibraryLevel::Best);
    if (getVectorLibraryLevel() == 0)
        GTEST_SKIP() << "the table is already at the generic level: no lower level to switch to";

    AllocationProbe probe;
    {
        auto main = std::make_unique<CPhaseVocoderV3>();
        auto mobile = std::make_unique<CPhaseVocoderV3mobile>();
        ASSERT_EQ (main->init (1024, 128, 256, 2.0f, 2), 0);
        ASSERT_EQ (mobile->init (1024, 128, 256, 2.0f, 2), 0);
        ASSERT_GT (probe.liveBlocks(), 0);
        initVectorLibrary (VectorLibraryLevel::Generic);
        ASSERT_EQ (getVectorLibraryLevel(), 0);
    }
    EXPECT_EQ (probe.liveBlocks(), 0);
}
