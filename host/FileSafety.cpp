#include "host/FileSafety.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pliventa::host
{
namespace
{
constexpr int kMaxChannels = 8;

// The temporary file being written, readable from a signal handler: the path lives in a
// fixed buffer and the flag says whether it is complete and names a file to remove.
char temporaryPath[4096];
volatile sig_atomic_t temporaryPathSet = 0;

extern "C" void removeTemporaryAndReraise (int signalNumber)
{
    if (temporaryPathSet != 0)
        unlink (temporaryPath);
    signal (signalNumber, SIG_DFL);
    raise (signalNumber);
}

void forgetTemporary() { temporaryPathSet = 0; }

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string fileNameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string systemError() { return std::strerror (errno); }

mode_t newFileMode()
{
    const mode_t mask = umask (0);
    umask (mask);
    return 0666 & ~mask;
}
} // namespace

bool checkClipForRender (int channels, std::int64_t frames, const std::string& path, std::string& error)
{
    if (channels > kMaxChannels)
    {
        error = "'" + path + "' has " + std::to_string (channels) + " channels; the plug-in renders 1 to "
                + std::to_string (kMaxChannels);
        return false;
    }
    if (channels < 1 || frames <= 0)
    {
        error = "'" + path + "' holds no audio";
        return false;
    }
    return true;
}

bool isSameFile (const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    if (stat (a.c_str(), &sa) != 0 || stat (b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool checkOutputPath (const std::string& output, const std::string& input, std::string& error)
{
    if (output.empty() || output.back() == '/')
    {
        error = "'" + output + "' is not a file name to write the result to";
        return false;
    }
    if (! input.empty() && isSameFile (output, input))
    {
        error = "the output '" + output + "' is the input file; choose another output file";
        return false;
    }
    struct stat st {};
    if (stat (output.c_str(), &st) == 0 && S_ISDIR (st.st_mode))
    {
        error = "cannot write '" + output + "': it is a folder";
        return false;
    }
    const std::string folder = folderOf (output);
    if (access (folder.c_str(), W_OK | X_OK) != 0)
    {
        error = "cannot write '" + output + "': folder '" + folder + "': " + systemError();
        return false;
    }
    return true;
}

bool TemporaryOutputFile::create (const std::string& path, std::string& error)
{
    discard();
    finalPath = path;
    const std::string pattern = folderOf (path) + "/." + fileNameOf (path) + ".partial-XXXXXX";
    if (pattern.size() >= sizeof (temporaryPath))
    {
        error = "cannot write '" + path + "': the path is too long";
        return false;
    }
    // The name is made in the buffer the signal handler reads, and marked as set before the
    // file exists: an interruption at any moment finds the file to remove.
    const mode_t mode = newFileMode();
    temporaryPathSet = 0;
    std::memcpy (temporaryPath, pattern.c_str(), pattern.size() + 1);
    temporaryPathSet = 1;
    const int fd = mkstemp (temporaryPath);
    if (fd < 0)
    {
        forgetTemporary();
        error = "cannot write '" + path + "': " + systemError();
        return false;
    }
    temporary = temporaryPath;
    fchmod (fd, mode);
    close (fd);
    return true;
}

bool TemporaryOutputFile::keep (std::string& error)
{
    if (rename (temporary.c_str(), finalPath.c_str()) != 0)
    {
        error = "cannot write '" + finalPath + "': " + systemError();
        discard();
        return false;
    }
    temporary.clear();
    forgetTemporary();
    return true;
}

void TemporaryOutputFile::discard()
{
    if (temporary.empty())
        return;
    unlink (temporary.c_str());
    temporary.clear();
    forgetTemporary();
}

std::string TemporaryOutputFile::inUserTerms (std::string message) const
{
    if (! temporary.empty())
        for (std::size_t at; (at = message.find (temporary)) != std::string::npos;)
            message.replace (at, temporary.size(), finalPath);
    return message;
}

bool writeAudioFileSafely (const std::string& path, const Audio& audio, int format, std::string& error)
{
    TemporaryOutputFile output;
    if (! output.create (path, error))
        return false;
    if (! writeAudioFile (output.path(), audio, format, error))
    {
        // Report the file the user named, not our temporary one.
        error = output.inUserTerms (error);
        return false;
    }
    return output.keep (error);
}

void removeTemporaryOutputOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndReraise;
    sigemptyset (&action.sa_mask);
    // SIGPIPE too: with its output piped into a reader that quits (| head), the tool ends there.
    for (int s : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction (s, &action, nullptr);
}

} // namespace pliventa::host
