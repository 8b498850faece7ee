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

/// Whether this process may write the existing file `path`: 0 when it may, otherwise the
/// errno value that says why not (EACCES, EROFS, ...).
using WriteAccess = int (*) (const std::string& path);

/// The system's answer for the process's effective user and groups (access lists, read-only
/// mounts and immutable files included). Root may write a file whatever its mode.
int systemWriteAccess (const std::string& path);

/// False with `error` set when the result could not be written to `output` at all: its folder
/// is missing or not writable, it names a folder, a pipe or a device, or it is the input file
/// itself; or when it
/// names an existing file that `mayWrite` says the user may not write (which the result,
/// renamed over it, would replace all the same).
bool checkOutputPath (const std::string& output, const std::string& input, std::string& error,
                      WriteAccess mayWrite = systemWriteAccess);

/// A new, empty temporary file in the folder of the final output, renamed to the output's
/// name by `keep` once complete. An output that is a symbolic link is written at the link's
/// target (the link stays); a file it replaces keeps its mode, and its owner and group as far
/// as the user may give them. It is removed when not kept (on failure, on destruction,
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
    /// when it cannot, or when the final name is an existing file the user may not write.
    bool keep (std::string& error);
    void discard();
    /// `message` with the temporary file's name replaced by the final one, for the user.
    std::string inUserTerms (std::string message) const;

private:
    std::string userPath;  ///< the output as the user named it, for messages
    std::string finalPath; ///< where it is written: a symbolic link's target
    std::string temporary;
};

/// Writes `audio` to a new temporary file in the folder of `path` and renames it to `path`
/// once complete. On failure the temporary file is removed and `path` is left untouched.
bool writeAudioFileSafely (const std::string& path, const Audio& audio, int format, std::string& error);

/// Makes every signal whose default action ends the process (all but SIGKILL and SIGSTOP, which
/// cannot be caught) remove the temporary file being written, if any, before the process ends
/// with that signal. A signal the process was started with ignored stays ignored. A handler
/// another component installed earlier stays in force: for the signals that as a rule end a
/// process (hang-up, interrupt, quit, terminate, broken pipe, limits, abort, faults) it runs
/// after the temporary file is removed; any other signal (a profiler's timer, a user signal)
/// is left to it alone.
void removeTemporaryOutputOnSignals();

} // namespace pliventa::host
