#pragma once
// Drives an engine the way the plug-in's offline processor does: before every block the
// factors, the envelope order and the formant warp are set, the engine is asked how much
// input it needs, that many frames (silence past the clip end) go in and one block comes out.

#include "engine/stretch/interface/CPliventaProV3If.h"

#include <vector>

namespace protest
{

struct RenderSettings
{
    float stretch = 1.0f;
    float pitch = 1.0f;
    bool formantPreservation = false;
    int lifterLength = 128;
    int blockSize = 1024;
    long long outputFrames = 0;  ///< frames to collect (the host's output bounds)
};

struct RenderResult
{
    std::vector<std::vector<float>> channels;
    int calls = 0;             ///< process calls made
    int fullBlocks = 0;        ///< calls that returned Ok (one whole block each)
    long long inputConsumed = 0;
    float pitchInUse = 1.0f;   ///< the pitch written back by the engine
};

RenderResult renderLikePlugin (CPliventaProV3If& engine, const std::vector<std::vector<float>>& input,
                               const RenderSettings& settings);

/// One channel through a fresh engine of `mode` (blocks of 1024), rendered as the plug-in does;
/// empty when no engine could be made (a test failure already).
std::vector<float> renderMonoLikePlugin (int mode, const std::vector<float>& input, const RenderSettings& settings,
                                         float sampleRate = 44100.0f);

/// The same, to round(input frames x stretch) frames, as the host asks for a stretched clip.
std::vector<float> renderAtHostLength (int mode, const std::vector<float>& input, float stretch, float pitch,
                                       bool formants = false, float sampleRate = 44100.0f);

} // namespace protest
