/*
 * Turns the arguments of pliventa-render into a CommandLine, or into a one-line error for the
 * user. parseCommandLine walks the arguments once, checking each value as it meets it, and leaves
 * until after the loop the checks that depend on more than one option, so options may come in any
 * order. Numbers pass through readNumber and then checkRange, which judge the exact decimal as
 * typed; the nearest double is what goes into the request. A target length is only stored as text
 * there, because its limits depend on the input: resolveTargetLength turns it into frames once the
 * caller knows the sample rate and the source length.
 */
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
// Only ratioText uses these two. The checks on --stretch and --pitch pass the same limits as
// decimal text, and resolveTargetLength works them out in whole frames, so a change of range has
// to be made in each place.
constexpr double kMinFactor = 0.25, kMaxFactor = 4.0;

/// A number as every option takes it: an exact decimal (digits, an optional point, an optional
/// exponent; no blanks, no hexadecimal, no "inf"), and its nearest double. False with `error`
/// naming the option when `text` is no such number.
bool readNumber (const std::string& option, const std::string& text, ExactDecimal& exact, double& value, std::string& error)
{
    if (ExactDecimal::parse (text, exact))
    {
        // Its syntax is a part of strtod's; a number too large to be a double is out of range
        // wherever it is asked for, and is never used as a double.
        value = std::strtod (text.c_str(), nullptr);
        return true;
    }
    // Hexadecimal, or with blanks before it: a number to strtod, but not one an option takes.
    char* end = nullptr;
    // Reached only for text already refused; this second look just picks the wording. "0x10" is
    // read to its end as 16 and gets the hint about decimal notation, while "1.5x" stops at the x
    // and "inf" is not finite, so both are simply called no number. With empty text strtod is not
    // called and `end` stays null, hence the null test before it is followed.
    const double asRead = text.empty() ? 0.0 : std::strtod (text.c_str(), &end);
    const bool otherNumber = ! text.empty() && end != nullptr && *end == '\0' && std::isfinite (asRead);
    error = option + ": '" + text + "' is not a " + (otherNumber ? "decimal number (write it as 1.5 or 15e-1)" : "number");
    return false;
}

/// `number` (typed as `text`) between `lo` and `hi`, both included, compared exactly; `unit` and
/// `note` complete the message ("25 semitones is out of range (-24 to 24)").
bool checkRange (const std::string& option, const std::string& text, const ExactDecimal& number, const char* lo, const char* hi,
                 std::string& error, const std::string& unit = {}, const std::string& note = {})
{
    // The limits come as text so that they are compared as decimals, like the number itself. The
    // results of these two parses are not looked at, so `lo` and `hi` must be well-formed decimal
    // literals.
    ExactDecimal low, high;
    ExactDecimal::parse (lo, low);
    ExactDecimal::parse (hi, high);
    // A --stretch of 4.00000000000000000001 has 4.0 as its nearest double, yet it is refused here
    // because the doubles are not what is compared.
    if (number.compare (low) >= 0 && number.compare (high) <= 0)
        return true;
    error = option + ": " + text + unit + " is out of range (" + lo + " to " + hi + note + ")";
    return false;
}

/// `ratio` to six digits, or as many more as show on which side of 0.25 to 4 it lies.
std::string ratioText (double ratio)
{
    // Large enough for 17 significant digits with sign, point and exponent.
    char buffer[40];
    // A ratio of 4.0000001 prints as "4" with six or seven digits, which would tell the user that
    // 4 is not within 0.25 to 4; eight digits give "4.0000001" and the loop stops. Seventeen
    // digits give back the very same double, so the last pass is sure to agree.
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
    // The match is exact, capitals included, and `index` is left untouched on failure.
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
    // The ranges, defaults and option names are written out by hand here, so a change to a check
    // or an option in parseCommandLine has to be repeated in this text.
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
           "An input of - reads a WAV, AIFF or FLAC stream from standard input (held in a\n"
           "temporary file while it renders); its output needs a name. A file name that starts\n"
           "with - goes after --, which ends the options. An option's value may follow it\n"
           "after = (--stretch=1.5).\n"
           "\n"
           "AudioSuite options:\n"
           "  --stretch F          duration factor, 0.25 to 4 (default 1), a decimal number\n"
           "                       (1.5, 15e-1); the output holds round(input frames x F)\n"
           "                       frames for F exactly as typed, halves rounded up\n"
           "  --pitch P            pitch factor, 0.25 to 4 (default 1)\n"
           "  --semitones          read --pitch in semitones, -24 to 24\n"
           "  --voicing V          voicing of the material, 0 to 1 (default 0.5)\n"
           "  --mode M             general or dialogue (default general)\n"
           "  --formants on|off    formant preservation (default off; always off in dialogue\n"
           "                       mode, where on is taken with a warning)\n"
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
           "  --version            print the version and exit\n"
           "  --help               this text\n";
}

namespace
{
/// The options that take a value (as the next argument, or after '=' in the same one).
bool takesValue (const std::string& option)
{
    // This list must agree with the branches of parseCommandLine that call value(). An option left
    // out would still work as "--name 1" but be refused as "--name=1"; a plain switch added here
    // would have its attached value silently dropped.
    for (const char* name : { "--plugin", "--stretch", "--pitch", "--voicing", "--mode", "--formants", "--target-length", "--window" })
        if (option == name)
            return true;
    return false;
}
} // namespace

// Fields of `cl` are set as the options are met, so it may be partly filled when this returns
// false. A repeated option keeps its last value. --help and --version only set a flag: parsing
// goes on, and a mistake later in the line still makes the call fail.
bool parseCommandLine (int argc, const char* const* argv, CommandLine& cl, std::string& error)
{
    std::optional<ExactDecimal> pitch;
    std::string pitchText;  // as typed, for a message that shows why it is out of range
    bool semitones = false;
    bool optionsEnded = false;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // A lone "-" counts as a file name, since it stands for standard input. The empty test has
        // to come before arg[0] is looked at.
        if (optionsEnded || arg.empty() || arg == "-" || arg[0] != '-')
        {
            if (arg.empty())
            {
                // An empty cl.input means the built-in demo clip and an empty cl.output a derived
                // name, so '' (from an unset shell variable, say) would otherwise pass for a name
                // that was never given.
                error = "an empty argument ('') names no file; leave it out to use the default";
                return false;
            }
            positional.push_back (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        // --stretch=1.5 is --stretch 1.5.
        std::optional<std::string> attached;
        // Only the first = splits, so "--plugin=/a=b.so" keeps the path "/a=b.so". Arguments with
        // a single dash are not split and end up as unknown options.
        if (const auto equals = arg.find ('='); arg.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            // The value must be copied before the erase, which cuts it off `arg`; from then on
            // `arg` is the bare name that the branches below compare with.
            attached = arg.substr (equals + 1);
            arg.erase (equals);
            if (! takesValue (arg))
            {
                error = (arg == "--" || arg.size() <= 2 ? "unknown option " + arg + "=" + *attached + " (see --help)"
                                                         : arg + " takes no value");
                return false;
            }
        }
        // Fetches the option's value, preferring the attached one. Otherwise it takes the next
        // argument whatever it looks like and moves `i` past it, so "--pitch -12" works and the
        // -12 is not parsed again as an option. Call it at most once per option. An attached empty
        // value ("--mode=") counts as given and is left to the option's own check.
        auto value = [&] (std::string& out) {
            if (attached)
                out = *attached;
            else if (i + 1 < argc)
                out = argv[++i];
            else
            {
                error = arg + " needs a value";
                return false;
            }
            return true;
        };
        std::string text;
        ExactDecimal exact;
        double number = 0.0;

        if (arg == "--help" || arg == "-h")
            cl.help = true;
        else if (arg == "--version")
            cl.version = true;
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
            if (cl.pluginPath.empty())
            {
                // An empty pluginPath stands for the default library, so "--plugin=" would quietly
                // load that one instead.
                error = "--plugin: an empty path names no library; leave the option out to use the default";
                return false;
            }
        }
        else if (arg == "--stretch")
        {
            // The order matters: each step needs the result of the one before, and the first to
            // fail has already set `error`.
            if (! value (text) || ! readNumber (arg, text, exact, number, error)
                || ! checkRange (arg, text, exact, "0.25", "4", error))
                return false;
            cl.request.stretch = number;
            // Kept beside the double so that the value as typed is still available: 1.1, for one,
            // has no exact double.
            cl.stretchFactor = exact;
        }
        else if (arg == "--pitch")
        {
            if (! value (text) || ! readNumber (arg, text, exact, number, error))
                return false;
            pitch = exact;  // its range depends on --semitones, which may come later
            pitchText = text;
        }
        else if (arg == "--voicing")
        {
            if (! value (text) || ! readNumber (arg, text, exact, number, error) || ! checkRange (arg, text, exact, "0", "1", error))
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
            // "on" is the first word here, so index 0 means true, the other way round from --mode
            // above.
            cl.request.formantPreservation = word == 0;
        }
        else if (arg == "--target-length")
        {
            if (! value (text))
                return false;
            // Kept unparsed, so a malformed length is reported by resolveTargetLength and not
            // here.
            cl.targetLengthText = text;
        }
        else if (arg == "--window")
        {
            if (! value (text) || ! readNumber (arg, text, exact, number, error)
                || ! checkRange (arg, text, exact, "1", "65536", error))
                return false;
            // The range check alone would let 1.5 through, and the cast below would cut it to 1.
            if (! exact.isWhole())
            {
                error = "--window: " + text + " is not a whole number";
                return false;
            }
            // By now the number is whole and between 1 and 65536, so the cast to int loses
            // nothing.
            cl.request.windowSize = static_cast<int> (number);
        }
        else
        {
            // Every option has two dashes: one alone more likely starts a file name.
            error = "unknown option " + arg
                    + (arg.rfind ("--", 0) == 0 ? " (see --help)" : " (see --help; a file name that starts with - goes after --)");
            return false;
        }
    }

    if (pitch)
    {
        // Waiting until here means only the last --pitch is checked against a range, although each
        // one had to be a number.
        if (semitones)
        {
            if (! checkRange ("--pitch", pitchText, *pitch, "-24", "24", error, " semitones"))
                return false;
            // Twelve semitones double the pitch: 12 gives 2, -12 gives 0.5, and the limits of -24
            // and 24 give 0.25 and 4, the same range as a plain factor.
            cl.request.pitch = std::pow (2.0, std::strtod (pitchText.c_str(), nullptr) / 12.0);
        }
        else
        {
            // The note is for someone who typed semitones without the switch: "--pitch 7" is
            // refused with that hint, but "--pitch 3" is a valid factor and is taken as one.
            if (! checkRange ("--pitch", pitchText, *pitch, "0.25", "4", error, {}, "; use --semitones for semitones"))
                return false;
            cl.request.pitch = std::strtod (pitchText.c_str(), nullptr);
        }
    }
    else if (semitones)
    {
        error = "--semitones needs --pitch";
        return false;
    }
    // Both would set the output length, and neither is given precedence.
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
    // An option that was not given counts as false, so the warning appears only when both were
    // asked for explicitly. The request itself is left as typed.
    if (cl.request.dialogueMode.value_or (false) && cl.request.formantPreservation.value_or (false))
        cl.warnings.push_back ("--formants on has no effect with --mode dialogue: dialogue mode always renders without "
                               "formant preservation");
    if (! positional.empty())
        cl.input = positional[0];
    if (positional.size() > 1)
        cl.output = positional[1];
    return true;
}

// `frames` is written only on success. `sampleRate` affects the result only when the text ends in
// s.
bool resolveTargetLength (const std::string& text, double sampleRate, std::int64_t sourceLength, std::int64_t& frames,
                          std::string& error)
{
    // Only a lower-case s marks seconds; it is cut off before the rest is parsed as a decimal.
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
    // Past this point the source length is positive, which the division for the ratio below relies
    // on.
    if (sourceLength <= 0)
    {
        error = "--target-length: the input is empty";
        return false;
    }
    const std::int64_t rate = std::llround (sampleRate);
    // The rate is a whole number, so the product is formed from the decimal as typed: "2.5s" at
    // 48000 Hz gives 120000 frames. A plain frame count is multiplied by 1 and stays as it is.
    const std::int64_t target = value.roundedProduct (seconds ? rate : 1);
    // 0.25 to 4 times the source, in whole frames: no rounding of a ratio decides.
    const __int128 shortest = (sourceLength + 3) / 4;
    // Widened before multiplying, because four times a long source can pass the 64-bit range; the
    // cap then lets the limit be cast back for the message. The lower limit rounds up: a source of
    // 10 frames allows 3 to 40, since 2 frames would be less than a quarter.
    const __int128 longest = std::min<__int128> (static_cast<__int128> (sourceLength) * 4, std::numeric_limits<std::int64_t>::max());
    if (target < shortest || target > longest)
    {
        // A target past the largest frame count is held there; its ratio comes from the text.
        const bool heldAtLargest = target == std::numeric_limits<std::int64_t>::max();
        const std::string inFrames = seconds ? std::string (heldAtLargest ? "over " : "") + std::to_string (target) + " frames at "
                                                   + std::to_string (rate) + " Hz, "
                                             : "";
        // For a held target the frame count no longer reflects what was typed, so the ratio is
        // worked out from the text in floating point. strtod stops at the s suffix, which
        // therefore needs no cutting here.
        const double targetFrames = ! heldAtLargest
                                        ? static_cast<double> (target)
                                        : std::strtod (text.c_str(), nullptr) * static_cast<double> (seconds ? rate : 1);
        // Past what a double holds (1e400s) the ratio says no more than the range does.
        const double ratio = targetFrames / static_cast<double> (sourceLength);
        // For example, 401 frames for a source of 100 are reported as 4.01 times the input length,
        // with 25 to 400 frames as the range.
        error = "--target-length: " + text + " is " + inFrames
                + (std::isfinite (ratio) ? ratioText (ratio) : std::string ("more than 4")) + " times the input length of "
                + std::to_string (sourceLength) + " frames; it must lie between 0.25 and 4 times ("
                + std::to_string (static_cast<std::int64_t> (shortest)) + " to " + std::to_string (static_cast<std::int64_t> (longest))
                + " frames)";
        return false;
    }
    frames = target;
    return true;
}

} // namespace pliventa::host
