#include "host/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace pliventa::host
{
namespace
{
/// The extensions the tool writes, as a user reads them in a message.
const char* const kOutputExtensionsText = ".wav, .aif, .aiff or .flac";

/// Where the extension of the path's file name starts (its dot), npos when it has none.
std::size_t extensionStart (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    const auto dot = path.find_last_of ('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
}

std::string lowerCaseExtension (const std::string& path)
{
    std::string extension = extensionOf (path);
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return extension;
}

int containerForExtension (const std::string& extension, int inputContainer)
{
    if (extension == ".wav")
        // A multichannel file keeps its extensible header (and with it the speaker layout).
        return inputContainer == SF_FORMAT_WAVEX ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    if (extension == ".aif" || extension == ".aiff")
        return SF_FORMAT_AIFF;
    if (extension == ".flac")
        return SF_FORMAT_FLAC;
    return 0;
}

/// The sample formats to try, best first: the input's own, then the nearest in resolution.
/// 8-bit audio takes the container's own 8-bit kind: unsigned in WAV, signed in AIFF and FLAC
/// (libsndfile would write unsigned 8-bit AIFF as AIFC 'raw ', which common readers refuse).
std::vector<int> candidatesFor (int subtype, int container)
{
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8)
        return { container == SF_FORMAT_AIFF || container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8,
                 SF_FORMAT_PCM_16 };
    switch (subtype)
    {
        case SF_FORMAT_DOUBLE: return { SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24 };
        case SF_FORMAT_FLOAT: return { SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24 };
        case SF_FORMAT_PCM_32: return { SF_FORMAT_PCM_32, SF_FORMAT_PCM_24 };
        case SF_FORMAT_PCM_24: return { SF_FORMAT_PCM_24 };
        default: return { SF_FORMAT_PCM_16 };
    }
}

bool holds (int format, int channels, int sampleRate)
{
    SF_INFO info {};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check (&info) != 0;
}

int bytesPerSample (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 2;
    }
}

/// The extension that names `format`'s container (".wav", ".aiff" or ".flac").
std::string extensionFor (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_AIFF: return ".aiff";
        case SF_FORMAT_FLAC: return ".flac";
        default: return ".wav";
    }
}
} // namespace

std::string extensionOf (const std::string& path)
{
    const auto dot = extensionStart (path);
    return dot == std::string::npos ? std::string() : path.substr (dot);
}

bool outputFormatFor (const std::string& outputPath, int inputFormat, int channels, int sampleRate, int& format,
                      std::string& error)
{
    const std::string extension = lowerCaseExtension (outputPath);
    const int container = containerForExtension (extension, inputFormat & SF_FORMAT_TYPEMASK);
    if (container == 0)
    {
        error = "cannot tell the output format of '" + outputPath + "' from its name: it must end in "
                + kOutputExtensionsText;
        return false;
    }
    const int subtype = inputFormat & SF_FORMAT_SUBMASK;
    for (const int candidate : candidatesFor (subtype, container))
        if (holds (container | candidate, channels, sampleRate))
        {
            format = container | candidate;
            return true;
        }
    // Every container named above holds 16-bit audio; what is left is a channel count or a
    // rate the container cannot take.
    format = container | SF_FORMAT_PCM_16;
    if (holds (format, channels, sampleRate))
        return true;
    error = "cannot write '" + outputPath + "': its format does not take " + std::to_string (channels)
            + " channel(s) at " + std::to_string (sampleRate) + " Hz";
    return false;
}

bool formatForLength (int format, int channels, std::int64_t frames, int& formatToOpen, std::string& error)
{
    // What the 32-bit chunk sizes can count, less room for the header chunks.
    constexpr std::int64_t kClassicLimit = (std::int64_t (1) << 32) - (std::int64_t (1) << 20);
    const int container = format & SF_FORMAT_TYPEMASK;
    const std::int64_t bytes = frames * channels * bytesPerSample (format & SF_FORMAT_SUBMASK);
    formatToOpen = format;
    if (bytes <= kClassicLimit || container == SF_FORMAT_FLAC)
        return true;
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)
    {
        formatToOpen = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
        return true;
    }
    error = "the result would hold " + std::to_string (bytes / 1000000) + " MB of audio, more than an AIFF file can; "
            "write it as .wav or .flac";
    return false;
}

bool writesExtension (const std::string& path)
{
    return containerForExtension (lowerCaseExtension (path), 0) != 0;
}

std::string derivedOutputPath (const std::string& input, int inputFormat)
{
    const auto dot = extensionStart (input);
    const std::string stem = input.substr (0, dot);
    return stem + "-pliventa" + (writesExtension (input) ? input.substr (dot) : extensionFor (inputFormat));
}

} // namespace pliventa::host
