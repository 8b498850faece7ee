// Files in and out of the Pro and LUMO engines, for comparisons with other stretchers:
//   pro-file-tool material <out.wav> <seconds> <channels>
//   pro-file-tool vowel <out.wav> <seconds>
//   pro-file-tool render <in.wav> <out.wav> <mode> <stretch> <pitch> <formants 0|1>
//       prints the CPU seconds per second of input audio spent in the engine
//   pro-file-tool envelope-distance <reference.wav> <test.wav>
//       log-spectral distance (dB) of the cepstral envelopes over the middle half, 0-4 kHz
//   pro-file-tool kicks <out.wav> <seconds>
//       kick-drum-like bursts in silence (44.1 kHz, mono)
//   pro-file-tool kick-onsets <bursts.wav> <stretched.wav> <stretch>
//       how late (ms) each burst's onset comes out against its start x stretch, then the
//       median; a burst starts where the first file rises above -60 dB of its loudest
//       sample after 50 ms below that

#include "bench/stretch/StretchBenchSupport.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: pro-file-tool material|vowel|render|envelope-distance|kicks|kick-onsets ...\n");
    return 2;
}

std::vector<double> envelope (const std::vector<float>& x, double rate)
{
    const int n = static_cast<int> (x.size());
    return protest::cepstralEnvelopeDb (x.data() + n / 4, n / 2, rate, 40, 4000.0, 80);
}

/// RMS over a centred window of about 1 ms: smooth enough to see the onset of a low tone, and
/// without the lag of a one-sided average.
std::vector<double> smoothedEnvelope (const std::vector<float>& x, double rate)
{
    const int n = static_cast<int> (x.size()), half = static_cast<int> (0.0005 * rate);
    std::vector<double> sum (x.size() + 1, 0.0);
    for (int i = 0; i < n; ++i)
        sum[i + 1] = sum[i] + static_cast<double> (x[i]) * x[i];
    std::vector<double> env (x.size());
    for (int i = 0; i < n; ++i)
    {
        const int a = std::max (0, i - half), b = std::min (n, i + half + 1);
        env[i] = std::sqrt ((sum[b] - sum[a]) / (b - a));
    }
    return env;
}

/// The onset near `around`: where the envelope first reaches 10 % of its largest value between
/// 30 ms before and 50 ms after `around`, interpolated between frames; -1 when there is none.
double onsetNear (const std::vector<double>& env, double around, double rate)
{
    const int from = std::max (1, static_cast<int> (around - 0.03 * rate));
    const int to = std::min (static_cast<int> (env.size()), static_cast<int> (around + 0.05 * rate));
    double peak = 0.0;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, env[i]);
    for (int i = from; i < to && peak > 0.0; ++i)
        if (env[i] >= 0.1 * peak)
            return i - 1 + (0.1 * peak - env[i - 1]) / (env[i] - env[i - 1]);
    return -1.0;
}

/// First frames above -60 dB of the loudest sample after at least 50 ms below it (rendered
/// drums keep a faint tail and noise floor between the hits).
std::vector<int> burstStarts (const std::vector<float>& x, double rate)
{
    float loudest = 0.0f;
    for (float v : x)
        loudest = std::max (loudest, std::fabs (v));
    const float floor = 1e-3f * loudest;
    std::vector<int> starts;
    const int quiet = static_cast<int> (0.05 * rate);
    int silent = quiet;
    for (int i = 0; i < static_cast<int> (x.size()); ++i)
    {
        const bool sounding = std::fabs (x[i]) > floor;
        if (sounding && silent >= quiet)
            starts.push_back (i);
        silent = sounding ? 0 : silent + 1;
    }
    return starts;
}

/// Prints each burst's onset error in the stretched file, then the median. The input's onset
/// is measured the same way, and its distance from the burst's start is added to the start x
/// stretch, so that the detector's own offset does not count as an error.
int printKickOnsets (const std::string& inPath, const std::string& outPath, double stretch)
{
    stretchbench::Channels in, out;
    double inRate = 0.0, outRate = 0.0;
    if (! stretchbench::readWav (inPath, in, inRate) || ! stretchbench::readWav (outPath, out, outRate) || inRate != outRate)
        return 1;
    const auto inEnv = smoothedEnvelope (in[0], inRate), outEnv = smoothedEnvelope (out[0], outRate);
    std::vector<double> errors;
    for (int start : burstStarts (in[0], inRate))
    {
        const double expected = start * stretch + (onsetNear (inEnv, start, inRate) - start);
        const double found = onsetNear (outEnv, expected, outRate);
        if (found < 0.0)
            continue;
        errors.push_back ((found - expected) / outRate * 1000.0);
        std::printf ("%+.2f ", errors.back());
    }
    if (errors.empty())
        return 1;
    std::sort (errors.begin(), errors.end());
    std::printf ("ms; median %+.2f ms\n", errors[errors.size() / 2]);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command == "material" && argc >= 5)
        return stretchbench::writeWav (argv[2], stretchbench::makeVoiceMaterial (std::atoi (argv[4]), std::atof (argv[3]), 44100.0), 44100.0) ? 0 : 1;
    if (command == "vowel" && argc >= 4)
        return stretchbench::writeWav (argv[2], { protest::syntheticVowel (150.0, static_cast<int> (std::atof (argv[3]) * 44100.0), 44100.0) }, 44100.0) ? 0 : 1;
    if (command == "render" && argc >= 8)
    {
        stretchbench::Channels in, out;
        double rate = 0.0;
        if (! stretchbench::readWav (argv[2], in, rate))
            return 1;
        stretchbench::RenderOptions o;
        o.mode = std::atoi (argv[4]);
        o.stretch = std::strtof (argv[5], nullptr);
        o.pitch = std::strtof (argv[6], nullptr);
        o.formants = std::atoi (argv[7]) != 0;
        const double cpu = stretchbench::renderClip (in, rate, o, out);
        if (cpu < 0.0 || ! stretchbench::writeWav (argv[3], out, rate))
            return 1;
        std::printf ("%.4f\n", cpu / (in[0].size() / rate));
        return 0;
    }
    if (command == "envelope-distance" && argc >= 4)
    {
        stretchbench::Channels a, b;
        double ra = 0.0, rb = 0.0;
        if (! stretchbench::readWav (argv[2], a, ra) || ! stretchbench::readWav (argv[3], b, rb))
            return 1;
        std::printf ("%.2f\n", protest::logSpectralDistance (envelope (a[0], ra), envelope (b[0], rb)));
        return 0;
    }
    if (command == "kicks" && argc >= 4)
        return stretchbench::writeWav (argv[2], stretchbench::makeKickTrain (std::atof (argv[3]), 44100.0), 44100.0) ? 0 : 1;
    if (command == "kick-onsets" && argc >= 5)
        return printKickOnsets (argv[2], argv[3], std::atof (argv[4]));
    return usage();
}
