// Files in and out of the Pro and LUMO engines, for comparisons with other stretchers:
//   pro-file-tool material <out.wav> <seconds> <channels>
//   pro-file-tool vowel <out.wav> <seconds>
//   pro-file-tool render <in.wav> <out.wav> <mode> <stretch> <pitch> <formants 0|1>
//       prints the CPU seconds per second of input audio spent in the engine
//   pro-file-tool envelope-distance <reference.wav> <test.wav>
//       log-spectral distance (dB) of the cepstral envelopes over the middle half, 0-4 kHz

#include "bench/stretch/ProBenchSupport.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: pro-file-tool material|vowel|render|envelope-distance ...\n");
    return 2;
}

std::vector<double> envelope (const std::vector<float>& x, double rate)
{
    const int n = static_cast<int> (x.size());
    return protest::cepstralEnvelopeDb (x.data() + n / 4, n / 2, rate, 40, 4000.0, 80);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command == "material" && argc >= 5)
        return probench::writeWav (argv[2], probench::makeMaterial (std::atoi (argv[4]), std::atof (argv[3]), 44100.0), 44100.0) ? 0 : 1;
    if (command == "vowel" && argc >= 4)
        return probench::writeWav (argv[2], { protest::syntheticVowel (150.0, static_cast<int> (std::atof (argv[3]) * 44100.0), 44100.0) }, 44100.0) ? 0 : 1;
    if (command == "render" && argc >= 8)
    {
        probench::Channels in, out;
        double rate = 0.0;
        if (! probench::readWav (argv[2], in, rate))
            return 1;
        probench::RenderOptions o;
        o.mode = std::atoi (argv[4]);
        o.stretch = std::strtof (argv[5], nullptr);
        o.pitch = std::strtof (argv[6], nullptr);
        o.formants = std::atoi (argv[7]) != 0;
        const double cpu = probench::renderClip (in, rate, o, out);
        if (cpu < 0.0 || ! probench::writeWav (argv[3], out, rate))
            return 1;
        std::printf ("%.4f\n", cpu / (in[0].size() / rate));
        return 0;
    }
    if (command == "envelope-distance" && argc >= 4)
    {
        probench::Channels a, b;
        double ra = 0.0, rb = 0.0;
        if (! probench::readWav (argv[2], a, ra) || ! probench::readWav (argv[3], b, rb))
            return 1;
        std::printf ("%.2f\n", protest::logSpectralDistance (envelope (a[0], ra), envelope (b[0], rb)));
        return 0;
    }
    return usage();
}
