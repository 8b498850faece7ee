#pragma once
// The cores under test, made and initialised as the adapters make them.

#include <gtest/gtest.h>

#include <memory>

namespace stretchtest
{
/// The smallest combined factor the adapters give their cores.
constexpr float coreMinCombinedFactor = 0.05625f;

/// A core of type Core for `channels` channels at `rate`, its init() checked to succeed.
template <typename Core>
std::unique_ptr<Core> initialisedCore (int channels, float rate)
{
    auto core = std::make_unique<Core> (channels, rate, coreMinCombinedFactor);
    EXPECT_EQ (core->init(), 0);
    return core;
}
} // namespace stretchtest
