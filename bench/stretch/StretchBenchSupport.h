#pragma once
// Shared by the stretch benchmarks and file tools: test material, WAV files, and a whole clip
// through an engine of any mode, driven the way the plug-in drives it.

#include <string>
#include <vector>

namespace stretchbench
{
using Channels = std::vector<std::vector<float>>;

/// Music-like material: two harmonic voices, a little noise and a click every half second.
Channels makeMaterial (int channels, double seconds, double sampleRate);
/// Voice-like material: a vowel with vibrato on one side, a harmonic tone on the other.
Channels makeVoiceMaterial (int channels, double seconds, double sampleRate);
/// Kick-drum-like bursts in silence, mono: a sine from phase 0 whose frequency falls from
/// 150 Hz towards 55 Hz under a decaying level. They come every half second plus 97 frames, so
/// that each one meets the engines' hop grids at another place.
Channels makeKickTrain (double seconds, double sampleRate);
/// Clicks (one-sample impulses of 0.8) every `spacing` seconds in silence, starting at 0.1 s.
Channels makeClickTrain (int channels, double seconds, double sampleRate, double spacing);

bool readWav (const std::string& path, Channels& data, double& sampleRate);
bool writeWav (const std::string& path, const Channels& data, double sampleRate);

struct RenderOptions
{
    int mode = 0;
    float stretch = 1.0f;
    float pitch = 1.0f;
    bool formants = false;
    int lifterLength = 128;
    int blockSize = 1024;
};

/// The whole clip until round(length x stretch) frames came out (silence past the end).
/// Returns the CPU seconds spent inside the engine's calls, or -1 on failure.
double renderClip (const Channels& in, double sampleRate, const RenderOptions& options, Channels& out);

/// The whole clip through an Efficient engine (mode 1, block 1024): renderClip's result.
double stretchClip (const Channels& in, double sampleRate, float stretch, float pitch, Channels& out);

/// CPU time of this process, in seconds.
double processCpuSeconds();
} // namespace stretchbench
