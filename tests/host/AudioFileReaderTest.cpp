// The streaming reader under pliventa-render: windows read at any position in any order come
// back as the file holds them, and a file that ends before its header says names how far it
// could be read.
#include "ToolProcess.h"
#include "host/Audio.h"
#include "host/AudioFileStreams.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace pliventa::host;
namespace fs = std::filesystem;

namespace
{
// Generated clips are written to a scratch folder with writeAudioFile, then read back through
// AudioFileReader to compare samples, frame counts and error texts. A read takes one destination
// pointer per channel, a start frame and a frame count, and reports failure by returning false
// with a message in `error`. The truncated inputs are byte prefixes of a whole file, so their
// headers still promise all the frames. Where a true count is needed, framesDecodable gets it from
// libsndfile directly, independently of the reader under test. With 100000 frames the sampleAt
// ramp stays below 1 within a channel, so no value of channel 0 recurs in channel 1.
constexpr int kFrames = 100000;

/// Exactly representable in float: the frame index scaled, plus the channel.
float sampleAt (int channel, std::int64_t frame) { return static_cast<float> (frame) / 131072.0f + static_cast<float> (channel); }

class AudioFileReaderTest : public plv_test::ScratchFolderTest
{
protected:
    AudioFileReaderTest() : ScratchFolderTest ("plv-file-reader") {}
};

/// The frames libsndfile itself decodes from `file`, reading straight through.
std::int64_t framesDecodable (const std::string& file)
{
    // Zeroed because sf_open in read mode expects the format field to be 0 unless the file is
    // headerless raw audio.
    SF_INFO info {};
    SNDFILE* sound = sf_open (file.c_str(), SFM_READ, &info);
    // -1 keeps a file that will not open apart from one holding no frames, and it can never equal
    // an expected count.
    if (sound == nullptr)
        return -1;
    // sf_readf_float counts in frames but writes interleaved samples, so 4096 frames need 4096
    // times the channel count.
    std::vector<float> chunk (static_cast<std::size_t> (4096 * info.channels));
    std::int64_t total = 0;
    // Sums what each read delivers instead of trusting info.frames, which for a cut FLAC still
    // gives the header's count. The first read that yields nothing ends the loop.
    for (sf_count_t got; (got = sf_readf_float (sound, chunk.data(), 4096)) > 0;)
        total += got;
    sf_close (sound);
    return total;
}
} // namespace

TEST_F (AudioFileReaderTest, WindowsAnywhereInAnyOrderComeBackAsTheFileHoldsThem)
{
    Audio ramp;
    ramp.sampleRate = 48000.0;
    for (int c = 0; c < 2; ++c)
    {
        ramp.channels.emplace_back (static_cast<std::size_t> (kFrames));
        for (int i = 0; i < kFrames; ++i)
            ramp.channels.back()[static_cast<std::size_t> (i)] = sampleAt (c, i);
    }
    std::string error;
    // Float samples, because channel 1 runs from 1.0 to about 1.76, beyond the full scale of
    // integer PCM, and the comparison below is exact.
    ASSERT_TRUE (writeAudioFile (path ("ramp.wav"), ramp, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error)) << error;

    AudioFileReader reader;
    ASSERT_TRUE (reader.open (path ("ramp.wav"), error)) << error;
    ASSERT_EQ (reader.numFrames(), kFrames);
    struct Window { std::int64_t location; int frames; const char* what; };
    // The order of the rows matters, since each is named by its relation to the one before. The
    // second starts at 3000, 2000 frames before the first ended; the third starts at 8000, just
    // where the second ended. The empty window at 120 lies inside the backward one (100 to 150),
    // so the read at 150 also shows that an empty request leaves the following read correct.
    const Window windows[] = {
        { 0, 5000, "from the start" },           { 3000, 5000, "overlapping the last" },
        { 8000, 20000, "past what one read takes" }, { 40000, 10, "skipping ahead" },
        { 100, 50, "backwards" },                { 120, 0, "empty" },
        { 150, 3000, "on from the backward one" }, { kFrames - 10, 10, "the last frames" },
    };
    for (const auto& w : windows)
    {
        // One element more than requested, preset to -1. The ramp is never negative, so any write
        // past the window changes that last element.
        std::vector<std::vector<float>> out (2, std::vector<float> (static_cast<std::size_t> (w.frames) + 1, -1.0f));
        float* at[] = { out[0].data(), out[1].data() };
        ASSERT_TRUE (reader.read (at, w.location, w.frames, error)) << w.what << ": " << error;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < w.frames; ++i)
                ASSERT_EQ (out[c][static_cast<std::size_t> (i)], sampleAt (c, w.location + i)) << w.what << ", frame " << i;
            EXPECT_EQ (out[c].back(), -1.0f) << w.what << ": written past the window";
        }
    }
    // A negative position must be refused. One float is room enough for the single frame
    // requested.
    float ignored[1];
    float* at[] = { ignored, ignored };
    EXPECT_FALSE (reader.read (at, -1, 1, error));
}

TEST_F (AudioFileReaderTest, AFileEndingBeforeItsHeaderSaysNamesHowFarItCouldBeRead)
{
    Audio noise;
    noise.sampleRate = 48000.0;
    noise.channels.assign (2, std::vector<float> (static_cast<std::size_t> (kFrames)));
    // Scattered values from -1000/1024 to 999/1024 give FLAC's prediction little to work with,
    // unlike a ramp, so half the bytes should hold a good part of the frames. The largest product,
    // 99999 * 7919, still fits in an int.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            noise.channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = static_cast<float> ((i * 7919 + c * 104729) % 2000 - 1000) / 1024.0f;
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("whole.flac"), noise, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error)) << error;
    const std::string whole = plv_test::readWholeFile (path ("whole.flac"));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream (path ("cut.flac"), std::ios::binary) << whole.substr (0, whole.size() / 2);
    const std::int64_t decodable = framesDecodable (path ("cut.flac"));
    // The three fixed reads below reach frame 6144 and the loop starts at 8192, so both need this
    // much real audio. The upper bound confirms that the cut did remove frames.
    ASSERT_GT (decodable, 8192);
    ASSERT_LT (decodable, kFrames);

    // Forward with overlaps, one step back and a jump ahead, as the render's reads go; the
    // position the message names must follow every one of them.
    AudioFileReader reader;
    ASSERT_TRUE (reader.open (path ("cut.flac"), error)) << error;
    std::vector<std::vector<float>> out (2, std::vector<float> (4096));
    float* at[] = { out[0].data(), out[1].data() };
    ASSERT_TRUE (reader.read (at, 0, 4096, error)) << error;
    ASSERT_TRUE (reader.read (at, 2048, 4096, error)) << error;
    ASSERT_TRUE (reader.read (at, 1000, 100, error)) << error;
    std::int64_t location = 8192;
    // Steps of 3000 with windows of 4096 make neighbours overlap by 1096 frames, so adding up the
    // lengths read would overstate the position. The loop leaves `location` at the window that
    // failed.
    while (reader.read (at, location, 4096, error))
        location += 3000;
    // The failing window must reach past the last decodable frame. With 50000 decodable, for
    // example, the window at 44192 ends at 48288 and succeeds, while the next, at 47192, ends at
    // 51288 and fails.
    EXPECT_GT (location + 4096, decodable);
    EXPECT_NE (error.find ("is cut short: its header promises " + std::to_string (kFrames) + " frames, but only "
                           + std::to_string (decodable) + " could be read"),
               std::string::npos)
        << error;
}

TEST_F (AudioFileReaderTest, EveryContainerCutInItsAudioIsRefused)
{
    // libsndfile shrinks a cut PCM file's frame count to what is there and says so only in
    // its log, in each container's own words; FLAC keeps its count and fails while decoding.
    Audio noise;
    noise.sampleRate = 48000.0;
    noise.channels.assign (2, std::vector<float> (static_cast<std::size_t> (kFrames)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            noise.channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = static_cast<float> ((i * 31 + c * 17) % 200 - 100) / 128.0f;

    // `refusedOnOpening` says where the cut has to show: in open() when true, otherwise in a later
    // read.
    struct Case { const char* name; int format; bool refusedOnOpening; };
    const Case cases[] = {
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true },
        { "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true },
        { "pcm24-extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true },
        { "pcm16-rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true },
        { "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true },
        { "s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, true },
        { "u8.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_U8, true },
        { "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true },
        { "pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false },
    };
    for (const auto& c : cases)
    {
        std::string error;
        ASSERT_TRUE (writeAudioFile (path ("whole"), noise, c.format, error)) << c.name << ": " << error;
        const std::string whole = plv_test::readWholeFile (path ("whole"));
        // Even the smallest PCM case has 200000 bytes of audio (8 bits, two channels), so two
        // fifths of the file ends far behind the header, within the samples.
        std::ofstream (path (c.name), std::ios::binary) << whole.substr (0, whole.size() * 2 / 5);

        AudioFileReader reader;
        const bool opened = reader.open (path (c.name), error);
        EXPECT_EQ (opened, ! c.refusedOnOpening) << c.name << ": " << error;
        if (! opened)
        {
            EXPECT_NE (error.find ("is cut short"), std::string::npos) << c.name << ": " << error;
            continue;
        }
        std::vector<std::vector<float>> out (2, std::vector<float> (4096));
        float* at[] = { out[0].data(), out[1].data() };
        std::int64_t location = 0;
        // The last request is trimmed to the promised length: 24 full windows cover 98304 frames,
        // leaving 1696. A failure therefore comes from absent audio, not from asking beyond the
        // header's count.
        while (location < reader.numFrames()
               && reader.read (at, location, static_cast<int> (std::min<std::int64_t> (4096, reader.numFrames() - location)), error))
            location += 4096;
        // A failed read leaves `location` below the frame count. Had every read succeeded, it
        // would stand at 102400.
        EXPECT_LT (location, reader.numFrames()) << c.name << ": read through as if whole";
    }
}

TEST_F (AudioFileReaderTest, EveryFormatAndWidthHoldsExactlyTheFramesWritten)
{
    // Odd and even counts, mono and more: an odd number of audio bytes ends in a pad byte in
    // AIFF, which must not be counted as audio.
    const int formats[] = {
        SF_FORMAT_WAV | SF_FORMAT_PCM_U8,   SF_FORMAT_WAV | SF_FORMAT_PCM_16,   SF_FORMAT_WAV | SF_FORMAT_PCM_24,
        SF_FORMAT_WAV | SF_FORMAT_PCM_32,   SF_FORMAT_WAV | SF_FORMAT_FLOAT,    SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
        SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8,  SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,  SF_FORMAT_AIFF | SF_FORMAT_PCM_U8,  SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_24,  SF_FORMAT_AIFF | SF_FORMAT_PCM_32,  SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
        SF_FORMAT_AIFF | SF_FORMAT_DOUBLE,  SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,  SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
        SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
    };
    for (const int format : formats)
        for (const int channels : { 1, 2, 3 })
            for (const std::int64_t frames : { 1, 299, 300 })
            {
                const std::string label = std::to_string (format) + ", " + std::to_string (channels) + " ch, "
                                          + std::to_string (frames) + " frames";
                Audio clip;
                clip.sampleRate = 44100.0;
                for (int c = 0; c < channels; ++c)
                {
                    clip.channels.emplace_back (static_cast<std::size_t> (frames));
                    // Scaled and shifted to lie between -0.25 and about 0.0003 for up to three
                    // channels, so that integer formats do not clip.
                    for (std::int64_t i = 0; i < frames; ++i)
                        clip.channels.back()[static_cast<std::size_t> (i)] = sampleAt (c, i) / 8.0f - 0.25f;
                }
                std::string error;
                ASSERT_TRUE (writeAudioFile (path ("clip"), clip, format, error)) << label << ": " << error;
                AudioFileReader reader;
                ASSERT_TRUE (reader.open (path ("clip"), error)) << label << ": " << error;
                EXPECT_EQ (reader.numFrames(), frames) << label;
                // Counts the decoded frames as well, so that a header and reader agreeing on a
                // wrong length would still be noticed.
                EXPECT_EQ (framesDecodable (path ("clip")), frames) << label;
            }
}
