#pragma once
// The options of pliventa-render, parsed and checked before anything is loaded.

#include "host/ExactDecimal.h"
#include "host/RenderHost.h"

#include <optional>
#include <string>
#include <vector>

namespace pliventa::host
{

struct CommandLine
{
    std::string pluginPath;      ///< empty: next to the executable in the build tree
    bool describe = false;
    bool help = false;
    bool version = false;
    bool quiet = false;          ///< nothing on standard output or progress on success
    bool verbose = false;        ///< the plug-in's own messages shown as they come
    bool edit = false;           ///< set the render up in the plug-in's window first
    bool floatOutput = false;    ///< 32-bit float output whatever the input's sample format
    std::string input;           ///< empty: the built-in demo clip; "-": standard input
    std::string heldInput;       ///< where standard input was copied to, once it was
    std::string output;          ///< empty: derived from the input
    RenderRequest request;
    std::optional<std::string> targetLengthText; ///< frames, or seconds with an "s" suffix
    std::optional<ExactDecimal> stretchFactor;   ///< --stretch as typed (request.stretch holds its nearest double)
    std::vector<std::string> warnings;           ///< options that are taken but do nothing, one line each
};

/// False with `error` set for an unknown option, a missing or malformed value, a value out of
/// range, an empty argument, or file names given to --describe. Every number is read the same
/// way (see ExactDecimal); "--option=value" is "--option value"; after "--" every argument is a
/// file name.
bool parseCommandLine (int argc, const char* const* argv, CommandLine& commandLine, std::string& error);

/// Resolves a target length ("96000" frames or "2.5s", seconds rounded to the nearest frame,
/// halves up, as typed) at `sampleRate` for a source of `sourceLength` frames; false with
/// `error` when it is not usable.
bool resolveTargetLength (const std::string& text, double sampleRate, std::int64_t sourceLength, std::int64_t& frames,
                          std::string& error);

const char* usageText();

} // namespace pliventa::host
