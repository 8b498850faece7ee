// pliventa-render: the command-line offline host. Loads the plug-in library, and renders an
// audio file (or the built-in demo clip) through the plug-in's host processor.

#include "host/CommandLine.h"
#include "host/DemoClip.h"
#include "host/FileSafety.h"
#include "host/PluginLibrary.h"
#include "host/RenderHost.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <iostream>

using namespace pliventa::host;

namespace
{
int failWith (const std::string& message)
{
    std::cerr << "pliventa-render: error: " << message << '\n';
    return 1;
}

std::string executableDirectory()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink ("/proc/self/exe", self, sizeof (self) - 1);
    std::string path = n > 0 ? std::string (self, static_cast<std::size_t> (n)) : std::string (".");
    return path.substr (0, path.find_last_of ('/'));
}

std::string absolutePath (const std::string& path)
{
    char resolved[PATH_MAX] = {};
    return realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : path;
}

std::string derivedOutputPath (const std::string& input)
{
    const auto slash = input.find_last_of ('/');
    const auto dot = input.find_last_of ('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return input + "-pliventa.wav";
    return input.substr (0, dot) + "-pliventa" + input.substr (dot);
}

void showProgress (double fraction)
{
    std::fprintf (stderr, "\rrendering %3d %%", static_cast<int> (fraction * 100.0 + 0.5));
    if (fraction >= 1.0)
        std::fprintf (stderr, "\n");
    std::fflush (stderr);
}
} // namespace

int main (int argc, char** argv)
{
    removeTemporaryOutputOnSignals();
    CommandLine cl;
    std::string error;
    if (! parseCommandLine (argc, argv, cl, error))
        return failWith (error);
    if (cl.help)
    {
        std::cout << usageText();
        return 0;
    }

    PluginLibrary library;
    EffectDescription description;
    auto loadPlugin = [&]() -> bool {
        const std::string pluginPath = cl.pluginPath.empty() ? defaultPluginPath() : cl.pluginPath;
        if (! library.open (pluginPath, error))
            return false;
        if (const AAX_Result r = readDescription (library.entry(), description); r != AAX_SUCCESS)
        {
            error = std::string ("the plug-in could not describe itself: ") + AAX_ResultText (r) + " (" + std::to_string (r) + ")";
            return false;
        }
        return true;
    };
    if (cl.describe)
    {
        if (! loadPlugin())
            return failWith (error);
        std::cout << description.describe();
        return 0;
    }

    Audio clip;
    const bool demo = cl.input.empty();
    if (demo)
    {
        if (! cl.output.empty())
            return failWith ("an output file needs an input file");
        clip = makeDemoClip();
        clip.fileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        if (! cl.request.stretch && ! cl.targetLengthText)
            cl.request.stretch = 1.5;
        const std::string dir = executableDirectory() + "/demo";
        mkdir (dir.c_str(), 0755);
        cl.input = dir + "/demo-clip.wav";
        cl.output = dir + "/demo-clip-rendered.wav";
        if (! writeAudioFileSafely (cl.input, clip, clip.fileFormat, error))
            return failWith (error);
    }
    else if (! readAudioFile (cl.input, clip, error))
        return failWith (error);

    if (! checkClipForRender (clip, cl.input, error))
        return failWith (error);
    if (cl.targetLengthText)
    {
        std::int64_t target = 0;
        if (! resolveTargetLength (*cl.targetLengthText, clip.sampleRate, clip.numFrames(), target, error))
            return failWith (error);
        cl.request.targetLength = target;
    }
    if (cl.output.empty())
        cl.output = derivedOutputPath (cl.input);
    if (! checkOutputPath (cl.output, cl.input, error))
        return failWith (error);
    if (! cl.quiet && isatty (STDERR_FILENO))
        cl.request.progress = showProgress;
    if (! loadPlugin())
        return failWith (error);

    const auto started = std::chrono::steady_clock::now();
    RenderOutcome outcome = render (description, clip, cl.request);
    if (! outcome.ok)
        return failWith (outcome.error);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (! writeAudioFileSafely (cl.output, outcome.output, clip.fileFormat, error))
        return failWith (error);

    if (demo)
        std::cout << "demo clip:  " << absolutePath (cl.input) << '\n';
    std::cout << "rendered " << clip.numFrames() << " frames into " << outcome.output.numFrames() << " frames ("
              << clip.numChannels() << " channel(s), " << clip.sampleRate << " Hz) in " << outcome.renderSeconds
              << " s (" << seconds << " s with the plug-in's set-up)\n";
    std::cout << "result:     " << absolutePath (cl.output) << '\n';
    return 0;
}
