#pragma once
// An input of "-": the stream on standard input, copied whole into a temporary file first.
// A render reads its input more than once (a FLAC of unknown length is counted before it is
// rendered, and the plug-in may ask for frames again), and libsndfile decodes FLAC only from a
// file it can seek in.

#include <string>

namespace pliventa::host
{

/// The input name that stands for standard input.
inline constexpr const char* kStandardInputName = "-";

/// Copies standard input into a temporary file that has no name in any folder (it goes when
/// the process ends, however it ends) and sets `path` to a name under which it can be opened.
/// False with `error` set when standard input is a terminal, or cannot be read or copied.
bool holdStandardInput (std::string& path, std::string& error);

/// `message` with `heldPath` written as "standard input".
std::string standardInputInUserTerms (std::string message, const std::string& heldPath);

} // namespace pliventa::host
