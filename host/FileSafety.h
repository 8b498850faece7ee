#pragma once
// The tool's care for the files it is given: what it refuses to render, and writing the
// result so that no half-written file ever stands under the output's name (a failed or
// interrupted write leaves the folder as it was, and the input is never overwritten).

#include "host/Audio.h"

#include <cstdint>
#include <string>

namespace pliventa::host
{

/// False with `error` set when the clip read from `path` cannot be rendered (no frames,
/// or more channels than the plug-in takes).
bool checkClipForRender (int channels, std::int64_t frames, const std::string& path, std::string& error);

/// True when both paths name the same existing file (also through links).
bool isSameFile (const std::string& a, const std::string& b);

/// False with `error` set when the result could not be written to `output` at all: its folder
/// is missing or not writable, it names a folder, or it is the input file itself.
bool checkOutputPath (const std::string& output, const std::string& input, std::string& error);

/// A new, empty temporary file in the folder of the final output, renamed to the output's
/// name by `keep` once complete. It is removed when not kept (on failure, on destruction,
/// and on the signals of removeTemporaryOutputOnSignals). One at a time: the signal handler
/// knows one temporary file.
class TemporaryOutputFile
{
public:
    TemporaryOutputFile() = default;
    ~TemporaryOutputFile() { discard(); }
    TemporaryOutputFile (const TemporaryOutputFile&) = delete;
    TemporaryOutputFile& operator= (const TemporaryOutputFile&) = delete;

    /// False with `error` set when the file cannot be made.
    bool create (const std::string& finalPath, std::string& error);
    const std::string& path() const { return temporary; }
    /// Renames the file to the final name; false with `error` set (and the file removed)
    /// when it cannot.
    bool keep (std::string& error);
    void discard();
    /// `message` with the temporary file's name replaced by the final one, for the user.
    std::string inUserTerms (std::string message) const;

private:
    std::string finalPath, temporary;
};

/// Writes `audio` to a new temporary file in the folder of `path` and renames it to `path`
/// once complete. On failure the temporary file is removed and `path` is left untouched.
bool writeAudioFileSafely (const std::string& path, const Audio& audio, int format, std::string& error);

/// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary file being written (if any)
/// before the process ends with the signal.
void removeTemporaryOutputOnSignals();

} // namespace pliventa::host
