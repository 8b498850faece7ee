/*
 * Checks how the render tool's command line becomes settings, and the exact decimal arithmetic
 * behind its numbers. Most tests walk a table: a small helper puts a program name before the
 * arguments and hands them to the parser, and the result or the full error text is compared. A
 * target length takes a second step, because resolving it also needs the sample rate and the
 * input's length in frames. The decimal tests work on the number as typed, so that limits and
 * half-frame cases don't depend on binary rounding. Error texts are compared word for word in many
 * tables, so a change of wording in the parser has to be made here too.
 */
#include "host/CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace pliventa::host;

namespace
{
// The list is taken by value so that the program name can be inserted without changing the
// caller's table. Only pointers are copied, so the strings must outlive the call; the literals
// used here do.
bool parse (std::vector<const char*> args, CommandLine& cl, std::string& error)
{
    // Slot 0 is the program name, as in main's argv. Without it the first real argument would sit
    // there and be passed over. No null pointer follows the last argument, so the count alone
    // marks the end.
    args.insert (args.begin(), "pliventa-render");
    return parseCommandLine (static_cast<int> (args.size()), args.data(), cl, error);
}
} // namespace

TEST (CommandLine, RefusesBadValuesWithAClearMessage)
{
    // The arguments leave out the program name; the message is the whole expected error, not a
    // part of it.
    struct Case { std::vector<const char*> args; const char* message; };
    // The near-limit rows need the typed text: 4.0000000000000000001 becomes exactly 4 in a
    // double, so a range check on the double would accept it. Likewise 4.0000001 printed with six
    // digits would read "4 is out of range". The pitch rows show that --semitones, though it comes
    // after the value, changes both the limits and the message.
    const Case cases[] = {
        { { "--stretch", "5" }, "--stretch: 5 is out of range (0.25 to 4)" },
        { { "--stretch", "nan" }, "--stretch: 'nan' is not a number" },
        { { "--stretch", "inf" }, "--stretch: 'inf' is not a number" },
        { { "--stretch", "1.5x" }, "--stretch: '1.5x' is not a number" },
        { { "--stretch" }, "--stretch needs a value" },
        { { "--pitch", "0.1" }, "--pitch: 0.1 is out of range (0.25 to 4; use --semitones for semitones)" },
        { { "--pitch", "25", "--semitones" }, "--pitch: 25 semitones is out of range (-24 to 24)" },
        { { "--semitones" }, "--semitones needs --pitch" },
        { { "--voicing", "-0.1" }, "--voicing: -0.1 is out of range (0 to 1)" },
        { { "--mode", "speech" }, "--mode: 'speech' is neither general nor dialogue" },
        { { "--formants", "yes" }, "--formants: 'yes' is neither on nor off" },
        { { "--window", "0" }, "--window: 0 is out of range (1 to 65536)" },
        { { "--window", "10.5" }, "--window: 10.5 is not a whole number" },
        { { "--target-length", "100", "--stretch", "2" }, "--target-length and --stretch exclude each other" },
        { { "--bogus" }, "unknown option --bogus (see --help)" },
        { { "a", "b", "c" }, "too many file names (one input and one output at most)" },
        { { "--describe", "in.wav", "out.wav" },
          "--describe prints the plug-in's description and renders nothing; it takes no file names" },
        // Out of range by less than a double can tell, and said with the value as typed.
        { { "--stretch", "4.0000000000000000001" }, "--stretch: 4.0000000000000000001 is out of range (0.25 to 4)" },
        { { "--stretch", "0.2499999999999999999" }, "--stretch: 0.2499999999999999999 is out of range (0.25 to 4)" },
        { { "--stretch", "-2" }, "--stretch: -2 is out of range (0.25 to 4)" },
        { { "--stretch", "0x2" }, "--stretch: '0x2' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--pitch", "4.0000001" }, "--pitch: 4.0000001 is out of range (0.25 to 4; use --semitones for semitones)" },
        { { "--pitch", "-24.0000001", "--semitones" }, "--pitch: -24.0000001 semitones is out of range (-24 to 24)" },
    };
    for (const auto& c : cases)
    {
        // Fresh objects for each row, so no setting or message from an earlier row can satisfy
        // this one.
        CommandLine cl;
        std::string error;
        EXPECT_FALSE (parse (c.args, cl, error)) << c.message;
        EXPECT_EQ (error, c.message);
    }
}

TEST (CommandLine, ReadsEveryOption)
{
    CommandLine cl;
    std::string error;
    // An assertion, not an expectation: the lines below dereference settings that hold a value
    // only if parsing succeeded.
    ASSERT_TRUE (parse ({ "--stretch", "1.5", "--pitch", "-12", "--semitones", "--voicing", "0.25", "--mode", "dialogue",
                          "--formants", "on", "--window", "300", "--plugin", "x.so", "--quiet", "--float", "in.wav",
                          "out.flac" },
                        cl, error))
        << error;
    EXPECT_DOUBLE_EQ (*cl.request.stretch, 1.5);
    // Semitones are stored as a frequency ratio: 2^(-12/12) = 0.5.
    EXPECT_DOUBLE_EQ (*cl.request.pitch, 0.5);
    EXPECT_DOUBLE_EQ (*cl.request.voicing, 0.25);
    // The star matters. Without it the check would only ask whether the option was given, and
    // would pass for general mode as well.
    EXPECT_TRUE (*cl.request.dialogueMode);
    EXPECT_TRUE (*cl.request.formantPreservation);
    EXPECT_EQ (cl.request.windowSize, 300);
    EXPECT_EQ (cl.pluginPath, "x.so");
    EXPECT_TRUE (cl.quiet);
    EXPECT_TRUE (cl.floatOutput);
    EXPECT_EQ (cl.input, "in.wav");
    EXPECT_EQ (cl.output, "out.flac");

    // A second, fresh object shows that "general" and "off" are stored as an explicit false, which
    // differs from the option being absent.
    CommandLine other;
    ASSERT_TRUE (parse ({ "--mode", "general", "--formants", "off" }, other, error)) << error;
    EXPECT_FALSE (*other.request.dialogueMode);
    EXPECT_FALSE (*other.request.formantPreservation);
    EXPECT_FALSE (other.floatOutput);
}

TEST (CommandLine, TargetLengthInFramesOrSeconds)
{
    // The frames field counts only where ok is true; the 0 in refused rows is a filler and is not
    // compared.
    struct Case { const char* text; std::int64_t source; bool ok; std::int64_t frames; };
    // With 48000 input frames the accepted span is 12000 to 192000, both ends included: 0.25s and
    // 4s pass, while 4.1s gives 196800 and fails. A plain number is a frame count and must be
    // whole, so 12.5 is refused although 1.5s is fine. In "nans" the final s reads as the seconds
    // suffix, which leaves nan.
    const Case cases[] = { { "72000", 48000, true, 72000 }, { "1.5s", 48000, true, 72000 }, { "0.25s", 48000, true, 12000 },
                           { "4s", 48000, true, 192000 },   { "4.1s", 48000, false, 0 },   { "100", 48000, false, 0 },
                           { "0", 48000, false, 0 },        { "-5", 48000, false, 0 },     { "12.5", 48000, false, 0 },
                           { "nans", 48000, false, 0 },     { "x", 48000, false, 0 } };
    for (const auto& c : cases)
    {
        std::int64_t frames = 0;
        std::string error;
        EXPECT_EQ (resolveTargetLength (c.text, 48000.0, c.source, frames, error), c.ok) << c.text << ": " << error;
        if (c.ok)
        {
            EXPECT_EQ (frames, c.frames) << c.text;
        }
        else
        {
            EXPECT_NE (error.find ("--target-length"), std::string::npos);
        }
    }
}

TEST (CommandLine, ATargetLengthOutOfRangeSaysWhyWithEnoughDigits)
{
    // The message is the text right after the "--target-length: " prefix and may stop early, as
    // two of the rows do.
    struct Case { const char* text; std::int64_t source; const char* message; };
    // The ratio needs enough digits to show why it fails: 1764001 / 441000 is about 4.0000023,
    // which six digits would print as a plain 4. In the seconds row 0.00001 x 48000 = 0.48, which
    // rounds to 0 frames.
    const Case cases[] = {
        { "1764001", 441000, "1764001 is 4.000002 times the input length of 441000 frames; it must lie between 0.25 and 4 "
                             "times (110250 to 1764000 frames)" },
        { "110249", 441000, "110249 is 0.249998 times" },
        { "0.00001s", 48000, "0.00001s is 0 frames at 48000 Hz, 0 times the input length of 48000 frames; it must lie "
                             "between 0.25 and 4 times (12000 to 192000 frames)" },
        { "1e30", 48000, "1e30 is 2.08333e+25 times" },  // past any frame count
    };
    for (const auto& c : cases)
    {
        std::int64_t frames = 0;
        std::string error;
        EXPECT_FALSE (resolveTargetLength (c.text, 48000.0, c.source, frames, error)) << c.text;
        // A search instead of an equality, because some rows hold only the beginning of the
        // message.
        EXPECT_NE (error.find (std::string ("--target-length: ") + c.message), std::string::npos) << error;
    }
}

TEST (ExactDecimal, TheProductIsRoundedFromTheNumberAsTyped)
{
    // Against the decimal product worked by hand; the factors are not exact in binary (but
    // for 0.25, 4 and 1.5), and most products lie exactly on a half, or just beside one.
    const std::string nineteenNines (19, '9');
    // The length is frames times text, rounded to the nearest whole frame, with an exact half
    // going up.
    struct Case { std::int64_t frames; std::string text; std::int64_t length; };
    // 15 x 1.1 = 16.5 must give 17, which rules out rounding halves to the even neighbour. A
    // double holds 0.7 slightly too low, so 45 x 0.7 could fall under 31.5 and give 31 instead of
    // 32. The rows with nineteen nines or forty zeros differ from 0.7 by less than a double can
    // show, yet must land on different sides of 10.5. The giant exponents don't fit in 64 bits
    // themselves, so reading them must not wrap around.
    const Case cases[] = {
        { 10000000, "2.9", 29000000 }, { 10000000, "3.7", 37000000 }, { 5, "2.9", 15 },  // 14.5
        { 5, "0.7", 4 },                                                                   // 3.5
        { 15, "1.1", 17 },                                                                 // 16.5
        { 3, "0.25", 1 }, { 1, "0.25", 0 }, { 48001, "1.5", 72002 },                     // 0.75, 0.25, 72001.5
        { 100000, "0.70", 70000 }, { 7, "4", 28 }, { 7, "2.", 14 }, { 7, ".5", 4 },      // 3.5
        { 1000, "2.5e-1", 250 },
        // 31.5, however 0.7 is written
        { 45, "0.7", 32 }, { 45, "7e-1", 32 }, { 45, "70E-2", 32 }, { 45, "+0.7", 32 }, { 45, "0.07e+1", 32 },
        { 45, "7000000000000000000000000000000e-31", 32 }, { 45, "0.0000000000000000000000000000007E30", 32 },
        { 10000025, "0.82", 8200021 }, { 10000025, "8.2e-1", 8200021 },                   // 8200020.5
        { 25, "2.3", 58 }, { 25, "2.3e0", 58 }, { 25, "23E-1", 58 },                        // 57.5
        { 15, "0.6" + nineteenNines, 10 },                                                  // just below 10.5
        { 15, "0.7" + std::string (40, '0') + "1", 11 },                                    // just above 10.5
        { 15, "0.7" + std::string (40, '0') + "1e-0", 11 },
        { 0, "2.9", 0 }, { 1, "0", 0 }, { 1, "1e-999999999999999999999", 0 },
        // Past the largest int64: held there.
        { 3074457345618258602, "3", 9223372036854775806 }, { 3074457345618258603, "3", INT64_MAX },
        { 2, "1e999999999999999999999", INT64_MAX },
    };
    for (const auto& c : cases)
    {
        ExactDecimal factor;
        ASSERT_TRUE (ExactDecimal::parse (c.text, factor)) << c.text;
        EXPECT_EQ (factor.roundedProduct (c.frames), c.length) << c.frames << " x " << c.text;
    }
}

TEST (ExactDecimal, OnlyDecimalNumbersAreTaken)
{
    // The whole text must be a number with at least one digit, and an exponent needs digits of its
    // own. This is stricter than strtod, which skips leading blanks and takes hexadecimal, nan and
    // inf.
    for (const char* text : { "", ".", "+", "-.", "e1", "1e", "1e+", "1E-", " 1", "1 ", "0x1p1", "1.5x", "--1", "+-1", "1..2",
                              "1.2.3", "1e1.5", "nan", "inf", "1,5" })
    {
        ExactDecimal number;
        EXPECT_FALSE (ExactDecimal::parse (text, number)) << "'" << text << "'";
    }
}

TEST (ExactDecimal, ComparesExactly)
{
    // The order is exactly -1, 0 or 1, since it is compared for equality and not just by sign.
    struct Case { const char* a; const char* b; int order; };
    // Value decides, not spelling: 10 is above 9.99 although its first digit is smaller, 00012.500
    // equals 12.5, and minus zero equals zero.
    const Case cases[] = {
        { "4", "4.0000000000000000001", -1 }, { "0.25", "0.2499999999999999999", 1 }, { "0.25", "25e-2", 0 },
        { "4", "0.4e1", 0 },  { "-0", "0", 0 },  { "-1", "0.5", -1 }, { "-1", "-2", 1 },  { "10", "9.99", 1 },
        { "1e-5", "1e-6", 1 }, { "0.123", "0.12", 1 }, { "00012.500", "12.5", 0 },
    };
    for (const auto& c : cases)
    {
        ExactDecimal a, b;
        ASSERT_TRUE (ExactDecimal::parse (c.a, a) && ExactDecimal::parse (c.b, b)) << c.a << " " << c.b;
        EXPECT_EQ (a.compare (b), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, which catches a comparison that handles only
        // one side's extra digits or sign.
        EXPECT_EQ (b.compare (a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST (CommandLine, EveryNumberIsReadTheSameWay)
{
    struct Case { std::vector<const char*> args; const char* message; };
    // 1e400 overflows a double but is still a number, so it must be reported as out of range and
    // not like "inf". The window's range is checked before wholeness: 1e-400 is not whole either,
    // yet the range message wins, while 256.5e0 lies in range and gets the other one.
    const Case cases[] = {
        // What --stretch refuses, every other number refuses too.
        { { "--pitch", "0x2" }, "--pitch: '0x2' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--pitch", " 2" }, "--pitch: ' 2' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--voicing", "0x0.8p0" }, "--voicing: '0x0.8p0' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--voicing", " 0.5" }, "--voicing: ' 0.5' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--window", "0x100" }, "--window: '0x100' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--window", "\t256" }, "--window: '\t256' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--stretch", " 1.5" }, "--stretch: ' 1.5' is not a decimal number (write it as 1.5 or 15e-1)" },
        { { "--pitch", "nan" }, "--pitch: 'nan' is not a number" },
        { { "--window", "inf" }, "--window: 'inf' is not a number" },
        // Beyond what a double holds is out of range, as any other number past the end.
        { { "--pitch", "1e400" }, "--pitch: 1e400 is out of range (0.25 to 4; use --semitones for semitones)" },
        { { "--pitch", "-1e400", "--semitones" }, "--pitch: -1e400 semitones is out of range (-24 to 24)" },
        { { "--voicing", "1e400" }, "--voicing: 1e400 is out of range (0 to 1)" },
        { { "--window", "1e400" }, "--window: 1e400 is out of range (1 to 65536)" },
        { { "--stretch", "1e400" }, "--stretch: 1e400 is out of range (0.25 to 4)" },
        { { "--window", "1e-400" }, "--window: 1e-400 is out of range (1 to 65536)" },
        { { "--window", "256.5e0" }, "--window: 256.5e0 is not a whole number" },
    };
    for (const auto& c : cases)
    {
        CommandLine cl;
        std::string error;
        EXPECT_FALSE (parse (c.args, cl, error)) << c.message;
        EXPECT_EQ (error, c.message);
    }

    // Written in any decimal form, a number is the same number.
    CommandLine cl;
    std::string error;
    ASSERT_TRUE (parse ({ "--pitch", "+15e-1", "--voicing", "2.5E-1", "--window", "2.56e2" }, cl, error)) << error;
    EXPECT_DOUBLE_EQ (*cl.request.pitch, 1.5);
    EXPECT_DOUBLE_EQ (*cl.request.voicing, 0.25);
    EXPECT_EQ (cl.request.windowSize, 256);
    // Too small for a double, this becomes 0, which voicing's range includes. The object is
    // reused, so the 0.25 from the call above must be overwritten.
    ASSERT_TRUE (parse ({ "--voicing", "1e-400" }, cl, error)) << error;
    EXPECT_EQ (*cl.request.voicing, 0.0);
}

TEST (CommandLine, ATargetLengthPastEveryNumberIsSaidInWords)
{
    std::int64_t frames = 0;
    std::string error;
    // Neither a double nor an int64 can hold this length, so the message names the largest int64
    // as a bound and says "more than 4 times" in place of a computed ratio.
    EXPECT_FALSE (resolveTargetLength ("1e400s", 48000.0, 48000, frames, error));
    EXPECT_EQ (error.find ("inf"), std::string::npos) << error;
    EXPECT_NE (error.find ("1e400s is over 9223372036854775807 frames at 48000 Hz, more than 4 times the input length of "
                           "48000 frames"),
               std::string::npos)
        << error;
}

TEST (CommandLine, DoubleDashEqualsSignsAndEmptyArguments)
{
    struct Accepted { std::vector<const char*> args; const char* input; const char* output; };
    // After "--" even --stretch is a file name, and the "--" itself is not stored. A lone "-" also
    // counts as a file name. An output that isn't given stays empty.
    const Accepted accepted[] = {
        { { "--", "-dash.wav" }, "-dash.wav", "" },
        { { "--quiet", "--", "--stretch", "-o.wav" }, "--stretch", "-o.wav" },
        { { "-", "out.wav" }, "-", "out.wav" },
        { { "in.wav", "--", "out.wav" }, "in.wav", "out.wav" },
    };
    for (const auto& c : accepted)
    {
        CommandLine cl;
        std::string error;
        ASSERT_TRUE (parse (c.args, cl, error)) << error;
        EXPECT_EQ (cl.input, c.input);
        EXPECT_EQ (cl.output, c.output);
        // Tests presence, not value: the --stretch that follows "--" must not have set the option.
        EXPECT_FALSE (cl.request.stretch);
    }

    CommandLine joined, apart;
    std::string error;
    ASSERT_TRUE (parse ({ "--stretch=1.5", "--pitch=-3", "--semitones", "--mode=dialogue", "--window=512", "--plugin=p.so" },
                        joined, error))
        << error;
    ASSERT_TRUE (parse ({ "--stretch", "1.5", "--pitch", "-3", "--semitones", "--mode", "dialogue", "--window", "512",
                          "--plugin", "p.so" },
                        apart, error))
        << error;
    // Exact equality is right here, because both spellings pass the same text through the same
    // conversion.
    EXPECT_EQ (*joined.request.stretch, *apart.request.stretch);
    EXPECT_EQ (*joined.request.pitch, *apart.request.pitch);
    EXPECT_EQ (*joined.request.dialogueMode, *apart.request.dialogueMode);
    EXPECT_EQ (joined.request.windowSize, 512);
    EXPECT_EQ (joined.pluginPath, "p.so");

    struct Refused { std::vector<const char*> args; const char* message; };
    // Only the first equals sign splits an argument, so --stretch=1.5=2 has the value "1.5=2". An
    // empty value after the sign is still a value, hence "not a number" and not "needs a value".
    const Refused refused[] = {
        { { "" }, "an empty argument ('') names no file; leave it out to use the default" },
        { { "in.wav", "" }, "an empty argument ('') names no file; leave it out to use the default" },
        { { "--", "" }, "an empty argument ('') names no file; leave it out to use the default" },
        { { "--plugin", "" }, "--plugin: an empty path names no library; leave the option out to use the default" },
        { { "--plugin=" }, "--plugin: an empty path names no library; leave the option out to use the default" },
        { { "--stretch=" }, "--stretch: '' is not a number" },
        { { "--quiet=yes" }, "--quiet takes no value" },
        { { "--stretch=1.5=2" }, "--stretch: '1.5=2' is not a number" },
        { { "-dash.wav" }, "unknown option -dash.wav (see --help; a file name that starts with - goes after --)" },
    };
    for (const auto& c : refused)
    {
        CommandLine cl;
        EXPECT_FALSE (parse (c.args, cl, error)) << c.message;
        // The error string is shared by all rows, so a failed parse has to replace the old text,
        // not append to it.
        EXPECT_EQ (error, c.message);
    }
}

TEST (CommandLine, FormantsOnInDialogueModeIsTakenWithAWarning)
{
    struct Case { std::vector<const char*> args; bool warned; };
    // The warning needs both formants on and dialogue mode, in either order, so it can't be
    // decided until both options have been read.
    const Case cases[] = {
        { { "--formants", "on", "--mode", "dialogue" }, true },
        { { "--mode=dialogue", "--formants=on" }, true },
        { { "--formants", "on" }, false },
        { { "--formants", "on", "--mode", "general" }, false },
        { { "--formants", "off", "--mode", "dialogue" }, false },
        { { "--mode", "dialogue" }, false },
    };
    for (const auto& c : cases)
    {
        CommandLine cl;
        std::string error;
        ASSERT_TRUE (parse (c.args, cl, error)) << error;
        // Must stop the test on a mismatch, since warnings[0] below would read past the end of an
        // empty list.
        ASSERT_EQ (cl.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned)
            EXPECT_NE (cl.warnings[0].find ("no effect with --mode dialogue"), std::string::npos) << cl.warnings[0];
    }
    CommandLine cl;
    std::string error;
    // The version request is accepted alone, with no file names.
    ASSERT_TRUE (parse ({ "--version" }, cl, error)) << error;
    EXPECT_TRUE (cl.version);
}
