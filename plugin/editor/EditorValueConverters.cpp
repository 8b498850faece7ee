/*
 * Turns the texts of number and duration fields into numbers and back. Plain numbers go through
 * the toolkit's numeric converter in both directions, while durations are parsed and printed here.
 * Reading a duration counts its colon-separated segments from the end and stores a number even
 * when it reports failure, so the returned flag decides whether that number counts. Writing rounds
 * once to whole milliseconds, splits them into fields and prints those.
 */
#include "plugin/editor/EditorValueConverters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tevrak::pliventaAAX
{

// NumericValueConverter ---------------------------------------------------------------------
NumericValueConverter::NumericValueConverter (int maximumLength)
    : numeric (/* whole text */ true, /* decimals */ 6, /* plus sign */ false, maximumLength)
{
}

bool NumericValueConverter::convert (const juce::String& text, double& number)
{
    number = 0.0; // what an empty text leaves, as a text with no number does
    return numeric.convert (text.toStdString(), number);
}

bool NumericValueConverter::convertBack (const double& number, juce::String& text)
{
    std::string out;
    const bool ok = numeric.convertBack (number, out);
    text = juce::String (out);
    return ok;
}

// DurationFields ----------------------------------------------------------------------------
namespace
{
// Beyond this many seconds the milliseconds no longer fit the fields.
constexpr double kLongestDuration = 9.0e12;

bool isDigitsOnly (const juce::String& segment)
{
    // An empty segment passes, which lets ":30" be read as 30 seconds. Blanks around the digits
    // pass too, but a sign or a letter does not.
    return segment.trim().containsOnly ("0123456789");
}

/// The C atoi rule on a segment of text (leading blanks, a sign, digits; 0 when none), with
/// numbers too large for an int held at its limits.
int readInteger (const juce::String& segment)
{
    const long long value = std::strtoll (segment.toRawUTF8(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value));
}

/// The leading number of "0." followed by `digits`; 0 when there is none.
double readFraction (const juce::String& digits)
{
    const juce::String text = "0." + digits;
    return std::strtod (text.toRawUTF8(), nullptr);
}
} // namespace

DurationFields DurationFields::fromSeconds (double seconds)
{
    // Rounding before the split makes the carry come out right: 59.9996 s becomes 60000 ms, so one
    // minute and 0 seconds, not 60 seconds. The sign is lost here, so the caller has to keep it.
    const auto totalMilliseconds = static_cast<std::int64_t> (std::llround (std::abs (seconds) * 1000.0));
    DurationFields fields;
    fields.hours = totalMilliseconds / 3'600'000;
    fields.minutes = static_cast<int> (totalMilliseconds / 60'000 % 60);
    fields.seconds = static_cast<int> (totalMilliseconds / 1000 % 60);
    fields.fraction = static_cast<double> (totalMilliseconds % 1000) / 1000.0;
    return fields;
}

// TimeValueConverter ------------------------------------------------------------------------
bool TimeValueConverter::convert (const juce::String& text, double& seconds)
{
    juce::StringArray segments;
    if (text.isNotEmpty())
        segments.addTokens (text, ":", "");
    const int n = segments.size();

    // Indexing from the end lets a text leave out the larger units: "1:30" has two segments, so 1
    // is the minutes and the hours stay empty, which reads as 0.
    const juce::String hoursSegment = n >= 3 ? segments[n - 3] : juce::String();
    const juce::String minutesSegment = n >= 2 ? segments[n - 2] : juce::String();
    const juce::String lastSegment = n >= 1 ? segments[n - 1] : juce::String();

    juce::StringArray secondParts;
    if (lastSegment.isNotEmpty())
        secondParts.addTokens (lastSegment, ".", "");
    const juce::String secondsPart = secondParts.size() >= 1 ? secondParts[0] : juce::String();
    const juce::String fractionPart = secondParts.size() >= 2 ? secondParts[1] : juce::String();

    double fraction = 0.0;
    if (secondParts.size() >= 2)
        fraction = readFraction (fractionPart);
    seconds = readInteger (hoursSegment) * 3600.0 + readInteger (minutesSegment) * 60.0 + readInteger (secondsPart) + fraction;

    // The sum is stored before this check: "1:xx:5" fails but leaves 3605.
    return text.trim().isNotEmpty() && n <= 3 && secondParts.size() <= 2 && isDigitsOnly (hoursSegment)
           && isDigitsOnly (minutesSegment) && isDigitsOnly (secondsPart) && fractionPart.containsOnly ("0123456789");
}

bool TimeValueConverter::convertBack (const double& seconds, juce::String& text)
{
    if (! std::isfinite (seconds) || std::abs (seconds) > kLongestDuration)
    {
        text = {};
        return false;
    }
    const auto fields = DurationFields::fromSeconds (seconds);
    // The sign depends on the rounded fields, so -0.0004 s prints as "00:00:00.000" without a
    // minus.
    const bool negative = seconds < 0.0 && (fields.hours != 0 || fields.minutes != 0 || fields.seconds != 0 || fields.fraction != 0.0);
    // The fraction is a whole number of thousandths held in a double; rounding recovers it where
    // truncation could lose one.
    const int milliseconds = static_cast<int> (std::lround (fields.fraction * 1000.0));
    char buffer[48];
    std::snprintf (buffer, sizeof (buffer), "%s%02lld:%02d:%02d.%03d", negative ? "-" : "",
                   static_cast<long long> (fields.hours), fields.minutes, fields.seconds, milliseconds);
    text = juce::String (buffer);
    return true;
}

} // namespace tevrak::pliventaAAX
