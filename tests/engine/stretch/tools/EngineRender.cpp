// Renders a mono clip through one engine mode as the plug-in's offline processor does (the
// test support's driver), for measuring scripts that reach engines pliventa-render does not:
//   stretch-engine-render <mode> <stretch> <pitch> <formants 0|1> <in.f32> <out.f32>
// Files are raw native 32-bit floats at 44.1 kHz; the output has round(input x stretch) frames.

#include "engine/stretch/support/ProEngineDriver.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 7)
    {
        std::fprintf (stderr, "usage: stretch-engine-render <mode> <stretch> <pitch> <formants 0|1> <in.f32> <out.f32>\n");
        return 2;
    }
    std::vector<float> x;
    if (FILE* f = std::fopen (argv[5], "rb"))
    {
        float v[4096];
        for (size_t n; (n = std::fread (v, sizeof (float), 4096, f)) > 0;)
            x.insert (x.end(), v, v + n);
        std::fclose (f);
    }
    else
        return 1;
    const auto y = protest::renderAtHostLength (std::atoi (argv[1]), x, std::strtof (argv[2], nullptr),
                                                std::strtof (argv[3], nullptr), std::atoi (argv[4]) != 0);
    FILE* f = std::fopen (argv[6], "wb");
    if (f == nullptr)
        return 1;
    const bool ok = std::fwrite (y.data(), sizeof (float), y.size(), f) == y.size();
    return std::fclose (f) == 0 && ok ? 0 : 1;
}
