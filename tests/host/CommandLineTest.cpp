#include "host/CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace pliventa::host;

namespace
{
bool parse (std::vector<const char*> args, CommandLine& cl, std::string& error)
{
    args.insert (args.begin(), "pliventa-render");
    return parseCommandLine (static_cast<int> (args.size()), args.data(), cl, error);
}
} // namespace

TEST (CommandLine, RefusesBadValuesWithAClearMessage)
{
    struct Case { std::vector<const char*> args; const char* message; };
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
    };
    for (const auto& c : cases)
    {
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
    ASSERT_TRUE (parse ({ "--stretch", "1.5", "--pitch", "-12", "--semitones", "--voicing", "0.25", "--mode", "dialogue",
                          "--formants", "on", "--window", "300", "--plugin", "x.so", "--quiet", "--float", "in.wav",
                          "out.flac" },
                        cl, error))
        << error;
    EXPECT_DOUBLE_EQ (*cl.request.stretch, 1.5);
    EXPECT_DOUBLE_EQ (*cl.request.pitch, 0.5);
    EXPECT_DOUBLE_EQ (*cl.request.voicing, 0.25);
    EXPECT_TRUE (*cl.request.dialogueMode);
    EXPECT_TRUE (*cl.request.formantPreservation);
    EXPECT_EQ (cl.request.windowSize, 300);
    EXPECT_EQ (cl.pluginPath, "x.so");
    EXPECT_TRUE (cl.quiet);
    EXPECT_TRUE (cl.floatOutput);
    EXPECT_EQ (cl.input, "in.wav");
    EXPECT_EQ (cl.output, "out.flac");

    CommandLine other;
    ASSERT_TRUE (parse ({ "--mode", "general", "--formants", "off" }, other, error)) << error;
    EXPECT_FALSE (*other.request.dialogueMode);
    EXPECT_FALSE (*other.request.formantPreservation);
    EXPECT_FALSE (other.floatOutput);
}

TEST (CommandLine, TargetLengthInFramesOrSeconds)
{
    struct Case { const char* text; std::int64_t source; bool ok; std::int64_t frames; };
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

TEST (CommandLine, TheStretchedLengthIsTheRoundedProductOfTheFactorAsTyped)
{
    // Against the decimal product worked by hand; 2.9, 0.7 and 1.1 are not exact in binary,
    // and their products here are whole or lie exactly on a half.
    struct Case { std::int64_t frames; const char* text; std::int64_t length; };
    const Case cases[] = {
        { 10000000, "2.9", 29000000 }, { 10000000, "3.7", 37000000 }, { 5, "2.9", 15 },  // 14.5
        { 5, "0.7", 4 },                                                                   // 3.5
        { 15, "1.1", 17 },                                                                 // 16.5
        { 3, "0.25", 1 }, { 1, "0.25", 0 }, { 48001, "1.5", 72002 },                     // 0.75, 0.25, 72001.5
        { 100000, "0.70", 70000 }, { 7, "4", 28 }, { 7, "2.", 14 }, { 7, ".5", 4 },      // 3.5
        { 1000, "2.5e-1", 250 },                                                           // not a plain decimal: by value
    };
    for (const auto& c : cases)
        EXPECT_EQ (stretchedLength (c.frames, c.text, std::strtod (c.text, nullptr)), c.length) << c.frames << " x " << c.text;
}
