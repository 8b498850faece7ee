// pliventa-render: the command-line offline host. Loads the plug-in library, and renders an
// audio file (or the built-in demo clip) through the plug-in's host processor, streaming the
// file in and the result out.

#include "host/AudioFileStreams.h"
#include "host/CommandLine.h"
#include "host/DemoClip.h"
#include "host/FileRender.h"
#include "host/FileSafety.h"
#include "host/PluginDebugOutput.h"
#include "host/PluginLibrary.h"
#include "host/RenderHost.h"
#include "host/StandardInput.h"

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace pliventa::host;

namespace
{
constexpr const char* kDemoClipName = "pliventa-demo-clip.wav";
constexpr const char* kDemoRenderName = "pliventa-demo-clip-rendered.wav";

PluginDebugOutput debugOutput;

/// `text` with its control characters (as a file name may hold) written as \xNN, so that
/// printing it cannot move the cursor, recolour or clear the user's terminal.
std::string terminalSafe (const std::string& text)
{
    std::string safe;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char> (c);
        if (byte < 0x20 || byte == 0x7f)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", byte);
            safe += escaped;
        }
        else
            safe += c;
    }
    return safe;
}

/// The tool's own error, then (without --verbose) what the plug-in wrote meanwhile.
int failWith (const std::string& message)
{
    std::fprintf (debugOutput.hostErrors(), "pliventa-render: error: %s\n", terminalSafe (message).c_str());
    std::fflush (debugOutput.hostErrors());
    debugOutput.showHeldBack();
    return 1;
}

std::string absolutePath (const std::string& path)
{
    char resolved[PATH_MAX] = {};
    return realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : path;
}

std::string currentFolder()
{
    char folder[PATH_MAX] = {};
    return getcwd (folder, sizeof (folder)) != nullptr ? std::string (folder) : std::string (".");
}

void showProgress (double fraction)
{
    std::FILE* out = debugOutput.hostErrors();
    std::fprintf (out, "\rrendering %3d %%", static_cast<int> (fraction * 100.0 + 0.5));
    if (fraction >= 1.0)
        std::fprintf (out, "\n");
    std::fflush (out);
}

/// Writes the demo clip into the current folder and names it as the input.
bool prepareDemo (CommandLine& cl, std::string& error)
{
    if (! cl.output.empty())
    {
        error = "an output file needs an input file";
        return false;
    }
    if (! cl.request.stretch && ! cl.targetLengthText)
        cl.request.stretch = 1.5;
    cl.input = kDemoClipName;
    cl.output = kDemoRenderName;
    const Audio clip = makeDemoClip();
    if (writeAudioFileSafely (cl.input, clip, SF_FORMAT_WAV | SF_FORMAT_PCM_24, error))
        return true;
    error = "the demo writes " + std::string (kDemoClipName) + " and its render into the current folder, and cannot write into '"
            + currentFolder() + "' (" + error + "); run it from a folder you can write to, or give an input file";
    return false;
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
    if (cl.version)
    {
        std::cout << "pliventa-render " << PLV_VERSION << '\n';
        return 0;
    }
    // Said even with --quiet: the render differs from what the options ask for.
    for (const std::string& warning : cl.warnings)
        std::fprintf (debugOutput.hostErrors(), "pliventa-render: warning: %s\n", warning.c_str());
    if (! cl.verbose)
        debugOutput.holdBack();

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
    if (cl.edit)
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == '\0')
            return failWith ("--edit opens the plug-in's window and needs an X display, but DISPLAY is not set "
                             "(run it in a desktop session, where you can see the window and close it; "
                             "without one, leave out --edit)");
    }

    const bool demo = cl.input.empty();
    if (demo && ! prepareDemo (cl, error))
        return failWith (error);

    AudioFileReader input;
    int outputFormat = 0;
    if (! prepareFileRender (cl, input, outputFormat, error))
        return failWith (error);
    if (! cl.quiet && isatty (fileno (debugOutput.hostErrors())))
        cl.request.progress = showProgress;
    if (! loadPlugin())
        return failWith (error);

    if (cl.edit)
    {
        const std::string title = "pliventaAAX - "
                                  + (cl.heldInput.empty() ? cl.input.substr (cl.input.find_last_of ('/') + 1) : "standard input");
        std::ostream* report = cl.quiet ? nullptr : &std::cout;
        cl.request.edit = [&description, title, report] (AAX_IController& controller, const std::function<void()>& announceClip) {
            return editInPluginWindow (description, controller, announceClip, title, report);
        };
    }

    const auto started = std::chrono::steady_clock::now();
    const FileRenderOutcome outcome = renderFile (description, input, cl.output, outputFormat, cl.request);
    if (! outcome.ok)
        return failWith (standardInputInUserTerms (outcome.error, cl.heldInput));
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // A result that differs from what was asked for is said even with --quiet.
    for (const std::string& warning : renderWarnings (outcome))
        std::fprintf (debugOutput.hostErrors(), "pliventa-render: warning: %s\n", warning.c_str());
    std::fflush (debugOutput.hostErrors());

    if (cl.quiet)
        return 0;
    if (demo)
        std::cout << "demo clip:  " << terminalSafe (absolutePath (cl.input)) << '\n';
    std::cout << "rendered " << input.numFrames() << " frames into " << outcome.expectedLength << " frames ("
              << input.numChannels() << " channel(s), " << input.sampleRate() << " Hz) in " << outcome.renderSeconds
              << " s (" << seconds << " s with the plug-in's set-up)\n";
    std::cout << "result:     " << terminalSafe (absolutePath (cl.output)) << '\n';
    // A report that could not be written (a full disk, a closed pipe) is a failure to show.
    if (! std::cout.flush())
        return failWith ("the result was written, but not the report of it on standard output");
    return 0;
}
