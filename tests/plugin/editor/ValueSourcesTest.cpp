/*
 * Checks the two value sources that let a juce::Value read and write the model. One binds to a
 * single tree property, tells its listeners inside the property write and leaves out differences
 * between doubles that are too small; the other lies over a further juce::Value and passes data
 * through a converter both ways. Stacked, they form the path from a text field to the model and
 * back, watched here by counting listeners on the field and on the tree. Where a notification
 * comes through the message loop instead, the tests pump before they count.
 */
#include "plugin/editor/ConvertingValueSource.h"
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/EditorValueConverters.h"
#include "plugin/editor/ValueTreePropertyValueSource.h"
#include "support/Pump.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tevrak::pliventaAAX;
using plv_test::pump;

namespace
{
const juce::Identifier kValue { "value" };

struct CountingListener : juce::Value::Listener
{
    int calls = 0;
    std::function<void (juce::Value&)> onChange;
    void valueChanged (juce::Value& v) override
    {
        ++calls;
        // The callback is optional; calling an empty std::function would throw.
        if (onChange)
            onChange (v);
    }
};

struct CountingTreeListener : juce::ValueTree::Listener
{
    int calls = 0;
    // A listener on a tree also hears changes in the nodes below it, so one on the root is enough
    // to watch a whole model.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++calls; }
};

/// The target field's text over the time node's target value, as the time panel shows it.
juce::Value targetTextOver (juce::ValueTree time)
{
    // Two layers: the inner value holds the number in the tree, the outer one shows it as text six
    // characters wide. A write to the text passes through the converter before it reaches the
    // property.
    return ConvertingValueSource<juce::String, double>::makeValue (
        ValueTreePropertyValueSource::makeValue (time, ids::targetValue), new NumericValueConverter (6));
}

/// A default model and the time panel's target field over it, heard by a counting listener.
struct TargetField
{
    TargetField() { text.addListener (&field); }
    // Members are destroyed in reverse order, so the field listener goes before the text; it has
    // to be taken off the text first.
    ~TargetField() { text.removeListener (&field); }

    // The order matters: each member from here to text is initialised from the one before it, and
    // the tests unpack the struct by position.
    juce::ValueTree model = createDefaultModel();
    juce::ValueTree time = timeNode (model);
    juce::Value text = targetTextOver (time);
    CountingListener field;
};
} // namespace

TEST (ValueTreePropertyValueSource, WritesBeyondTheToleranceOnly)
{
    // The stored value, the value written through the source, and whether the tree should change.
    // 2.00005 over 2.0 is left out, but the same number over the int 2 is written, because the
    // tolerance applies to two doubles only.
    const struct { juce::var stored, written; bool changes; } table[] = {
        { 2.0, 2.00005, false },
        { 2.0, 1.99995, false },
        { 2.0, 2.0002, true },
        { 2.0, 1.9998, true },
        { 2.0, 2.0, false },
        // The tolerance is for two doubles only; other values are written when unequal.
        { 2, 2.00005, true },
        { 2, 3, true },
        { 2, 2, false },
        { true, false, true },
        { "a", "a", false },
        { "a", "b", true },
        { juce::var(), 1.0, true }, // not yet in the tree
    };
    for (const auto& row : table)
    {
        juce::ValueTree tree ("Node");
        // A void entry leaves the property out of the tree altogether, which is not the same as
        // storing an empty value.
        if (! row.stored.isVoid())
            tree.setProperty (kValue, row.stored, nullptr);
        CountingTreeListener treeListener;
        // Added after the starting value was stored, so the count covers just the write made
        // through the value.
        tree.addListener (&treeListener);
        auto value = ValueTreePropertyValueSource::makeValue (tree, kValue);
        value.setValue (row.written);
        EXPECT_EQ (treeListener.calls, row.changes ? 1 : 0) << row.stored.toString() << " <- " << row.written.toString();
        EXPECT_EQ (tree[kValue], row.changes ? row.written : row.stored) << row.stored.toString() << " <- " << row.written.toString();
        tree.removeListener (&treeListener);
    }
}

TEST (ValueTreePropertyValueSource, TellsItsValuesInsideThePropertyWrite)
{
    auto model = createDefaultModel();
    auto time = timeNode (model);
    auto units = ValueTreePropertyValueSource::makeValue (time, ids::sourceAndTargetUnits);
    CountingListener listener;
    units.addListener (&listener);

    // Written on the tree and not through the value: the source has to hear of changes that others
    // make.
    time.setProperty (ids::sourceAndTargetUnits, 1, nullptr);
    EXPECT_EQ (listener.calls, 1) << "without waiting for the message loop";
    EXPECT_EQ (static_cast<int> (units.getValue()), 1);

    // Other properties, and the same name on another node (a preset below), are not its own.
    time.setProperty (ids::sourceValue, 90.0, nullptr);
    presetsNode (model).getChild (0).setProperty (ids::presetSourceAndTargetUnits, 2, nullptr);
    // A notification that was wrongly queued would arrive here and raise the count.
    pump();
    EXPECT_EQ (listener.calls, 1);
    units.removeListener (&listener);
}

TEST (ValueTreePropertyValueSource, AListenerCannotWriteIntoTheChangeItIsToldOf)
{
    juce::ValueTree tree ("Node");
    tree.setProperty (kValue, 1.0, nullptr);
    auto value = ValueTreePropertyValueSource::makeValue (tree, kValue);
    CountingListener listener;
    // Writes back into the same source while it is still reporting a change. Were this accepted,
    // 99.0 would replace the 5.0 that is just being set, so the source refuses writes during its
    // own notification.
    listener.onChange = [&] (juce::Value& v) { v.setValue (99.0); };
    value.addListener (&listener);

    tree.setProperty (kValue, 5.0, nullptr);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (static_cast<double> (tree[kValue]), 5.0);

    // Outside a notification the same source writes again (and tells its listener, which is
    // then refused in turn).
    value.removeListener (&listener);
    value.setValue (7.0);
    EXPECT_EQ (static_cast<double> (tree[kValue]), 7.0);
}

TEST (ValueTreePropertyValueSource, OutlivedByItsTree)
{
    juce::ValueTree tree ("Node");
    {
        // The value and its source go at the end of this block while the tree lives on. If the
        // source stayed registered with the tree, the write below would call a destroyed object.
        auto value = ValueTreePropertyValueSource::makeValue (tree, kValue);
        CountingListener listener;
        value.addListener (&listener);
        value.removeListener (&listener);
    }
    tree.setProperty (kValue, 3.0, nullptr); // nobody left listening
    EXPECT_EQ (static_cast<double> (tree[kValue]), 3.0);
}

TEST (ConvertingValueSource, ATextOverANumber)
{
    TargetField target;
    // Names the four members in the order of their declaration, as references, so changes to them
    // act on the target itself.
    auto& [model, time, text, field] = target;

    EXPECT_EQ (text.toString(), "120.00");
    // The entry takes the whole way round: "60" is read as 60.0 and stored, the property write
    // notifies the field, and the field then shows the number in its own format, "60.000".
    text.setValue ("60");
    EXPECT_EQ (static_cast<double> (time[ids::targetValue]), 60.0);
    EXPECT_EQ (field.calls, 1) << "the model's change comes back to the field at once";
    EXPECT_EQ (text.toString(), "60.000");

    // The model moves: the field hears of it inside the write.
    time.setProperty (ids::targetValue, 0.25, nullptr);
    EXPECT_EQ (field.calls, 2);
    EXPECT_EQ (text.toString(), "0.2500");
}

TEST (ConvertingValueSource, AnUnreadableEntryLeavesTheModelAndShowsItAgain)
{
    TargetField target;
    auto& [model, time, text, field] = target;
    CountingTreeListener modelListener;
    model.addListener (&modelListener);

    // These are texts the converter refuses. It does read 12.0 from the start of "12abc", so the
    // source must go by the returned flag and not by the number.
    for (const char* entry : { "", "abc", "12abc", "1.5x" })
    {
        field.calls = 0;
        text.setValue (juce::String (entry));
        EXPECT_EQ (modelListener.calls, 0) << entry;
        EXPECT_EQ (static_cast<double> (time[ids::targetValue]), 120.0) << entry;
        // The field hears of a refused entry through the message loop, unlike a change in the
        // model. Without this run the count would still be zero and the field would keep the bad
        // text.
        pump();
        EXPECT_EQ (field.calls, 1) << entry << ": the field is told to show the model again";
        EXPECT_EQ (text.toString(), "120.00");
    }
    model.removeListener (&modelListener);
}

TEST (ConvertingValueSource, PitchTextInSemitonesAndPercent)
{
    auto model = createDefaultModel();
    auto pitch = pitchNode (model);
    // JUCE's own property value, not the tree source tested above, so the converting source is
    // shown to work over other values too.
    auto factor = pitch.getPropertyAsValue (ids::pitchFactor, nullptr);

    auto semitoneText = ConvertingValueSource<juce::String, double>::makeValue (
        factor, new tevrak::CombinedValueConverter<juce::String, double, double> (new NumericValueConverter (7),
                                                                                  new tevrak::SemitonesToFactorConverter<double>));
    pitch.setProperty (ids::pitchFactor, 2.0, nullptr);
    EXPECT_EQ (semitoneText.toString(), "12.0000");
    // -12 semitones are a factor of 2^(-12/12) = 0.5.
    semitoneText.setValue ("-12");
    EXPECT_DOUBLE_EQ (static_cast<double> (pitch[ids::pitchFactor]), 0.5);
    // Unreadable semitones leave the factor as it is.
    semitoneText.setValue ("twelve");
    EXPECT_DOUBLE_EQ (static_cast<double> (pitch[ids::pitchFactor]), 0.5);

    auto percentText = ConvertingValueSource<juce::String, double>::makeValue (
        factor, new tevrak::CombinedValueConverter<juce::String, double, double> (new NumericValueConverter (7),
                                                                                  new tevrak::MultiplyingConverter<double> (0.01)));
    // Both texts lie over the same factor, so this one shows the 0.5 written through the
    // semitones: 0.5 / 0.01 = 50. Entering "150" goes the other way, 150 * 0.01 = 1.5.
    EXPECT_EQ (percentText.toString(), "50.0000");
    percentText.setValue ("150");
    EXPECT_DOUBLE_EQ (static_cast<double> (pitch[ids::pitchFactor]), 1.5);
    pump();
}

TEST (ConvertingValueSource, ASliderPositionOverAFactor)
{
    auto model = createDefaultModel();
    auto time = timeNode (model);
    // Equal steps of the position multiply the factor equally. The range spans a ratio of 16, so
    // position p stands for 0.25 * 16^p: 0.5 gives 1.0, and 0.75 gives 0.25 * 8 = 2.0.
    auto position = ConvertingValueSource<double, double>::makeValue (
        time.getPropertyAsValue (ids::stretchFactor, nullptr), new tevrak::LogarithmicConverter<double> (0.25, 4.0, 0.0, 1.0));

    EXPECT_DOUBLE_EQ (static_cast<double> (position.getValue()), 0.5);
    // The last row lies beyond the end of the slider and is held at the upper limit of 4.0.
    const struct { double position, factor; } table[] = { { 1.0, 4.0 }, { 0.0, 0.25 }, { 0.75, 2.0 }, { 0.5, 1.0 }, { 2.0, 4.0 } };
    for (const auto& row : table)
    {
        position.setValue (row.position);
        // Powers and logarithms round, so the factor is compared with a very small margin instead
        // of exactly.
        EXPECT_NEAR (static_cast<double> (time[ids::stretchFactor]), row.factor, 1e-12) << row.position;
    }
    time.setProperty (ids::stretchFactor, 0.5, nullptr);
    // The way back uses the logarithm: 0.5 is twice the lower limit, and log 2 / log 16 = 0.25.
    EXPECT_DOUBLE_EQ (static_cast<double> (position.getValue()), 0.25);
    pump();
}
