/*
 * Copies standard input into a temporary file, so that a stream that may be a pipe can be opened
 * by path and read at any position. holdStandardInput hands out a path that names the open
 * descriptor, not the deleted file. standardInputInUserTerms takes that path and replaces it in
 * messages with words the user knows.
 */
#include "host/StandardInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pliventa::host
{
namespace
{
constexpr std::size_t kCopyBlockBytes = 1 << 16;

std::string temporaryFolder()
{
    const char* folder = std::getenv ("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked, so the loop advances by what was accepted and
        // repeats.
        const ssize_t written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}
} // namespace

bool holdStandardInput (std::string& path, std::string& error)
{
    if (::isatty (STDIN_FILENO))
    {
        error = "the input - reads standard input, which is a terminal here; pipe or redirect a file into it "
                "(pliventa-render - out.wav < in.wav)";
        return false;
    }
    // mkostemp overwrites the six X characters in place, so the name needs a writable buffer.
    std::string name = temporaryFolder() + "/pliventa-stdin-XXXXXX";
    const int fd = ::mkostemp (name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot hold standard input in a temporary file in '" + temporaryFolder() + "': " + std::strerror (errno);
        return false;
    }
    ::unlink (name.c_str());
    std::vector<char> block (kCopyBlockBytes);
    for (;;)
    {
        const ssize_t got = ::read (STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        // A negative count short-circuits here, so it never reaches the cast to an unsigned size.
        if (got < 0 || ! writeAll (fd, block.data(), static_cast<std::size_t> (got)))
        {
            error = std::string (got < 0 ? "cannot read standard input: " : "cannot hold standard input in a temporary file in '"
                                                                                + temporaryFolder() + "': ")
                    + std::strerror (errno);
            ::close (fd);
            return false;
        }
    }
    // The descriptor stays open for the process's life: the file is reached through it alone.
    path = "/proc/self/fd/" + std::to_string (fd);
    return true;
}

std::string standardInputInUserTerms (std::string message, const std::string& heldPath)
{
    // An empty search text matches at every position, so the loop below would never end.
    if (heldPath.empty())
        return message;
    for (auto at = message.find (heldPath); at != std::string::npos; at = message.find (heldPath, at))
    {
        // Quoted as a file name in the message: the quotes go with it.
        const bool quoted = at > 0 && message[at - 1] == '\'' && at + heldPath.size() < message.size()
                            && message[at + heldPath.size()] == '\'';
        const std::string replacement = "standard input";
        if (quoted)
            message.replace (at - 1, heldPath.size() + 2, replacement);
        else
            message.replace (at, heldPath.size(), replacement);
        // Resumes just past the inserted text. A quoted path found at 10 is replaced from 9, and
        // the 14 new characters end before 23, which is 10 + 14 - 1.
        at += replacement.size() - (quoted ? 1 : 0);
    }
    return message;
}

} // namespace pliventa::host
