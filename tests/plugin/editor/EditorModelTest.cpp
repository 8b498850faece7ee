/*
 * Pins down the tree that createDefaultModel builds: its nodes, the value and stored type of their
 * properties, and the order in which these were added. The node helpers such as timeNode and
 * pitchNode supply the handles that the checks read from, so a helper that finds nothing fails
 * here too. Further tests cover the list of frame rate presets, the short unit names, and the
 * independence of two models that exist side by side.
 */
#include "plugin/editor/EditingState.h" // the public header stands on its own
#include "plugin/editor/EditorModel.h"

#include <gtest/gtest.h>

using namespace tevrak::pliventaAAX;

namespace
{
struct Expected
{
    // A juce::ValueTree is a handle to a shared node, so a table row refers to the model's own
    // node and not to a copy of it.
    juce::ValueTree node;
    const char* property;
    juce::var value;
    // The type is given separately because juce::var compares numbers across types: an int 1
    // equals a double 1.0, and the value check alone would let a changed type through.
    enum Type { Int, Double, Bool } type;
};

void expectProperty (const Expected& e)
{
    // An ASSERT leaves only this helper, so the caller's loop goes on with the next row. The
    // property name in the message tells which row failed.
    ASSERT_TRUE (e.node.isValid()) << e.property;
    ASSERT_TRUE (e.node.hasProperty (e.property)) << e.property;
    const auto& v = e.node[e.property];
    switch (e.type)
    {
        case Expected::Int: EXPECT_TRUE (v.isInt()) << e.property; break;
        case Expected::Double: EXPECT_TRUE (v.isDouble()) << e.property; break;
        case Expected::Bool: EXPECT_TRUE (v.isBool()) << e.property; break;
    }
    EXPECT_EQ (v, e.value) << e.property;
}
} // namespace

TEST (EditorModel, DefaultsInOrder)
{
    const auto root = createDefaultModel();
    EXPECT_EQ (root.getType(), ids::pliventaAAX);
    const auto processing = processingNode (root);
    const auto time = timeNode (root);
    const auto presets = presetsNode (root);
    const auto pitch = pitchNode (root);

    // The defaults agree with each other: equal source and target values of 120.0 go with a
    // stretch factor of 1.0, and voicing is not editable while formant preservation is off. The
    // selected preset of -1 matches no child index.
    const Expected table[] = {
        { root, "viewMode", 1, Expected::Int },
        { processing, "mode", 0, Expected::Int },
        { processing, "modeEditable", true, Expected::Bool },
        { time, "stretchFactor", 1.0, Expected::Double },
        { time, "sourceTime", 0.0, Expected::Double },
        { time, "frameRate", 25.0, Expected::Double },
        { time, "sourceValue", 120.0, Expected::Double },
        { time, "sourceValueEditable", true, Expected::Bool },
        { time, "targetValue", 120.0, Expected::Double },
        { time, "sourceAndTargetUnits", 0, Expected::Int },
        { presets, "selectedPreset", -1, Expected::Int },
        { pitch, "pitchFactor", 1.0, Expected::Double },
        { pitch, "displayUnit", 0, Expected::Int },
        { pitch, "formantPreservation", false, Expected::Bool },
        { pitch, "formantPreservationEditable", true, Expected::Bool },
        { pitch, "voicing", 0.5, Expected::Double },
        { pitch, "voicingEditable", false, Expected::Bool },
    };
    for (const auto& e : table)
        expectProperty (e);

    // Node and property order as built.
    ASSERT_EQ (root.getNumChildren(), 1);
    ASSERT_EQ (processing.getNumChildren(), 2);
    EXPECT_EQ (processing.getChild (0).getType(), ids::Time);
    EXPECT_EQ (processing.getChild (1).getType(), ids::Pitch);
    ASSERT_EQ (time.getNumChildren(), 1);
    const char* timeOrder[] = { "stretchFactor", "sourceTime", "frameRate", "sourceValue",
                                "sourceValueEditable", "targetValue", "sourceAndTargetUnits" };
    // The exact count catches an added property that the name list below would miss, and it stops
    // the test before the loop could ask for an index that does not exist.
    ASSERT_EQ (time.getNumProperties(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (time.getPropertyName (i).toString(), timeOrder[i]);
    const char* pitchOrder[] = { "pitchFactor", "displayUnit", "formantPreservation",
                                 "formantPreservationEditable", "voicing", "voicingEditable" };
    ASSERT_EQ (pitch.getNumProperties(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (pitch.getPropertyName (i).toString(), pitchOrder[i]);
}

TEST (EditorModel, TwelveFrameRatePresets)
{
    // The model is a temporary here. The handle is reference counted and keeps the presets node
    // and its children alive after the root has gone.
    const auto presets = presetsNode (createDefaultModel());
    ASSERT_EQ (presets.getNumChildren(), kNumPresets);
    const double rates[] = { 23.976, 24.0, 25.0, 29.97 };
    int index = 0;
    for (double source : rates)
        for (double target : rates)
        {
            // Four rates give 16 pairs; leaving out the four equal ones makes the twelve presets.
            // The index moves on only for a pair that is kept, so it follows the order of the
            // children.
            if (source == target)
                continue;
            const auto preset = presets.getChild (index);
            EXPECT_EQ (preset.getType(), ids::Preset);
            EXPECT_EQ (static_cast<double> (preset[ids::presetSourceValue]), source) << index;
            EXPECT_EQ (static_cast<double> (preset[ids::presetTargetValue]), target) << index;
            // Checked before the cast below, which would quietly turn a double or a string into an
            // int.
            EXPECT_TRUE (preset[ids::presetSourceAndTargetUnits].isInt());
            EXPECT_EQ (static_cast<int> (preset[ids::presetSourceAndTargetUnits]), 1) << index;
            ++index;
        }
    // The two the panel's users reach for most.
    EXPECT_EQ (static_cast<double> (presets.getChild (0)[ids::presetSourceValue]), 23.976);
    EXPECT_EQ (static_cast<double> (presets.getChild (0)[ids::presetTargetValue]), 24.0);
    // Each source rate takes three places, so 25.0, the third rate, starts at 2 * 3 = 6. Its
    // targets are 23.976, 24.0 and 29.97, which puts the last at index 8.
    EXPECT_EQ (static_cast<double> (presets.getChild (8)[ids::presetSourceValue]), 25.0);
    EXPECT_EQ (static_cast<double> (presets.getChild (8)[ids::presetTargetValue]), 29.97);
}

TEST (EditorModel, UnitNames)
{
    // The two lists differ in length: 2 is a time unit but no pitch unit. Values outside a list,
    // negative ones included, give "?" instead of failing.
    const struct { int value; const char* time; const char* pitch; } table[] = {
        { 0, "bpm", "st" }, { 1, "fps", "%" }, { 2, "time", "?" }, { 3, "?", "?" }, { -1, "?", "?" },
    };
    for (const auto& row : table)
    {
        EXPECT_EQ (timeUnitName (row.value), row.time) << row.value;
        EXPECT_EQ (pitchUnitName (row.value), row.pitch) << row.value;
    }
}

TEST (EditorModel, EveryModelIsItsOwn)
{
    auto a = createDefaultModel();
    const auto b = createDefaultModel();
    // Copies of a juce::ValueTree share their node, so if both calls handed out one common tree
    // this write would show up in b as well.
    timeNode (a).setProperty (ids::stretchFactor, 2.0, nullptr);
    EXPECT_EQ (static_cast<double> (timeNode (b)[ids::stretchFactor]), 1.0);
}
