#pragma once
// The editor's value converters: between the model's numbers and the texts its fields show.
// They join the toolkit's converter family (ui/toolkit/ValueConverters.h), whose
// LogarithmicConverter, MultiplyingConverter, SemitonesToFactorConverter and
// CombinedValueConverter the views use beside them. `convert` goes from the widget's side
// (a text) to the model's (a number), `convertBack` the other way; neither throws.
//
// In semitones the pitch field is
//     CombinedValueConverter<juce::String, double, double> (new NumericValueConverter (7),
//                                                           new SemitonesToFactorConverter<double>)
// ("12" gives the factor 2.0; the factor 0.5 reads "-12.000"); it reports failure without
// running the semitone step when the text is not a number.

#include "ui/toolkit/ValueConverters.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tevrak::pliventaAAX
{

/// A number and its text in a field of `maximumLength` characters: as many decimals (at most
/// 6) as fit beside the integer part and the sign ("120.00" and "0.2500" with 6 characters).
class NumericValueConverter : public ValueConverter<juce::String, double>
{
public:
    explicit NumericValueConverter (int maximumLength);

    /// True only when the whole text is one number; otherwise `number` holds what could be
    /// read of its start ("12abc" leaves 12, "" leaves 0).
    bool convert (const juce::String& text, double& number) override;
    bool convertBack (const double& number, juce::String& text) override;

private:
    NumericStringConverter<double> numeric;
};

/// A duration split into whole hours, minutes and seconds and the rest of a second.
struct DurationFields
{
    std::int64_t hours = 0;
    int minutes = 0;
    int seconds = 0;
    double fraction = 0.0;

    /// `seconds` rounded to the nearest millisecond (with carry into the larger fields), so
    /// that a displayed duration, read back, is the value it was made from within 0.5 ms.
    static DurationFields fromSeconds (double seconds);
};

/// Seconds and the text "hh:mm:ss.mmm". Texts are read as [[hours:]minutes:]seconds[.fraction]
/// with any segment empty (":30" is 30 s, ".5" is 0.5 s, "1:2:3.25" is 3723.25 s).
class TimeValueConverter : public ValueConverter<juce::String, double>
{
public:
    /// Reads as far as the numbers go; false for an empty text, a text with anything but
    /// digits in its segments, or more than three segments (`seconds` then holds what was read).
    bool convert (const juce::String& text, double& seconds) override;
    /// "00:01:30.500" for 90.5; hours take more digits when needed. Negative durations get a
    /// leading "-"; false (and an empty text) for a value that is not a finite number of
    /// seconds the fields can hold.
    bool convertBack (const double& seconds, juce::String& text) override;
};

} // namespace tevrak::pliventaAAX
