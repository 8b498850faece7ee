// Lowering the vector level is for good and process-wide, so this check has a binary of its
// own: every FFT object made before the switch (the vocoders', the formant stage's, the
// envelope's and the pitch tracker's, in every engine mode) must still be released after it.

#include "engine/foundation/support/AllocationProbe.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/psola/CPTAnalysisNew.h"
#include "engine/stretch/vocoder/CPhaseVocoderV3.h"
#include "engine/stretch/vocoder/CPhaseVocoderV3mobile.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/formant/CSpectralEnvelopeV3.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

        CSpectralEnvelopeV3* envelope = nullptr;
        CFFTSplitV3* split = nullptr;
        CPTAnalysisNew* tracker = nullptr;
        ASSERT_EQ (createSpectralEnvelope (&envelope, 1024), EngineStatus::Ok);
        ASSERT_EQ (createFFTSplit (&split, 44100, 2, 1500.0f, 1024, 0), EngineStatus::Ok);
        ASSERT_EQ (createPTAnalysis (&tracker, 44100, 2048, 1024), EngineStatus::Ok);
        std::unique_ptr<CSpectralEnvelopeV3> ownEnvelope (envelope);
        std::unique_ptr<CFFTSplitV3> ownSplit (split);
        std::unique_ptr<CPTAnalysisNew> ownTracker (tracker);

        // Each engine's own blocks, so that a leak names its mode.
        std::vector<CPliventaProV3If*> engines;
        std::vector<int> blocksOf;
        for (int mode = 0; mode <= 4; ++mode)
        {
            const int before = probe.liveBlocks();
            CPliventaProV3If* engine = nullptr;
            ASSERT_EQ (CPliventaProV3If::createEngine (&engine, 512, 2, 44100.0f, mode, 0.25f), EngineStatus::Ok) << "mode " << mode;
            engines.push_back (engine);
            blocksOf.push_back (probe.liveBlocks() - before);
        }

        ASSERT_GT (probe.liveBlocks(), 0);
        initVectorLibrary (VectorLibraryLevel::Generic);
        ASSERT_EQ (getVectorLibraryLevel(), 0);
        for (size_t mode = 0; mode < engines.size(); ++mode)
        {
            const int before = probe.liveBlocks();
            ASSERT_EQ (CPliventaProV3If::destroyEngine (engines[mode]), EngineStatus::Ok);
            EXPECT_EQ (before - probe.liveBlocks(), blocksOf[mode]) << "mode " << mode;
        }
    }
    EXPECT_EQ (probe.liveBlocks(), 0);
}
