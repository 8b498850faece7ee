#pragma once
// Two-way converters between two representations of one value (a parameter's normalised
// position and its real value, a number and its text, ...). Every conversion reports success
// as a flag; a caller that needs a fallback pre-loads the output and keeps it on false.

#include <juce_core/juce_core.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <sstream>
#include <string>

namespace tevrak
{

template <typename From, typename To>
class ValueConverter
{
public:
    virtual ~ValueConverter() = default;
    virtual bool convert (const From& in, To& out) = 0;
    virtual bool convertBack (const To& in, From& out) = 0;
};

template <typename T>
class NullValueConverter : public ValueConverter<T, T>
{
public:
    bool convert (const T& in, T& out) override { out = in; return true; }
    bool convertBack (const T& in, T& out) override { out = in; return true; }
};

/// Normalised (0..1) to real through a framework range; `inverted` swaps the directions.
template <typename T>
class NormalisableRangeConverter : public ValueConverter<T, T>
{
public:
    NormalisableRangeConverter (T start, T end) : range (start, end) {}
    explicit NormalisableRangeConverter (juce::NormalisableRange<T> r) : range (std::move (r)) {}

    bool convert (const T& in, T& out) override
    {
        out = inverted ? toProportion (in) : fromProportion (in);
        return true;
    }
    bool convertBack (const T& in, T& out) override
    {
        out = inverted ? fromProportion (in) : toProportion (in);
        return true;
    }

    juce::NormalisableRange<T> range;
    bool inverted = false;

private:
    // The framework's mappings assert on out-of-range input in debug builds; the clamp
    // they apply anyway is done here first, so both directions stay quiet and identical.
    T fromProportion (T p) const { return range.convertFrom0to1 (clampUnit (p)); }
    T toProportion (T v) const
    {
        if (std::isnan (v))
            return v;
        return range.convertTo0to1 (juce::jlimit (range.start, range.end, v));
    }
    static T clampUnit (T p) { return std::isnan (p) ? p : juce::jlimit (T (0), T (1), p); }
};

/// Forwards to `converter`, or to `defaultConverter` while `converter` is null.
template <typename From, typename To>
class ValueConverterWithDefault : public ValueConverter<From, To>
{
public:
    explicit ValueConverterWithDefault (ValueConverter<From, To>* fallback) : defaultConverter (fallback) {}
    ~ValueConverterWithDefault() override
    {
        delete defaultConverter;
        delete converter;
    }
    ValueConverterWithDefault (const ValueConverterWithDefault&) = delete;
    ValueConverterWithDefault& operator= (const ValueConverterWithDefault&) = delete;

    bool convert (const From& in, To& out) override { return active().convert (in, out); }
    bool convertBack (const To& in, From& out) override { return active().convertBack (in, out); }

    ValueConverter<From, To>* converter = nullptr;
    ValueConverter<From, To>* defaultConverter = nullptr;

private:
    ValueConverter<From, To>& active() { return converter != nullptr ? *converter : *defaultConverter; }
};

template <typename T>
class MultiplyingConverter : public ValueConverter<T, T>
{
public:
    explicit MultiplyingConverter (T f) : factor (f) {}
    bool convert (const T& in, T& out) override { out = factor * in; return true; }
    bool convertBack (const T& in, T& out) override { out = in / factor; return true; }
    T factor;
};

/// Position to value on a logarithmic scale. Results are clamped upper bound first, so a
/// result that is not a number ends at the upper bound.
template <typename T>
class LogarithmicConverter : public ValueConverter<T, T>
{
public:
    LogarithmicConverter (T minV, T maxV, T minPos, T maxPos)
        : minValue (minV), maxValue (maxV), minPosition (minPos), maxPosition (maxPos) {}

    bool convert (const T& in, T& out) override
    {
        const T exponent = std::log10 (maxValue / minValue) * (in - minPosition) / (maxPosition - minPosition);
        out = clampUpperFirst (minValue * std::pow (T (10), exponent), minValue, maxValue);
        return true;
    }
    bool convertBack (const T& in, T& out) override
    {
        const T position = std::log10 (in / minValue) / std::log10 (maxValue / minValue) * (maxPosition - minPosition) + minPosition;
        out = clampUpperFirst (position, minPosition, maxPosition);
        return true;
    }

    T minValue, maxValue, minPosition, maxPosition;

private:
    static T clampUpperFirst (T x, T lo, T hi)
    {
        if (! (x < hi))
            x = hi;
        if (! (x > lo))
            x = lo;
        return x;
    }
};

/// Semitones to a frequency factor and back.
template <typename T>
class SemitonesToFactorConverter : public ValueConverter<T, T>
{
public:
    bool convert (const T& in, T& out) override { out = std::pow (T (2), in / T (12)); return true; }
    bool convertBack (const T& in, T& out) override { out = T (12) * std::log10 (in) / std::log10 (T (2)); return true; }
};

template <typename T>
class StringConverter : public ValueConverter<std::string, T>
{
};

/// A number and its text. `strict` accepts only texts that are wholly a number; the text
/// form keeps at most `totalDigits` characters of sign, digits and point where it can.
template <typename T>
class NumericStringConverter : public StringConverter<T>
{
public:
    NumericStringConverter (bool strictParse = true, int decimals = 6, bool plus = false, int digits = 7)
        : strict (strictParse), maxDecimals (decimals), showPlus (plus), totalDigits (digits) {}

    bool convert (const std::string& in, T& out) override
    {
        std::istringstream stream (in);
        stream >> out;
        if (stream.fail() || stream.bad())
            return false;
        return ! strict || stream.eof();
    }

    bool convertBack (const T& in, std::string& out) override
    {
        std::ostringstream stream;
        configureStream (stream, in);
        stream << in;
        out = stream.str();
        return true;
    }

    virtual void configureStream (std::ostream& stream, const T& value)
    {
        const int sign = (value < 0 || showPlus) ? 1 : 0;
        // A non-finite value has no digit count of its own; it is given one integer digit.
        const int integerDigits = std::isfinite (value)
                                      ? static_cast<int> (std::floor (std::log10 (std::max (T (1), std::abs (value))))) + 1
                                      : 1;
        int decimals = totalDigits - integerDigits - sign - 1;
        decimals = std::min (std::max (decimals, 0), maxDecimals);
        stream.precision (decimals);
        if (showPlus && value != 0)
            stream.setf (std::ios::showpos);
        stream.setf (std::ios::fixed, std::ios::floatfield);
    }

    bool strict;
    int maxDecimals;
    bool showPlus;
    int totalDigits;
};

/// Text to value in two steps: text to a middle value, then the middle value to the result.
template <typename Text, typename Middle, typename Value>
class CombinedValueConverter : public ValueConverter<Text, Value>
{
public:
    CombinedValueConverter (ValueConverter<Text, Middle>* text, ValueConverter<Middle, Value>* value)
        : textConverter (text), valueConverter (value) {}
    ~CombinedValueConverter() override
    {
        delete textConverter;
        delete valueConverter;
    }
    CombinedValueConverter (const CombinedValueConverter&) = delete;
    CombinedValueConverter& operator= (const CombinedValueConverter&) = delete;

    bool convert (const Text& in, Value& out) override
    {
        Middle middle {};
        return textConverter != nullptr && valueConverter != nullptr
               && textConverter->convert (in, middle) && valueConverter->convert (middle, out);
    }
    bool convertBack (const Value& in, Text& out) override
    {
        Middle middle {};
        return textConverter != nullptr && valueConverter != nullptr
               && valueConverter->convertBack (in, middle) && textConverter->convertBack (middle, out);
    }

    ValueConverter<Text, Middle>* textConverter;
    ValueConverter<Middle, Value>* valueConverter;
};

/// A list index and its text.
class StringListConverter : public ValueConverter<int, std::string>
{
public:
    explicit StringListConverter (std::list<std::string>* list) : items (list) {}
    ~StringListConverter() override { delete items; }
    StringListConverter (const StringListConverter&) = delete;
    StringListConverter& operator= (const StringListConverter&) = delete;

    bool convert (const int& in, std::string& out) override
    {
        if (items == nullptr || in < 0 || in >= static_cast<int> (items->size()))
            return false;
        out = *std::next (items->begin(), in);
        return true;
    }
    bool convertBack (const std::string& in, int& out) override
    {
        if (items == nullptr)
            return false;
        int index = 0;
        for (const auto& item : *items)
        {
            if (item == in)
            {
                out = index;
                return true;
            }
            ++index;
        }
        return false;
    }

    std::list<std::string>* items;
};

} // namespace tevrak
