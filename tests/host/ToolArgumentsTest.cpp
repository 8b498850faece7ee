// pliventa-render's arguments as a user types them into a shell: standard input as "-", names
// after "--", empty arguments, --version, and warnings of options that do nothing.
#include "ToolProcess.h"
#include "host/Audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

using namespace pliventa::host;
using plv_test::runTool;
using plv_test::ToolRun;

namespace
{
class ToolArguments : public plv_test::ScratchFolderTest
{
protected:
    ToolArguments() : ScratchFolderTest ("plv-tool-arguments") {}

    // The arguments reach the shell unquoted after a cd into the scratch folder, so redirections
    // such as "< in.wav" work and bare file names resolve there.
    ToolRun runHere (const std::string& arguments) { return runTool (arguments, { true, dir.string() }); }

    /// Whether `output` holds `input`'s samples (the pass-through plug-in, no stretch).
    void expectSameAudio (const std::string& input, const std::string& output)
    {
        // Samples are compared exactly, which holds because the noise consists of multiples of
        // 1/128. A failed ASSERT leaves only this helper, and the calling test goes on.
        Audio a, b;
        std::string error;
        ASSERT_TRUE (readAudioFile (path (input), a, error)) << error;
        ASSERT_TRUE (readAudioFile (path (output), b, error)) << error;
        EXPECT_EQ (a.channels, b.channels) << input << " -> " << output;
    }
};
} // namespace

TEST_F (ToolArguments, StandardInputIsReadForEveryFormatItTakes)
{
    struct Case { const char* input; int format; bool piped; };
    const Case cases[] = {
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false },
        // Through a pipe, which cannot seek: a FLAC decoder cannot read one directly.
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true },
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true },
    };
    // Numbers the outputs, so a file left by an earlier case cannot pass for the result of a later
    // one.
    int n = 0;
    for (const auto& c : cases)
    {
        std::string error;
        ASSERT_TRUE (writeAudioFile (path (c.input), plv_test::coarseNoise (2, 5000), c.format, error)) << error;
        const std::string out = "out" + std::to_string (++n) + ".wav";
        // The prefix goes between the cd and the tool, giving "cd 'dir' && cat in.flac | tool
        // ...". The tool is last in the pipeline, so the status seen is the tool's and not cat's.
        const ToolRun run = c.piped ? runTool ("--quiet - " + out, { true, dir.string(), "cat " + std::string (c.input) + " |" })
                                    : runHere ("--quiet - " + out + " < " + c.input);
        EXPECT_EQ (run.status, 0) << c.input << (c.piped ? " piped: " : ": ") << run.all();
        expectSameAudio (c.input, out);
    }
}

TEST_F (ToolArguments, StandardInputWithoutAnOutputNameOrAudioIsRefused)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 1000), SF_FORMAT_WAV | SF_FORMAT_PCM_16, error));
    // Standard input has no file name from which an output name could be derived, so the tool must
    // ask for one.
    const ToolRun unnamed = runHere ("--quiet - < in.wav");
    EXPECT_EQ (unnamed.status, 1);
    EXPECT_NE (unnamed.errors.find ("name the output"), std::string::npos) << unnamed.all();

    const ToolRun notAudio = runHere ("--quiet - out.wav < /dev/null");
    EXPECT_EQ (notAudio.status, 1);
    EXPECT_NE (notAudio.errors.find ("cannot read standard input"), std::string::npos) << notAudio.all();

    const ToolRun toStandardOutput = runHere ("--quiet in.wav -");
    EXPECT_EQ (toStandardOutput.status, 1);
    EXPECT_NE (toStandardOutput.errors.find ("name an output file"), std::string::npos) << toStandardOutput.all();
    // None of the three refused runs may leave a file, not even the out.wav that the second one
    // named.
    EXPECT_EQ (names(), (std::vector<std::string> { "in.wav" }));
}

TEST_F (ToolArguments, NamesAfterDoubleDashAndEmptyArguments)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("-dash.wav"), plv_test::coarseNoise (1, 1000), SF_FORMAT_WAV | SF_FORMAT_PCM_16, error));
    // Without "--" the leading dash would make the name look like an option. No output is named,
    // so the tool derives it: -dash.wav gives -dash-pliventa.wav.
    const ToolRun dashed = runHere ("--quiet -- -dash.wav");
    EXPECT_EQ (dashed.status, 0) << dashed.all();
    expectSameAudio ("-dash.wav", "-dash-pliventa.wav");

    // An empty name is no name: no demo, nothing beside the input.
    for (const char* arguments : { "''", "-- -dash.wav ''" })
    {
        // The quotes must reach the shell, which turns '' into an argument of length zero; a bare
        // empty string would vanish from the command line. The second case has a valid input, so
        // there it is the empty output name that is refused.
        const ToolRun run = runHere (std::string ("--quiet ") + arguments);
        EXPECT_EQ (run.status, 1) << arguments;
        EXPECT_NE (run.errors.find ("empty argument"), std::string::npos) << run.all();
    }
    // The list is sorted by character code, and '-' comes before '.', so the derived name is
    // first.
    EXPECT_EQ (names(), (std::vector<std::string> { "-dash-pliventa.wav", "-dash.wav" }));
}

TEST_F (ToolArguments, VersionAndTheWarningOfFormantsInDialogueMode)
{
    const ToolRun version = runHere ("--version");
    EXPECT_EQ (version.status, 0);
    // A search backwards from position 0 can match only at the very start of the output.
    EXPECT_EQ (version.output.rfind ("pliventa-render ", 0), 0u) << version.output;
    // "pliventa-render " is 16 characters long, so a first digit at index 16 means the version
    // number follows it directly.
    EXPECT_EQ (version.output.find_first_of ("0123456789"), 16u) << version.output;

    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 1000), SF_FORMAT_WAV | SF_FORMAT_PCM_16, error));
    const ToolRun warned = runHere ("--quiet --mode dialogue --formants on in.wav");
    EXPECT_EQ (warned.status, 0) << warned.all();
    EXPECT_NE (warned.errors.find ("warning: --formants on has no effect with --mode dialogue"), std::string::npos)
        << warned.all();
    // The same mode without --formants must print nothing on either stream, which shows that the
    // warning comes from the combination and not from the mode.
    const ToolRun quiet = runHere ("--quiet --mode dialogue in.wav out.wav");
    EXPECT_EQ (quiet.all(), "");
}
