#pragma once
// A stand-in engine for the render path: hands its input back unchanged, in fixed blocks,
// while asking for a varying number of input frames each call (a seeded random demand). It
// checks its creation arguments like the real factory and records what it is told.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "plugin/processor/OfflineAudioProcessor.h"

#include <cstdint>
#include <vector>

namespace plv_test
{

struct FakeEngineLog
{
    int created = 0;
    int destroyed = 0;
    int blockSize = 0;
    int channels = 0;
    float sampleRate = 0.0f;
    int mode = -1;
    float minCombinedFactor = 0.0f;
    float stretch = 0.0f;
    float pitch = 0.0f;
    float formantWarp = 0.0f;
    int lifterLength = 0;
    int processCalls = 0;
};

struct FakeEngineSettings
{
    std::uint32_t seed = 1;
    int jitter = 300;            ///< up to this many frames the engine keeps queued beyond a block
    float pitchAdjustment = 1.0f; ///< the engine writes pitch * this back (a quantised pitch)
    int failFromCall = 0;         ///< from this process call on (counting from 1) it fails; 0: never
};

class FakeEngine : public CPliventaProV3If
{
public:
    FakeEngine (int blockSize, int channels, const FakeEngineSettings& settings);

    EngineStatus process (float** in, int inFrames, float** out) override;
    int inputFramesRequired() override { return required; }
    int setOutputBlockLength (int frames) override { return frames > block ? -1 : required; }
    int maxInputFramesRequired() const override { return block + jitterMax; }
    EngineStatus setFactorsAdjustingStretch (float&, float, bool) override { return EngineStatus::Ok; }
    EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool) override;
    EngineStatus setFormantWarp (float warp) override;
    EngineStatus setLifterLength (int length) override;
    void reset() override {}
    int drainOutput (float**) override { return -1; }
    int bufferedOutputFrames() override { return queued; }
    void setIndependentChannels (bool) override {}
    float inputPosition() override { return 0.0f; }
    EngineStatus setCoreModeFlags (bool, bool) override { return EngineStatus::Ok; }

private:
    void chooseNextDemand();

    int block, numChannels, jitterMax;
    float pitchAdjustment;
    int failFromCall;
    std::uint32_t state;
    std::vector<std::vector<float>> queue;
    int queued = 0;
    int required = 0;
};

FakeEngineLog& fakeEngineLog();
FakeEngineSettings& fakeEngineSettings();

/// The factory pair that makes FakeEngines; checks arguments as the real factory does.
tevrak::pliventaAAX::EngineFactory fakeEngineFactory();
/// Makes new offline processors use the fake engine, with a fresh log.
void useFakeEngine (FakeEngineSettings settings = {});

} // namespace plv_test
