// pliventa-render as a user runs it: a separate process that loads a plug-in library with
// dlopen. The library under test here renders with the pass-through engine, so every file
// must come back bit for bit, in its own format.
#include "ToolProcess.h"
#include "host/Audio.h"
#include "host/FileSafety.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <limits>
#include <random>

using namespace pliventa::host;

namespace
{
using plv_test::runTool;
using plv_test::ToolRun;

Audio randomAudio (int channels, int frames, double rate, bool quantise16)
{
    std::mt19937 random (static_cast<unsigned> (channels * 1000 + frames));
    std::uniform_real_distribution<float> value (-0.9f, 0.9f);
    Audio a;
    a.sampleRate = rate;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> x (static_cast<std::size_t> (frames));
        for (auto& s : x)
            s = quantise16 ? std::round (value (random) * 32767.0f) / 32768.0f : value (random);
        a.channels.push_back (std::move (x));
    }
    return a;
}

/// Starts the tool quietly with the pass-through plug-in and `arguments`, with `signalNumber`
/// at its default action, no core files and, when `fileSizeLimit` is not 0, that limit on the
/// size of the files it writes. Returns its process id.
pid_t startTool (int signalNumber, rlim_t fileSizeLimit, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = { PLV_RENDER_TOOL, "--plugin", PLV_PASSTHROUGH_PLUGIN, "--quiet" };
    words.insert (words.end(), arguments.begin(), arguments.end());
    auto argv = plv_test::execArguments (words);
    const pid_t child = fork();
    if (child != 0)
        return child;
    const rlimit noCore { 0, 0 }, fileSize { fileSizeLimit, fileSizeLimit };
    setrlimit (RLIMIT_CORE, &noCore);
    if (fileSizeLimit != 0)
        setrlimit (RLIMIT_FSIZE, &fileSize);
    signal (signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);
    execv (PLV_RENDER_TOOL, argv.data());
    _exit (127);
}

class RenderTool : public plv_test::ScratchFolderTest
{
protected:
    RenderTool() : ScratchFolderTest ("plv-render-tool") {}
};
} // namespace

TEST_F (RenderTool, FilesComeBackBitForBitInTheirOwnFormat)
{
    struct Case { const char* name; int format; int channels; double rate; };
    const Case cases[] = {
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100.0 },
        { "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 48000.0 },
        { "pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8, 96000.0 },
    };
    for (const auto& c : cases)
    {
        const Audio input = randomAudio (c.channels, 30011, c.rate, (c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT);
        std::string error;
        ASSERT_TRUE (writeAudioFile (path (c.name), input, c.format, error)) << error;
        const std::string out = path ((std::string ("out-") + c.name).c_str());
        const ToolRun run = runTool ("--window 777 " + path (c.name) + " " + out);
        ASSERT_EQ (run.status, 0) << run.all();
        EXPECT_NE (run.output.find ("result:"), std::string::npos) << run.all();

        Audio original, rendered;
        ASSERT_TRUE (readAudioFile (path (c.name), original, error)) << error;
        ASSERT_TRUE (readAudioFile (out, rendered, error)) << error;
        EXPECT_EQ (rendered.fileFormat, c.format) << c.name;
        EXPECT_EQ (rendered.sampleRate, c.rate) << c.name;
        ASSERT_EQ (rendered.numChannels(), c.channels) << c.name;
        EXPECT_EQ (rendered.channels, original.channels) << c.name;
    }
}

TEST_F (RenderTool, StretchAndTargetLengthSetTheLength)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), randomAudio (2, 48000, 48000.0, false), 0, error)) << error;
    struct Case { const char* options; std::int64_t frames; };
    const Case cases[] = { { "--stretch 2", 96000 }, { "--stretch 0.25", 12000 }, { "--target-length 1.25s", 60000 },
                           { "--target-length 50001", 50001 }, { "--pitch 7 --semitones --mode dialogue --formants on", 48000 },
                           // Floats just below 0.7, 1.9 and 3.3: the length is still the nearest frame.
                           { "--stretch 0.7", 33600 }, { "--stretch 1.9", 91200 }, { "--stretch 3.3", 158400 },
                           // A TC/E length is taken as it stands, one frame below the rounded stretch.
                           { "--target-length 33599", 33599 } };
    for (const auto& c : cases)
    {
        const ToolRun run = runTool (std::string ("--quiet ") + c.options + " " + path ("in.wav") + " " + path ("out.wav"));
        ASSERT_EQ (run.status, 0) << c.options << "\n" << run.all();
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
        EXPECT_EQ (rendered.numFrames(), c.frames) << c.options;
    }
}

TEST_F (RenderTool, AStretchGivesTheRoundedLengthOfTheFactorAsTyped)
{
    // "Stretch" holds 0.7 as 0.69999999, 1.9 as 1.8999999 and 0.9 as 0.89999998: from its
    // value alone 15 frames would give 10, 28 and 13. However the factor is written, the
    // length is that of the number typed: 45 x 0.7 = 31.5 and 25 x 2.3 = 57.5 round up, and
    // 15 x 0.6999... (nineteen nines) lies just below 10.5.
    struct Case { int input; std::string stretch; std::int64_t frames; };
    const Case cases[] = { { 15, "0.7", 11 },   { 15, "1.9", 29 },   { 15, "0.9", 14 },   { 45, "0.7", 32 },
                           { 45, "7e-1", 32 },  { 45, "70E-2", 32 }, { 45, "+0.7", 32 },  { 25, "2.3", 58 },
                           { 25, "2.3e0", 58 }, { 25, "23E-1", 58 }, { 15, "0.6" + std::string (19, '9'), 10 } };
    for (const Case& c : cases)
    {
        std::string error;
        const std::string input = path ("in" + std::to_string (c.input) + ".wav");
        if (! std::filesystem::exists (input))
        {
            ASSERT_TRUE (writeAudioFile (input, randomAudio (1, c.input, 48000.0, false), 0, error)) << error;
        }
        const ToolRun run = runTool ("--stretch " + c.stretch + " " + input + " " + path ("out.wav"));
        ASSERT_EQ (run.status, 0) << c.stretch << "\n" << run.all();
        EXPECT_NE (run.output.find ("rendered " + std::to_string (c.input) + " frames into " + std::to_string (c.frames) + " frames"),
                   std::string::npos)
            << c.stretch << ": " << run.output;
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
        EXPECT_EQ (rendered.numFrames(), c.frames) << c.input << " x " << c.stretch;
    }
}

TEST_F (RenderTool, AResultOfNoFramesIsRefusedBeforeAnythingIsWritten)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("one.wav"), randomAudio (1, 1, 48000.0, false), 0, error)) << error;
    const ToolRun run = runTool ("--quiet --stretch 0.25 " + path ("one.wav") + " " + path ("out.wav"));
    EXPECT_EQ (run.status, 1) << run.all();
    EXPECT_NE (run.errors.find ("holds 1 frame(s), and at a stretch of 0.25 the result would hold none"), std::string::npos)
        << run.all();
    EXPECT_EQ (names(), std::vector<std::string> { "one.wav" });
}

TEST_F (RenderTool, ReplacedAndClippedSamplesAreSaidEvenWhenQuiet)
{
    // Float input (the pass-through plug-in hands it back): three samples that are no numbers,
    // and eight beyond full scale, the largest at -2 (+6.02 dBFS).
    Audio input = plv_test::coarseNoise (2, 4000);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    input.channels[0][10] = nan;
    input.channels[1][20] = inf;
    input.channels[0][3000] = -inf;
    for (int i = 0; i < 7; ++i)
        input.channels[static_cast<std::size_t> (i % 2)][static_cast<std::size_t> (100 + 300 * i)] = 1.5f;
    input.channels[1][3999] = -2.0f;
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error)) << error;
    const std::string replaced = "pliventa-render: warning: 3 input sample(s) were no audio (NaN, infinity or beyond "
                                 "96 dB above full scale) and were replaced by silence\n";
    const std::string clipped = "pliventa-render: warning: 8 of 8000 samples clipped at full scale in the 24-bit output "
                                "(peak +6.02 dBFS)";

    // FLAC holds no float: 24-bit, clipped and said so.
    const ToolRun flac = runTool ("--quiet " + path ("in.wav") + " " + path ("out.flac"));
    ASSERT_EQ (flac.status, 0) << flac.all();
    EXPECT_EQ (flac.output, "");
    EXPECT_EQ (flac.errors.find (replaced), 0u) << flac.errors;
    EXPECT_NE (flac.errors.find (clipped), std::string::npos) << flac.errors;

    // Float output takes every sample as it comes: nothing clips.
    const ToolRun wav = runTool (path ("in.wav") + " " + path ("out.wav"));
    ASSERT_EQ (wav.status, 0) << wav.all();
    EXPECT_EQ (wav.errors, replaced);
    Audio rendered;
    ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
    EXPECT_EQ (rendered.channels[1][3999], -2.0f);
    EXPECT_EQ (rendered.channels[0][10], 0.0f);
}

TEST_F (RenderTool, FloatOutputIsWrittenAsItComesWhateverTheInputsFormat)
{
    // --float gives float WAV and AIFF from a 16-bit input, and a float input's samples beyond
    // full scale come out as they are: the way out the clipping warning names.
    Audio input = plv_test::coarseNoise (1, 4000);
    input.channels[0][123] = -2.0f;
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, error)) << error;
    Audio sixteen = plv_test::coarseNoise (1, 4000);
    ASSERT_TRUE (writeAudioFile (path ("in16.wav"), sixteen, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;

    struct Case
    {
        const char* input;
        const char* output;
        int format;  ///< the output's libsndfile format
    };
    for (const Case& c : { Case { "in16.wav", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
                           Case { "in16.wav", "b.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
                           Case { "in.wav", "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT } })
    {
        SCOPED_TRACE (c.output);
        const ToolRun run = runTool ("--quiet --float " + path (c.input) + " " + path (c.output));
        ASSERT_EQ (run.status, 0) << run.all();
        EXPECT_EQ (run.errors, "");
        SF_INFO info {};
        SNDFILE* file = sf_open (path (c.output).c_str(), SFM_READ, &info);
        ASSERT_NE (file, nullptr);
        sf_close (file);
        EXPECT_EQ (info.format, c.format);
    }
    Audio rendered;
    ASSERT_TRUE (readAudioFile (path ("c.aiff"), rendered, error)) << error;
    EXPECT_EQ (rendered.channels[0][123], -2.0f);  // written as it came: no clipping
    ASSERT_TRUE (readAudioFile (path ("a.wav"), rendered, error)) << error;
    EXPECT_EQ (rendered.channels[0], sixteen.channels[0]);

    // FLAC holds no float: refused, not quietly written as integers.
    const ToolRun flac = runTool ("--float " + path ("in.wav") + " " + path ("d.flac"));
    EXPECT_NE (flac.status, 0);
    EXPECT_NE (flac.errors.find ("--float: '" + path ("d.flac") + "' cannot hold float samples"), std::string::npos)
        << flac.errors;
    EXPECT_FALSE (std::filesystem::exists (path ("d.flac")));
}

TEST_F (RenderTool, EveryFailureExitsNonZeroWithAMessage)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("nine.wav"), randomAudio (9, 100, 48000.0, false), 0, error)) << error;
    ASSERT_TRUE (writeAudioFile (path ("slow.wav"), randomAudio (1, 100, 4000.0, false), 0, error)) << error;
    ASSERT_TRUE (writeAudioFile (path ("ok.wav"), randomAudio (1, 100, 48000.0, false), 0, error)) << error;
    {
        FILE* f = std::fopen (path ("text.wav").c_str(), "w");
        std::fputs ("not audio", f);
        std::fclose (f);
    }
    struct Case { std::string arguments; const char* message; bool withPlugin; };
    const Case cases[] = {
        { path ("missing.wav"), "cannot read", true },
        { path ("text.wav"), "cannot read", true },
        { path ("nine.wav"), "has 9 channels; the plug-in renders 1 to 8", true },
        { path ("slow.wav"), "could not make its time-stretch engine", true },
        { "--stretch 9 " + path ("ok.wav"), "out of range", true },
        { "--target-length 1000 " + path ("ok.wav"), "between 0.25 and 4 times", true },
        { "--plugin /nonexistent/pliventaAAX.so " + path ("ok.wav"), "not found", false },
        { "--plugin " + path ("ok.wav") + " " + path ("ok.wav"), "cannot load", false },
        { path ("ok.wav") + " /nonexistent-dir/out.wav", "cannot write", true },
    };
    for (const auto& c : cases)
    {
        const ToolRun run = runTool (c.arguments, { c.withPlugin });
        EXPECT_NE (run.status, 0) << c.arguments;
        EXPECT_NE (run.all().find ("pliventa-render: error: "), std::string::npos) << run.all();
        EXPECT_NE (run.all().find (c.message), std::string::npos) << c.arguments << "\n" << run.all();
    }
}

TEST_F (RenderTool, DescribeAndHelp)
{
    const ToolRun describe = runTool ("--describe");
    EXPECT_EQ (describe.status, 0);
    EXPECT_NE (describe.all().find ("\"pliventaAAX2\" \"pliventaAAX\" \"plivnta\""), std::string::npos) << describe.all();
    EXPECT_NE (describe.all().find ("2.3.1"), std::string::npos);
    // File names with --describe would render nothing: refused, not ignored.
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 100), 0, error)) << error;
    const ToolRun withFiles = runTool ("--describe " + path ("in.wav") + " " + path ("out.wav"));
    EXPECT_EQ (withFiles.status, 1);
    EXPECT_EQ (withFiles.output, "");
    EXPECT_NE (withFiles.errors.find ("--describe prints the plug-in's description and renders nothing; it takes no file names"),
               std::string::npos)
        << withFiles.all();
    EXPECT_EQ (names(), std::vector<std::string> { "in.wav" });
    const ToolRun help = runTool ("--help", { false });
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.all().find ("--target-length"), std::string::npos);
}

TEST_F (RenderTool, TheOutputsNameSetsItsFormat)
{
    // Every pair is checked in one process (host_FileRender); here the tool itself, on three.
    struct Case { int input; const char* output; const char* container; int subtype; };
    const Case cases[] = {
        { SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", "FLAC", SF_FORMAT_PCM_24 },
        { SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.AIF", "AIFF", SF_FORMAT_PCM_24 },
        { SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.wav", "WAV", SF_FORMAT_PCM_16 },
    };
    const Audio input = plv_test::coarseNoise (2, 5001);
    for (const auto& c : cases)
    {
        const std::string label = std::to_string (c.input) + " -> " + c.output;
        std::string error;
        ASSERT_TRUE (writeAudioFile (path ("in"), input, c.input, error)) << error;
        const ToolRun run = runTool ("--quiet " + path ("in") + " " + path (c.output));
        ASSERT_EQ (run.status, 0) << label << "\n" << run.all();
        EXPECT_EQ (plv_test::containerInHeader (path (c.output)), c.container) << label;
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path (c.output), rendered, error)) << error;
        EXPECT_EQ (rendered.fileFormat & SF_FORMAT_SUBMASK, c.subtype) << label;
        EXPECT_EQ (rendered.channels, input.channels) << label;
    }
}

TEST_F (RenderTool, AnUnknownExtensionIsRefusedBeforeAnythingLoads)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 100), 0, error)) << error;
    for (const char* output : { "out.mp3", "out", "out.wav.txt", "out.wave" })
    {
        // The plug-in named here does not exist: the name is refused before it is looked for.
        const ToolRun run = runTool ("--plugin /nonexistent/pliventaAAX.so " + path ("in.wav") + " " + path (output), { false });
        EXPECT_EQ (run.status, 1) << output;
        EXPECT_NE (run.errors.find ("must end in .wav, .aif, .aiff or .flac"), std::string::npos) << run.all();
        EXPECT_FALSE (std::filesystem::exists (path (output))) << output;
    }
    // Without an output name, an input whose extension the tool does not write gets its
    // format's own.
    std::filesystem::rename (path ("in.wav"), path ("in.wave"));
    const ToolRun run = runTool ("--quiet " + path ("in.wave"));
    ASSERT_EQ (run.status, 0) << run.all();
    EXPECT_EQ (plv_test::containerInHeader (path ("in-pliventa.wav")), "WAV");
}

TEST_F (RenderTool, ThePluginsMessagesAreShownOnlyWhenAskedForOrOnFailure)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 3000), 0, error)) << error;
    ASSERT_TRUE (writeAudioFile (path ("slow.wav"), plv_test::coarseNoise (1, 100), 0, error)) << error;
    {
        Audio slow;
        ASSERT_TRUE (readAudioFile (path ("slow.wav"), slow, error)) << error;
        slow.sampleRate = 4000.0;
        ASSERT_TRUE (writeAudioFile (path ("slow.wav"), slow, 0, error)) << error;
    }
    const std::string render = path ("in.wav") + " " + path ("out.wav");

    const ToolRun plain = runTool (render);
    ASSERT_EQ (plain.status, 0) << plain.all();
    EXPECT_EQ (plain.errors, "");
    EXPECT_EQ (plain.output.find ("rendered 3000 frames into 3000 frames"), 0u) << plain.output;
    EXPECT_NE (plain.output.find ("result:"), std::string::npos) << plain.output;

    const ToolRun quiet = runTool ("--quiet " + render);
    ASSERT_EQ (quiet.status, 0) << quiet.all();
    EXPECT_EQ (quiet.all(), "");

    const ToolRun verbose = runTool ("--verbose " + render);
    ASSERT_EQ (verbose.status, 0) << verbose.all();
    EXPECT_NE (verbose.errors.find ("m_iClipLength = 3000"), std::string::npos) << verbose.errors;
    EXPECT_EQ (verbose.errors.find ("non-finite"), std::string::npos) << verbose.errors;

    // A failure: the tool's own error first, then what the plug-in wrote.
    const ToolRun failed = runTool ("--quiet " + path ("slow.wav") + " " + path ("out.wav"));
    EXPECT_EQ (failed.status, 1);
    const auto ownError = failed.errors.find ("pliventa-render: error: the plug-in could not make its time-stretch engine");
    const auto pluginLine = failed.errors.find ("prepareToPlay: no engine");
    EXPECT_EQ (ownError, 0u) << failed.errors;
    EXPECT_NE (pluginLine, std::string::npos) << failed.errors;
    EXPECT_GT (pluginLine, ownError) << failed.errors;
    EXPECT_EQ (failed.output, "");
}

TEST_F (RenderTool, TheDemoIsWrittenIntoTheCurrentFolder)
{
    const ToolRun run = runTool ("", { true, dir.string() });
    ASSERT_EQ (run.status, 0) << run.all();
    Audio clip, rendered;
    std::string error;
    ASSERT_TRUE (readAudioFile (path ("pliventa-demo-clip.wav"), clip, error)) << error;
    ASSERT_TRUE (readAudioFile (path ("pliventa-demo-clip-rendered.wav"), rendered, error)) << error;
    EXPECT_EQ (rendered.numFrames(), std::llround (static_cast<double> (clip.numFrames()) * 1.5));
    EXPECT_NE (run.output.find ("demo clip:  " + path ("pliventa-demo-clip.wav")), std::string::npos) << run.output;

    // A current folder that is gone: a clear error, naming the folder as the reason.
    const ToolRun gone = runTool ("", { true, dir.string(), "mkdir gone && cd gone && rmdir ../gone &&" });
    EXPECT_EQ (gone.status, 1);
    EXPECT_NE (gone.errors.find ("the demo writes pliventa-demo-clip.wav and its render into the current folder"),
               std::string::npos) << gone.all();
}

TEST_F (RenderTool, AFileCutShortStopsTheRenderAndLeavesNoOutput)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("whole.flac"), randomAudio (2, 200000, 48000.0, true), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error)) << error;
    const std::string whole = plv_test::readWholeFile (path ("whole.flac"));
    std::ofstream (path ("cut.flac"), std::ios::binary) << whole.substr (0, whole.size() / 2);
    std::filesystem::remove (path ("whole.flac"));

    const ToolRun run = runTool ("--quiet " + path ("cut.flac") + " " + path ("out.flac"));
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.errors.find ("is cut short"), std::string::npos) << run.all();
    EXPECT_EQ (names(), std::vector<std::string> { "cut.flac" });
}

TEST_F (RenderTool, AnExistingOutputIsReplacedOnlyWhenTheUserMayWriteIt)
{
    // The rule, with the system's answer stood in for: as root (where the tests may run) every
    // file may be written, so the refusal itself is seen only by the next test, run as a user.
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 100), 0, error)) << error;
    std::ofstream (path ("take.wav")) << "a protected take";
    const WriteAccess refused = [] (const std::string&) { return EACCES; };
    const WriteAccess allowed = [] (const std::string&) { return 0; };
    EXPECT_FALSE (checkOutputPath (path ("take.wav"), path ("in.wav"), error, refused));
    EXPECT_EQ (error, "'" + path ("take.wav") + "' exists and you may not write it (Permission denied); it was left as it is: "
                      "make it writable, or choose another output file");
    error.clear();
    EXPECT_TRUE (checkOutputPath (path ("take.wav"), path ("in.wav"), error, allowed)) << error;
    // A new file replaces nothing: only its folder is asked.
    EXPECT_TRUE (checkOutputPath (path ("new.wav"), path ("in.wav"), error, refused)) << error;
}

TEST_F (RenderTool, AWriteProtectedOutputIsRefusedAndLeftAsItWas)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 100), 0, error)) << error;
    std::ofstream (path ("take.wav")) << "a protected take";
    std::filesystem::permissions (path ("take.wav"), std::filesystem::perms (0444));
    // Root may write any file (and CI runs as root): the tool then runs as the unprivileged
    // user, in a folder that user may write, on a file it may not.
    std::string asUser;
    if (geteuid() == 0)
    {
        constexpr uid_t kNobody = 65534;
        if (std::system ("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "running as root, and setpriv (to run the tool as another user) is missing";
        ASSERT_EQ (chown (dir.c_str(), kNobody, kNobody), 0);
        asUser = "setpriv --reuid=" + std::to_string (kNobody) + " --regid=" + std::to_string (kNobody) + " --clear-groups";
        const std::string reachable = asUser + " test -x " + PLV_RENDER_TOOL + " -a -r " + PLV_PASSTHROUGH_PLUGIN;
        if (std::system (reachable.c_str()) != 0)
            GTEST_SKIP() << "running as root, and the unprivileged user cannot reach the tool in this build folder";
    }
    const ToolRun run = runTool ("--quiet " + path ("in.wav") + " " + path ("take.wav"), { true, {}, asUser });
    EXPECT_EQ (run.status, 1) << run.all();
    EXPECT_EQ (run.errors, "pliventa-render: error: '" + path ("take.wav") + "' exists and you may not write it (Permission "
                           "denied); it was left as it is: make it writable, or choose another output file\n");
    EXPECT_EQ (plv_test::readWholeFile (path ("take.wav")), "a protected take");
    EXPECT_EQ (std::filesystem::status (path ("take.wav")).permissions(), std::filesystem::perms (0444));
    EXPECT_EQ (names(), (std::vector<std::string> { "in.wav", "take.wav" }));
}

TEST_F (RenderTool, AFlacOfUnknownLengthIsRenderedWhole)
{
    // A FLAC stream encoder writes its header before it knows the length, with total samples 0
    // ("unknown"); libsndfile then reports the largest frame count there is.
    const Audio input = plv_test::coarseNoise (2, 96000);
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("known.flac"), input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error)) << error;
    std::string bytes = plv_test::readWholeFile (path ("known.flac"));
    // "fLaC", the block header, then STREAMINFO: total samples are the low 4 bits of its byte 13
    // and the 4 bytes after it.
    ASSERT_EQ (bytes.compare (0, 4, "fLaC"), 0);
    bytes[21] = static_cast<char> (bytes[21] & 0xf0);
    for (int i = 22; i < 26; ++i)
        bytes[static_cast<std::size_t> (i)] = 0;
    std::ofstream (path ("unknown.flac"), std::ios::binary) << bytes;
    // The same header with no audio after it: the metadata blocks (a flag for the last, 7 bits
    // of type, 24 of length) and nothing more.
    std::size_t audioStart = 4;
    for (bool last = false; ! last && audioStart + 4 <= bytes.size();)
    {
        const auto byte = [&] (std::size_t i) { return static_cast<std::size_t> (static_cast<unsigned char> (bytes[audioStart + i])); };
        last = (byte (0) & 0x80) != 0;
        audioStart += 4 + (byte (1) << 16 | byte (2) << 8 | byte (3));
    }
    std::ofstream (path ("empty.flac"), std::ios::binary) << bytes.substr (0, audioStart);
    SF_INFO info {};
    SNDFILE* file = sf_open (path ("unknown.flac").c_str(), SFM_READ, &info);
    ASSERT_NE (file, nullptr);
    sf_close (file);
    ASSERT_EQ (info.frames, SF_COUNT_MAX);

    const ToolRun run = runTool ("--window 1000 " + path ("unknown.flac") + " " + path ("out.flac"));
    ASSERT_EQ (run.status, 0) << run.all();
    EXPECT_NE (run.output.find ("rendered 96000 frames into 96000 frames"), std::string::npos) << run.output;
    Audio rendered;
    ASSERT_TRUE (readAudioFile (path ("out.flac"), rendered, error)) << error;
    EXPECT_EQ (rendered.channels, input.channels);

    // One that truly holds nothing is called so.
    const ToolRun empty = runTool ("--quiet " + path ("empty.flac") + " " + path ("empty-out.flac"));
    EXPECT_EQ (empty.status, 1);
    EXPECT_NE (empty.errors.find ("'" + path ("empty.flac") + "' holds no audio"), std::string::npos) << empty.all();
    EXPECT_FALSE (std::filesystem::exists (path ("empty-out.flac")));
}

TEST_F (RenderTool, AFlacThatCannotBeDecodedToItsEndIsRefusedWhetherItsLengthIsKnownOrNot)
{
    // Cut in half, cut inside its last frame, or with bytes flipped in its middle: the decoder
    // loses its way, and the file is refused as cut short before anything is written.
    // Two tones, as a recording compresses: where the decoder stops relative to the tool's
    // reads decides whether libsndfile keeps its error, and here it does not.
    Audio tones;
    tones.sampleRate = 48000.0;
    for (const double frequency : { 440.0, 330.0 })
    {
        tones.channels.emplace_back (480000);
        for (std::size_t i = 0; i < tones.channels.back().size(); ++i)
            tones.channels.back()[i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * frequency * static_cast<double> (i) / 48000.0));
    }
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("whole.flac"), tones, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, error)) << error;
    const std::string known = plv_test::readWholeFile (path ("whole.flac"));
    std::filesystem::remove (path ("whole.flac"));
    // STREAMINFO's total samples (the low 4 bits of byte 21 and bytes 22 to 25) set to 0: unknown.
    std::string unknown = known;
    unknown[21] = static_cast<char> (unknown[21] & 0xf0);
    for (std::size_t i = 22; i < 26; ++i)
        unknown[i] = 0;
    const auto flipped = [] (std::string bytes) {
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
            bytes[i] = static_cast<char> (bytes[i] ^ 0x5a);
        return bytes;
    };
    struct Case { std::string name, bytes; };
    const Case cases[] = {
        { "known-half.flac", known.substr (0, known.size() / 2) },
        { "known-last-frame-cut.flac", known.substr (0, known.size() - 100) },
        { "known-flipped.flac", flipped (known) },
        { "unknown-half.flac", unknown.substr (0, unknown.size() / 2) },
        { "unknown-last-frame-cut.flac", unknown.substr (0, unknown.size() - 100) },
        { "unknown-flipped.flac", flipped (unknown) },
    };
    for (const auto& c : cases)
    {
        std::ofstream (path (c.name), std::ios::binary) << c.bytes;
        const ToolRun run = runTool ("--quiet --stretch 1.5 " + path (c.name) + " " + path ("out.wav"));
        EXPECT_EQ (run.status, 1) << c.name;
        EXPECT_NE (run.errors.find ("pliventa-render: error: '" + path (c.name) + "' is cut short"), std::string::npos)
            << c.name << ": " << run.all();
        EXPECT_FALSE (std::filesystem::exists (path ("out.wav"))) << c.name;
        std::filesystem::remove (path (c.name));
    }
}

TEST_F (RenderTool, AFlacHoldingMoreThanItsHeaderStatesIsRefusedNamingBothLengths)
{
    // libsndfile reads a FLAC only as far as the total its STREAMINFO states. A total smaller
    // than the stream is refused, nothing written, and so is one followed by a frame that does
    // not decode or by bytes that are neither audio nor a tag; a right total, an unknown one (0),
    // and a tag appended after the last frame (no audio) render whole without a word, whether
    // the total is known or not.
    constexpr int kFrames = 96000;
    constexpr int kBlock = 4096; // the frame length libsndfile's FLAC encoder uses
    constexpr int kAlignedTotal = 12 * kBlock;
    const Audio input = plv_test::coarseNoise (2, kFrames);
    Audio head = input;
    for (auto& channel : head.channels)
        channel.resize (kAlignedTotal);
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("whole.flac"), input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error)) << error;
    ASSERT_TRUE (writeAudioFile (path ("head.flac"), head, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error)) << error;
    const std::string known = plv_test::readWholeFile (path ("whole.flac"));
    // The same encoder gives the same header and first frames: the whole file's frame after
    // the aligned total starts where the shorter file ends.
    const std::size_t afterAligned = plv_test::readWholeFile (path ("head.flac")).size();
    std::filesystem::remove (path ("whole.flac"));
    std::filesystem::remove (path ("head.flac"));
    ASSERT_EQ (static_cast<unsigned char> (known[afterAligned]), 0xFF);
    ASSERT_EQ (static_cast<unsigned char> (known[afterAligned + 1]) & 0xFE, 0xF8);
    // STREAMINFO's total samples: the low 4 bits of byte 21 and bytes 22 to 25, big-endian.
    const auto withTotal = [&] (std::uint64_t total) {
        std::string bytes = known;
        bytes[21] = static_cast<char> ((bytes[21] & 0xf0) | static_cast<int> (total >> 32));
        for (std::size_t i = 22; i < 26; ++i)
            bytes[i] = static_cast<char> (total >> (8 * (25 - i)));
        return bytes;
    };
    ASSERT_EQ (withTotal (kFrames), known);
    const auto flippedAfterAligned = [&] (std::string bytes) {
        constexpr std::size_t kIntoTheFrame = 200, kFlipped = 64;
        for (std::size_t i = afterAligned + kIntoTheFrame; i < afterAligned + kIntoTheFrame + kFlipped; ++i)
            bytes[i] = static_cast<char> (bytes[i] ^ 0x5a);
        return bytes;
    };
    const std::string id3v1Tag = "TAG" + std::string (125, 'x');
    // An APEv2 tag: one item, its footer last (little-endian version, size of items and footer,
    // item count, flags: no header), then 8 reserved bytes.
    const auto le32 = [] (std::uint32_t v) {
        return std::string { static_cast<char> (v), static_cast<char> (v >> 8), static_cast<char> (v >> 16), static_cast<char> (v >> 24) };
    };
    const std::string apeItem = le32 (4) + le32 (0) + "Title" + '\0' + "tune";
    const std::string apeTag = apeItem + "APETAGEX" + le32 (2000) + le32 (static_cast<std::uint32_t> (apeItem.size() + 32)) + le32 (1)
                               + le32 (0) + std::string (8, '\0');
    // Part of a frame from the stream's middle: no sync code where it starts, no whole frame.
    constexpr std::size_t kDamagedTail = 300;
    const std::string damagedTail = known.substr (known.size() / 2 + 1, kDamagedTail);
    ASSERT_FALSE (static_cast<unsigned char> (damagedTail[0]) == 0xFF && (static_cast<unsigned char> (damagedTail[1]) & 0xFE) == 0xF8);
    struct Case { std::string name, bytes, error; };
    const Case cases[] = {
        { "known.flac", known, "" },
        { "unknown.flac", withTotal (0), "" },
        { "known-tagged.flac", known + id3v1Tag, "" },
        { "unknown-tagged.flac", withTotal (0) + id3v1Tag, "" },
        { "known-ape-tagged.flac", known + apeTag + id3v1Tag, "" },
        { "unknown-ape-tagged.flac", withTotal (0) + apeTag, "" },
        { "known-damaged-after.flac", known + damagedTail, "is cut short: its audio breaks off after 96000 frames, before the end of the file\n" },
        { "unknown-damaged-after.flac", withTotal (0) + damagedTail,
          "is cut short: its audio breaks off after 96000 frames, before the end of the file\n" },
        { "known-tag-then-damage.flac", known + id3v1Tag + damagedTail,
          "is cut short: its audio breaks off after 96000 frames, before the end of the file\n" },
        { "understated.flac", withTotal (50000), "holds more audio than its header says: the header gives 50000 frames, but the file holds 96000\n" },
        { "understated-tagged.flac", withTotal (50000) + id3v1Tag,
          "holds more audio than its header says: the header gives 50000 frames, but the file holds 96000\n" },
        // A damaged frame right after the stated total, good ones after it.
        { "understated-damaged.flac", flippedAfterAligned (withTotal (kAlignedTotal)),
          "holds more audio than its header says: the header gives 49152 frames, but the file holds " },
        // Cut inside the frame right after the stated total.
        { "understated-cut.flac", withTotal (kAlignedTotal).substr (0, afterAligned + 300),
          "is cut short: its audio breaks off after 49152 frames, before the end of the file\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::ofstream (path (c.name), std::ios::binary) << c.bytes;
        const ToolRun run = runTool ("--window 1000 " + path (c.name) + " " + path ("out.wav"));
        if (! c.error.empty())
        {
            EXPECT_EQ (run.status, 1) << run.all();
            EXPECT_EQ (run.errors.rfind ("pliventa-render: error: '" + path (c.name) + "' " + c.error, 0), 0u) << run.errors;
            EXPECT_FALSE (std::filesystem::exists (path ("out.wav")));
            continue;
        }
        ASSERT_EQ (run.status, 0) << run.all();
        EXPECT_EQ (run.errors, "");
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
        ASSERT_EQ (rendered.channels.size(), input.channels.size());
        EXPECT_EQ (rendered.channels[0].size(), static_cast<std::size_t> (kFrames));
        std::filesystem::remove (path ("out.wav"));
    }
}

TEST_F (RenderTool, AReportThatCannotBeWrittenFailsAndFileNamesCannotSteerTheTerminal)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), plv_test::coarseNoise (1, 1000), 0, error)) << error;
    const std::string command = std::string (PLV_RENDER_TOOL) + " --plugin " + PLV_PASSTHROUGH_PLUGIN + " " + path ("in.wav")
                                + " " + path ("out.wav") + " >/dev/full 2>" + path ("errors");
    const int status = std::system (command.c_str());
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
    EXPECT_NE (plv_test::readWholeFile (path ("errors")).find ("pliventa-render: error: the result was written, but not the report"),
               std::string::npos) << plv_test::readWholeFile (path ("errors"));

    // An escape sequence that would clear the screen, and a line break, in a file's name.
    const ToolRun run = runTool ("--quiet '" + path ("no\x1b[2Jsuch\nfile.wav") + "' " + path ("out.wav"));
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.errors.find ("no\\x1b[2Jsuch\\x0afile.wav"), std::string::npos) << run.errors;
    EXPECT_EQ (run.errors.find ('\x1b'), std::string::npos);
    EXPECT_EQ (std::count (run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

TEST_F (RenderTool, EverySignalThatEndsTheToolLeavesNoFileBehind)
{
    // Every signal whose default action ends a process (SIGKILL, which nothing can catch,
    // aside), sent to a render slowed to one frame a window once its temporary output shows:
    // the tool ends by that very signal and leaves the folder as it was. SIGPIPE is what a
    // reader quitting gives (pliventa-render --verbose ... 2>&1 | head -1), SIGQUIT is Ctrl-\.
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), randomAudio (1, 4000000, 48000.0, false), 0, error)) << error;
    const int signals[] = { SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                            SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                            SIGPROF, SIGIO,     SIGPWR,  SIGSYS,  SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX };
    for (const int signalNumber : signals)
    {
        SCOPED_TRACE (strsignal (signalNumber));
        const pid_t child = startTool (signalNumber, 0, { "--window", "1", path ("in.wav"), path ("out.wav") });
        ASSERT_GE (child, 0);
        bool sawTemporary = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (! sawTemporary && std::chrono::steady_clock::now() < deadline)
        {
            for (const auto& e : std::filesystem::directory_iterator (dir))
                sawTemporary = sawTemporary || e.path().filename().string().find ("partial") != std::string::npos;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        ASSERT_TRUE (sawTemporary) << "no temporary output showed";
        kill (child, signalNumber);
        int status = 0;
        waitpid (child, &status, 0);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        EXPECT_EQ (names(), std::vector<std::string> { "in.wav" });
        // Each signal judged on its own: nothing left over by one shows for the next.
        for (const auto& name : names())
            if (name != "in.wav")
                std::filesystem::remove (path (name));
    }

    // SIGXFSZ from the system itself: the output grows past the largest file the process may
    // write (ulimit -f).
    const pid_t child = startTool (SIGXFSZ, 256 * 1024, { "--stretch", "2", path ("in.wav"), path ("big.wav") });
    ASSERT_GE (child, 0);
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << status;
    EXPECT_EQ (names(), std::vector<std::string> { "in.wav" });
}
