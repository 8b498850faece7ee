/*
 * Moves whole audio files between disk and memory in blocks. Reading takes rate, format and
 * channel count from the opened file, then grows the channels block by block; writing passes such
 * blocks on and then closes the file. Failures return false with `error` set.
 */
#include "host/Audio.h"

#include "host/AudioFileStreams.h"

#include <algorithm>
#include <new>

namespace pliventa::host
{
namespace
{
constexpr int kChunkFrames = 65536;

bool readWholeFile (const std::string& path, Audio& audio, std::string& error)
{
    AudioFileReader reader;
    if (! reader.open (path, error))
        return false;
    const std::int64_t frames = reader.numFrames();
    audio.sampleRate = reader.sampleRate();
    audio.fileFormat = reader.fileFormat();
    audio.channels.assign (static_cast<std::size_t> (reader.numChannels()), {});
    std::vector<float*> at (audio.channels.size());
    for (std::int64_t start = 0; start < frames; start += kChunkFrames)
    {
        // 150000 frames go as 65536, 65536 and 18928.
        const int n = static_cast<int> (std::min<std::int64_t> (kChunkFrames, frames - start));
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
        {
            // Resizing may move the samples, so the pointer is taken afresh for each block.
            audio.channels[c].resize (static_cast<std::size_t> (start + n));
            at[c] = audio.channels[c].data() + start;
        }
        // A failure here leaves `audio` partly filled.
        if (! reader.read (at.data(), start, n, error))
            return false;
    }
    return true;
}
} // namespace

bool readAudioFile (const std::string& path, Audio& audio, std::string& error)
{
    try
    {
        return readWholeFile (path, audio, error);
    }
    catch (const std::bad_alloc&)
    {
        // Frees the partial audio before the message needs memory.
        audio = {};
        error = "'" + path + "' is too large to hold in memory";
        return false;
    }
}

bool writeAudioFile (const std::string& path, const Audio& audio, int format, std::string& error)
{
    AudioFileWriter writer;
    if (! writer.open (path, format, audio.numChannels(), audio.sampleRate, error))
        return false;
    std::vector<const float*> at (audio.channels.size());
    // Channel 0 sets the length: no other channel may be shorter.
    const std::int64_t frames = audio.numFrames();
    for (std::int64_t start = 0; start < frames; start += kChunkFrames)
    {
        const int n = static_cast<int> (std::min<std::int64_t> (kChunkFrames, frames - start));
        for (std::size_t c = 0; c < at.size(); ++c)
            at[c] = audio.channels[c].data() + start;
        if (! writer.write (at.data(), n, error))
            return false;
    }
    // Closing can still fail, so its result decides success.
    return writer.close (error);
}

} // namespace pliventa::host
