#pragma once
// Shared by the stretch benchmark and the file tool: test material, WAV files, and a whole
// clip through the Efficient engine the way the plug-in drives an engine.

#include <string>
#include <vector>

namespace stretchbench
{
using Channels = std::vector<std::vector<float>>;

/// Music-like material: two harmonic voices, a little noise and a click every half second.
Channels makeMaterial (int channels, double seconds, double sampleRate);
/// Clicks (one-sample impulses of 0.8) every `spacing` seconds in silence, starting at 0.1 s.
Channels makeClickTrain (int channels, double seconds, double sampleRate, double spacing);

bool readWav (const std::string& path, Channels& data, double& sampleRate);
bool writeWav (const std::string& path, const Channels& data, double sampleRate);

/// The whole clip through an Efficient engine (block 1024) until round(length x stretch)
/// frames came out; silence is fed past the clip's end. Returns the CPU seconds spent in
/// the engine's process calls (or -1 on failure).
double stretchClip (const Channels& in, double sampleRate, float stretch, float pitch, Channels& out);

/// CPU time of this process, in seconds.
double processCpuSeconds();
} // namespace stretchbench
