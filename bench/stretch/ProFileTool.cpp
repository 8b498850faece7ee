// Files in and out of the Pro and LUMO engines, for comparisons with other stretchers:
//   pro-file-tool material <out.wav> <seconds> <channels>
//   pro-file-tool vowel <out.wav> <seconds>
//   pro-file-tool render <in.wav> <out.wav> <mode> <stretch> <pitch> <formants 0|1>
//       prints the CPU seconds per second of input audio spent in the engine
//   pro-file-tool envelope-distance <reference.wav> <test.wav>
//       log-spectral distance (dB) of the cepstral envelopes over the middle half, 0-4 kHz

#include "bench/stretch/StretchBenchSupport.h"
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
    return usage();
}
