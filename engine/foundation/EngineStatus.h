#pragma once

/// Status of every fallible operation of the engine and the signal-processing foundation.
/// Factories leave their out pointer null on any status other than Ok.
enum class EngineStatus : int
{
    Ok = 0,
    FactorRefused = 2,            ///< a factor change the core or driver refused; the earlier factors stay
    OutOfMemory = 1000001,
    WrongState = 5000002,
    InvalidArgument = 5000003,
    SampleRateOutOfRange = 5000004,
    ChannelCountOutOfRange = 5000005,
    NoData = -1                   ///< nothing more to output
};

inline constexpr int toInt (EngineStatus s) noexcept { return static_cast<int> (s); }
