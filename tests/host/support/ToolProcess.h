#pragma once
// pliventa-render run as a separate process, the way a user runs it, for the tests that need
// the tool itself (its exit status, what it prints and where, the files it leaves), and the
// scratch folders and audio the tests of the tool's files share.
// PLV_RENDER_TOOL and PLV_PASSTHROUGH_PLUGIN come from the build.

#include "host/Audio.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace plv_test
{

struct ToolRun
{
    int status = -1;        ///< exit status; -1 when it did not exit normally
    std::string output;     ///< standard output
    std::string errors;     ///< standard error
    std::string all() const { return output + errors; }
};

struct ToolOptions
{
    ToolOptions (bool plugin = true, std::string runIn = {}, std::string before = {})
        : withPlugin (plugin), folder (std::move (runIn)), prefix (std::move (before)) {}
    bool withPlugin;     ///< --plugin with the pass-through library
    std::string folder;  ///< the folder it runs in; empty: this process's
    std::string prefix;  ///< shell words before the tool (for example "env -u DISPLAY")
};

inline std::string readWholeFile (const std::string& path)
{
    std::ifstream f (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
}

/// `words` as execv takes them: pointers into the strings, ended by a null. The strings stay
/// in `words`, which must outlive the vector.
inline std::vector<char*> execArguments (std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);
    return argv;
}

/// The names of the entries of `folder`, sorted.
inline std::vector<std::string> fileNamesIn (const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

/// A test with a folder of its own under the temporary folder, removed after the test. The
/// folder's name is the prefix, the process and the test, so that tests run at once never share one.
class ScratchFolderTest : public ::testing::Test
{
protected:
    explicit ScratchFolderTest (std::string namePrefix) : prefix (std::move (namePrefix)) {}

    void SetUp() override
    {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace (test.begin(), test.end(), '/', '-');  // a parameterised test's name has one
        dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string (::getpid()) + "-" + test);
        std::filesystem::create_directories (dir);
    }
    void TearDown() override { std::filesystem::remove_all (dir); }

    std::string path (const std::string& name) const { return (dir / name).string(); }
    std::vector<std::string> names() const { return fileNamesIn (dir.string()); }

    std::filesystem::path dir;

private:
    std::string prefix;
};

/// Noise on an 8-bit grid, which every sample format the tool reads and writes holds exactly.
inline pliventa::host::Audio coarseNoise (int channels, int frames)
{
    std::mt19937 random (5);
    std::uniform_int_distribution<int> step (-60, 60);
    pliventa::host::Audio a;
    a.sampleRate = 44100.0;
    for (int c = 0; c < channels; ++c)
    {
        a.channels.emplace_back (static_cast<std::size_t> (frames));
        for (auto& x : a.channels.back())
            x = static_cast<float> (step (random)) / 128.0f;
    }
    return a;
}

/// The container as the file's first bytes name it: "WAV", "AIFF", "FLAC", or "unknown".
inline std::string containerInHeader (const std::string& file)
{
    const std::string head = readWholeFile (file).substr (0, 12);
    if (head.size() < 12)
        return "unknown";
    if (head.compare (0, 4, "RIFF") == 0 && head.compare (8, 4, "WAVE") == 0)
        return "WAV";
    if (head.compare (0, 4, "FORM") == 0 && (head.compare (8, 4, "AIFF") == 0 || head.compare (8, 4, "AIFC") == 0))
        return "AIFF";
    if (head.compare (0, 4, "fLaC") == 0)
        return "FLAC";
    return "unknown";
}

#ifdef PLV_RENDER_TOOL
/// Runs the tool with `arguments` (shell words) and collects its two output streams apart.
inline ToolRun runTool (const std::string& arguments, const ToolOptions& options = {})
{
    static int runs = 0;
    const std::string base = "/tmp/plv-tool-run-" + std::to_string (::getpid()) + "-" + std::to_string (++runs);
    const std::string outPath = base + ".out", errPath = base + ".err";
    std::string command;
    if (! options.folder.empty())
        command += "cd '" + options.folder + "' && ";
    command += options.prefix + " " + PLV_RENDER_TOOL;
    if (options.withPlugin)
        command += std::string (" --plugin ") + PLV_PASSTHROUGH_PLUGIN;
    command += " " + arguments + " >" + outPath + " 2>" + errPath;
    ToolRun run;
    const int status = std::system (command.c_str());
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.output = readWholeFile (outPath);
    run.errors = readWholeFile (errPath);
    std::remove (outPath.c_str());
    std::remove (errPath.c_str());
    return run;
}
#endif

} // namespace plv_test
