// The render tool's argument and file handling on generated files, down the road the tool
// takes: options parsed as the tool parses them, an input file that is either raw bytes or a
// generated WAV/AIFF/FLAC (any channel count, rate and sample format, then truncated and with
// bytes flipped), the tool's checks and naming of the output, and the render streamed from the
// input file into a temporary file beside the output (with the pass-through engine, so each
// input stays cheap).
//
// Input: a flag byte, the options one per line up to a zero byte, then the file description.
#include "FakeEngine.h"
#include "ShutDownAtExit.h"
#include "ToolProcess.h"
#include "host/Audio.h"
#include "host/CommandLine.h"
#include "host/FileRender.h"
#include "host/FileSafety.h"
#include "host/OutputFormat.h"
#include "host/RenderHost.h"
#include "platform/juce_aax/FrameworkSession.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace pliventa::host;

namespace
{
std::string folder;
EffectDescription* description = nullptr;
ScopedFrameworkSession* session = nullptr;

std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
        if (c == '\n')
        {
            lines.push_back (line);
            line.clear();
        }
        else
            line += c;
    }
    if (! line.empty())
        lines.push_back (line);
    return lines;
}

void writeBytes (const std::string& path, const std::uint8_t* data, std::size_t size)
{
    if (FILE* f = std::fopen (path.c_str(), "wb"))
    {
        if (size > 0)
            std::fwrite (data, 1, size, f);
        std::fclose (f);
    }
}

/// A valid file from the description bytes, then cut short and with some bytes flipped.
void writeGeneratedFile (const std::string& path, const std::uint8_t* data, std::size_t size)
{
    auto at = [&] (std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    static const int formats[] = {
        SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
        SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_AU | SF_FORMAT_PCM_16,
    };
    SF_INFO info {};
    info.channels = 1 + at (0) % 10;
    info.samplerate = static_cast<int> ((at (1) << 16) | (at (2) << 8) | at (3));
    info.format = formats[at (4) % 8];
    const std::size_t cut = static_cast<std::size_t> ((at (5) << 8) | at (6));
    const int flips = at (7) % 8;
    const std::size_t samplesAt = 8 + 3 * static_cast<std::size_t> (flips);
    {
        SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
        if (file == nullptr)
            return;
        std::vector<float> samples;
        for (std::size_t i = samplesAt; i + 1 < size; i += 2)
            samples.push_back (static_cast<float> (static_cast<std::int16_t> ((data[i] << 8) | data[i + 1])) / 32768.0f);
        const sf_count_t frames = static_cast<sf_count_t> (samples.size()) / info.channels;
        sf_writef_float (file, samples.data(), frames);
        sf_close (file);
    }
    struct stat st {};
    if (stat (path.c_str(), &st) != 0)
        return;
    std::vector<std::uint8_t> bytes (static_cast<std::size_t> (st.st_size));
    if (FILE* f = std::fopen (path.c_str(), "rb"))
    {
        const std::size_t got = std::fread (bytes.data(), 1, bytes.size(), f);
        bytes.resize (got);
        std::fclose (f);
    }
    for (int i = 0; i < flips && ! bytes.empty(); ++i)
    {
        const std::size_t position = static_cast<std::size_t> ((at (8 + 3 * i) << 8) | at (9 + 3 * i)) % bytes.size();
        bytes[position] ^= at (10 + 3 * i);
    }
    if (cut > 0 && cut < bytes.size())
        bytes.resize (bytes.size() - cut);
    writeBytes (path, bytes.data(), bytes.size());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (description != nullptr)
        return 0;
    session = new ScopedFrameworkSession();
    char pattern[] = "/tmp/plv-host-fuzz-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
        std::abort();
    folder = pattern;
    std::atexit ([] {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    });
    description = new EffectDescription();
    if (readDescription (&GetEffectDescriptions, *description) != AAX_SUCCESS)
        std::abort();
    plv_test::useFakeEngine ({ 3, 200, 1.0f });
    // The first plug-in object starts the framework's font and look-and-feel caches and the
    // list of what the framework deletes at shut-down; one made and released here lets the
    // shut-down at exit be registered after them, so it runs while they are still there.
    auto createParameters = reinterpret_cast<AAX_EffectParametersFactory> (description->factory (AAX_ProcID_EffectParameters));
    if (createParameters == nullptr)
        std::abort();
    createParameters()->Release();
    plv_fuzz::shutDownAtExit();
    return 0;
}

/// Ends the framework session (the seed replay calls it; a fuzzing run calls it at exit).
extern "C" void plvFuzzTargetShutdown()
{
    delete description;
    description = nullptr;
    delete session;
    session = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    LLVMFuzzerInitialize (nullptr, nullptr);
    if (size < 1)
        return 0;
    const bool generated = (data[0] & 1) != 0;
    const auto* end = std::find (data + 1, data + size, std::uint8_t (0));
    const std::string options (reinterpret_cast<const char*> (data + 1), static_cast<std::size_t> (end - (data + 1)));
    const std::uint8_t* file = end < data + size ? end + 1 : end;
    const std::size_t fileSize = static_cast<std::size_t> (data + size - file);

    const std::string input = folder + "/in.wav";
    std::error_code ignored;
    for (const auto& name : plv_test::fileNamesIn (folder))
        std::filesystem::remove (folder + "/" + name, ignored);
    if (generated)
        writeGeneratedFile (input, file, fileSize);
    else
        writeBytes (input, file, fileSize);

    std::vector<std::string> args { "pliventa-render" };
    for (auto& line : splitLines (options))
        args.push_back (line);
    std::vector<const char*> argv;
    for (auto& a : args)
        argv.push_back (a.c_str());

    CommandLine cl;
    std::string error;
    if (! parseCommandLine (static_cast<int> (argv.size()), argv.data(), cl, error) || cl.help || cl.describe)
        return 0;
    // Only the generated files are read and written, wherever the options pointed: a named
    // output keeps only its extension (which picks the format); without one the tool names it.
    cl.input = input;
    if (! cl.output.empty())
        cl.output = folder + "/out" + extensionOf (cl.output);

    AudioFileReader reader;
    int outputFormat = 0;
    if (! prepareFileRender (cl, reader, outputFormat, error))
    {
        if (! cl.output.empty() && ! checkOutputPath (cl.output, cl.input, error))
            __builtin_trap(); // a fresh name in our own folder is always writable
        return 0;
    }
    // Keep each input cheap: the window is at least 64 frames.
    cl.request.windowSize = std::max (cl.request.windowSize, 64);
    const RenderOutcome outcome = renderFile (*description, reader, cl.output, outputFormat, cl.request);
    if (! outcome.ok)
    {
        for (const auto& name : plv_test::fileNamesIn (folder))
            if (name != "in.wav")
                __builtin_trap(); // a failed render leaves nothing behind, not even its temporary file
        return 0;
    }
    if (outcome.largestWindowWritten > cl.request.windowSize)
        __builtin_trap();
    Audio back;
    if (! readAudioFile (cl.output, back, error) || back.numFrames() != outcome.expectedLength
        || back.numChannels() != reader.numChannels())
        __builtin_trap(); // what was written must read back whole
    return 0;
}
