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

TEST (EngineRandomDriver, SeedsTheFuzzerFoundKeepEveryPromise)
{
    // 80774526517846885: the Mobile engine left a cascade mid-hop, took one stage and then the
    // mode flags, and its hops took input without ending (the asked count was refused).
    // 11008053066886195662: the dialogue engine's ask walked past a mark with a long period a
    // short period at a time, counted too few marks, and the asked count of 0 found none.
    const protest::RandomDriveOptions options;
    for (std::uint64_t seed : { 80774526517846885ull, 11008053066886195662ull })
    {
        const std::string broken = protest::driveEngineRandomly (seed, options);
        EXPECT_TRUE (broken.empty()) << broken;
    }
}
