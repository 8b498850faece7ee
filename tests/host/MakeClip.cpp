// Writes a long audio file a window at a time (memory does not grow with its length), for
// the measurements of scripts/long-render: tones and a little noise, different per channel.
// Usage: plv_make_clip output minutes channels rate bits   (bits: 16, 24 or 32 for float;
// a name ending in .flac makes a FLAC file, any other a WAV file)
#include "host/AudioFileStreams.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pliventa::host;

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: plv_make_clip output minutes channels rate bits\n");
        return 2;
    }
    const std::string path = argv[1];
    const double minutes = std::atof (argv[2]);
    const int channels = std::atoi (argv[3]);
    const double rate = std::atof (argv[4]);
    const int bits = std::atoi (argv[5]);
    const int subtype = bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    const auto frames = static_cast<std::int64_t> (std::llround (minutes * 60.0 * rate));

    AudioFileWriter writer;
    std::string error;
    const bool flac = path.size() > 5 && path.compare (path.size() - 5, 5, ".flac") == 0;
    if (! writer.open (path, (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | subtype, channels, rate, error))
    {
        std::fprintf (stderr, "plv_make_clip: %s\n", error.c_str());
        return 1;
    }
    constexpr int kWindow = 8192;
    std::vector<std::vector<float>> window (static_cast<std::size_t> (channels), std::vector<float> (kWindow));
    std::vector<const float*> at;
    for (auto& c : window)
        at.push_back (c.data());
    std::uint32_t noise = 12345;
    for (std::int64_t start = 0; start < frames; start += kWindow)
    {
        const int n = static_cast<int> (std::min<std::int64_t> (kWindow, frames - start));
        for (int c = 0; c < channels; ++c)
        {
            const double period = 97.0 + 41.0 * c;
            for (int i = 0; i < n; ++i)
            {
                const std::int64_t f = start + i;
                noise = noise * 1664525u + 1013904223u;
                const double phase = static_cast<double> (f % static_cast<std::int64_t> (period)) / period;
                window[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                    static_cast<float> (0.4 * std::sin (2.0 * M_PI * phase) + 0.01 * (static_cast<double> (noise >> 8) / 16777216.0 - 0.5));
            }
        }
        if (! writer.write (at.data(), n, error))
        {
            std::fprintf (stderr, "plv_make_clip: %s\n", error.c_str());
            return 1;
        }
    }
    if (! writer.close (error))
    {
        std::fprintf (stderr, "plv_make_clip: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
