// File tool for comparisons with other stretchers:
//   stretch-file-tool make-inputs DIR            writes DIR/material.wav and DIR/clicks.wav
//   stretch-file-tool stretch IN OUT STRETCH [PITCH] [LEVEL]
//                                                the Efficient engine over a file; prints the
//                                                CPU seconds per second of input audio
//   stretch-file-tool pre-echo CLICKS STRETCHED STRETCH
//                                                energy in the 10 ms before each stretched click
//                                                relative to the click's own 10 ms, in dB

#include "bench/stretch/StretchBenchSupport.h"

#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace stretchbench;

namespace
{
int usage()
{
    // Exit code 2 marks a bad command line, while the commands return 1 when their work fails.
    std::fprintf (stderr, "usage: stretch-file-tool make-inputs DIR | stretch IN OUT STRETCH [PITCH] [LEVEL] | "
                          "pre-echo CLICKS STRETCHED STRETCH\n");
    return 2;
}

// The directory must already exist, since nothing here creates it. If the first file fails, the
// second is not attempted.
int makeInputs (const std::string& dir)
{
    const double rate = 44100.0;
    if (! writeWav (dir + "/material.wav", makeMaterial (2, 30.0, rate), rate)
        || ! writeWav (dir + "/clicks.wav", makeClickTrain (2, 6.0, rate, 0.3), rate))
    {
        std::fprintf (stderr, "cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

int stretchFile (const std::string& inPath, const std::string& outPath, float stretch, float pitch, int level)
{
    // Set before stretchClip creates the engine, so the whole render comes after the level was
    // chosen.
    initVectorLibrary (level);
    Channels in, out;
    double rate = 0.0;
    if (! readWav (inPath, in, rate))
    {
        std::fprintf (stderr, "cannot read %s\n", inPath.c_str());
        return 1;
    }
    const double cpu = stretchClip (in, rate, stretch, pitch, out);
    if (cpu < 0.0 || ! writeWav (outPath, out, rate))
    {
        std::fprintf (stderr, "stretching %s failed\n", inPath.c_str());
        return 1;
    }
    // The cost is per second of input, not of output: 3 CPU seconds for a 30 s file print as 0.1
    // at any stretch.
    const double seconds = static_cast<double> (in[0].size()) / rate;
    // Prints the level the library reports rather than the argument, which is -1 when the user
    // gave none.
    std::printf ("level %d: %.4f CPU s per audio s (%.3f s for %.1f s)\n", getVectorLibraryLevel(), cpu / seconds, cpu, seconds);
    return 0;
}

// Sum of squares over the half-open range from..to, clipped to the clip; a range wholly outside it
// gives 0.
double energy (const std::vector<float>& x, long from, long to)
{
    double e = 0.0;
    for (long i = std::max (0L, from); i < std::min (static_cast<long> (x.size()), to); ++i)
        e += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return e;
}

// Compares channel 0 of both files. Each click is mapped to its stretched time, located there by
// its peak, and the energy just before it is set against its own.
int preEcho (const std::string& clicksPath, const std::string& stretchedPath, double stretch)
{
    Channels clicks, stretched;
    double rate = 0.0, rate2 = 0.0;
    if (! readWav (clicksPath, clicks, rate) || ! readWav (stretchedPath, stretched, rate2) || rate != rate2)
    {
        std::fprintf (stderr, "cannot read the click files\n");
        return 1;
    }
    const auto& in = clicks[0];
    const auto& out = stretched[0];
    // In samples at 44100 Hz: 441, 22 and 4410.
    const long ten = std::lround (0.010 * rate), guard = std::lround (0.0005 * rate), search = std::lround (0.100 * rate);
    double sum = 0.0, worst = -1e9, offsets = 0.0;
    int count = 0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Any sample that is not exactly zero counts as a click, so the click file must be
        // digitally silent in between.
        if (in[i] == 0.0f)
            continue;
        const long expected = std::lround (static_cast<double> (i) * stretch);
        // Keeps the search and both windows below the end of the output. Later clicks land further
        // on still, so the loop can stop here.
        if (expected + search + ten >= static_cast<long> (out.size()))
            break;
        // The stretched click: the largest sample near its expected place.
        long peak = expected;
        float best = 0.0f;
        // The strict comparison keeps the earliest of equal peaks; if the stretch is silent, the
        // expected place stands.
        for (long j = std::max (0L, expected - search); j < expected + search; ++j)
            if (std::fabs (out[static_cast<size_t> (j)]) > best)
            {
                best = std::fabs (out[static_cast<size_t> (j)]);
                peak = j;
            }
        // The guard moves the split slightly ahead of the peak, so that the click's own rise is
        // not counted as pre-echo. At 44100 Hz this window covers peak - 463 up to peak - 22, and
        // the click's runs on to peak + 419.
        const double before = energy (out, peak - guard - ten, peak - guard);
        const double click = energy (out, peak - guard, peak - guard + ten);
        // The tiny terms keep the logarithm finite in silence. Energies of 0.0064 before and 0.64
        // in the click give -20 dB.
        const double db = 10.0 * std::log10 ((before + 1e-20) / (click + 1e-20));
        sum += db;
        // Absolute distances, so early and late clicks do not cancel out in the average.
        offsets += std::fabs (static_cast<double> (peak - expected));
        worst = std::max (worst, db);
        ++count;
    }
    if (count == 0)
    {
        std::fprintf (stderr, "no clicks found\n");
        return 1;
    }
    std::printf ("pre-echo over %d clicks: mean %.1f dB, worst %.1f dB; click %.2f ms from its stretched time on average\n", count,
                 sum / count, worst, 1000.0 * offsets / count / rate);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "make-inputs" && argc == 3)
        return makeInputs (argv[2]);
    // Pitch defaults to 1 and level to -1 when left out; a level can only be given after a pitch.
    if (command == "stretch" && argc >= 5)
        return stretchFile (argv[2], argv[3], std::strtof (argv[4], nullptr), argc > 5 ? std::strtof (argv[5], nullptr) : 1.0f,
                            argc > 6 ? std::atoi (argv[6]) : -1);
    if (command == "pre-echo" && argc == 5)
        return preEcho (argv[2], argv[3], std::strtod (argv[4], nullptr));
    return usage();
}
