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
    const struct { std::uint64_t seed; int steps; } found[] = {
        // The Mobile engine left a cascade mid-hop, took one stage and then the mode flags, and
        // its hops took input without ending (the asked count was refused).
        { 80774526517846885ull, 60 },
        // The dialogue engine's ask walked past a mark with a long period a short period at a
        // time, counted too few marks, and the asked count of 0 found none.
        { 11008053066886195662ull, 60 },
        // One-frame blocks at 192 kHz after a stretch of 9.4: the tail, the queue and the start
        // latency stretched, is longer than an unstretched bound (the driver's own count).
        { 65871925ull, 20 },
        // A formant warp set before a reset was given to the fresh engine too, but a reset core
        // starts with the warp off, as a fresh one does (it shows where the tone reaches the
        // formant stage's band: at 192 kHz).
        { 1224979128721989685ull, 60 },
    };
    for (const auto& f : found)
    {
        protest::RandomDriveOptions options;
        options.steps = f.steps;
        const std::string broken = protest::driveEngineRandomly (f.seed, options);
        EXPECT_TRUE (broken.empty()) << broken;
    }
}

