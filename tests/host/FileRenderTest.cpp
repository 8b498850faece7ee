// A file rendered into a file the way pliventa-render does it (format from the output's name,
// input streamed from the file, output streamed into a temporary file), in one process with
// the pass-through engine, so every sample must come back.
#include "FakeEngine.h"
#include "InProcessHost.h"
#include "ToolProcess.h"
#include "host/Audio.h"
#include "host/FileRender.h"
#include "host/OutputFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace pliventa::host;
namespace fs = std::filesystem;

namespace
{
class FileRender : public plv_test::ScratchFolderTest
{
protected:
    FileRender() : ScratchFolderTest ("plv-file-render") {}
    void SetUp() override
    {
        plv_test::useFakeEngine ({ 7, 500, 1.0f });
        ScratchFolderTest::SetUp();
    }
};
} // namespace

const auto* const frameworkForAllTests = ::testing::AddGlobalTestEnvironment (new plv_test::FrameworkForAllTests);

TEST_F (FileRender, EveryInputFormatIntoEveryOutputFormat)
{
    struct Case { int input; const char* output; const char* container; int subtype; };
    const int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT, wav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
              wavU8 = SF_FORMAT_WAV | SF_FORMAT_PCM_U8, aiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
              aiff32 = SF_FORMAT_AIFF | SF_FORMAT_PCM_32, flac24 = SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
              wavDouble = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    const Case cases[] = {
        { wavFloat, "out.wav", "WAV", SF_FORMAT_FLOAT },    { wavFloat, "out.aiff", "AIFF", SF_FORMAT_FLOAT },
        { wavFloat, "out.flac", "FLAC", SF_FORMAT_PCM_24 }, { wav24, "out.wav", "WAV", SF_FORMAT_PCM_24 },
        { wav24, "out.aif", "AIFF", SF_FORMAT_PCM_24 },     { wav24, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
        { wavU8, "out.wav", "WAV", SF_FORMAT_PCM_U8 },      { wavU8, "out.aiff", "AIFF", SF_FORMAT_PCM_U8 },
        { wavU8, "out.flac", "FLAC", SF_FORMAT_PCM_S8 },    { aiff16, "out.wav", "WAV", SF_FORMAT_PCM_16 },
        { aiff16, "out.AIFF", "AIFF", SF_FORMAT_PCM_16 },   { aiff16, "out.flac", "FLAC", SF_FORMAT_PCM_16 },
        { aiff32, "out.wav", "WAV", SF_FORMAT_PCM_32 },     { aiff32, "out.aiff", "AIFF", SF_FORMAT_PCM_32 },
        { aiff32, "out.Flac", "FLAC", SF_FORMAT_PCM_24 },   { flac24, "out.wav", "WAV", SF_FORMAT_PCM_24 },
        { flac24, "out.aiff", "AIFF", SF_FORMAT_PCM_24 },   { flac24, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
        { wavDouble, "out.wav", "WAV", SF_FORMAT_DOUBLE },  { wavDouble, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
    };
    const Audio input = plv_test::coarseNoise (2, 5001);
    for (const auto& c : cases)
    {
        const std::string label = std::to_string (c.input) + " -> " + c.output;
        std::string error;
        ASSERT_TRUE (writeAudioFile (path ("in"), input, c.input, error)) << error;
        AudioFileReader reader;
        ASSERT_TRUE (reader.open (path ("in"), error)) << error;
        int format = 0;
        ASSERT_TRUE (outputFormatFor (path (c.output), reader.fileFormat(), 2, 44100, format, error)) << error;
        RenderRequest request;
        request.windowSize = 333;
        const RenderOutcome outcome = renderFile (plv_test::pluginDescription(), reader, path (c.output), format, request);
        ASSERT_TRUE (outcome.ok) << label << ": " << outcome.error;

        EXPECT_EQ (plv_test::containerInHeader (path (c.output)), c.container) << label;
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path (c.output), rendered, error)) << error;
        EXPECT_EQ (rendered.fileFormat & SF_FORMAT_SUBMASK, c.subtype) << label;
        EXPECT_EQ (rendered.channels, input.channels) << label;
        EXPECT_EQ (names(), (std::vector<std::string> { "in", c.output })) << label;
        fs::remove (path (c.output));
    }
}

TEST_F (FileRender, AFailedRenderLeavesWhatWasThere)
{
    // A stretch the output cannot take (a sample rate past what FLAC holds fails on opening)
    // and a render the plug-in refuses: the file already under the name stays as it was.
    std::string error;
    Audio fast = plv_test::coarseNoise (1, 1000);
    fast.sampleRate = 700000.0;
    ASSERT_TRUE (writeAudioFile (path ("fast.wav"), fast, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    Audio slow = plv_test::coarseNoise (1, 1000);
    slow.sampleRate = 4000.0;
    ASSERT_TRUE (writeAudioFile (path ("slow.wav"), slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    for (const char* input : { "fast.wav", "slow.wav" })
    {
        ASSERT_TRUE (writeAudioFile (path ("out.wav"), plv_test::coarseNoise (1, 10), 0, error)) << error;
        const std::string before = plv_test::readWholeFile (path ("out.wav"));
        AudioFileReader reader;
        ASSERT_TRUE (reader.open (path (input), error)) << error;
        const RenderOutcome outcome = renderFile (plv_test::pluginDescription(), reader, path ("out.wav"),
                                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {});
        EXPECT_FALSE (outcome.ok) << input;
        EXPECT_EQ (outcome.error.find ("partial"), std::string::npos) << outcome.error;
        EXPECT_EQ (plv_test::readWholeFile (path ("out.wav")), before) << input;
        EXPECT_EQ (names(), (std::vector<std::string> { "fast.wav", "out.wav", "slow.wav" })) << input;
    }
}

TEST (OutputFormat, AWavPastFourGigabytesBecomesRF64AndAnAiffIsRefused)
{
    int format = 0;
    std::string error;
    const std::int64_t frames = std::int64_t (3) << 28; // x 2 channels x 3 bytes = 6.4 GB
    ASSERT_TRUE (formatForLength (SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, frames, format, error)) << error;
    EXPECT_EQ (format, SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
    ASSERT_TRUE (formatForLength (SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 1000, format, error)) << error;
    EXPECT_EQ (format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_TRUE (formatForLength (SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, frames, format, error)) << error;
    EXPECT_EQ (format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_FALSE (formatForLength (SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, frames, format, error));
    EXPECT_NE (error.find ("write it as .wav or .flac"), std::string::npos) << error;
}

TEST (OutputFormat, AnUnnamedOutputGoesBesideTheInputWithAnExtensionTheToolWrites)
{
    struct Case { const char* input; int format; const char* output; };
    const Case cases[] = {
        { "/a/b/take.wav", SF_FORMAT_WAV, "/a/b/take-pliventa.wav" },
        { "take.WAV", SF_FORMAT_WAV, "take-pliventa.WAV" },
        { "take.Aif", SF_FORMAT_AIFF, "take-pliventa.Aif" },
        { "take.aiff", SF_FORMAT_AIFF, "take-pliventa.aiff" },
        { "take.flac", SF_FORMAT_FLAC, "take-pliventa.flac" },
        { "take.x.flac", SF_FORMAT_FLAC, "take.x-pliventa.flac" },
        // An extension the tool does not write, or none: the input format's own.
        { "take.wave", SF_FORMAT_WAV, "take-pliventa.wav" },
        { "take.snd", SF_FORMAT_AIFF, "take-pliventa.aiff" },
        { "take", SF_FORMAT_FLAC, "take-pliventa.flac" },
        { "dir.wav/take", SF_FORMAT_WAVEX, "dir.wav/take-pliventa.wav" },
        { "take.wav.txt", SF_FORMAT_WAV, "take.wav-pliventa.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (derivedOutputPath (c.input, c.format | SF_FORMAT_PCM_16), c.output) << c.input;

    for (const char* written : { "x.wav", "x.WAV", "x.aif", "x.AIFF", "x.Flac", "/a.b/x.aiff" })
        EXPECT_TRUE (writesExtension (written)) << written;
    for (const char* refused : { "x.mp3", "x", "x.wave", "x.wav.txt", "x.wav/", "wav", ".wav/x", "x." })
        EXPECT_FALSE (writesExtension (refused)) << refused;
}
