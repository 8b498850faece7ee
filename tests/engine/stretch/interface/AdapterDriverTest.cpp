// The fixed-block adapter and the variable-block driver over a mock core whose output is
// known sample for sample.

#include "engine/stretch/support/MockCore.h"
#include "engine/stretch/support/StretchTestSupport.h"
#include "engine/foundation/support/AllocationProbe.h"

#include "engine/stretch/interface/CPliventaProV3.h"
#include "engine/stretch/interface/CPliventaV3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace stretchtest;

namespace
{
constexpr float rate = 44100.0f;
constexpr float minFactor = 0.0625f;

EnginePtr makeMockEngine (int channels, int blockSize)
{
    EnginePtr engine (new CPliventaV3 (new MockCore (channels, rate, minFactor), blockSize, channels));
    EXPECT_EQ (engine->init(), EngineStatus::Ok);
    return engine;
}

Channels noise (int channels, int frames, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> v (-1.0f, 1.0f);
    Channels x (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames)));
    for (auto& ch : x)
        for (auto& s : ch)
            s = v (rng);
    return x;
}
} // namespace

class AdapterBlockSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (AdapterBlockSizes, RandomFactorSchedulesGiveWholeBlocksWithoutFailedReads)
{
    const int blockSize = GetParam();
    std::mt19937 rng (static_cast<unsigned> (blockSize) * 31u + 5u);
    std::uniform_real_distribution<float> logFactor (std::log (0.25f), std::log (4.0f));
    std::uniform_int_distribution<int> blocksBetweenChanges (1, std::max (2, 6000 / blockSize));

    auto engine = makeMockEngine (2, blockSize);
    Channels in (2), out (2, std::vector<float> (static_cast<size_t> (blockSize)));
    auto outPtrs = pointers (out);
    int64_t produced = 0;
    int untilChange = 0;
    float stretch = 1.0f, pitch = 1.0f;
    while (produced < 60000)
    {
        if (--untilChange <= 0)
        {
            stretch = std::exp (logFactor (rng));
            pitch = std::exp (logFactor (rng));
            untilChange = blocksBetweenChanges (rng);
        }
        float p = pitch;
        ASSERT_EQ (engine->setFactorsAdjustingPitch (stretch, p, false), EngineStatus::Ok);
        const int need = engine->inputFramesRequired();
        ASSERT_GE (need, 0);
        ASSERT_LE (need, engine->maxInputFramesRequired() * 2);
        for (auto& ch : in)
            ch.assign (static_cast<size_t> (need) + 1, 0.25f);
        auto inPtrs = pointers (in);
        ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok)
            << "stretch " << stretch << " pitch " << p << " after " << produced;
        ASSERT_EQ (engine->getFailedReads(), 0) << "stretch " << stretch << " pitch " << p;
        produced += blockSize;
    }
}

TEST_P (AdapterBlockSizes, IdentityReproducesTheInputAfterTheLatency)
{
    const int blockSize = GetParam();
    auto engine = makeMockEngine (2, blockSize);
    const Channels input = noise (2, 12000, 3);
    const Render r = render (*engine, input, 1.0f, 1.0f, 12000);
    ASSERT_EQ (r.status, EngineStatus::Ok);
    EXPECT_EQ (engine->getFailedReads(), 0);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 12000; ++i)
            ASSERT_EQ (r.output[c][i], input[c][i]) << "channel " << c << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, AdapterBlockSizes, ::testing::Values (1, 7, 512, 1024));

TEST (Adapter, DrainGivesFullBlocksThenAShortOneThenNoData)
{
    const int blockSize = 512;
    auto engine = makeMockEngine (1, blockSize);
    const Channels input = noise (1, 6000, 9);

    // Feed exactly the clip: the last call takes what remains of it.
    Channels collected (1);
    Channels out (1, std::vector<float> (static_cast<size_t> (blockSize)));
    auto outPtrs = pointers (out);
    int fed = 0;
    while (true)
    {
        float p = 1.0f;
        ASSERT_EQ (engine->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
        const int need = engine->inputFramesRequired();
        if (fed + need > 6000)
            break;
        Channels block (1, std::vector<float> (input[0].begin() + fed, input[0].begin() + fed + need));
        block[0].push_back (0.0f);
        auto inPtrs = pointers (block);
        ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
        fed += need;
        collected[0].insert (collected[0].end(), out[0].begin(), out[0].end());
    }
    ASSERT_GT (fed, 0);

    // The rest of the clip goes in as the last, short input: more than asked is allowed.
    std::vector<int> drained;
    for (int guard = 0; guard < 100; ++guard)
    {
        const int k = engine->drainOutput (outPtrs.data());
        drained.push_back (k);
        if (k < 0)
            break;
        collected[0].insert (collected[0].end(), out[0].begin(), out[0].begin() + k);
    }
    ASSERT_GE (drained.size(), 3u);
    EXPECT_EQ (drained.back(), -1);
    const int shortBlock = drained[drained.size() - 2];
    EXPECT_GT (shortBlock, 0);
    EXPECT_LE (shortBlock, blockSize);
    for (size_t i = 0; i + 2 < drained.size(); ++i)
        EXPECT_EQ (drained[i], blockSize);
    EXPECT_EQ (engine->drainOutput (outPtrs.data()), -1);

    // Everything that went in came out, the last partial hop included.
    ASSERT_GE (static_cast<int> (collected[0].size()), fed);
    for (int i = 0; i < fed; ++i)
        ASSERT_EQ (collected[0][static_cast<size_t> (i)], input[0][static_cast<size_t> (i)]) << i;
}

TEST (Adapter, TooLittleInputIsRefusedAndConsumesNothing)
{
    const int blockSize = 512;
    auto engine = makeMockEngine (2, blockSize);
    auto reference = makeMockEngine (2, blockSize);
    const Channels input = noise (2, 40000, 11);
    const Render want = render (*reference, input, 1.0f, 1.0f, 4096);

    Channels out (2, std::vector<float> (static_cast<size_t> (blockSize)));
    auto outPtrs = pointers (out);
    Channels in = input;
    int pos = 0;
    for (int block = 0; block < 8; ++block)
    {
        float p = 1.0f;
        ASSERT_EQ (engine->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
        const int need = engine->inputFramesRequired();
        auto inPtrs = pointers (in, pos);
        if (need > 0)
        {
            const int buffered = engine->bufferedOutputFrames();
            EXPECT_EQ (toInt (engine->process (inPtrs.data(), need - 1, outPtrs.data())), 5000003);
            EXPECT_EQ (engine->bufferedOutputFrames(), buffered);
            EXPECT_EQ (engine->inputFramesRequired(), need);
        }
        ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
        pos += need;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (out[static_cast<size_t> (c)][static_cast<size_t> (i)],
                           want.output[static_cast<size_t> (c)][static_cast<size_t> (block * blockSize + i)]);
    }
}

// A caller that asks for the input count, then changes the factors and hands over the stale
// count: the block must be refused whole, so that the retry with the new count gives the
// same audio as a caller that asked after the change.
TEST (Adapter, StaleCountAfterAFactorChangeIsRefusedAndConsumesNothing)
{
    const int blockSize = 512;
    const Channels input = noise (2, 60000, 23);
    // First pass: the blocks where the count asked before the change falls short.
    std::vector<bool> shortBlocks;
    auto runOnce = [&] (bool staleAttempts) -> Channels {
        auto engine = makeMockEngine (2, blockSize);
        Channels collected (2), out (2, std::vector<float> (static_cast<size_t> (blockSize)));
        auto outPtrs = pointers (out);
        Channels in = input;
        int pos = 0;
        for (int block = 0; block < 24; ++block)
        {
            const int staleNeed = engine->inputFramesRequired();
            float p = 1.0f;
            EXPECT_EQ (engine->setFactorsAdjustingPitch (block % 3 == 2 ? 0.25f : 1.0f, p, false), EngineStatus::Ok);
            auto inPtrs = pointers (in, pos);
            if (staleAttempts && shortBlocks[static_cast<size_t> (block)])
            {
                const int buffered = engine->bufferedOutputFrames();
                EXPECT_EQ (engine->process (inPtrs.data(), staleNeed, outPtrs.data()), EngineStatus::InvalidArgument);
                EXPECT_EQ (engine->bufferedOutputFrames(), buffered);
            }
            const int need = engine->inputFramesRequired();
            if (! staleAttempts)
                shortBlocks.push_back (staleNeed < need);
            EXPECT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
            pos += need;
            for (int c = 0; c < 2; ++c)
                collected[static_cast<size_t> (c)].insert (collected[static_cast<size_t> (c)].end(), out[static_cast<size_t> (c)].begin(),
                                                           out[static_cast<size_t> (c)].end());
        }
        return collected;
    };
    const Channels want = runOnce (false);
    const Channels got = runOnce (true);
    ASSERT_GT (std::count (shortBlocks.begin(), shortBlocks.end(), true), 0);
    ASSERT_EQ (got[0].size(), want[0].size());
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < want[0].size(); ++i)
            ASSERT_EQ (got[static_cast<size_t> (c)][i], want[static_cast<size_t> (c)][i]) << "channel " << c << " frame " << i;
}

// After reset() the driver stays primed, so the first block starts with a regular hop and
// no priming hop: the count asked for must carry that block too, at every block size.
TEST (Adapter, ResetEngineIsServedByTheCountAskedFor)
{
    const Channels input = noise (2, 200000, 29);
    for (const int blockSize : { 7, 512, 1024 })
    {
        SCOPED_TRACE (::testing::Message() << "block " << blockSize);
        auto engine = makeMockEngine (2, blockSize);
        Channels out (2, std::vector<float> (static_cast<size_t> (blockSize)));
        auto outPtrs = pointers (out);
        Channels in = input;
        int pos = 0;
        for (int block = 0; block < 24; ++block)
        {
            if (block == 8 || block == 16)
                engine->reset();
            float p = block < 16 ? 1.0f : 1.5f;
            ASSERT_EQ (engine->setFactorsAdjustingPitch (block < 16 ? 1.0f : 0.8f, p, false), EngineStatus::Ok);
            const int need = engine->inputFramesRequired();
            auto inPtrs = pointers (in, pos);
            ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok) << "block " << block;
            ASSERT_EQ (engine->getFailedReads(), 0) << "block " << block;
            pos += need;
        }
    }
}

TEST (Adapter, OutputBlockLengthLimits)
{
    auto engine = makeMockEngine (1, 512);
    EXPECT_EQ (engine->setOutputBlockLength (513), -1);
    EXPECT_EQ (engine->setOutputBlockLength (0), -1);
    EXPECT_EQ (engine->setOutputBlockLength (-5), -1);
    EXPECT_EQ (engine->getBlockSize(), 512);
    const int full = engine->setOutputBlockLength (512);
    EXPECT_EQ (full, engine->inputFramesRequired());
    const int small = engine->setOutputBlockLength (100);
    EXPECT_EQ (small, engine->inputFramesRequired());
    EXPECT_LT (small, full);
    EXPECT_EQ (engine->getBlockSize(), 100);
}

TEST (Adapter, FactorChangeAfterTheFirstBlockKeepsTheOutputOffset)
{
    auto engine = makeMockEngine (1, 512);
    float p = 1.0f;
    ASSERT_EQ (engine->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
    EXPECT_EQ (engine->getOutputOffset(), -(2048 + 2));
    const Channels input = noise (1, 4000, 1);
    ASSERT_EQ (render (*engine, input, 1.0f, 1.0f, 512).status, EngineStatus::Ok);
    const int offset = engine->getOutputOffset();
    p = 1.5f;
    ASSERT_EQ (engine->setFactorsAdjustingPitch (2.0f, p, false), EngineStatus::Ok);
    EXPECT_EQ (engine->getOutputOffset(), offset);
}

TEST (Adapter, RefusedFactorsKeepTheEarlierOnes)
{
    auto engine = makeMockEngine (1, 512);
    float s = 1.3f;
    ASSERT_EQ (engine->setFactorsAdjustingStretch (s, 1.0f, false), EngineStatus::Ok);
    const float stage = engine->getDirect().getCore().getStageFactor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : { nan, std::numeric_limits<float>::infinity(), 0.0f, -1.0f })
    {
        float stretch = bad;
        EXPECT_EQ (engine->setFactorsAdjustingStretch (stretch, 1.0f, false), EngineStatus::FactorRefused);
        float pitch = bad;
        EXPECT_EQ (engine->setFactorsAdjustingPitch (1.0f, pitch, false), EngineStatus::FactorRefused);
        EXPECT_FLOAT_EQ (engine->getDirect().getCore().getStageFactor(), stage);
    }
    float tooSmall = 0.05f;
    EXPECT_EQ (engine->setFactorsAdjustingStretch (tooSmall, 1.0f, false), EngineStatus::FactorRefused);
}

TEST (Driver, PrimingAndFlush)
{
    CPliventaV3Direct direct (new MockCore (1, rate, minFactor), 1);
    ASSERT_EQ (direct.init(), EngineStatus::Ok);
    float pitch = 1.0f;
    EXPECT_EQ (direct.solveStretchForTarget (100000, 100000, pitch, true), EngineStatus::WrongState);
    EXPECT_EQ (direct.getFrameHalf(), 2048);

    std::vector<float> clip (3000, 0.5f), work (8192);
    float* clipPtr[] = { clip.data() };
    float* workPtr[] = { work.data() };
    const int first = direct.processFirstBlock (clipPtr, 2048, workPtr);
    EXPECT_GT (first, 0);
    EXPECT_EQ (direct.getFrameHalf(), 0);
    EXPECT_EQ (direct.processFirstBlock (clipPtr, 2048, workPtr), 0);

    // The remaining 952 frames are queued; flush feeds them, then silence, then stops.
    ASSERT_TRUE (direct.queueInput (clipPtr, 952));
    int hops = 0;
    while (direct.flush (workPtr) > 0 && hops < 1000)
        ++hops;
    EXPECT_LT (hops, 1000);
    EXPECT_GT (hops, 952 / 512);
    EXPECT_EQ (direct.flush (workPtr), -1);
}

// Priming twice consumes nothing, and the flush hands over every frame still queued: the
// driver's output after its latency is the whole clip, then silence.
TEST (Driver, SecondPrimingConsumesNothingAndFlushHandsOverTheQueue)
{
    const Channels clip = noise (1, 3000, 5);
    auto run = [&] (bool primeTwice) {
        CPliventaV3Direct direct (new MockCore (1, rate, minFactor), 1);
        EXPECT_EQ (direct.init(), EngineStatus::Ok);
        Channels data = clip, other = noise (1, 3000, 6), work (1, std::vector<float> (8192));
        auto clipPtr = pointers (data), otherPtr = pointers (other), workPtr = pointers (work);
        std::vector<float> collected;
        const int first = direct.processFirstBlock (clipPtr.data(), 2048, workPtr.data());
        collected.insert (collected.end(), work[0].begin(), work[0].begin() + std::max (0, first));
        if (primeTwice)
        {
            const int64_t position = direct.getPosition();
            EXPECT_EQ (direct.processFirstBlock (otherPtr.data(), 2048, workPtr.data()), 0);
            EXPECT_EQ (direct.getPosition(), position);
        }
        auto tailPtr = pointers (data, 2048);
        EXPECT_TRUE (direct.queueInput (tailPtr.data(), 952));
        for (int hops = 0; hops < 1000; ++hops)
        {
            const int k = direct.flush (workPtr.data());
            if (k < 0)
                break;
            collected.insert (collected.end(), work[0].begin(), work[0].begin() + k);
        }
        EXPECT_EQ (direct.flush (workPtr.data()), -1);
        return std::make_pair (collected, direct.latencyFrames());
    };
    const auto [once, latency] = run (false);
    const auto [twice, latency2] = run (true);
    EXPECT_EQ (once, twice);
    ASSERT_GE (static_cast<int> (once.size()), latency + 3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (once[static_cast<size_t> (latency + i)], clip[0][static_cast<size_t> (i)]) << i;
}

// The stretch solved for a target brings the output position there, within one hop, when
// the input reaches its target; targets closer than half a frame are refused.
TEST (Driver, StretchSolvedForATargetReachesIt)
{
    for (const auto& [targetIn, targetOut] : { std::pair { 40000, 60000 }, std::pair { 50000, 30000 } })
    {
        SCOPED_TRACE (::testing::Message() << targetIn << " -> " << targetOut);
        CPliventaV3Direct direct (new MockCore (1, rate, minFactor), 1);
        ASSERT_EQ (direct.init(), EngineStatus::Ok);
        Channels clip = noise (1, 4096, 3), work (1, std::vector<float> (static_cast<size_t> (direct.getWorkFrames())));
        auto clipPtr = pointers (clip), workPtr = pointers (work);
        direct.processFirstBlock (clipPtr.data(), 2048, workPtr.data());

        // The targets count from half a frame behind the positions getPositions reports, and
        // must lie at least half a frame ahead: the reported positions themselves are too near.
        const int h = direct.getCore().getFftSize() / 2;
        int in = 0, out = 0;
        direct.getPositions (in, out);
        float pitch = 1.0f;
        EXPECT_EQ (direct.solveStretchForTarget (in - 1, targetOut, pitch, false), EngineStatus::InvalidArgument);
        EXPECT_EQ (direct.solveStretchForTarget (targetIn, out - 1, pitch, false), EngineStatus::InvalidArgument);
        ASSERT_EQ (direct.solveStretchForTarget (targetIn, targetOut, pitch, false), EngineStatus::Ok);
        EXPECT_NEAR (pitch, 1.0f, 0.001f);

        for (int hops = 0; hops < 10000 && in - h < targetIn; ++hops)
        {
            direct.processPlain (clipPtr.data(), direct.inputFramesRequiredForHop(), workPtr.data());
            direct.getPositions (in, out);
        }
        ASSERT_GE (in - h, targetIn);
        EXPECT_NEAR (out - h, targetOut, direct.getCore().getSynthesisHop()) << "input " << in - h;
    }
}

namespace
{
// A core whose hops fail once they have output to give: with a negative count, or with a
// count its output buffer cannot hold.
class FailingCore : public MockCore
{
public:
    FailingCore (int channels, float sampleRate, float minFactor, int failure)
        : MockCore (channels, sampleRate, minFactor), failure (failure)
    {
    }
    int processStage (float** in, float** aux, float** out, int step) override
    {
        const int r = MockCore::processStage (in, aux, out, step);
        return r > 0 ? failure : r;
    }

private:
    int failure;
};
} // namespace

TEST (Adapter, DriverErrorKeepsTheOffsetAndReleasesTheCallersBlock)
{
    for (int failure : { -1, 1 << 30 })
    {
        EnginePtr engine (new CPliventaV3 (new FailingCore (1, rate, minFactor, failure), 512, 1));
        ASSERT_EQ (engine->init(), EngineStatus::Ok);
        float p = 1.0f;
        ASSERT_EQ (engine->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
        const int offset = engine->getOutputOffset();
        std::vector<float> out (512);
        float* outPtr[] = { out.data() };
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const int need = engine->inputFramesRequired();
            auto block = std::make_unique<std::vector<float>> (static_cast<size_t> (need), 0.1f);
            float* in[] = { block->data() };
            EXPECT_EQ (engine->process (in, need, outPtr), EngineStatus::NoData) << failure;
            EXPECT_EQ (engine->getOutputOffset(), offset);
            block.reset();  // the engine must hold no pointer into it now (ASan would see a later read)
        }
    }
}

TEST (Adapter, MoreInputThanTheQueueHoldsIsRefused)
{
    auto engine = makeMockEngine (1, 512);
    const int tooMany = 2 * engine->maxInputFramesRequired() + 1;
    std::vector<float> block (static_cast<size_t> (tooMany), 0.0f), out (512);
    float* in[] = { block.data() };
    float* outPtr[] = { out.data() };
    EXPECT_EQ (engine->process (in, tooMany, outPtr), EngineStatus::InvalidArgument);
    EXPECT_EQ (engine->bufferedOutputFrames(), 0);
    const int need = engine->inputFramesRequired();
    EXPECT_EQ (engine->process (in, need, outPtr), EngineStatus::Ok);
}

namespace
{
// A core whose hops throw std::bad_alloc once armed, as a growing store would.
class ThrowingCore : public MockCore
{
public:
    using MockCore::MockCore;
    bool armed = false;
    int processStage (float** in, float** aux, float** out, int step) override
    {
        if (armed)
            throw std::bad_alloc();
        return MockCore::processStage (in, aux, out, step);
    }
};
} // namespace

// A drain that runs out of memory is a failure, not the end of the clip: the caller must not
// mistake it for NoData and silently lose the tail.
TEST (Facade, AllocationFailureWhileDrainingIsReportedAsOutOfMemory)
{
    auto* core = new ThrowingCore (1, rate, minFactor);
    CPliventaProV3 facade (core, 512, 1);
    ASSERT_EQ (facade.init(), EngineStatus::Ok);
    std::vector<float> clip (20000, 0.25f), out (512);
    float* outPtr[] = { out.data() };
    int pos = 0;
    for (int block = 0; block < 4; ++block)
    {
        float p = 1.0f;
        ASSERT_EQ (facade.setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
        const int need = facade.inputFramesRequired();
        float* in[] = { clip.data() + pos };
        ASSERT_EQ (facade.process (in, need, outPtr), EngineStatus::Ok);
        pos += need;
    }
    core->armed = true;
    int result = 0;
    // Buffered blocks come out first; the first hop that runs fails. A count above the block
    // size is a status, never frames.
    for (int call = 0; call < 64 && result >= 0 && result <= 512; ++call)
        result = facade.drainOutput (outPtr);
    EXPECT_EQ (result, toInt (EngineStatus::OutOfMemory));
    core->armed = false;
}

namespace
{
// A core whose steps take engine storage, as the Pro core's growing mark and grain stores
// do: the allocation hooks can make any one of them fail.
class AllocatingCore : public MockCore
{
public:
    using MockCore::MockCore;
    int processStage (float** in, float** aux, float** out, int step) override
    {
        engineFree (engineAllocate (64, 8));
        return MockCore::processStage (in, aux, out, step);
    }
};
} // namespace

// Storage that cannot grow half-way through a block: process reports OutOfMemory, keeps no
// pointer into the caller's block (which the caller may free at once), none of that block
// ever comes out, and once the factors are set again the engine renders as one that was
// reset instead of given that block.
TEST (Facade, AllocationFailureInsideProcessLetsTheCallersBlockGo)
{
    const int blockSize = 1024;
    const Channels input = noise (2, 100000, 41);
    // The first step of the block's first hop, a later step of it, a step of its second hop.
    for (const int failing : { 1, 3, 6 })
    {
        SCOPED_TRACE (::testing::Message() << "failing allocation " << failing);
        CPliventaProV3 facade (new AllocatingCore (2, rate, minFactor), blockSize, 2);
        CPliventaProV3 reference (new AllocatingCore (2, rate, minFactor), blockSize, 2);
        ASSERT_EQ (facade.init(), EngineStatus::Ok);
        ASSERT_EQ (reference.init(), EngineStatus::Ok);
        Channels out (2, std::vector<float> (static_cast<size_t> (blockSize))), want = out;
        auto outPtrs = pointers (out);
        auto wantPtrs = pointers (want);
        Channels in = input;
        int pos = 0;
        for (int block = 0; block < 5; ++block)
        {
            for (CPliventaProV3* e : { &facade, &reference })
            {
                float p = 1.0f;
                ASSERT_EQ (e->setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
            }
            const int need = facade.inputFramesRequired();
            ASSERT_EQ (reference.inputFramesRequired(), need);
            auto inPtrs = pointers (in, pos);
            ASSERT_EQ (facade.process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
            ASSERT_EQ (reference.process (inPtrs.data(), need, wantPtrs.data()), EngineStatus::Ok);
            pos += need;
        }
        reference.reset();

        {
            float p = 1.0f;
            ASSERT_EQ (facade.setFactorsAdjustingPitch (1.0f, p, false), EngineStatus::Ok);
            const int need = facade.inputFramesRequired();
            ASSERT_GT (need, 0);
            // Values the input never has, so that any of them coming out later is seen.
            auto doomed = std::make_unique<Channels> (2, std::vector<float> (static_cast<size_t> (need), 1000.0f));
            auto doomedPtrs = pointers (*doomed);
            AllocationProbe probe (failing);
            EXPECT_EQ (facade.process (doomedPtrs.data(), need, outPtrs.data()), EngineStatus::OutOfMemory);
            EXPECT_GE (probe.calls(), failing);
            doomed.reset();  // freed at once: a later read of it is a use after free
        }

        for (int block = 0; block < 12; ++block)
        {
            float p1 = 1.0f, p2 = 1.0f;
            ASSERT_EQ (facade.setFactorsAdjustingPitch (1.0f, p1, false), EngineStatus::Ok);
            ASSERT_EQ (reference.setFactorsAdjustingPitch (1.0f, p2, false), EngineStatus::Ok);
            const int need = facade.inputFramesRequired();
            ASSERT_EQ (reference.inputFramesRequired(), need) << "block " << block;
            auto inPtrs = pointers (in, pos);
            ASSERT_EQ (facade.process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok) << "block " << block;
            ASSERT_EQ (reference.process (inPtrs.data(), need, wantPtrs.data()), EngineStatus::Ok) << "block " << block;
            pos += need;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (out[static_cast<size_t> (c)][static_cast<size_t> (i)], want[static_cast<size_t> (c)][static_cast<size_t> (i)])
                        << "block " << block << " channel " << c << " frame " << i;
        }
    }
}

// The drain hands the last frames of the clip to a real core: a tone that fills the clip's
// last frames comes out, at its level, where the stretch puts the clip's end.
TEST (Adapter, DrainRendersTheLastInputFrames)
{
    const int blockSize = 512;
    const float stretch = 1.5f;
    auto engine = makeEfficientEngine (1, 44100.0f, blockSize);
    Channels input (1, std::vector<float> (30000, 0.0f));
    const Channels tone = sine (1, 6000, 44100.0, 1000.0, 0.4f);
    std::copy (tone[0].begin(), tone[0].end(), input[0].end() - 6000);

    Channels out (1, std::vector<float> (static_cast<size_t> (blockSize)));
    auto outPtrs = pointers (out);
    std::vector<float> collected;
    int fed = 0;
    while (true)
    {
        float p = 1.0f;
        ASSERT_EQ (engine->setFactorsAdjustingPitch (stretch, p, false), EngineStatus::Ok);
        const int need = engine->inputFramesRequired();
        if (fed + need > 30000)
            break;
        auto inPtrs = pointers (input, fed);
        ASSERT_EQ (engine->process (inPtrs.data(), need, outPtrs.data()), EngineStatus::Ok);
        fed += need;
        collected.insert (collected.end(), out[0].begin(), out[0].end());
    }
    ASSERT_GT (fed, 26000);
    const size_t beforeDrain = collected.size();
    for (int guard = 0; guard < 1000; ++guard)
    {
        const int k = engine->drainOutput (outPtrs.data());
        if (k < 0)
            break;
        collected.insert (collected.end(), out[0].begin(), out[0].begin() + k);
    }
    // The output reaches the stretched end of what went in, and what the drain gave up to it
    // (over 4096 frames) carries the tone at about its level.
    const size_t end = static_cast<size_t> (stretch * static_cast<float> (fed));
    ASSERT_GE (collected.size(), end);
    ASSERT_LT (beforeDrain + 4096, end);
    double sum = 0.0;
    for (size_t i = beforeDrain; i < end; ++i)
        sum += static_cast<double> (collected[i]) * collected[i];
    const double rms = std::sqrt (sum / static_cast<double> (end - beforeDrain));
    EXPECT_NEAR (20.0 * std::log10 (rms / (0.4 / std::sqrt (2.0))), 0.0, 3.0);
}
