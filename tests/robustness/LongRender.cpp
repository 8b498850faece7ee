// A long render through the whole host path with the real engines, streamed: the 7.1 clip is
// made on the fly and the output is only checked, never held, so the process's memory shows
// what the render road itself needs. Prints one line per mode and fails when the length is
// not exact, a sample is not finite, or memory grew during the render.
//
// Usage: plv_long_render [minutes] [general|dialogue|both]
#include "host/RenderHost.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace pliventa::host;

namespace
{
constexpr int kChannels = 8;
constexpr double kRate = 48000.0;
constexpr float kStretch = 1.37f, kPitch = 0.89f;

double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

/// Tones and a little noise per channel, different in every channel, from the frame index
/// alone (the phase is taken modulo each tone's period so it stays exact for hours).
float sampleAt (int channel, std::int64_t frame)
{
    static const double periods[kChannels] = { 218, 301, 163, 97, 412, 259, 183, 331 };
    const double period = periods[channel];
    const double phase = static_cast<double> (frame % static_cast<std::int64_t> (period)) / period;
    const double slow = 0.5 + 0.4 * std::sin (2.0 * M_PI * static_cast<double> (frame % 96000) / 96000.0);
    std::uint32_t x = static_cast<std::uint32_t> (frame * 2654435761u + static_cast<std::uint32_t> (channel) * 40503u);
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const double noise = (static_cast<double> (x & 0xffff) / 65535.0 - 0.5) * 0.02;
    return static_cast<float> (slow * 0.5 * std::sin (2.0 * M_PI * phase) + noise);
}

bool renderOnce (const EffectDescription& description, double minutes, bool dialogue)
{
    ClipSource source;
    source.numChannels = kChannels;
    source.sampleRate = kRate;
    source.numFrames = static_cast<std::int64_t> (minutes * 60.0 * kRate);
    source.read = [] (float* const* destination, std::int64_t location, int frames, std::string&) {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < frames; ++i)
                destination[c][i] = sampleAt (c, location + i);
        return true;
    };
    const std::int64_t expected = std::llround (static_cast<double> (source.numFrames) * static_cast<double> (kStretch));

    RenderRequest request;
    request.stretch = kStretch;
    request.pitch = kPitch;
    request.dialogueMode = dialogue;
    std::int64_t written = 0, notFinite = 0;
    double residentEarly = 0.0, residentLate = 0.0;
    const auto started = std::chrono::steady_clock::now();
    const RenderOutcome outcome = renderStreamed (description, source, request, [&] (const float* const* out, int channels, int frames, std::string&) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                notFinite += std::isfinite (out[c][i]) ? 0 : 1;
        const bool pastTenth = written * 10 < expected && (written + frames) * 10 >= expected;
        written += frames;
        if (pastTenth)
            residentEarly = residentMegabytes();
        if (written == expected) // the last window, before the render's resources go
            residentLate = residentMegabytes();
        return true;
    });
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    const bool grew = residentEarly > 0.0 && residentLate - residentEarly > 16.0;
    const bool ok = outcome.ok && written == expected && outcome.expectedLength == expected && notFinite == 0 && ! grew;
    std::printf ("%s mode=%s minutes=%g input=%lld expected=%lld written=%lld non-finite=%lld wall=%.1fs "
                 "rss_at_10%%=%.1fMB rss_at_end=%.1fMB peak_rss=%.1fMB%s%s\n",
                 ok ? "ok" : "FAILED", dialogue ? "dialogue" : "general", minutes, static_cast<long long> (source.numFrames),
                 static_cast<long long> (expected), static_cast<long long> (written), static_cast<long long> (notFinite),
                 seconds, residentEarly, residentLate, peakMegabytes(), outcome.ok ? "" : " error=", outcome.error.c_str());
    std::fflush (stdout);
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 1.0;
    const std::string modes = argc > 2 ? argv[2] : "both";
    if (! (minutes > 0.0))
    {
        std::fprintf (stderr, "usage: plv_long_render [minutes] [general|dialogue|both]\n");
        return 2;
    }
    const ScopedFrameworkSession session;
    EffectDescription description;
    if (readDescription (&GetEffectDescriptions, description) != AAX_SUCCESS)
        return 1;
    bool ok = true;
    if (modes == "general" || modes == "both")
        ok = renderOnce (description, minutes, false) && ok;
    if (modes == "dialogue" || modes == "both")
        ok = renderOnce (description, minutes, true) && ok;
    return ok ? 0 : 1;
}
