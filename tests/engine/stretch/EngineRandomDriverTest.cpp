// The engine interface driven at random from fixed seeds: any broken promise of the header
// names its seed, set-up and step. scripts/fuzz-engine-driver runs many more seeds.
#include "engine/stretch/support/RandomEngineDriver.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST (EngineRandomDriver, FixedSeedsKeepEveryPromise)
{
    const protest::RandomDriveOptions options;
    for (std::uint64_t seed = 1; seed <= 10; ++seed)
    {
        const std::string broken = protest::driveEngineRandomly (seed, options);
        EXPECT_TRUE (broken.empty()) << broken;
    }
}
