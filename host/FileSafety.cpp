#include "host/FileSafety.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace pliventa::host
{
namespace
{
constexpr int kMaxChannels = 8;

// The temporary file being written, readable from a signal handler: the path lives in a
// fixed buffer, and the state says whether it names a file to remove.
char temporaryPath[4096];
enum TemporaryState : int
{
    noTemporary,
    temporaryBeingMade, ///< mkstemp running: the buffer names nothing yet
    temporaryMade       ///< the buffer names our file
};
// Atomic rather than volatile: the handler may run on another thread than the one that fills
// the buffer, and a store that orders the buffer before it is seen there too.
std::atomic<int> temporaryState { noTemporary };
static_assert (std::atomic<int>::is_always_lock_free, "read from a signal handler");

/// How long a signal handled on another thread waits for a temporary file being made to be
/// named, in steps of 1 ms: making it takes microseconds, unless the folder's disk hangs.
constexpr int kMaxWaitForTemporaryMs = 2000;

void waitWhileTemporaryIsBeingMade()
{
    const timespec oneMillisecond { 0, 1000000 };
    for (int waited = 0; temporaryState == temporaryBeingMade && waited < kMaxWaitForTemporaryMs; ++waited)
        nanosleep (&oneMillisecond, nullptr);
}

// What each signal did before the handler below took it over.
struct sigaction previousAction[NSIG];

bool isFault (int signalNumber)
{
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE || signalNumber == SIGILL;
}

bool hasHandler (const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

/// The signals that mean "stop now" (a user, a terminal, a pipe, a limit, a fault): another
/// component's handler for one of them is run after the temporary file is removed. Any other
/// signal another component handles (a profiler's timer, a user signal) is its own business.
bool endsTheProcessAsARule (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGHUP:
        case SIGINT:
        case SIGQUIT:
        case SIGTERM:
        case SIGPIPE:
        case SIGXCPU:
        case SIGXFSZ:
        case SIGABRT: return true;
        default: return isFault (signalNumber);
    }
}

extern "C" void removeTemporaryAndEnd (int signalNumber, siginfo_t* info, void* context)
{
    waitWhileTemporaryIsBeingMade();
    if (temporaryState == temporaryMade)
    {
        unlink (temporaryPath);
        temporaryState = noTemporary;
    }
    const struct sigaction& previous = previousAction[signalNumber];
    if (isFault (signalNumber) && info != nullptr && info->si_code > 0)
    {
        // Raised by an instruction: returning runs it again, and the fault then meets what
        // handled it before (the default core dump, or a sanitizer's report).
        sigaction (signalNumber, &previous, nullptr);
        return;
    }
    if (hasHandler (previous) && ! isFault (signalNumber))
    {
        // Whoever handled it before decides what happens next. (A fault's handler is for
        // faults in the code; one sent from outside ends the process as sent.)
        if ((previous.sa_flags & SA_SIGINFO) != 0)
            previous.sa_sigaction (signalNumber, info, context);
        else
            previous.sa_handler (signalNumber);
        return;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    sigaction (signalNumber, &byDefault, nullptr);
    raise (signalNumber);
}

/// False for the signals whose default action stops, continues or does nothing, and for the
/// two no handler can take.
bool endsTheProcessByDefault (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH: return false;
        default: return true;
    }
}

/// Whether the clean-up takes `signalNumber` over, given what it did before: not when it was
/// ignored (as under nohup), nor when another component handles a signal that does not, as a
/// rule, end the process.
bool takeOver (int signalNumber, const struct sigaction& previous)
{
    if (! endsTheProcessByDefault (signalNumber) || (! hasHandler (previous) && previous.sa_handler == SIG_IGN))
        return false;
    return ! hasHandler (previous) || endsTheProcessAsARule (signalNumber);
}

/// The buffer's contents are written before the state is, and read after it is, on any thread.
void setTemporaryState (TemporaryState state)
{
    std::atomic_signal_fence (std::memory_order_seq_cst);
    temporaryState.store (state, std::memory_order_seq_cst);
}

void forgetTemporary() { setTemporaryState (noTemporary); }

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

std::string protectedFileError (const std::string& path, int reason)
{
    return "'" + path + "' exists and you may not write it (" + std::strerror (reason)
           + "); it was left as it is: make it writable, or choose another output file";
}

bool existsAsFile (const std::string& path)
{
    struct stat st {};
    return stat (path.c_str(), &st) == 0 && ! S_ISDIR (st.st_mode);
}

/// True when `path` exists as something other than a regular file or a folder: a pipe, a
/// device or a socket, which a file renamed over it would replace (and a reader or writer
/// at the other end would never see).
bool existsAsSpecialFile (const std::string& path)
{
    struct stat st {};
    return stat (path.c_str(), &st) == 0 && ! S_ISDIR (st.st_mode) && ! S_ISREG (st.st_mode);
}

std::string specialFileError (const std::string& path)
{
    return "cannot write '" + path + "': it is a pipe or a device, not a file; choose a file name for the output";
}

/// Where writing `path` really lands: a symbolic link (or a chain of them) is followed to the
/// file it names, existing or not, as cp would write through it.
std::string linkTarget (std::string path)
{
    // The system's own limit on links in a row; past it the name is used as it stands.
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks; ++i)
    {
        struct stat st {};
        if (lstat (path.c_str(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return path;
        std::string target (static_cast<std::size_t> (PATH_MAX), '\0');
        const ssize_t length = readlink (path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t> (length) >= target.size())
            return path;
        target.resize (static_cast<std::size_t> (length));
        path = target.front() == '/' ? target : folderOf (path) + "/" + target;
    }
    return path;
}

/// Gives the new file `temporary` the owner, group and mode of the file `existing` it is about
/// to replace, as far as this process may: an owner only root may give, a group only one the
/// user belongs to. The mode is set last, since a change of owner clears set-user-ID bits.
void takeOverOwnershipAndMode (const std::string& temporary, const struct stat& existing)
{
    if (chown (temporary.c_str(), existing.st_uid, existing.st_gid) != 0)
        (void) ! chown (temporary.c_str(), static_cast<uid_t> (-1), existing.st_gid);
    chmod (temporary.c_str(), existing.st_mode & 07777);
}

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

bool checkOutputPath (const std::string& output, const std::string& input, std::string& error, WriteAccess mayWrite)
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
    if (existsAsSpecialFile (output))
    {
        error = specialFileError (output);
        return false;
    }
    const std::string folder = folderOf (linkTarget (output));
    if (access (folder.c_str(), W_OK | X_OK) != 0)
    {
        error = "cannot write '" + output + "': folder '" + folder + "': " + systemError();
        return false;
    }
    // The result is renamed over an existing file, which needs only the folder's permission:
    // the file's own is asked here, as a copy onto it would.
    if (existsAsFile (output))
        if (const int reason = mayWrite (output); reason != 0)
        {
            error = protectedFileError (output, reason);
            return false;
        }
    return true;
}

int systemWriteAccess (const std::string& path)
{
    return faccessat (AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool TemporaryOutputFile::create (const std::string& path, std::string& error)
{
    discard();
    userPath = path;
    finalPath = linkTarget (path);
    const std::string pattern = folderOf (finalPath) + "/." + fileNameOf (finalPath) + ".partial-XXXXXX";
    if (pattern.size() >= sizeof (temporaryPath))
    {
        error = "cannot write '" + path + "': the path is too long";
        return false;
    }
    // The handler is given the name only once mkstemp has made the file under it (a name it
    // merely tried may be another process's file). Meanwhile signals wait on this thread, and
    // a handler on another thread waits for the name, so that none is lost in between.
    const mode_t mode = newFileMode();
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back ('\0');
    sigset_t all, before;
    sigfillset (&all);
    pthread_sigmask (SIG_BLOCK, &all, &before);
    setTemporaryState (temporaryBeingMade);
    const int fd = mkstemp (name.data());
    const int reason = errno;
    if (fd >= 0)
        std::memcpy (temporaryPath, name.data(), name.size());
    setTemporaryState (fd >= 0 ? temporaryMade : noTemporary);
    pthread_sigmask (SIG_SETMASK, &before, nullptr);
    if (fd < 0)
    {
        error = "cannot write '" + path + "': " + std::strerror (reason);
        return false;
    }
    temporary = name.data();
    fchmod (fd, mode);
    close (fd);
    return true;
}

bool TemporaryOutputFile::keep (std::string& error)
{
    // Asked again: a render takes a while, and the file may have been protected meanwhile.
    if (existsAsSpecialFile (finalPath))
    {
        error = specialFileError (userPath);
        discard();
        return false;
    }
    struct stat existing {};
    if (stat (finalPath.c_str(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        if (const int reason = systemWriteAccess (finalPath); reason != 0)
        {
            error = protectedFileError (userPath, reason);
            discard();
            return false;
        }
        takeOverOwnershipAndMode (temporary, existing);
    }
    if (rename (temporary.c_str(), finalPath.c_str()) != 0)
    {
        error = "cannot write '" + userPath + "': " + systemError();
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
            message.replace (at, temporary.size(), userPath);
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
    action.sa_sigaction = removeTemporaryAndEnd;
    action.sa_flags = SA_SIGINFO;
    // No other signal interrupts the clean-up.
    sigfillset (&action.sa_mask);
    // SIGPIPE among them: with its output piped into a reader that quits (| head), the tool ends
    // there. The numbers the C library keeps for itself refuse the first call.
    for (int s = 1; s < NSIG; ++s)
        if (sigaction (s, nullptr, &previousAction[s]) == 0 && takeOver (s, previousAction[s]))
            sigaction (s, &action, nullptr);
}

} // namespace pliventa::host
