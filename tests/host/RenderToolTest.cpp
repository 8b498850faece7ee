// pliventa-render as a user runs it: a separate process that loads a plug-in library with
// dlopen. The library under test here renders with the pass-through engine, so every file
// must come back bit for bit, in its own format.
#include "host/Audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <random>

using namespace pliventa::host;

namespace
{
struct ToolRun
{
    int status;
    std::string output;
};

ToolRun runTool (const std::string& arguments, bool withPlugin = true)
{
    std::string command = std::string (PLV_RENDER_TOOL) + (withPlugin ? std::string (" --plugin ") + PLV_PASSTHROUGH_PLUGIN : "")
                          + " " + arguments + " 2>&1";
    ToolRun run { -1, {} };
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
        run.output += buffer;
    const int status = pclose (pipe);
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}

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

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("plv-render-tool-" + std::to_string (::getpid()));
        std::filesystem::create_directories (dir);
    }
    void TearDown() override { std::filesystem::remove_all (dir); }
    std::string path (const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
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
        const ToolRun run = runTool ("--quiet --window 777 " + path (c.name) + " " + out);
        ASSERT_EQ (run.status, 0) << run.output;
        EXPECT_NE (run.output.find ("result:"), std::string::npos) << run.output;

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
                           { "--target-length 50001", 50001 }, { "--pitch 7 --semitones --mode dialogue --formants on", 48000 } };
    for (const auto& c : cases)
    {
        const ToolRun run = runTool (std::string ("--quiet ") + c.options + " " + path ("in.wav") + " " + path ("out.wav"));
        ASSERT_EQ (run.status, 0) << c.options << "\n" << run.output;
        Audio rendered;
        ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
        EXPECT_EQ (rendered.numFrames(), c.frames) << c.options;
    }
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
        const ToolRun run = runTool (c.arguments, c.withPlugin);
        EXPECT_NE (run.status, 0) << c.arguments;
        EXPECT_NE (run.output.find ("pliventa-render: error: "), std::string::npos) << run.output;
        EXPECT_NE (run.output.find (c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

TEST_F (RenderTool, DescribeAndHelp)
{
    const ToolRun describe = runTool ("--describe");
    EXPECT_EQ (describe.status, 0);
    EXPECT_NE (describe.output.find ("\"pliventaAAX2\" \"pliventaAAX\" \"plivnta\""), std::string::npos) << describe.output;
    EXPECT_NE (describe.output.find ("2.3.1"), std::string::npos);
    const ToolRun help = runTool ("--help", false);
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.output.find ("--target-length"), std::string::npos);
}
