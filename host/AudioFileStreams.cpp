#include "host/AudioFileStreams.h"

#include "host/FlacTail.h"
#include "host/SampleScan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pliventa::host
{
namespace
{
constexpr std::int64_t kChunkFrames = 16384;

/// libsndfile quietly reads what is there of a file cut short in its audio data, and notes it
/// in its log: a WAV's "data" or an AIFF's (indented) "SSND" chunk size "should be" smaller
/// than the header says, or an RF64 file's frame count falls short of its 'ds64' chunk's.
bool dataChunkCutShort (SNDFILE* file)
{
    std::string log (16384, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), static_cast<int> (log.size()));
    log.resize (std::strlen (log.c_str()));
    std::size_t at = 0;
    while (at < log.size())
    {
        const std::size_t end = std::min (log.find ('\n', at), log.size());
        std::string line = log.substr (at, end - at);
        at = end + 1;
        line.erase (0, line.find_first_not_of (" \t"));
        const bool dataChunk = line.rfind ("data", 0) == 0 || line.rfind ("SSND", 0) == 0;
        if (dataChunk && line.find ("should be") != std::string::npos)
            return true;
        long long counted = 0, declared = 0;
        if (std::sscanf (line.c_str(), "*** Calculated frame count %lld does not match value from 'ds64' chunk of %lld",
                         &counted, &declared) == 2
            && counted < declared)
            return true;
    }
    return false;
}

std::uint64_t littleEndian (const unsigned char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

/// Where a WAV or RF64 file's audio starts and how long its header says it is ('data' chunk
/// size, or for RF64 the 'ds64' chunk's 64-bit one), as the file's own bytes give it.
struct WavDataChunk
{
    bool found = false;
    std::uint64_t start = 0, declaredSize = 0;
    std::uint32_t sizeField = 0; ///< the 'data' chunk's own 32-bit size
    std::uint32_t riffSize = 0;  ///< the size the file's first chunk gives for itself
    bool rf64 = false;
};

WavDataChunk findWavDataChunk (const std::string& path, std::uint64_t fileSize)
{
    constexpr std::uint32_t kRf64SizeInDs64 = 0xFFFFFFFF;
    WavDataChunk data;
    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return data;
    unsigned char head[28];
    if (std::fread (head, 1, 12, f) == 12 && std::memcmp (head + 8, "WAVE", 4) == 0)
    {
        data.rf64 = std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "BW64", 4) == 0;
        data.riffSize = static_cast<std::uint32_t> (littleEndian (head + 4, 4));
        std::uint64_t ds64DataSize = 0;
        for (std::uint64_t at = 12; at + 8 <= fileSize && std::fseek (f, static_cast<long> (at), SEEK_SET) == 0
                                    && std::fread (head, 1, 8, f) == 8;)
        {
            const auto size = static_cast<std::uint32_t> (littleEndian (head + 4, 4));
            if (std::memcmp (head, "ds64", 4) == 0 && std::fread (head + 8, 1, 16, f) == 16)
                ds64DataSize = littleEndian (head + 16, 8);
            if (std::memcmp (head, "data", 4) == 0)
            {
                data.found = true;
                data.start = at + 8;
                data.sizeField = size;
                data.declaredSize = data.rf64 && size == kRf64SizeInDs64 ? ds64DataSize : size;
                break;
            }
            at += 8 + static_cast<std::uint64_t> (size) + (size & 1);
        }
    }
    std::fclose (f);
    return data;
}

/// The 'data' chunk sizes a WAV writer puts down when it cannot go back to the header (it
/// writes to a pipe): the largest there is, and the 0x7FFFF000 some tools use.
bool isStreamedDataSize (std::uint32_t size)
{
    constexpr std::uint32_t kLargest = 0xFFFFFFFF, kLargestSomeToolsWrite = 0x7FFFF000;
    return size == kLargest || size == kLargestSomeToolsWrite;
}

/// Whether the samples are stored as they are (integers or floats), so that the bytes after
/// the header can be read without it.
bool holdsPlainSamples (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return true;
        default: return false;
    }
}

/// A WAV written to a pipe whose writer left both sizes it could not go back to at 0: its
/// audio then runs to the end of the file. (An empty WAV whose 'data' chunk has other chunks
/// after it gives the right size for the whole file.)
bool hasZeroStreamedDataSize (const WavDataChunk& data, std::uint64_t fileSize)
{
    constexpr std::uint64_t kRiffHeader = 8; // "RIFF" and its size
    return ! data.rf64 && data.sizeField == 0 && data.start < fileSize && data.riffSize + kRiffHeader != fileSize;
}

/// Why a write failed. libsndfile keeps no error of its own for every failure (a FLAC
/// encoder's refusal, a full disk) and then answers "No Error."; the system's reason, if
/// any, says more.
std::string writeFailure (SNDFILE* file)
{
    if (sf_error (file) != SF_ERR_NO_ERROR)
        return sf_strerror (file);
    if (errno != 0)
        return std::strerror (errno);
    return "the audio library could not write the samples";
}

int integerBitsOf (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: return 32;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return 0;
        default: return 16;
    }
}

/// Bytes of one sample of an integer or float format as stored.
int bytesPerStoredSample (int format)
{
    const int bits = integerBitsOf (format);
    if (bits > 0)
        return bits / 8;
    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? 8 : 4;
}

std::uint32_t bigEndian32 (const unsigned char* at)
{
    return (std::uint32_t (at[0]) << 24) | (std::uint32_t (at[1]) << 16) | (std::uint32_t (at[2]) << 8) | at[3];
}

void putBigEndian32 (unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char> (value >> (24 - 8 * i));
}

bool rewriteField (int fd, off_t offset, std::uint32_t value)
{
    unsigned char bytes[4];
    putBigEndian32 (bytes, value);
    return pwrite (fd, bytes, sizeof (bytes), offset) == static_cast<ssize_t> (sizeof (bytes));
}

/// libsndfile closes an AIFF whose audio is an odd number of bytes with the pad byte that keeps
/// chunks at even sizes counted into the 'SSND' chunk, and its frame count in 'COMM' worked out
/// from that size: where a frame is one byte (8-bit mono) the pad becomes one frame too many.
/// Both fields are set to what was written; the pad byte stays after the chunk, where it belongs.
bool correctAiffPadByte (const std::string& path, std::int64_t frames, std::int64_t audioBytes, std::string& error)
{
    constexpr off_t kFirstChunk = 12;  // after "FORM", its size and "AIFF"/"AIFC"
    constexpr off_t kChunkHeader = 8;  // identifier and size
    constexpr off_t kFramesInComm = 2; // after the channel count
    constexpr std::uint32_t kSsndPrefix = 8; // offset and block size ahead of the audio
    const int fd = ::open (path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        error = "error while writing '" + path + "': " + std::strerror (errno);
        return false;
    }
    bool framesSet = false, sizeSet = false, ok = true;
    unsigned char header[kChunkHeader + 4];
    for (off_t at = kFirstChunk; ok && ! (framesSet && sizeSet)
                                 && pread (fd, header, sizeof (header), at) == static_cast<ssize_t> (sizeof (header));)
    {
        const std::uint32_t size = bigEndian32 (header + 4);
        if (std::memcmp (header, "COMM", 4) == 0)
        {
            ok = rewriteField (fd, at + kChunkHeader + kFramesInComm, static_cast<std::uint32_t> (frames));
            framesSet = true;
        }
        else if (std::memcmp (header, "SSND", 4) == 0)
        {
            const std::uint32_t exact = kSsndPrefix + bigEndian32 (header + kChunkHeader) + static_cast<std::uint32_t> (audioBytes);
            ok = rewriteField (fd, at + 4, exact);
            sizeSet = true;
        }
        at += kChunkHeader + static_cast<off_t> (size) + static_cast<off_t> (size & 1);
    }
    ok = ::close (fd) == 0 && ok;
    if (! ok || ! framesSet || ! sizeSet)
    {
        error = "error while writing '" + path + "': the AIFF header could not be completed";
        return false;
    }
    return true;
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
    if (! checkDeclaredLength (error))
        return false;
    if (! streamedLength && dataChunkCutShort (file.get()))
    {
        error = "'" + path + "' is cut short: its header promises more audio than the file holds";
        return false;
    }
    if (info.frames == SF_COUNT_MAX && ! countFramesByDecoding (error))
        return false;
    if (! checkFlacHoldsNoMore (error))
        return false;
    if (info.frames < 0)
        info.frames = 0;
    heldStart = heldFrames = 0;
    held.clear();
    return true;
}

bool AudioFileReader::checkDeclaredLength (std::string& error)
{
    // One rule for a header that gives more audio than the file holds: cut short, and refused;
    // but a WAV written to a pipe holds what it holds, and is read to its end.
    streamedLength = false;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    struct stat st {};
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64)
        || stat (path.c_str(), &st) != 0)
        return true;
    const auto fileSize = static_cast<std::uint64_t> (st.st_size);
    const WavDataChunk data = findWavDataChunk (path, fileSize);
    if (data.found && hasZeroStreamedDataSize (data, fileSize) && holdsPlainSamples (info.format))
        return readToTheEnd (data.start, fileSize, error);
    if (! data.found || data.start > fileSize || data.declaredSize <= fileSize - data.start)
        return true;
    if (! data.rf64 && isStreamedDataSize (data.sizeField))
    {
        streamedLength = true;
        return true;
    }
    error = "'" + path + "' is cut short: its header promises " + std::to_string (data.declaredSize)
            + " bytes of audio, but the file holds " + std::to_string (fileSize - data.start);
    return false;
}

bool AudioFileReader::readToTheEnd (std::uint64_t audioStart, std::uint64_t fileSize, std::string& error)
{
    // libsndfile takes a size of 0 at its word: the samples are read as raw ones from where
    // the audio starts, in the file's own sample format.
    const int bytesPerFrame = info.channels * bytesPerStoredSample (info.format);
    SF_INFO raw {};
    raw.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    raw.channels = info.channels;
    raw.samplerate = info.samplerate;
    SoundFileHandle reopened (sf_open (path.c_str(), SFM_READ, &raw));
    auto offset = static_cast<sf_count_t> (audioStart);
    if (reopened == nullptr || sf_command (reopened.get(), SFC_SET_RAW_START_OFFSET, &offset, sizeof (offset)) != 0
        || sf_seek (reopened.get(), 0, SEEK_SET) != 0)
    {
        error = "cannot read '" + path + "': " + sf_strerror (reopened.get());
        return false;
    }
    file = std::move (reopened);
    info.frames = static_cast<sf_count_t> ((fileSize - audioStart) / static_cast<std::uint64_t> (bytesPerFrame));
    streamedLength = true;
    return true;
}

bool AudioFileReader::countFramesByDecoding (std::string& error)
{
    // A FLAC stream written without knowing its length (total samples 0 in STREAMINFO) has its
    // length only in its frames: the render needs it up front, so the audio is decoded once
    // through. It is whole when it decodes to its last frame and nothing but a tag follows.
    const FlacTail stream = decodeWholeStream (path);
    if (stream.status != FlacTail::Status::Ends)
    {
        error = "'" + path + "' is cut short: its audio breaks off after " + std::to_string (stream.framesIntact)
                + " frames, before the end of the file";
        return false;
    }
    info.frames = static_cast<sf_count_t> (stream.framesHeld);
    return true;
}

bool AudioFileReader::checkFlacHoldsNoMore (std::string& error)
{
    // libsndfile stops reading a FLAC at the length its header states: audio after it would be
    // left out without a word. As with a header that promises more than the file holds, the
    // header and the file disagree, and the file is refused rather than rendered in part. A
    // frame after the stated length that does not decode is a cut or damaged file, refused too.
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC || info.frames <= 0 || info.frames == SF_COUNT_MAX)
        return true;
    const FlacTail tail = decodePastStatedLength (path, static_cast<std::uint64_t> (info.frames));
    if (tail.status == FlacTail::Status::HoldsMore)
    {
        error = "'" + path + "' holds more audio than its header says: the header gives " + std::to_string (info.frames)
                + " frames, but the file holds " + std::to_string (tail.framesHeld);
        return false;
    }
    if (tail.status == FlacTail::Status::Damaged)
    {
        error = "'" + path + "' is cut short: its audio breaks off after " + std::to_string (info.frames)
                + " frames, before the end of the file";
        return false;
    }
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
            // A damaged FLAC frame ends the audio there as a cut does, and is called the same.
            const bool failed = sf_error (file.get()) != SF_ERR_NO_ERROR && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC;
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
    bits = integerBitsOf (info.format);
    writtenFormat = info.format;
    framesWritten = 0;
    clipped = 0;
    peak = 0.0f;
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
        // Most blocks stay within full scale: only one that does not is searched sample by sample.
        if (bits > 0 && largestMagnitude (interleaved.data(), static_cast<std::int64_t> (interleaved.size())) > 1.0f)
            for (const float x : interleaved)
                if (std::fabs (x) > 1.0f)
                {
                    ++clipped;
                    peak = std::max (peak, std::fabs (x));
                }
        errno = 0;
        if (sf_writef_float (file.get(), interleaved.data(), n) != n)
        {
            error = "error while writing '" + path + "': " + writeFailure (file.get());
            return false;
        }
        framesWritten += n;
    }
    return true;
}

bool AudioFileWriter::close (std::string& error)
{
    if (file == nullptr)
        return true;
    errno = 0;
    if (const int status = sf_close (file.release()); status != SF_ERR_NO_ERROR)
    {
        error = "error while writing '" + path + "': "
                + (errno != 0 ? std::string (std::strerror (errno)) : std::string (sf_error_number (status)));
        return false;
    }
    const std::int64_t audioBytes = framesWritten * channelCount * bytesPerStoredSample (writtenFormat);
    if ((writtenFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && audioBytes % 2 != 0)
        return correctAiffPadByte (path, framesWritten, audioBytes, error);
    return true;
}

} // namespace pliventa::host
