#include "host/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pliventa::host
{
namespace
{
constexpr double kMinFactor = 0.25, kMaxFactor = 4.0;

bool parseNumber (const std::string& text, double& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite (value);
}

std::string numberText (double v)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%g", v);
    return buffer;
}

bool inRange (const char* option, const std::string& text, double lo, double hi, double& value, std::string& error)
{
    if (! parseNumber (text, value))
    {
        error = std::string (option) + ": '" + text + "' is not a number";
        return false;
    }
    if (value < lo || value > hi)
    {
        error = std::string (option) + ": " + text + " is out of range (" + numberText (lo) + " to " + numberText (hi) + ")";
        return false;
    }
    return true;
}

/// `text` as an exact decimal between `lo` and `hi` (decimals too): the form --stretch takes.
bool exactInRange (const char* option, const std::string& text, const char* lo, const char* hi, ExactDecimal& value,
                   std::string& error)
{
    double approximate = 0.0;
    if (! ExactDecimal::parse (text, value))
    {
        error = std::string (option) + ": '" + text + "' is not a "
                + (parseNumber (text, approximate) ? "decimal number (write it as 1.5 or 15e-1)" : "number");
        return false;
    }
    ExactDecimal low, high;
    ExactDecimal::parse (lo, low);
    ExactDecimal::parse (hi, high);
    if (value.compare (low) < 0 || value.compare (high) > 0)
    {
        error = std::string (option) + ": " + text + " is out of range (" + lo + " to " + hi + ")";
        return false;
    }
    return true;
}

/// `ratio` to six digits, or as many more as show on which side of 0.25 to 4 it lies.
std::string ratioText (double ratio)
{
    char buffer[40];
    for (int digits = 6; digits <= 17; ++digits)
    {
        std::snprintf (buffer, sizeof (buffer), "%.*g", digits, ratio);
        const double shown = std::strtod (buffer, nullptr);
        if ((shown < kMinFactor) == (ratio < kMinFactor) && (shown > kMaxFactor) == (ratio > kMaxFactor))
            break;
    }
    return buffer;
}

/// Which of an option's two words `text` is (0 or 1); anything else is an error.
bool whichWord (const char* option, const std::string& text, const char* first, const char* second, int& index,
                std::string& error)
{
    if (text != first && text != second)
    {
        error = std::string (option) + ": '" + text + "' is neither " + first + " nor " + second;
        return false;
    }
    index = text == first ? 0 : 1;
    return true;
}
} // namespace

const char* usageText()
{
    return "usage: pliventa-render [options] [input [output]]\n"
           "\n"
           "Renders an audio file (WAV, AIFF or FLAC, 1 to 8 channels) through the pliventaAAX\n"
           "plug-in, keeping its sample rate. The output's name sets its format: .wav, .aif,\n"
           ".aiff or .flac; the input's sample format is kept where that format holds it, and the\n"
           "nearest one taken where it does not (float or 32-bit into FLAC become 24-bit;\n"
           "8-bit is unsigned in WAV, signed in AIFF and FLAC).\n"
           "Without an output name the result goes beside the input as <input>-pliventa.<ext>;\n"
           "an existing file is replaced only if you may write it.\n"
           "The file is read and written as the render goes, so memory does not grow with its\n"
           "length (it does with the sample rate and the channel count); the output appears\n"
           "under its name only once it is complete.\n"
           "\n"
           "Without an input it renders the built-in demo clip at a stretch of 1.5, writing\n"
           "pliventa-demo-clip.wav and pliventa-demo-clip-rendered.wav into the current folder.\n"
           "\n"
           "AudioSuite options:\n"
           "  --stretch F          duration factor, 0.25 to 4 (default 1), a decimal number\n"
           "                       (1.5, 15e-1); the output holds round(input frames x F)\n"
           "                       frames for F exactly as typed, halves rounded up\n"
           "  --pitch P            pitch factor, 0.25 to 4 (default 1)\n"
           "  --semitones          read --pitch in semitones, -24 to 24\n"
           "  --voicing V          voicing of the material, 0 to 1 (default 0.5)\n"
           "  --mode M             general or dialogue (default general)\n"
           "  --formants on|off    formant preservation (default off; always off in dialogue mode)\n"
           "TC/E option:\n"
           "  --target-length L    output length in frames, or in seconds with an s suffix (2.5s,\n"
           "                       to the nearest frame); 0.25 to 4 times the input length;\n"
           "                       not with --stretch\n"
           "Other options:\n"
           "  --float              write 32-bit float samples (.wav or .aiff), so that nothing\n"
           "                       above full scale clips, whatever the input's sample format\n"
           "  --window N           host window in frames, 1 to 65536 (default 1024)\n"
           "  --plugin PATH        the plug-in library (default: the build tree's pliventaAAX.so)\n"
           "  --edit               open the plug-in's window (needs a display you can see it on)\n"
           "                       and render with its settings once you close the window\n"
           "  --describe           print the plug-in's registered description and exit (no\n"
           "                       file names)\n"
           "  --quiet              print nothing on a clean render (errors, and warnings of input\n"
           "                       samples replaced by silence or of clipped output, still go to\n"
           "                       standard error)\n"
           "  --verbose            show the plug-in's own debug messages as they come; without it\n"
           "                       they are shown only when the render fails, after the error\n"
           "  --help               this text\n";
}

bool parseCommandLine (int argc, const char* const* argv, CommandLine& cl, std::string& error)
{
    std::optional<double> pitch;
    std::string pitchText;  // as typed, for a message that shows why it is out of range
    bool semitones = false;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&] (std::string& out) {
            if (i + 1 >= argc)
            {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        double number = 0.0;

        if (arg == "--help" || arg == "-h")
            cl.help = true;
        else if (arg == "--describe")
            cl.describe = true;
        else if (arg == "--quiet")
            cl.quiet = true;
        else if (arg == "--verbose")
            cl.verbose = true;
        else if (arg == "--edit")
            cl.edit = true;
        else if (arg == "--float")
            cl.floatOutput = true;
        else if (arg == "--semitones")
            semitones = true;
        else if (arg == "--plugin")
        {
            if (! value (cl.pluginPath))
                return false;
        }
        else if (arg == "--stretch")
        {
            ExactDecimal factor;
            if (! value (text) || ! exactInRange ("--stretch", text, "0.25", "4", factor, error))
                return false;
            cl.request.stretch = std::strtod (text.c_str(), nullptr);
            cl.stretchFactor = factor;
        }
        else if (arg == "--pitch")
        {
            if (! value (text))
                return false;
            if (! parseNumber (text, number))
            {
                error = "--pitch: '" + text + "' is not a number";
                return false;
            }
            pitch = number;
            pitchText = text;
        }
        else if (arg == "--voicing")
        {
            if (! value (text) || ! inRange ("--voicing", text, 0.0, 1.0, number, error))
                return false;
            cl.request.voicing = number;
        }
        else if (arg == "--mode")
        {
            int word = 0;
            if (! value (text) || ! whichWord ("--mode", text, "general", "dialogue", word, error))
                return false;
            cl.request.dialogueMode = word == 1;
        }
        else if (arg == "--formants")
        {
            int word = 0;
            if (! value (text) || ! whichWord ("--formants", text, "on", "off", word, error))
                return false;
            cl.request.formantPreservation = word == 0;
        }
        else if (arg == "--target-length")
        {
            if (! value (text))
                return false;
            cl.targetLengthText = text;
        }
        else if (arg == "--window")
        {
            if (! value (text) || ! inRange ("--window", text, 1.0, 65536.0, number, error))
                return false;
            if (number != std::floor (number))
            {
                error = "--window: " + text + " is not a whole number";
                return false;
            }
            cl.request.windowSize = static_cast<int> (number);
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
        else
            positional.push_back (arg);
    }

    if (pitch)
    {
        if (semitones)
        {
            if (*pitch < -24.0 || *pitch > 24.0)
            {
                error = "--pitch: " + pitchText + " semitones is out of range (-24 to 24)";
                return false;
            }
            cl.request.pitch = std::pow (2.0, *pitch / 12.0);
        }
        else
        {
            if (*pitch < kMinFactor || *pitch > kMaxFactor)
            {
                error = "--pitch: " + pitchText + " is out of range (0.25 to 4; use --semitones for semitones)";
                return false;
            }
            cl.request.pitch = *pitch;
        }
    }
    else if (semitones)
    {
        error = "--semitones needs --pitch";
        return false;
    }
    if (cl.targetLengthText && cl.request.stretch)
    {
        error = "--target-length and --stretch exclude each other";
        return false;
    }
    if (positional.size() > 2)
    {
        error = "too many file names (one input and one output at most)";
        return false;
    }
    if (cl.describe && ! positional.empty())
    {
        error = "--describe prints the plug-in's description and renders nothing; it takes no file names";
        return false;
    }
    if (! positional.empty())
        cl.input = positional[0];
    if (positional.size() > 1)
        cl.output = positional[1];
    return true;
}

bool resolveTargetLength (const std::string& text, double sampleRate, std::int64_t sourceLength, std::int64_t& frames,
                          std::string& error)
{
    const bool seconds = ! text.empty() && text.back() == 's';
    ExactDecimal value;
    if (! ExactDecimal::parse (seconds ? text.substr (0, text.size() - 1) : text, value) || value.isZero()
        || value.isNegative())
    {
        error = "--target-length: '" + text + "' is not a positive length (frames, or seconds with an s suffix)";
        return false;
    }
    if (! seconds && ! value.isWhole())
    {
        error = "--target-length: " + text + " frames is not a whole number (add s for seconds)";
        return false;
    }
    if (sourceLength <= 0)
    {
        error = "--target-length: the input is empty";
        return false;
    }
    const std::int64_t rate = std::llround (sampleRate);
    const std::int64_t target = value.roundedProduct (seconds ? rate : 1);
    // 0.25 to 4 times the source, in whole frames: no rounding of a ratio decides.
    const __int128 shortest = (sourceLength + 3) / 4;
    const __int128 longest = std::min<__int128> (static_cast<__int128> (sourceLength) * 4, std::numeric_limits<std::int64_t>::max());
    if (target < shortest || target > longest)
    {
        // A target past the largest frame count is held there; its ratio comes from the text.
        const bool heldAtLargest = target == std::numeric_limits<std::int64_t>::max();
        const std::string inFrames = seconds ? std::string (heldAtLargest ? "over " : "") + std::to_string (target) + " frames at "
                                                   + std::to_string (rate) + " Hz, "
                                             : "";
        const double targetFrames = ! heldAtLargest
                                        ? static_cast<double> (target)
                                        : std::strtod (text.c_str(), nullptr) * static_cast<double> (seconds ? rate : 1);
        error = "--target-length: " + text + " is " + inFrames
                + ratioText (targetFrames / static_cast<double> (sourceLength)) + " times the input length of "
                + std::to_string (sourceLength) + " frames; it must lie between 0.25 and 4 times ("
                + std::to_string (static_cast<std::int64_t> (shortest)) + " to " + std::to_string (static_cast<std::int64_t> (longest))
                + " frames)";
        return false;
    }
    frames = target;
    return true;
}

} // namespace pliventa::host
