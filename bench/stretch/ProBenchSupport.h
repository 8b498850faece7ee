#pragma once
// Shared by the Pro/LUMO benchmark and its file tool: material, WAV files, and a whole
// clip through an engine of any mode, driven the way the plug-in drives it.

#include <string>
#include <vector>

namespace probench
{
using Channels = std::vector<std::vector<float>>;

/// Voice-like material: a vowel with vibrato on one side, a harmonic tone on the other.
Channels makeMaterial (int channels, double seconds, double sampleRate);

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

double processCpuSeconds();
} // namespace probench
