#pragma once
// Drives one engine through the public interface with calls chosen from a seed: any mode,
// channel count, rate and creation block, then factor changes in and out of range, block
// lengths, process calls with the asked count and with wrong ones, damaged input, drains,
// resets and questions at random points. Every answer is checked against what the interface
// header promises: among them, that a drain hands out everything, and that a clip after a
// reset renders as from a fresh engine with the same settings. The first broken promise ends
// the session.

#include <cstdint>
#include <string>

namespace protest
{

struct RandomDriveOptions
{
    int steps = 60;                 ///< calls after creation
};

/// One session from `seed`; empty when every promise held, else what broke, with the seed,
/// the set-up and the step.
std::string driveEngineRandomly (std::uint64_t seed, const RandomDriveOptions& options = {});

} // namespace protest
