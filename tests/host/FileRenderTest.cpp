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
#include <limits>

using namespace pliventa::host;
namespace fs = std::filesystem;

namespace
{
/// The pass-through engine, but one sample of its third block is NaN.
class PoisonedEngine : public plv_test::FakeEngine
{
public:
    using FakeEngine::FakeEngine;
    // The base engine fills the output first, and the overwrite comes after it; in the other order
    // the pass-through copy would wipe the NaN out. Index [1][5] needs an engine of at least two
    // channels and a block of more than five frames.
    EngineStatus process (float** in, int inFrames, float** out) override
    {
        const EngineStatus status = FakeEngine::process (in, inFrames, out);
        // The short circuit counts only blocks that succeeded, and the equality hits once: blocks
        // 1 and 2 pass unchanged, block 3 gets the NaN, block 4 and later are unchanged again.
        if (status == EngineStatus::Ok && ++blocks == 3)
            out[1][5] = std::numeric_limits<float>::quiet_NaN();
        // The status stays Ok for the poisoned block, so the host cannot learn of the NaN from an
        // engine error; it has to look at the samples.
        return status;
    }

private:
    // Counted per engine, so a newly made engine starts from zero and poisons its own third block.
    int blocks = 0;
};

// The pair of functions that makes and ends an engine. Both belong together: what the first
// allocates with new, the second deletes. Of the arguments only the block size and the channel
// count are used; the rest comes from fakeEngineSettings().
tevrak::pliventaAAX::EngineFactory poisonedEngineFactory()
{
    return { [] (CPliventaProV3If** engine, int blockSize, int channels, float, int, float) {
                *engine = new PoisonedEngine (blockSize, channels, plv_test::fakeEngineSettings());
                return EngineStatus::Ok;
            },
             [] (CPliventaProV3If* engine) {
                 delete engine;
                 return EngineStatus::Ok;
             } };
}

class FileRender : public plv_test::ScratchFolderTest
{
protected:
    FileRender() : ScratchFolderTest ("plv-file-render") {}
    void SetUp() override
    {
        // Installed anew before each test, so a test that puts another factory in place does not
        // pass it on to the next one.
        plv_test::useFakeEngine ({ 7, 500, 1.0f });
        ScratchFolderTest::SetUp();
    }
};
} // namespace

// A global's initialiser runs before main reaches RUN_ALL_TESTS, which is when GoogleTest needs
// its environments registered. GoogleTest owns the object from here on and deletes it.
const auto* const frameworkForAllTests = ::testing::AddGlobalTestEnvironment (new plv_test::FrameworkForAllTests);

TEST_F (FileRender, EveryInputFormatIntoEveryOutputFormat)
{
    // `input` is a whole libsndfile format, container and sample type together; `subtype` is the
    // sample type alone, because the container is checked separately from the file's header.
    struct Case { int input; const char* output; const char* container; int subtype; };
    const int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT, wav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
              wavU8 = SF_FORMAT_WAV | SF_FORMAT_PCM_U8, aiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
              aiff32 = SF_FORMAT_AIFF | SF_FORMAT_PCM_32, flac24 = SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
              wavDouble = SF_FORMAT_WAV | SF_FORMAT_DOUBLE, aiffS8 = SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
              aifcU8 = SF_FORMAT_AIFF | SF_FORMAT_PCM_U8, flacS8 = SF_FORMAT_FLAC | SF_FORMAT_PCM_S8;
    // The sample type carries over wherever the new container can hold it. FLAC stops at 24 bits,
    // so float, double and 32-bit input all become PCM_24 there: aiff32 into "out.Flac" expects
    // FLAC with PCM_24. The mixed-case names check that the extension is matched without regard to
    // case.
    const Case cases[] = {
        { wavFloat, "out.wav", "WAV", SF_FORMAT_FLOAT },    { wavFloat, "out.aiff", "AIFF", SF_FORMAT_FLOAT },
        { wavFloat, "out.flac", "FLAC", SF_FORMAT_PCM_24 }, { wav24, "out.wav", "WAV", SF_FORMAT_PCM_24 },
        { wav24, "out.aif", "AIFF", SF_FORMAT_PCM_24 },     { wav24, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
        { wavU8, "out.wav", "WAV", SF_FORMAT_PCM_U8 },      { wavU8, "out.aiff", "AIFF", SF_FORMAT_PCM_S8 },
        { wavU8, "out.flac", "FLAC", SF_FORMAT_PCM_S8 },    { aiff16, "out.wav", "WAV", SF_FORMAT_PCM_16 },
        { aiff16, "out.AIFF", "AIFF", SF_FORMAT_PCM_16 },   { aiff16, "out.flac", "FLAC", SF_FORMAT_PCM_16 },
        { aiff32, "out.wav", "WAV", SF_FORMAT_PCM_32 },     { aiff32, "out.aiff", "AIFF", SF_FORMAT_PCM_32 },
        { aiff32, "out.Flac", "FLAC", SF_FORMAT_PCM_24 },   { flac24, "out.wav", "WAV", SF_FORMAT_PCM_24 },
        { flac24, "out.aiff", "AIFF", SF_FORMAT_PCM_24 },   { flac24, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
        { wavDouble, "out.wav", "WAV", SF_FORMAT_DOUBLE },  { wavDouble, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
        // 8-bit takes each container's own kind: unsigned in WAV, signed in AIFF and FLAC.
        { aiffS8, "out.wav", "WAV", SF_FORMAT_PCM_U8 },     { aiffS8, "out.aiff", "AIFF", SF_FORMAT_PCM_S8 },
        { aiffS8, "out.flac", "FLAC", SF_FORMAT_PCM_S8 },   { aifcU8, "out.wav", "WAV", SF_FORMAT_PCM_U8 },
        { aifcU8, "out.aiff", "AIFF", SF_FORMAT_PCM_S8 },   { aifcU8, "out.flac", "FLAC", SF_FORMAT_PCM_S8 },
        { flacS8, "out.wav", "WAV", SF_FORMAT_PCM_U8 },     { flacS8, "out.aiff", "AIFF", SF_FORMAT_PCM_S8 },
        { flacS8, "out.flac", "FLAC", SF_FORMAT_PCM_S8 },
    };
    // One clip serves all rows, 8-bit ones included, and is compared exactly, so its samples must
    // survive 8 bits unchanged. With windows of 333 frames, 5001 is fifteen full windows and 6
    // frames over, which puts a short window at the end.
    const Audio input = plv_test::coarseNoise (2, 5001);
    for (const auto& c : cases)
    {
        const std::string label = std::to_string (c.input) + " -> " + c.output;
        std::string error;
        // The name "in" has no extension, so the reader has to recognise the format from the
        // content. Each row overwrites the file.
        ASSERT_TRUE (writeAudioFile (path ("in"), input, c.input, error)) << error;
        AudioFileReader reader;
        ASSERT_TRUE (reader.open (path ("in"), error)) << error;
        int format = 0;
        // The container comes from the output's name and the sample type from the input's format;
        // the result is handed to renderFile below as it is.
        ASSERT_TRUE (outputFormatFor (path (c.output), reader.fileFormat(), 2, 44100, format, error)) << error;
        RenderRequest request;
        request.windowSize = 333;
        const RenderOutcome outcome = renderFile (plv_test::pluginDescription(), reader, path (c.output), format, request);
        ASSERT_TRUE (outcome.ok) << label << ": " << outcome.error;

        // Read from the bytes on disk, so a file whose content does not match its name is caught
        // even if the format value was right.
        EXPECT_EQ (plv_test::containerInHeader (path (c.output)), c.container) << label;
        // Integer AIFF is the plain form, which every AIFF reader opens (not AIFC).
        if (std::string (c.container) == "AIFF" && c.subtype != SF_FORMAT_FLOAT && c.subtype != SF_FORMAT_DOUBLE)
        {
            // An AIFF file starts with "FORM" and a 4-byte size; the form type, AIFF or AIFC, is
            // bytes 8 to 11.
            EXPECT_EQ (plv_test::readWholeFile (path (c.output)).substr (8, 4), "AIFF") << label;
        }
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path (c.output), rendered, error)) << error;
        EXPECT_EQ (rendered.fileFormat & SF_FORMAT_SUBMASK, c.subtype) << label;
        EXPECT_EQ (rendered.channels, input.channels) << label;
        // The exact list of the folder also shows a temporary file left behind after a successful
        // render.
        EXPECT_EQ (names(), (std::vector<std::string> { "in", c.output })) << label;
        // The next row expects only "in" and its own output, so an output left here would fail its
        // folder check.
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
    // At 4000 Hz the plug-in gets no engine, so this failure comes from the plug-in and not from
    // the output file.
    slow.sampleRate = 4000.0;
    ASSERT_TRUE (writeAudioFile (path ("slow.wav"), slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    for (const char* input : { "fast.wav", "slow.wav" })
    {
        // Written again for each input, so the second pass does not depend on what the first left
        // behind.
        ASSERT_TRUE (writeAudioFile (path ("out.wav"), plv_test::coarseNoise (1, 10), 0, error)) << error;
        const std::string before = plv_test::readWholeFile (path ("out.wav"));
        AudioFileReader reader;
        ASSERT_TRUE (reader.open (path (input), error)) << error;
        // The format argument decides, not the name: FLAC is asked for under a .wav name, and that
        // is what makes the 700000 Hz clip fail.
        const RenderOutcome outcome = renderFile (plv_test::pluginDescription(), reader, path ("out.wav"),
                                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {});
        EXPECT_FALSE (outcome.ok) << input;
        // "partial" is part of the temporary file's name, which means nothing to the user and must
        // not show in the message.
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
    // 805306368 frames of 6 bytes are 4831838208 bytes, more than the 4294967295 a WAV's 32-bit
    // size field can state. Only the container changes to RF64; the sample type stays.
    ASSERT_TRUE (formatForLength (SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, frames, format, error)) << error;
    EXPECT_EQ (format, SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
    ASSERT_TRUE (formatForLength (SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 1000, format, error)) << error;
    EXPECT_EQ (format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // FLAC does not store the byte size of its audio in a 32-bit field, so the same length leaves
    // the format as it was.
    ASSERT_TRUE (formatForLength (SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, frames, format, error)) << error;
    EXPECT_EQ (format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // AIFF sizes are 32-bit too, but there is no larger form to switch to as with RF64, so the
    // message has to name the containers that work.
    EXPECT_FALSE (formatForLength (SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, frames, format, error));
    EXPECT_NE (error.find ("write it as .wav or .flac"), std::string::npos) << error;
}

TEST (OutputFormat, AnUnnamedOutputGoesBesideTheInputWithAnExtensionTheToolWrites)
{
    struct Case { const char* input; int format; const char* output; };
    // Only the last extension of the file name counts, and "-pliventa" goes in front of it:
    // "take.x.flac" gives "take.x-pliventa.flac". A dot in a folder's name is no extension, and
    // one that is kept keeps its case.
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
    // The sample type is added to make a complete format, so the function has to pick the
    // container out of it.
    for (const auto& c : cases)
        EXPECT_EQ (derivedOutputPath (c.input, c.format | SF_FORMAT_PCM_16), c.output) << c.input;

    for (const char* written : { "x.wav", "x.WAV", "x.aif", "x.AIFF", "x.Flac", "/a.b/x.aiff" })
        EXPECT_TRUE (writesExtension (written)) << written;
    // Near misses: an extension that only begins like a known one, one that is not last, one that
    // belongs to a folder, a name without a dot and a dot with nothing after it.
    for (const char* refused : { "x.mp3", "x", "x.wave", "x.wav.txt", "x.wav/", "wav", ".wav/x", "x." })
        EXPECT_FALSE (writesExtension (refused)) << refused;
}

TEST_F (FileRender, AResultOfNoFramesIsRefusedBeforeAnythingIsWritten)
{
    // The plug-in's own length (round(1 x 0.25) = 0), as a window's change of "Stretch" can give it.
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("one.wav"), plv_test::coarseNoise (1, 1), 0, error)) << error;
    AudioFileReader reader;
    ASSERT_TRUE (reader.open (path ("one.wav"), error)) << error;
    RenderRequest request;
    request.stretch = 0.25;
    const RenderOutcome outcome = renderFile (plv_test::pluginDescription(), reader, path ("out.wav"),
                                              SF_FORMAT_WAV | SF_FORMAT_FLOAT, request);
    EXPECT_FALSE (outcome.ok);
    EXPECT_NE (outcome.error.find ("the result would hold no frames"), std::string::npos) << outcome.error;
    // Neither the output nor a temporary file may exist, so the length has to be checked before
    // the output is opened.
    EXPECT_EQ (names(), (std::vector<std::string> { "one.wav" }));
}

TEST_F (FileRender, ANonFiniteSampleInThePluginsOutputFailsTheRenderAndLeavesNoFile)
{
    // Replaces the factory SetUp installed, and has to come before the renders, whose engines are
    // to be made by it.
    tevrak::pliventaAAX::EngineFactory::setCurrent (poisonedEngineFactory());
    std::string error;
    // Stereo because the NaN goes into the second channel, and long enough for the engine to reach
    // its third block.
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (2, 20000), SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    // With 16-bit input both outputs hold integers, which cannot represent NaN. The check has to
    // happen on the floats, before they are converted.
    for (const char* output : { "out.flac", "out.wav" })
    {
        AudioFileReader reader;
        ASSERT_TRUE (reader.open (path ("in.wav"), error)) << error;
        int format = 0;
        ASSERT_TRUE (outputFormatFor (path (output), reader.fileFormat(), 2, 44100, format, error)) << error;
        RenderRequest request;
        request.windowSize = 256;
        const RenderOutcome outcome = renderFile (plv_test::pluginDescription(), reader, path (output), format, request);
        EXPECT_FALSE (outcome.ok) << output;
        EXPECT_NE (outcome.error.find ("the plug-in's output holds a non-finite sample (NaN or infinity)"), std::string::npos)
            << output << ": " << outcome.error;
        // "No Error" is what libsndfile says when nothing went wrong in it; added to this message
        // it would contradict the failure.
        EXPECT_EQ (outcome.error.find ("No Error"), std::string::npos) << outcome.error;
        EXPECT_EQ (names(), (std::vector<std::string> { "in.wav" })) << output;
    }
    // If an ASSERT above ends the test early this line is skipped, and the next test's SetUp then
    // installs the pass-through engine.
    plv_test::useFakeEngine ({ 7, 500, 1.0f });
}
