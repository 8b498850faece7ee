#pragma once
// Audio files read and written a window at a time, so that memory does not grow with the
// length of the clip.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pliventa::host
{

struct SoundFileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

/// Reads a WAV, AIFF or FLAC file at any position. Reads that move forward through the file
/// (overlapping windows included) never seek: the frames still needed are kept.
class AudioFileReader
{
public:
    /// False with `error` set when the file cannot be read, is not WAV, AIFF or FLAC, has no
    /// channels, is cut short in its audio data, or is a FLAC holding more audio than its header
    /// states. A file whose header does not give its
    /// length (a FLAC stream's total samples 0) is decoded once through to count its frames.
    bool open (const std::string& path, std::string& error);

    int numChannels() const { return info.channels; }
    double sampleRate() const { return info.samplerate; }
    std::int64_t numFrames() const { return info.frames; }
    int fileFormat() const { return info.format; }
    /// True for a WAV whose header leaves its length open, as a writer to a pipe leaves it
    /// (a 'data' size of 0xFFFFFFFF, 0x7FFFF000, or 0 with the file's own size wrong too): it
    /// was read to its end.
    bool lengthWasStreamed() const { return streamedLength; }

    /// Fills `frames` frames of every channel from `location` (inside the file). False with
    /// `error` set when the file holds fewer frames than its header promised, or fails.
    bool read (float* const* destination, std::int64_t location, int frames, std::string& error);

private:
    bool checkDeclaredLength (std::string& error);
    bool readToTheEnd (std::uint64_t audioStart, std::uint64_t fileSize, std::string& error);
    bool countFramesByDecoding (std::string& error);
    bool checkFlacHoldsNoMore (std::string& error);
    bool fill (std::int64_t location, int frames, std::string& error);
    /// The file is read only at the end of what is held, so that is where it stands.
    std::int64_t filePosition() const { return heldStart + heldFrames; }

    std::string path;
    SF_INFO info {};
    bool streamedLength = false;
    SoundFileHandle file;
    std::vector<float> held;      ///< interleaved frames from heldStart on
    std::int64_t heldStart = 0;
    std::int64_t heldFrames = 0;
};

/// Writes a file window by window. Integer formats clip samples past full scale, and count
/// them; float formats take every sample as it comes.
class AudioFileWriter
{
public:
    /// `format` is a libsndfile format (0: 32-bit float WAV). False with `error` set when
    /// the format cannot take the channels or rate, or the file cannot be made.
    bool open (const std::string& path, int format, int channels, double sampleRate, std::string& error);
    bool write (const float* const* channels, int frames, std::string& error);
    /// Completes the header; a full disk shows only here.
    bool close (std::string& error);

    /// Samples written beyond full scale (clipped) into an integer format, 0 for float formats.
    std::int64_t clippedSamples() const { return clipped; }
    /// The largest magnitude among the clipped samples (0 when none clipped).
    float clippedPeak() const { return peak; }
    /// Bits per sample of an integer format, 0 for a float one.
    int integerBits() const { return bits; }

private:
    std::string path;
    int channelCount = 0;
    int writtenFormat = 0;
    int bits = 0;
    std::int64_t framesWritten = 0;
    std::int64_t clipped = 0;
    float peak = 0.0f;
    SoundFileHandle file;
    std::vector<float> interleaved;
};

} // namespace pliventa::host
