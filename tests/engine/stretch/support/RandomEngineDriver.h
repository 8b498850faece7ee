#pragma once
// Drives one engine through the public interface with calls chosen from a seed: any mode,
// channel count, rate and creation block, then factor changes in and out of range, block
// lengths, process calls with the asked count and with wrong ones, damaged input, drains,
// resets and questions at random points. Every answer is checked against what the interface
// header promises; the first broken promise ends the session.

#include <cstdint>
#include <string>

namespace protest
{

struct RandomDriveOptions
{
    int steps = 60;                 ///< calls after creation
    /// Mode 0 with its first mode flag set at low combined factors is a known fault of the Pro
    /// core that another change mends; until then sessions may leave that flag off in mode 0.
    bool proModeFlags = true;
};

/// One session from `seed`; empty when every promise held, else what broke, with the seed,
/// the set-up and the step.
std::string driveEngineRandomly (std::uint64_t seed, const RandomDriveOptions& options = {});

} // namespace protest
