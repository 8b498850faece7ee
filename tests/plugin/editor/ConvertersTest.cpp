/*
 * Checks the converters that stand between the editor's text fields and its numbers, in both
 * directions: convert reads text into a number and convertBack writes a number as text. The tests
 * run tables of rows through a converter and compare the output argument as well as the returned
 * flag, since a refused text can still leave a partly read number behind. The last tests chain two
 * converters, from text to semitones to factor, and cover a chain with one half absent.
 */
#include "plugin/editor/EditorValueConverters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tevrak::pliventaAAX;

TEST (NumericValueConverter, TextToNumber)
{
    // The flag tells whether the whole text was a number, while the number holds whatever could be
    // read from its start. "12abc" therefore gives 12.0 with false, and a leading space as in " 7"
    // does no harm.
    const struct { int length; const char* text; double number; bool ok; } table[] = {
        { 6, "1.5", 1.5, true },
        { 6, "1.5x", 1.5, false },
        { 6, "", 0.0, false },
        { 6, "12abc", 12.0, false },
        { 6, "abc", 0.0, false },
        { 6, " 7", 7.0, true },
        { 6, "-3.25", -3.25, true },
        { 7, "1e2", 100.0, true },
    };
    for (const auto& row : table)
    {
        NumericValueConverter converter (row.length);
        // A value that no row expects, so a refused text such as "abc" must be seen to write 0.0
        // rather than leave the output alone.
        double number = -1.0;
        EXPECT_EQ (converter.convert (row.text, number), row.ok) << row.text;
        EXPECT_EQ (number, row.number) << row.text;
    }
}

TEST (NumericValueConverter, NumberToTextFillsTheField)
{
    // The length counts the sign and the decimal point, so -1.5 in 6 becomes "-1.500" with one
    // decimal fewer than 1.0 gets. 12345 in 6 stays at five characters, because the sixth would be
    // a bare point.
    const struct { int length; double number; const char* text; } table[] = {
        { 6, 1.0, "1.0000" },    { 6, 120.0, "120.00" },  { 6, 0.25, "0.2500" },    { 6, 12345.0, "12345" },
        { 6, 1.23456789, "1.2346" }, { 6, 123456.0, "123456" }, { 6, -1.5, "-1.500" },
        { 7, 12.0, "12.0000" },  { 7, -24.0, "-24.000" }, { 7, 150.0, "150.000" },  { 7, 0.0, "0.00000" },
        { 7, 24.0, "24.0000" },
    };
    for (const auto& row : table)
    {
        NumericValueConverter converter (row.length);
        juce::String text;
        EXPECT_TRUE (converter.convertBack (row.number, text));
        EXPECT_EQ (text, row.text) << row.number << " in " << row.length;
    }
}

TEST (TimeValueConverter, SecondsToText)
{
    // Rounding has to come before the split into fields: 59.9996 s is 60000 ms once rounded, which
    // carries into the minutes instead of showing 60 seconds. Hours have at least two digits and
    // may grow, as 360000 s is 100 hours.
    const struct { double seconds; const char* text; } table[] = {
        { 0.0, "00:00:00.000" },
        { 3725.25, "01:02:05.250" },
        { 90.5, "00:01:30.500" },
        { 90.3, "00:01:30.300" },  // to the nearest millisecond
        { 1.001, "00:00:01.001" },
        { 59.9996, "00:01:00.000" }, // with carry
        { 3599.9999, "01:00:00.000" },
        { 360000.0, "100:00:00.000" },
        { -1.5, "-00:00:01.500" },
    };
    TimeValueConverter converter;
    for (const auto& row : table)
    {
        juce::String text;
        EXPECT_TRUE (converter.convertBack (row.seconds, text)) << row.seconds;
        EXPECT_EQ (text, row.text) << row.seconds;
    }
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300 })
    {
        // Filled beforehand, so an empty result proves that a refused number clears the text.
        // 1e300 is finite but is refused like the other two.
        juce::String text = "x";
        EXPECT_FALSE (converter.convertBack (bad, text)) << bad;
        EXPECT_TRUE (text.isEmpty());
    }
}

TEST (TimeValueConverter, TextToSeconds)
{
    // Fields count from the right, so "1:30" is 1 * 60 + 30 = 90, and an empty field is zero. A
    // field may exceed 59. With four fields the last three still make the number: "9:1:2:3" gives
    // 3600 + 120 + 3 = 3723, but is refused.
    const struct { const char* text; double seconds; bool ok; } table[] = {
        { "00:00:00.000", 0.0, true },
        { "01:02:05.250", 3725.25, true },
        { ":30", 30.0, true },
        { ".5", 0.5, true },
        { "1:2:3.25", 3723.25, true },
        { "1:30", 90.0, true },
        { "2", 2.0, true },
        { "100:00:00", 360000.0, true },
        { "0:0:90", 90.0, true },
        // Read as far as the numbers go, but not accepted.
        { "", 0.0, false },
        { "  ", 0.0, false },
        { "abc", 0.0, false },
        { "1:x", 60.0, false },
        { "1:30s", 90.0, false },
        { "2.5.1", 2.5, false },
        { "-5", -5.0, false },
        { "9:1:2:3", 3723.0, false },
    };
    TimeValueConverter converter;
    for (const auto& row : table)
    {
        double seconds = -1.0;
        EXPECT_EQ (converter.convert (row.text, seconds), row.ok) << row.text;
        EXPECT_DOUBLE_EQ (seconds, row.seconds) << row.text;
    }
}

TEST (TimeValueConverter, ACommittedDisplayKeepsItsValue)
{
    TimeValueConverter converter;
    for (double seconds : { 0.0, 0.001, 1.001, 90.3, 90.5, 3725.25, 12.3456, 86399.9994 })
    {
        juce::String shown, shownAgain;
        double read = -1.0;
        ASSERT_TRUE (converter.convertBack (seconds, shown));
        ASSERT_TRUE (converter.convert (shown, read));
        // Half a millisecond is the most that rounding the display can take away; the 1e-9 covers
        // floating-point error. 12.3456 is shown as 12.346 and reads back 0.0004 off.
        EXPECT_NEAR (read, seconds, 0.0005 + 1e-9) << seconds;
        ASSERT_TRUE (converter.convertBack (read, shownAgain));
        // Showing the value that was read must give the same text, so repeated commits of an
        // unchanged field do not drift.
        EXPECT_EQ (shownAgain, shown) << seconds;
    }
}

TEST (CombinedValueConverter, SemitoneTextAndFactor)
{
    // convert runs the first converter and then the second: "12" becomes 12.0 semitones and then
    // 2^(12/12) = 2.0. convertBack goes the other way, so 0.25 becomes -24 and then "-24.000" in
    // seven characters.
    tevrak::CombinedValueConverter<juce::String, double, double> converter (new NumericValueConverter (7),
                                                                            new tevrak::SemitonesToFactorConverter<double>);
    const struct { const char* text; double factor; } toFactor[] = { { "12", 2.0 }, { "-12", 0.5 }, { "0", 1.0 }, { "24", 4.0 } };
    for (const auto& row : toFactor)
    {
        double factor = 0.0;
        EXPECT_TRUE (converter.convert (row.text, factor)) << row.text;
        EXPECT_DOUBLE_EQ (factor, row.factor) << row.text;
    }
    const struct { double factor; const char* text; } toText[] = {
        { 0.5, "-12.000" }, { 2.0, "12.0000" }, { 1.0, "0.00000" }, { 0.25, "-24.000" }, { 4.0, "24.0000" },
    };
    for (const auto& row : toText)
    {
        juce::String text;
        EXPECT_TRUE (converter.convertBack (row.factor, text)) << row.factor;
        EXPECT_EQ (text, row.text) << row.factor;
    }
    double untouched = 3.0;
    // A text refused by the first converter must fail the whole chain.
    EXPECT_FALSE (converter.convert ("twelve", untouched));
    EXPECT_FALSE (converter.convert ("", untouched));
}

TEST (CombinedValueConverter, NeedsBothConverters)
{
    // With the second converter null both directions report failure, even though the first one
    // alone could read "12".
    tevrak::CombinedValueConverter<juce::String, double, double> withoutSecond (new NumericValueConverter (7), nullptr);
    juce::String text;
    double factor = 0.0;
    EXPECT_FALSE (withoutSecond.convertBack (2.0, text));
    EXPECT_FALSE (withoutSecond.convert ("12", factor));
}
