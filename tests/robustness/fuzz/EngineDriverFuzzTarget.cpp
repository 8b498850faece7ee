// The randomised engine driver with the session's seed taken from the input: every seed
// libFuzzer tries is a whole session through the engine interface, checked against the
// header's promises (see tests/engine/stretch/support/RandomEngineDriver.h).
//
// Input: 8 bytes of seed, then optionally a byte for the session's length.
#include "engine/stretch/support/RandomEngineDriver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::uint64_t seed = 0;
    std::memcpy (&seed, data, sizeof (seed));
    protest::RandomDriveOptions options;
    options.steps = size > 8 ? 10 + data[8] % 90 : 60;
    const std::string broken = protest::driveEngineRandomly (seed, options);
    if (! broken.empty())
    {
        std::fprintf (stderr, "%s\n", broken.c_str());
        __builtin_trap();
    }
    return 0;
}
