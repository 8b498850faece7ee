#pragma once
// Non-interleaved float audio in memory, and reading and writing it with libsndfile.

#include <cstdint>
#include <string>
#include <vector>

namespace pliventa::host
{

struct Audio
{
    std::vector<std::vector<float>> channels;
    double sampleRate = 0.0;
    int fileFormat = 0; ///< libsndfile format of the file it came from (0 when made in memory)

    int numChannels() const { return static_cast<int> (channels.size()); }
    std::int64_t numFrames() const { return channels.empty() ? 0 : static_cast<std::int64_t> (channels[0].size()); }
};

/// Reads a WAV, AIFF or FLAC file. False with `error` set when it cannot.
bool readAudioFile (const std::string& path, Audio& audio, std::string& error);

/// Writes `audio` in `format` (a libsndfile format; 0 means 32-bit float WAV).
bool writeAudioFile (const std::string& path, const Audio& audio, int format, std::string& error);

} // namespace pliventa::host
