// pliventa-render --edit as a user meets it on an X display of its own with no window manager:
// the window is found, resized and closed by another program (xdotool), and the X server is
// ended under it. What is checked is what the user sees: the window's geometry and pixels on the
// server, the tool's exit status, its message and the files it leaves.
#include "ToolProcess.h"
#include "host/Audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace pliventa::host;

namespace
{
using Clock = std::chrono::steady_clock;

/// Generous: a loaded machine under the sanitizers starts the tool and its window slowly.
constexpr int kStartSeconds = 60;
/// The render of a 0.25 s clip and the tool's exit, once the window is gone.
constexpr int kEndSeconds = 60;

/// An X server of the test's own (Xvfb), ended by the test. Its display number lies far above
/// the ones desktops and xvfb-run take: the framework opens :0 when DISPLAY is not set, so a
/// server there would be found by tests that run at the same time and must find none.
class OwnXServer
{
public:
    OwnXServer()
    {
        constexpr int kFirstDisplay = 300, kDisplays = 400;
        for (int attempt = 0; attempt < 20 && display.empty(); ++attempt)
        {
            const int number = kFirstDisplay + static_cast<int> ((getpid() + attempt * 37) % kDisplays);
            const std::string name = ":" + std::to_string (number);
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string (number);
            if (std::filesystem::exists ("/tmp/.X" + std::to_string (number) + "-lock") || std::filesystem::exists (socket))
                continue;
            server = fork();
            if (server == 0)
            {
                execlp ("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*) nullptr);
                _exit (127);
            }
            // Up once its socket is there; gone when another took the number meanwhile.
            for (int waited = 0; waited < 200 && display.empty(); ++waited)
            {
                if (waitpid (server, nullptr, WNOHANG) == server)
                {
                    server = -1;
                    break;
                }
                if (std::filesystem::exists (socket))
                    display = name;
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
            if (display.empty())
                end();
        }
    }

    ~OwnXServer() { end(); }

    void end()
    {
        if (server <= 0)
            return;
        kill (server, SIGTERM);
        waitpid (server, nullptr, 0);
        server = -1;
    }

    /// Runs a command (shell words) against this server; its standard output (and its standard
    /// error with `withErrors`).
    std::string run (const std::string& command, bool withErrors = false) const
    {
        std::string output;
        if (FILE* pipe = popen (("DISPLAY=" + display + " " + command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r"))
        {
            char buffer[256];
            while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
                output += buffer;
            pclose (pipe);
        }
        return output;
    }

    std::string display;  ///< empty when no server could be started

private:
    pid_t server = -1;
};

/// The tool with the pass-through plug-in and --edit, on `display`; returns its process id.
pid_t startEditing (const std::string& display, const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = { PLV_RENDER_TOOL, "--plugin", PLV_PASSTHROUGH_PLUGIN, "--edit", "--quiet" };
    words.insert (words.end(), arguments.begin(), arguments.end());
    auto argv = plv_test::execArguments (words);
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (chdir (folder.c_str()) != 0 || setenv ("DISPLAY", display.c_str(), 1) != 0
        || ! freopen ((folder + "/errors.txt").c_str(), "w", stderr))
        _exit (126);
    signal (SIGABRT, SIG_DFL);
    execv (PLV_RENDER_TOOL, argv.data());
    _exit (127);
}

/// How the tool ended: its exit status, or -(signal) when a signal ended it; 999 when it was
/// still running after `seconds` (it is then killed).
int waitForEnd (pid_t tool, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds (seconds);
    int status = 0;
    while (waitpid (tool, &status, WNOHANG) == 0)
    {
        if (Clock::now() > deadline)
        {
            kill (tool, SIGKILL);
            waitpid (tool, &status, 0);
            return 999;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : -WTERMSIG (status);
}

class ToolWindow : public plv_test::ScratchFolderTest
{
protected:
    ToolWindow() : ScratchFolderTest ("plv-tool-window") {}

    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        ASSERT_FALSE (x.display.empty()) << "no Xvfb: these tests start an X server of their own (Debian package xvfb)";
        ASSERT_NE (x.run ("xdotool version"), "") << "xdotool is needed";
        Audio clip = plv_test::coarseNoise (1, 12000);
        clip.sampleRate = 48000.0;
        std::string error;
        ASSERT_TRUE (writeAudioFile (path ("in.wav"), clip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
        tool = startEditing (x.display, dir.string(), { "--stretch", "2", "in.wav", "out.wav" });
        for (const auto deadline = Clock::now() + std::chrono::seconds (kStartSeconds); window.empty() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            window = x.run ("xdotool search --onlyvisible --name 'pliventaAAX - in.wav'");
            window = window.substr (0, window.find ('\n'));
        }
        ASSERT_FALSE (window.empty()) << "the tool's window never showed";
    }

    void TearDown() override
    {
        if (tool > 0 && waitpid (tool, nullptr, WNOHANG) == 0)
        {
            kill (tool, SIGKILL);
            waitpid (tool, nullptr, 0);
        }
        ScratchFolderTest::TearDown();
    }

    /// "WxH" of the window as the X server has it.
    std::string geometry() const
    {
        const std::string out = x.run ("xdotool getwindowgeometry " + window);
        const auto at = out.find ("Geometry: ");
        return at == std::string::npos ? std::string() : out.substr (at + 10, out.find ('\n', at) - at - 10);
    }

    OwnXServer x;
    pid_t tool = -1;
    std::string window;
};
} // namespace

TEST_F (ToolWindow, EndingTheXServerEndsTheToolWithAMessageAndNoFile)
{
    x.end();
    const int status = waitForEnd (tool, kEndSeconds);
    tool = -1;
    const std::string errors = plv_test::readWholeFile (path ("errors.txt"));
    EXPECT_EQ (status, 1) << "an abort is -6, still running 999\n" << errors;
    EXPECT_NE (errors.find ("lost the connection to the display"), std::string::npos) << errors;
    EXPECT_EQ (names(), (std::vector<std::string> { "errors.txt", "in.wav" })) << "nothing written, nothing left behind";
}

TEST_F (ToolWindow, AWindowClosedByAnotherProgramRendersAsIfClosed)
{
    x.run ("xdotool windowclose " + window);
    const int status = waitForEnd (tool, kEndSeconds);
    tool = -1;
    EXPECT_EQ (status, 0) << "still running is 999\n" << plv_test::readWholeFile (path ("errors.txt"));
    Audio out;
    std::string error;
    ASSERT_TRUE (readAudioFile (path ("out.wav"), out, error)) << error;
    EXPECT_EQ (out.numFrames(), 24000) << "the render with the window's settings: a stretch of 2";
}

TEST_F (ToolWindow, AResizeFromOutsideLeavesTheWindowAsItWas)
{
    const std::string size = geometry();
    ASSERT_EQ (size, "464x360");
    const std::string before = path ("before.png"), after = path ("after.png");
    // Shown before it is painted: the capture waits for the editor's grey.
    double brightness = 0.0;
    for (const auto deadline = Clock::now() + std::chrono::seconds (kStartSeconds); brightness < 0.05 && Clock::now() < deadline;)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        ASSERT_EQ (x.run ("import -window " + window + " " + before + " && echo ok"), "ok\n") << "ImageMagick's import is needed";
        brightness = std::atof (x.run ("convert " + before + " -format '%[fx:mean]' info:").c_str());
    }
    ASSERT_GE (brightness, 0.05) << "the window was never painted";

    x.run ("xdotool windowsize " + window + " 800 700");
    // The server applies the size at once; the window answers when its loop has read the event.
    std::string now;
    for (const auto deadline = Clock::now() + std::chrono::seconds (10); Clock::now() < deadline;)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        if ((now = geometry()) == size)
            break;
    }
    EXPECT_EQ (now, size) << "the window kept the size it was given";
    const std::string hints = x.run ("xprop -id " + window + " WM_NORMAL_HINTS");
    EXPECT_NE (hints.find ("minimum size: 464 by 360"), std::string::npos) << hints;
    EXPECT_NE (hints.find ("maximum size: 464 by 360"), std::string::npos) << hints;

    // The same layout on screen: at most a blinking caret differs.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    ASSERT_EQ (x.run ("import -window " + window + " " + after + " && echo ok"), "ok\n");
    const std::string differing = x.run ("compare -metric AE -fuzz 10% " + before + " " + after + " null:", true);
    EXPECT_LT (std::atof (differing.c_str()), 0.01 * 464 * 360) << differing << " pixels differ";

    x.run ("xdotool windowclose " + window);
    EXPECT_EQ (waitForEnd (tool, kEndSeconds), 0);
    tool = -1;
}

// A render without --edit opens no window: it starts no other program (the framework probes the
// desktop's theme by running a settings program when its desktop starts) and does not connect
// to the display, even with one set.
TEST (ToolWithoutWindow, StartsNoOtherProgramAndLeavesTheDisplayAlone)
{
    OwnXServer x;
    ASSERT_FALSE (x.display.empty()) << "no Xvfb: this test starts an X server of its own (Debian package xvfb)";
    ASSERT_NE (x.run ("strace -V"), "") << "strace is needed";
    const std::string folder = std::filesystem::temp_directory_path() / ("plv-tool-no-window-" + std::to_string (getpid()));
    std::filesystem::create_directories (folder);
    Audio clip = plv_test::coarseNoise (1, 4800);
    clip.sampleRate = 48000.0;
    std::string error;
    ASSERT_TRUE (writeAudioFile (folder + "/in.wav", clip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;

    const std::string trace = folder + "/trace.txt";
    x.run (std::string ("strace -f -qq -e trace=execve,connect -o ") + trace + " " + PLV_RENDER_TOOL + " --plugin "
           + PLV_PASSTHROUGH_PLUGIN + " --quiet --stretch 1.5 " + folder + "/in.wav " + folder + "/out.wav");
    const std::string calls = plv_test::readWholeFile (trace);
    EXPECT_TRUE (std::filesystem::exists (folder + "/out.wav")) << calls;
    std::size_t programs = 0;
    for (auto at = calls.find ("execve("); at != std::string::npos; at = calls.find ("execve(", at + 1))
        ++programs;
    EXPECT_EQ (programs, 1u) << "only the tool itself:\n" << calls;
    EXPECT_EQ (calls.find ("X11-unix"), std::string::npos) << calls;
    std::filesystem::remove_all (folder);
}
