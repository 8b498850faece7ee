#pragma once
// A juce::Value source that shows a model value through a converter: a widget's Value (a text
// or a slider position, the From side) refers to it, and it reads and writes an underlying
// Value bound to the model (a number, the To side). Two kinds are used:
//     ConvertingValueSource<juce::String, double>   a text field over a number
//     ConvertingValueSource<double, double>         a slider position over a number

#include "ui/toolkit/ValueConverters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <type_traits>

namespace tevrak::pliventaAAX
{

template <typename From, typename To>
class ConvertingValueSource : public juce::Value::ValueSource, private juce::Value::Listener
{
    static_assert (std::is_same_v<To, double>, "the model side is a number");
    static_assert (std::is_same_v<From, juce::String> || std::is_same_v<From, double>,
                   "the widget side is a text or a number");

public:
    /// Refers to `underlying`'s source and takes ownership of `converter` (not null).
    ConvertingValueSource (const juce::Value& underlying, ValueConverter<From, To>* converter)
        : modelValue (underlying), valueConverter (converter)
    {
        jassert (valueConverter != nullptr);
        modelValue.addListener (this);
    }

    ~ConvertingValueSource() override { modelValue.removeListener (this); }

    /// The model's number converted for the widget; what the converter left when it fails.
    juce::var getValue() const override
    {
        From shown {};
        valueConverter->convertBack (static_cast<double> (modelValue.getValue()), shown);
        return juce::var (shown);
    }

    /// Writes the converted number to the model when the conversion succeeds. An entry that
    /// does not convert leaves the model as it is; the widget is then told to show the
    /// model's value again (on the next turn of the message loop, so that it is not
    /// re-entered while it is still handing its entry over).
    void setValue (const juce::var& newValue) override
    {
        To number {};
        if (valueConverter->convert (fromVar (newValue), number))
            modelValue.setValue (number);
        else
            sendChangeMessage (false);
    }

    /// A juce::Value that refers to a new source of this kind.
    static juce::Value makeValue (const juce::Value& underlying, ValueConverter<From, To>* converter)
    {
        return juce::Value (new ConvertingValueSource (underlying, converter));
    }

private:
    void valueChanged (juce::Value& changed) override
    {
        if (changed.refersToSameSourceAs (modelValue))
            sendChangeMessage (true);
    }

    static From fromVar (const juce::var& v)
    {
        if constexpr (std::is_same_v<From, juce::String>)
            return v.toString();
        else
            return static_cast<double> (v);
    }

    juce::Value modelValue;
    std::unique_ptr<ValueConverter<From, To>> valueConverter;

    JUCE_DECLARE_NON_COPYABLE (ConvertingValueSource)
};

} // namespace tevrak::pliventaAAX
