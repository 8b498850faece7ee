#pragma once
// Engines made through the factory for a test, and the duration-and-pitch check that the
// LUMO engines (with and without the pitch tracker) must both pass.

#include "engine/stretch/interface/CPliventaProV3If.h"

#include <functional>
#include <memory>

namespace protest
{

struct EngineDeleter
{
    void operator() (CPliventaProV3If* e) const { CPliventaProV3If::destroyEngine (e); }
};
using EnginePtr = std::unique_ptr<CPliventaProV3If, EngineDeleter>;

/// One point of a grid of stretch and pitch factors.
struct StretchAndPitch
{
    float stretch, pitch;
};

/// An engine from the factory; a failed creation is a test failure (and a null pointer).
EnginePtr makeEngine (int mode, int channels, int block = 1024, float sampleRate = 44100.0f,
                      float minCombinedFactor = 0.05625f);

/// A harmonic tone and a vowel with vibrato at 150 Hz, each 0.8 s between 0.2 s silences at
/// 44100 Hz, rendered as the plug-in does through an engine from `make`: the sounding duration
/// follows the stretch (within an output period) and the fundamental follows the pitch
/// (within 5 cents).
void expectDurationAndPitchOfToneAndVowel (const std::function<EnginePtr()>& make, float stretch, float pitch);

} // namespace protest
