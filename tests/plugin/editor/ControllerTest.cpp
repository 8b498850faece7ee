/*
 * Checks the rules by which a Controller keeps the editor's model consistent when one of its
 * properties changes. A test writes a property of the model's ValueTree; the Controller listening
 * to that tree clamps values, derives others or switches editable flags, all before the write
 * returns. A ModelRecorder on the same tree logs the writes, so tests can check the final values
 * and also the order and number of writes that led there. No message loop is needed, because
 * ValueTree notifies its listeners synchronously.
 */
#include "plugin/editor/Controller.h"
#include "support/ModelRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tevrak::pliventaAAX;
using plv_test::ModelRecorder;
using Sequence = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so every test starts from the default model and a
// write in one cannot affect another. The expected numbers below rest on that model's source of
// 120 in tempo units.
class ControllerTest : public ::testing::Test
{
protected:
    // The recorder listens before the Controller, so it hears each write before the rules run.
    juce::ValueTree model = createDefaultModel();
    // Members are constructed in declaration order, so this must stay below the model it is built
    // from and above the controller, or the order described above is lost.
    ModelRecorder recorder { model };
    Controller controller { model };

    // A ValueTree is a handle to shared data, so writing through the returned copy changes the
    // model itself.
    juce::ValueTree time() const { return timeNode (model); }
    juce::ValueTree pitch() const { return pitchNode (model); }
    double timeValue (const juce::Identifier& p) const { return time()[p]; }
    int selectedPreset() const { return presetsNode (model)[ids::selectedPreset]; }
    // The null argument means no undo manager. Writing a value equal to the stored one notifies no
    // listener, so a test must write a different value to set the rules off.
    void setTime (const juce::Identifier& p, const juce::var& v) { time().setProperty (p, v, nullptr); }
    void selectPreset (int index) { presetsNode (model).setProperty (ids::selectedPreset, index, nullptr); }
};

TEST_F (ControllerTest, StretchAboveTheRangeIsClampedAndTheTargetRecomputedOnce)
{
    setTime (ids::stretchFactor, 8.0);
    // The first entry is the 8.0 written here, the second the Controller's correction to 4.0. The
    // target follows once, from the corrected stretch: 120 / 4 = 30.
    EXPECT_EQ (recorder.sequence(), (Sequence { "Time.stretchFactor", "Time.stretchFactor", "Time.targetValue" }));
    EXPECT_EQ (recorder.valuesOf ("stretchFactor"), (std::vector<juce::var> { 8.0, 4.0 }));
    EXPECT_EQ (recorder.valuesOf ("targetValue"), (std::vector<juce::var> { 30.0 }));
    EXPECT_EQ (timeValue (ids::stretchFactor), 4.0);
    EXPECT_EQ (timeValue (ids::targetValue), 30.0);
}

TEST_F (ControllerTest, StretchBelowTheRangeEndsAtAQuarter)
{
    setTime (ids::stretchFactor, 0.1);
    EXPECT_EQ (timeValue (ids::stretchFactor), 0.25);
    EXPECT_EQ (timeValue (ids::targetValue), 480.0);
    EXPECT_EQ (recorder.count ("targetValue"), 1);
}

// Preset 8 sets the source to 25, so a stretch clamped to 4 gives the target 25 / 4 = 6.25. The
// preset is cleared last, and once, although the stretch was written twice.
TEST_F (ControllerTest, AClampedStretchClearsTheChosenPresetOnce)
{
    selectPreset (8);
    recorder.clear();
    setTime (ids::stretchFactor, 8.0);
    EXPECT_EQ (recorder.sequence(), (Sequence { "Time.stretchFactor", "Time.stretchFactor", "Time.targetValue",
                                                "Presets.selectedPreset" }));
    EXPECT_EQ (timeValue (ids::targetValue), 25.0 / 4.0);
    EXPECT_EQ (selectedPreset(), -1);
}

TEST_F (ControllerTest, ATargetTempoGivesTheStretch)
{
    setTime (ids::targetValue, 60.0);
    // For a tempo the stretch is source / target, 120 / 60 = 2. The target is not written a second
    // time, so what the user typed stays untouched.
    EXPECT_EQ (recorder.sequence(), (Sequence { "Time.targetValue", "Time.stretchFactor" }));
    EXPECT_EQ (timeValue (ids::stretchFactor), 2.0);
    EXPECT_EQ (timeValue (ids::targetValue), 60.0);

    // A faster target shortens: 150 bpm from 120 is 0.8.
    setTime (ids::targetValue, 150.0);
    EXPECT_DOUBLE_EQ (timeValue (ids::stretchFactor), 0.8);
}

TEST_F (ControllerTest, TheTargetStaysWithinAQuarterAndFourTimesTheSource)
{
    // With the source at 120 the target may run from 120 / 4 = 30 to 120 * 4 = 480. The last two
    // rows sit exactly on the limits and must pass unchanged.
    const struct { double typed, target, stretch; } table[] = {
        { 1000.0, 480.0, 0.25 },
        { 10.0, 30.0, 4.0 },
        { 480.0, 480.0, 0.25 },
        { 30.0, 30.0, 4.0 },
    };
    for (const auto& row : table)
    {
        // Brings the stretch back to 1 before each row, so the typed target changes it and the
        // count of one stretch write holds.
        setTime (ids::targetValue, 120.0);
        recorder.clear();
        setTime (ids::targetValue, row.typed);
        EXPECT_EQ (timeValue (ids::targetValue), row.target) << row.typed;
        EXPECT_EQ (timeValue (ids::stretchFactor), row.stretch) << row.typed;
        EXPECT_EQ (recorder.count ("stretchFactor"), 1) << row.typed;
        // A target out of range is recorded twice, as typed and as corrected; one in range only as
        // typed.
        EXPECT_EQ (recorder.count ("targetValue"), row.typed == row.target ? 1 : 2) << row.typed;
    }
}

TEST_F (ControllerTest, ATargetChangeBelowTheToleranceIsNotWritten)
{
    setTime (ids::stretchFactor, 2.0);
    ASSERT_EQ (timeValue (ids::targetValue), 60.0);
    recorder.clear();
    // The new target would differ from the stored 60 by only 0.000003, so it is left alone while
    // the stretch keeps its new value.
    setTime (ids::stretchFactor, 2.0000001); // target 59.999997
    EXPECT_EQ (recorder.sequence(), (Sequence { "Time.stretchFactor" }));
    EXPECT_EQ (timeValue (ids::targetValue), 60.0);
}

TEST_F (ControllerTest, AZeroSourceGivesAZeroTargetAndANeutralStretch)
{
    setTime (ids::stretchFactor, 2.0);
    setTime (ids::sourceValue, 0.0);
    EXPECT_EQ (timeValue (ids::targetValue), 0.0);
    // Four times a zero source is still zero, so 50 is pulled back to 0. The stretch goes from 2
    // to the neutral 1, since 0 / 0 has no usable result.
    setTime (ids::targetValue, 50.0);
    EXPECT_EQ (timeValue (ids::targetValue), 0.0);
    EXPECT_EQ (timeValue (ids::stretchFactor), 1.0);
}

TEST_F (ControllerTest, TimeUnitsTakeTheClipLengthAsSource)
{
    setTime (ids::stretchFactor, 1.5);
    setTime (ids::sourceTime, 10.0);
    recorder.clear();

    setTime (ids::sourceAndTargetUnits, 2);
    // The length stored earlier is taken over only now that the units are time. Durations multiply
    // where tempos divide: 10 * 1.5 = 15.
    EXPECT_EQ (recorder.sequence(), (Sequence { "Time.sourceAndTargetUnits", "Time.sourceValue", "Time.targetValue",
                                                "Time.sourceValueEditable" }));
    EXPECT_EQ (timeValue (ids::sourceValue), 10.0);
    EXPECT_EQ (timeValue (ids::targetValue), 15.0);
    EXPECT_FALSE (static_cast<bool> (time()[ids::sourceValueEditable]));

    // A new clip follows while the units stay time.
    setTime (ids::sourceTime, 20.0);
    EXPECT_EQ (timeValue (ids::sourceValue), 20.0);
    EXPECT_EQ (timeValue (ids::targetValue), 30.0);

    // A zero-length clip.
    setTime (ids::sourceTime, 0.0);
    EXPECT_EQ (timeValue (ids::sourceValue), 0.0);
    EXPECT_EQ (timeValue (ids::targetValue), 0.0);

    // Back to tempo: the source is editable again and keeps its value.
    setTime (ids::sourceAndTargetUnits, 0);
    EXPECT_TRUE (static_cast<bool> (time()[ids::sourceValueEditable]));
}

TEST_F (ControllerTest, APresetSetsTheTimeSettingsAndStaysSelected)
{
    setTime (ids::sourceAndTargetUnits, 2); // the preset must also make the source editable again
    recorder.clear();
    selectPreset (8);
    // The preset's own writes touch the same settings whose edits clear a preset, yet no second
    // write of selectedPreset may appear here.
    EXPECT_EQ (recorder.sequence(), (Sequence { "Presets.selectedPreset", "Time.sourceValue", "Time.targetValue",
                                                "Time.sourceAndTargetUnits", "Time.stretchFactor",
                                                "Time.sourceValueEditable" }));
    EXPECT_EQ (timeValue (ids::sourceValue), 25.0);
    EXPECT_EQ (timeValue (ids::targetValue), 29.97);
    EXPECT_EQ (static_cast<int> (time()[ids::sourceAndTargetUnits]), 1);
    EXPECT_EQ (timeValue (ids::stretchFactor), 25.0 / 29.97);
    EXPECT_TRUE (static_cast<bool> (time()[ids::sourceValueEditable]));
    EXPECT_EQ (selectedPreset(), 8);

    // The next edit of the time settings clears it.
    setTime (ids::targetValue, 30.0);
    EXPECT_EQ (selectedPreset(), -1);
}

TEST_F (ControllerTest, OnlyExistingPresetsAreApplied)
{
    // kNumPresets is the first index past the end. An index without a preset stays in the model as
    // written, and the time settings remain those of preset 3.
    for (int index : { -1, -5, kNumPresets, 1000 })
    {
        selectPreset (3); // 24 -> 23.976 fps, stays selected
        recorder.clear();
        selectPreset (index);
        EXPECT_EQ (recorder.sequence(), (Sequence { "Presets.selectedPreset" })) << index;
        EXPECT_EQ (timeValue (ids::sourceValue), 24.0) << index;
        EXPECT_EQ (timeValue (ids::targetValue), 23.976) << index;
    }
}

TEST_F (ControllerTest, ANewClipLengthClearsThePreset)
{
    selectPreset (8);
    setTime (ids::frameRate, 0.0);
    EXPECT_EQ (selectedPreset(), -1);
    // The preset has to be chosen again, because the frame rate write has just cleared it; this
    // way each of the two properties is shown to clear it by itself.
    selectPreset (8);
    setTime (ids::sourceTime, 12.5);
    EXPECT_EQ (selectedPreset(), -1);
}

TEST_F (ControllerTest, PitchFactorIsClamped)
{
    // Each typed value differs from the one the row before leaves behind. A new row must do so
    // too, or its write notifies nobody and the count is 0.
    const struct { double typed, kept; } table[] = { { 8.0, 4.0 }, { 0.1, 0.25 }, { 2.0, 2.0 }, { -3.0, 0.25 } };
    for (const auto& row : table)
    {
        recorder.clear();
        pitch().setProperty (ids::pitchFactor, row.typed, nullptr);
        EXPECT_EQ (static_cast<double> (pitch()[ids::pitchFactor]), row.kept) << row.typed;
        EXPECT_EQ (recorder.count ("pitchFactor"), row.typed == row.kept ? 1 : 2) << row.typed;
    }
}

// Mode 1 locks formant preservation and mode 0 unlocks it; voicing can be edited only while
// formant preservation is on.
TEST_F (ControllerTest, EditabilityFlags)
{
    processingNode (model).setProperty (ids::mode, 1, nullptr);
    EXPECT_FALSE (static_cast<bool> (pitch()[ids::formantPreservationEditable]));
    processingNode (model).setProperty (ids::mode, 0, nullptr);
    EXPECT_TRUE (static_cast<bool> (pitch()[ids::formantPreservationEditable]));

    pitch().setProperty (ids::formantPreservation, true, nullptr);
    EXPECT_TRUE (static_cast<bool> (pitch()[ids::voicingEditable]));
    pitch().setProperty (ids::formantPreservation, false, nullptr);
    EXPECT_FALSE (static_cast<bool> (pitch()[ids::voicingEditable]));
}

TEST_F (ControllerTest, OtherPropertiesTriggerNoRule)
{
    pitch().setProperty (ids::voicing, 0.8, nullptr);
    pitch().setProperty (ids::displayUnit, 1, nullptr);
    model.setProperty (ids::viewMode, 0, nullptr);
    processingNode (model).setProperty (ids::modeEditable, false, nullptr);
    // Just the four writes made above are recorded; a fifth entry would mean that a rule had
    // answered one of them.
    EXPECT_EQ (recorder.sequence(), (Sequence { "Pitch.voicing", "Pitch.displayUnit", "pliventaAAX.viewMode",
                                                "Processing.modeEditable" }));
}

TEST_F (ControllerTest, AFactorThatIsNotANumberEndsInRange)
{
    // Comparisons with NaN are false, so a clamp made of plain less-than tests could let it
    // through. It must end at the lower limit, which gives the target 120 / 0.25 = 480.
    setTime (ids::stretchFactor, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (timeValue (ids::stretchFactor), 0.25);
    EXPECT_EQ (timeValue (ids::targetValue), 480.0);
    setTime (ids::stretchFactor, std::numeric_limits<double>::infinity());
    EXPECT_EQ (timeValue (ids::stretchFactor), 4.0);
    EXPECT_EQ (timeValue (ids::targetValue), 30.0);
}

TEST_F (ControllerTest, FormulasByUnits)
{
    EXPECT_EQ (Controller::stretchFromSourceAndTarget (120.0, 60.0, 0), 2.0);
    EXPECT_EQ (Controller::stretchFromSourceAndTarget (25.0, 50.0, 1), 0.5);
    EXPECT_EQ (Controller::stretchFromSourceAndTarget (10.0, 15.0, 2), 1.5);
    EXPECT_EQ (Controller::stretchFromSourceAndTarget (10.0, 15.0, -1), 1.5); // an unknown unit is a duration
    // A zero on either side gives the neutral stretch 1 instead of a zero or infinite factor.
    EXPECT_EQ (Controller::stretchFromSourceAndTarget (0.0, 15.0, 2), 1.0);
    EXPECT_EQ (Controller::stretchFromSourceAndTarget (10.0, 0.0, 0), 1.0);
    // The stretch is the first argument and the source the second, whatever the name suggests: 120
    // / 2 = 60 for a tempo, 10 * 2 = 20 for a duration.
    EXPECT_EQ (Controller::targetFromSourceAndStretch (2.0, 120.0, 0), 60.0);
    EXPECT_EQ (Controller::targetFromSourceAndStretch (2.0, 10.0, 2), 20.0);
}

// Guards against state shared between Controllers: while one is applying its rules, another must
// still apply its own to its own model.
TEST_F (ControllerTest, AWindowWrittenFromAnotherWindowsRulesFollowsItsOwn)
{
    // A second window whose model is written from inside this one's rules.
    auto other = createDefaultModel();
    Controller otherController (other);
    struct Forwarder : juce::ValueTree::Listener
    {
        juce::ValueTree to;
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& p) override
        {
            // The test writes only the stretch of the first model, so a target change there comes
            // from the Controller's rule, and the write to the other model happens inside that
            // rule.
            if (p == ids::targetValue)
                timeNode (to).setProperty (ids::stretchFactor, 8.0, nullptr);
        }
    } forwarder;
    forwarder.to = other;
    model.addListener (&forwarder);
    setTime (ids::stretchFactor, 2.0);
    // Detached so that the writes below reach each model separately, and before the local listener
    // goes out of scope.
    model.removeListener (&forwarder);

    EXPECT_EQ (static_cast<double> (timeNode (other)[ids::stretchFactor]), 4.0);
    EXPECT_EQ (static_cast<double> (timeNode (other)[ids::targetValue]), 30.0);
    // Both are attached again afterwards.
    setTime (ids::stretchFactor, 9.0);
    // The other source is 120 as well, so the target 60 gives it the stretch 2, while the first
    // model stays at its clamped 4.
    timeNode (other).setProperty (ids::targetValue, 60.0, nullptr);
    EXPECT_EQ (timeValue (ids::stretchFactor), 4.0);
    EXPECT_EQ (static_cast<double> (timeNode (other)[ids::stretchFactor]), 2.0);
}
