#include "host/AudioFileStreams.h"

#include <algorithm>
#include <cstring>

namespace pliventa::host
{
namespace
{
constexpr std::int64_t kChunkFrames = 16384;

/// libsndfile quietly reads what is there of a file cut short in its audio data, and notes in
/// its log that the data chunk's size "should be" smaller than the header says.
bool dataChunkCutShort (SNDFILE* file)
{
    std::string log (16384, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), static_cast<int> (log.size()));
    std::size_t at = 0;
    while (at < log.size() && log[at] != '\0')
    {
        const std::size_t end = std::min (log.find ('\n', at), log.size());
        const std::string line = log.substr (at, end - at);
        if ((line.rfind ("data", 0) == 0 || line.rfind ("SSND", 0) == 0) && line.find ("should be") != std::string::npos)
            return true;
        at = end + 1;
    }
    return false;
}

bool readableContainer (int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF
           || major == SF_FORMAT_FLAC;
}
} // namespace

bool AudioFileReader::open (const std::string& filePath, std::string& error)
{
    path = filePath;
    info = {};
    file.reset (sf_open (path.c_str(), SFM_READ, &info));
    if (file == nullptr)
    {
        error = "cannot read '" + path + "': " + sf_strerror (nullptr);
        return false;
    }
    if (! readableContainer (info.format))
    {
        error = "'" + path + "' is not a WAV, AIFF or FLAC file";
        return false;
    }
    if (info.channels < 1)
    {
        error = "'" + path + "' has no channels";
        return false;
    }
    if (dataChunkCutShort (file.get()))
    {
        error = "'" + path + "' is cut short: its header promises more audio than the file holds";
        return false;
    }
    if (info.frames == SF_COUNT_MAX || info.frames < 0)
        info.frames = 0;
    heldStart = heldFrames = 0;
    held.clear();
    return true;
}

bool AudioFileReader::fill (std::int64_t location, int frames, std::string& error)
{
    const auto channels = static_cast<std::size_t> (info.channels);
    if (location < heldStart || location > heldStart + heldFrames)
    {
        // Backwards, or past what is held: start again at `location`.
        if (sf_seek (file.get(), location, SEEK_SET) < 0)
        {
            error = "cannot seek in '" + path + "': " + sf_strerror (file.get());
            return false;
        }
        heldStart = location;
        heldFrames = 0;
    }
    else if (location > heldStart)
    {
        const std::int64_t drop = location - heldStart;
        std::memmove (held.data(), held.data() + drop * info.channels,
                      static_cast<std::size_t> (heldFrames - drop) * channels * sizeof (float));
        heldStart = location;
        heldFrames -= drop;
    }
    if (held.size() < static_cast<std::size_t> (frames) * channels)
        held.resize (static_cast<std::size_t> (frames) * channels);
    while (heldFrames < frames)
    {
        const sf_count_t want = std::min<std::int64_t> (frames - heldFrames, kChunkFrames);
        const sf_count_t got = sf_readf_float (file.get(), held.data() + heldFrames * info.channels, want);
        if (got <= 0)
        {
            const bool failed = sf_error (file.get()) != SF_ERR_NO_ERROR;
            error = failed ? "error while reading '" + path + "': " + sf_strerror (file.get())
                           : "'" + path + "' is cut short: its header promises " + std::to_string (info.frames)
                                 + " frames, but only " + std::to_string (filePosition()) + " could be read";
            return false;
        }
        heldFrames += got;
    }
    return true;
}

bool AudioFileReader::read (float* const* destination, std::int64_t location, int frames, std::string& error)
{
    if (file == nullptr || frames < 0 || location < 0)
    {
        error = "reading '" + path + "' outside the file";
        return false;
    }
    if (! fill (location, frames, error))
        return false;
    for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < frames; ++i)
            destination[c][i] = held[static_cast<std::size_t> (i * info.channels + c)];
    return true;
}

bool AudioFileWriter::open (const std::string& filePath, int format, int channels, double sampleRate, std::string& error)
{
    path = filePath;
    channelCount = channels;
    SF_INFO info {};
    info.samplerate = static_cast<int> (sampleRate);
    info.channels = channels;
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    if (! sf_format_check (&info))
    {
        error = "cannot write this format with " + std::to_string (info.channels) + " channels at "
                + std::to_string (info.samplerate) + " Hz";
        return false;
    }
    file.reset (sf_open (path.c_str(), SFM_WRITE, &info));
    if (file == nullptr)
    {
        error = "cannot write '" + path + "': " + sf_strerror (nullptr);
        return false;
    }
    // Integer formats: clip rather than wrap samples beyond full scale.
    sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioFileWriter::write (const float* const* channels, int frames, std::string& error)
{
    for (int start = 0; start < frames; start += static_cast<int> (kChunkFrames))
    {
        const int n = std::min (frames - start, static_cast<int> (kChunkFrames));
        interleaved.resize (static_cast<std::size_t> (n) * static_cast<std::size_t> (channelCount));
        for (int f = 0; f < n; ++f)
            for (int c = 0; c < channelCount; ++c)
                interleaved[static_cast<std::size_t> (f * channelCount + c)] = channels[c][start + f];
        if (sf_writef_float (file.get(), interleaved.data(), n) != n)
        {
            error = "error while writing '" + path + "': " + sf_strerror (file.get());
            return false;
        }
    }
    return true;
}

bool AudioFileWriter::close (std::string& error)
{
    if (file == nullptr)
        return true;
    if (const int status = sf_close (file.release()); status != SF_ERR_NO_ERROR)
    {
        error = "error while writing '" + path + "': " + sf_error_number (status);
        return false;
    }
    return true;
}

} // namespace pliventa::host
