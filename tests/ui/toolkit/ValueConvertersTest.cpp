/*
 * Runs the toolkit's value converters in both directions and compares the results with fixed
 * numbers and texts. The convert and convertBack methods write through a reference and, where
 * success matters, report it as a bool. Local outputs therefore start at values that would expose
 * an unexpected write or a missing one. The combined converter is tested with a small counting
 * converter as its first step, which shows whether a step ran at all.
 */
#include "ui/toolkit/ValueConverters.h"

#include <gtest/gtest.h>

using namespace tevrak;

TEST (NumericStringConverter, ParsesStrictAndLoose)
{
    // Strict mode accepts leading blanks but nothing after the number, while loose mode reads the
    // leading number and ignores the rest: "1.5x" fails in the first and gives 1.5 in the second.
    struct Case { const char* text; bool strict; bool ok; double value; };
    const Case cases[] = {
        { "1.5", true, true, 1.5 },   { " 2", true, true, 2.0 },   { "2 ", true, false, 0.0 },
        { "1.5x", true, false, 0.0 }, { "", true, false, 0.0 },    { "1.5x", false, true, 1.5 },
    };
    for (const auto& c : cases)
    {
        NumericStringConverter<double> converter (c.strict, 6, false, 7);
        double out = -1.0;
        EXPECT_EQ (converter.convert (c.text, out), c.ok) << '"' << c.text << '"';
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ (out, c.value) << c.text;
        }
    }
}

TEST (NumericStringConverter, FormatsWithinTheCharacterBudget)
{
    // The budget counts the sign and the decimal point too: "-24.000" and "+2.0000" both fill 7
    // characters. When only the point would still fit, it is dropped, as in "123456". Zero gets no
    // plus sign and stays one character short.
    struct Case { int totalDigits; bool plus; double value; const char* text; };
    const Case cases[] = {
        { 7, false, 1.0, "1.00000" },   { 7, false, 0.5, "0.50000" },  { 7, false, 120.0, "120.000" },
        { 7, false, -24.0, "-24.000" }, { 7, false, 123456.0, "123456" }, { 6, false, 12345.0, "12345" },
        { 6, false, 1.0, "1.0000" },    { 7, true, 2.0, "+2.0000" },   { 7, true, 0.0, "0.0000" },
    };
    for (const auto& c : cases)
    {
        NumericStringConverter<double> converter (true, 6, c.plus, c.totalDigits);
        std::string text;
        EXPECT_TRUE (converter.convertBack (c.value, text));
        EXPECT_EQ (text, c.text) << c.value;
    }
}

TEST (NumericStringConverter, InfinityDoesNotBreakTheDigitCount)
{
    NumericStringConverter<double> converter (true, 6, false, 7);
    std::string text;
    EXPECT_TRUE (converter.convertBack (std::numeric_limits<double>::infinity(), text));
    EXPECT_EQ (text, "inf");
}

TEST (LogarithmicConverter, MapsPositionsAndClampsUpperFirst)
{
    // Positions 0 to 1 map to 0.25 to 4 by equal ratios, so the middle gives 0.25 x 16^0.5 = 1.
    LogarithmicConverter<double> c (0.25, 4.0, 0.0, 1.0);
    double out = 0.0;
    c.convert (0.5, out);
    EXPECT_NEAR (out, 1.0, 1e-12);
    c.convert (2.0, out);
    EXPECT_DOUBLE_EQ (out, 4.0);
    // The logarithm of 0 is minus infinity, which has to end at the lower bound.
    c.convertBack (0.0, out);
    EXPECT_DOUBLE_EQ (out, 0.0);
    c.convertBack (1.0, out);
    EXPECT_NEAR (out, 0.5, 1e-12);
    c.convertBack (-1.0, out); // not a number: the upper bound
    EXPECT_DOUBLE_EQ (out, 1.0);
}

TEST (SemitonesToFactorConverter, OctavesAreExact)
{
    // The factor is 2^(n / 12), so -24 semitones give 2^-2 = 0.25.
    SemitonesToFactorConverter<double> c;
    double out = 0.0;
    c.convert (12.0, out);
    EXPECT_DOUBLE_EQ (out, 2.0);
    c.convert (-24.0, out);
    EXPECT_DOUBLE_EQ (out, 0.25);
    c.convertBack (1.0, out);
    EXPECT_DOUBLE_EQ (out, 0.0);
    c.convertBack (0.5, out);
    EXPECT_NEAR (out, -12.0, 1e-12);
}

TEST (MultiplyingConverter, ScalesBothWays)
{
    MultiplyingConverter<double> c (0.01);
    double out = 0.0;
    c.convert (150.0, out);
    EXPECT_DOUBLE_EQ (out, 1.5);
    c.convertBack (1.5, out);
    EXPECT_DOUBLE_EQ (out, 150.0);
}

TEST (NormalisableRangeConverter, LinearQuarterToFour)
{
    NormalisableRangeConverter<float> c (0.25f, 4.0f);
    float out = 0.0f;
    // (1 - 0.25) / (4 - 0.25) = 0.2. Inputs beyond either range are clamped to its end, as 1.5 and
    // 5 show below.
    c.convertBack (1.0f, out);
    EXPECT_FLOAT_EQ (out, 0.2f);
    c.convert (0.0f, out);
    EXPECT_FLOAT_EQ (out, 0.25f);
    c.convert (1.5f, out);
    EXPECT_FLOAT_EQ (out, 4.0f);
    c.convertBack (5.0f, out);
    EXPECT_FLOAT_EQ (out, 1.0f);
    // Inverting swaps the two directions, so convert now gives the 0.2 that convertBack gave
    // above.
    c.inverted = true;
    c.convert (1.0f, out);
    EXPECT_FLOAT_EQ (out, 0.2f);
}

namespace
{
struct CountingConverter : ValueConverter<juce::String, double>
{
    int calls = 0;
    bool convert (const juce::String&, double& out) override { ++calls; out = 1.0; return true; }
    bool convertBack (const double&, juce::String& out) override { ++calls; out = "1"; return true; }
};
} // namespace

TEST (CombinedValueConverter, NullMemberFailsWithoutCallingTheOther)
{
    // The test keeps this pointer only to read the counter, never deletes it, and uses it while c
    // is still alive.
    auto* text = new CountingConverter;
    CombinedValueConverter<juce::String, double, double> c (text, nullptr);
    double value = 7.0;
    juce::String s;
    // The missing step comes second here, so the null check has to precede the first step, or the
    // counter would rise.
    EXPECT_FALSE (c.convert ("2", value));
    EXPECT_FALSE (c.convertBack (2.0, s));
    EXPECT_EQ (text->calls, 0);
    EXPECT_DOUBLE_EQ (value, 7.0);
}

TEST (CombinedValueConverter, ChainsBothSteps)
{
    // The first step turns any text into 1, the second multiplies it by 3.
    CombinedValueConverter<juce::String, double, double> c (new CountingConverter, new MultiplyingConverter<double> (3.0));
    double value = 0.0;
    EXPECT_TRUE (c.convert ("x", value));
    EXPECT_DOUBLE_EQ (value, 3.0);
}

TEST (StringListConverter, IndexAndTextFailuresLeaveOutputUntouched)
{
    // The repeated "b" shows that a text maps back to its first index: index 2 gives "b", but "b"
    // gives 1.
    StringListConverter c (new std::list<std::string> { "a", "b", "b" });
    std::string text = "keep";
    int index = 42;
    EXPECT_TRUE (c.convert (2, text));
    EXPECT_EQ (text, "b");
    EXPECT_TRUE (c.convertBack ("b", index));
    EXPECT_EQ (index, 1);
    text = "keep";
    index = 42;
    EXPECT_FALSE (c.convert (3, text));
    EXPECT_FALSE (c.convert (-1, text));
    EXPECT_FALSE (c.convertBack ("c", index));
    EXPECT_EQ (text, "keep");
    EXPECT_EQ (index, 42);
}
