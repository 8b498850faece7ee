#include "host/Audio.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace pliventa::host
{
namespace
{
struct FileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SoundFile = std::unique_ptr<SNDFILE, FileCloser>;

constexpr sf_count_t kChunkFrames = 65536;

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
} // namespace

static bool readWholeFile (const std::string& path, Audio& audio, std::string& error)
{
    SF_INFO info {};
    SoundFile file (sf_open (path.c_str(), SFM_READ, &info));
    if (file == nullptr)
    {
        error = "cannot read '" + path + "': " + sf_strerror (nullptr);
        return false;
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_AIFF && major != SF_FORMAT_FLAC && major != SF_FORMAT_WAVEX)
    {
        error = "'" + path + "' is not a WAV, AIFF or FLAC file";
        return false;
    }
    if (info.channels < 1)
    {
        error = "'" + path + "' has no channels";
        return false;
    }

    audio.sampleRate = info.samplerate;
    audio.fileFormat = info.format;
    audio.channels.assign (static_cast<std::size_t> (info.channels), {});
    // The header's length only guides the first reservation: a damaged one may claim anything.
    const sf_count_t expected = std::clamp<sf_count_t> (info.frames, 0, sf_count_t (1) << 22);
    for (auto& c : audio.channels)
        c.reserve (static_cast<std::size_t> (expected));

    std::vector<float> interleaved (static_cast<std::size_t> (kChunkFrames * info.channels));
    for (;;)
    {
        const sf_count_t got = sf_readf_float (file.get(), interleaved.data(), kChunkFrames);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < info.channels; ++c)
                audio.channels[static_cast<std::size_t> (c)].push_back (interleaved[static_cast<std::size_t> (f * info.channels + c)]);
    }
    if (sf_error (file.get()) != SF_ERR_NO_ERROR)
    {
        error = "error while reading '" + path + "': " + sf_strerror (file.get());
        return false;
    }
    const auto held = static_cast<sf_count_t> (audio.numFrames());
    if (dataChunkCutShort (file.get()) || (info.frames > 0 && info.frames != SF_COUNT_MAX && held < info.frames))
    {
        error = "'" + path + "' is cut short: its header promises more audio than the file holds ("
                + std::to_string (held) + " frames readable)";
        return false;
    }
    return true;
}

bool readAudioFile (const std::string& path, Audio& audio, std::string& error)
{
    try
    {
        return readWholeFile (path, audio, error);
    }
    catch (const std::bad_alloc&)
    {
        audio = {};
        error = "'" + path + "' is too large to hold in memory";
        return false;
    }
}

bool writeAudioFile (const std::string& path, const Audio& audio, int format, std::string& error)
{
    SF_INFO info {};
    info.samplerate = static_cast<int> (audio.sampleRate);
    info.channels = audio.numChannels();
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    if (! sf_format_check (&info))
    {
        error = "cannot write this format with " + std::to_string (info.channels) + " channels at "
                + std::to_string (info.samplerate) + " Hz";
        return false;
    }
    SoundFile file (sf_open (path.c_str(), SFM_WRITE, &info));
    if (file == nullptr)
    {
        error = "cannot write '" + path + "': " + sf_strerror (nullptr);
        return false;
    }
    // Integer formats: clip rather than wrap samples beyond full scale.
    sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const std::int64_t frames = audio.numFrames();
    const int channels = audio.numChannels();
    std::vector<float> interleaved (static_cast<std::size_t> (kChunkFrames * channels));
    for (std::int64_t start = 0; start < frames; start += kChunkFrames)
    {
        const std::int64_t n = std::min<std::int64_t> (kChunkFrames, frames - start);
        for (std::int64_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t> (f * channels + c)] = audio.channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (start + f)];
        if (sf_writef_float (file.get(), interleaved.data(), n) != n)
        {
            error = "error while writing '" + path + "': " + sf_strerror (file.get());
            return false;
        }
    }
    // The header is completed on closing; a full disk shows only here.
    if (const int status = sf_close (file.release()); status != SF_ERR_NO_ERROR)
    {
        error = "error while writing '" + path + "': " + sf_error_number (status);
        return false;
    }
    return true;
}

} // namespace pliventa::host
