#pragma once
// Shared helpers of the engine tests: synthetic signals, a double-precision tone estimator,
// a render loop that drives an adapter the way the plug-in does, and an allocation counter.

#include "engine/foundation/EngineAllocation.h"
#include "engine/stretch/interface/CPliventaV3.h"

#include <memory>
#include <vector>

namespace stretchtest
{
using Channels = std::vector<std::vector<float>>;

/// Channel pointers into `data`, starting `offset` frames in.
std::vector<float*> pointers (Channels& data, int offset = 0);

/// A sine per channel (channel c at amplitude `amplitude` and phase c radians).
Channels sine (int channels, int frames, double sampleRate, double frequency, float amplitude);
/// A harmonic tone: `harmonics` partials of f0 with amplitudes amplitude / k.
Channels harmonicTone (int channels, int frames, double sampleRate, double f0, int harmonics, float amplitude);

/// Frequency of the strongest partial near `guess` (within +-halfWidth Hz) of a Hann-windowed
/// segment, by a fine search of the windowed DTFT in double precision.
double toneFrequency (const float* x, int frames, double sampleRate, double guess, double halfWidth);
/// Amplitude of a sinusoid of known frequency in a Hann-windowed segment.
double toneAmplitude (const float* x, int frames, double sampleRate, double frequency);

struct Render
{
    Channels output;
    EngineStatus status = EngineStatus::Ok;
    int blocks = 0;
    int64_t inputConsumed = 0;
};

/// Drives `engine` block by block, setting the factors before every block (pitch adjusted, as
/// the plug-in does), giving exactly inputFramesRequired() frames each time (silence past
/// the end of `input`) until at least `outputFrames` frames have come out.
Render render (CPliventaV3& engine, const Channels& input, float stretch, float pitch, int outputFrames);

struct EngineDeleter
{
    void operator() (CPliventaV3* e) const { delete e; }
};
using EnginePtr = std::unique_ptr<CPliventaV3, EngineDeleter>;

/// An Efficient core behind driver and adapter, initialised.
EnginePtr makeEfficientEngine (int channels, float sampleRate, int blockSize, float minCombinedFactor = 0.05625f);

/// Counts calls of the engine's allocation hooks while it lives.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    int calls() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    AllocatorHooks previous;
};

/// Largest |x| over every channel from `from` on, and whether any value is NaN, inf or
/// subnormal.
struct Health
{
    bool finite = true;
    int subnormals = 0;
    float peak = 0.0f;
};
Health health (const Channels& data, size_t from = 0);
} // namespace stretchtest
