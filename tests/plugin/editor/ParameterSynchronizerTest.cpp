/*
 * Checks the two-way link between the host's parameters and the model of an editing window. A host
 * change enters through the wrapper as a normalised value, reaches the parameter and arrives in
 * the model once the message loop has run; a model change reaches the parameter and the host
 * inside the property write. That is why tests pump after a host change but can check a parameter
 * straight after a model change. Notification counters and a recorder on the model show that a
 * change does not go round again as an echo. The window is opened by each test itself, so
 * parameters can be set before or after it exists.
 */
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "plugin/editor/EditingSession.h"
#include "plugin/processor/support/WrapperSuite.h"
#include "support/ModelRecorder.h"
#include "support/Pump.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tevrak::pliventaAAX;
using plv_test::ModelRecorder;
using plv_test::pump;
using plv_test::pumpUntil;

namespace
{
// Host parameter IDs are the index order.
constexpr int kStretch = 0, kPitch = 1, kVoicing = 2, kMode = 3, kFormant = 4;
// SetParameterNormalizedValue takes the ID as text, while the notification counters take the
// index; the constants above serve for both.
const char* const kIds[] = { "0", "1", "2", "3", "4" };
} // namespace

// The wrapper and the plugin are reached through static members, so parameter values and
// notification counts can carry over from one test to the next. SetUp puts the parameters back to
// their defaults, and tests compare counts with a number taken beforehand instead of with zero.
class ParameterSynchronizerTest : public plv_test::WrapperSuite
{
protected:
    void SetUp() override
    {
        // Some tests end with processing switched on, and that state would otherwise reach the
        // next one.
        plugin().setProcessing (false);
        // Mode first: leaving dialogue mode restores formant preservation, which is reset after.
        for (const char* name : { "Mode", "Stretch", "Pitch", "Voicing", "FormantPreservation" })
        {
            parameter (name).setRealValueNotifyingHost (parameter (name).getDefaultRealValue());
            // Lets the effects of one parameter on another finish before the next reset. Without
            // it the restored formant preservation could arrive after its own reset.
            pump();
        }
    }
    void TearDown() override
    {
        // The recorder was built on the session's model, so it goes first, in the reverse order of
        // open.
        recorder.reset();
        session.reset();
    }

    static tevrak::AudioParameterFloat& parameter (const char* name) { return *plugin().findParameter (name); }

    /// As the host does it: a normalised value through the effect-parameters object.
    static void hostSets (int index, double normalised)
    {
        ASSERT_EQ (wrapper->SetParameterNormalizedValue (kIds[index], normalised), AAX_SUCCESS);
    }
    // Maps the factor range 0.25 to 4.0 linearly onto 0 to 1: a factor of 2.0 becomes 1.75 / 3.75,
    // about 0.467, and 1.0 becomes 0.2.
    static void hostSetsFactor (int index, double real) { hostSets (index, (real - 0.25) / 3.75); }

    void open()
    {
        session = std::make_unique<EditingSession> (plugin());
        // Attached after the session is complete, so the values the session takes over while it is
        // being built are not recorded as changes.
        recorder = std::make_unique<ModelRecorder> (session->getModel());
    }
    // Returns a handle to the live tree, not a copy of its contents, so setting a property on the
    // result changes the session's model.
    juce::ValueTree model() const { return session->getModel(); }
    double stretchFactor() const { return timeNode (model())[ids::stretchFactor]; }
    double targetValue() const { return timeNode (model())[ids::targetValue]; }
    juce::var pitchProperty (const juce::Identifier& p) const { return pitchNode (model())[p]; }
    int modelMode() const { return processingNode (model())[ids::mode]; }

    std::unique_ptr<EditingSession> session;
    std::unique_ptr<ModelRecorder> recorder;
};

TEST_F (ParameterSynchronizerTest, AHostStretchReachesTheModelAndTheTargetFollows)
{
    open();
    const int toldBefore = wrapper->hostNotificationCount (kStretch);
    hostSetsFactor (kStretch, 2.0);
    EXPECT_EQ (recorder->count ("stretchFactor"), 0) << "parameter changes arrive asynchronously";
    ASSERT_TRUE (pumpUntil ([&] { return recorder->count ("stretchFactor") > 0; }));
    // Gives a late echo the chance to arrive; the counts of exactly one below would prove little
    // without this second run.
    pump();
    EXPECT_NEAR (stretchFactor(), 2.0, 1e-6);
    // The target is the source value divided by the factor: 120 / 2 = 60.
    EXPECT_NEAR (targetValue(), 60.0, 1e-4);
    EXPECT_EQ (recorder->count ("stretchFactor"), 1);
    EXPECT_EQ (recorder->count ("targetValue"), 1);
    // The model's echo sets the value the parameter holds; the host is told it once.
    EXPECT_EQ (wrapper->hostNotificationCount (kStretch), toldBefore + 1);
    EXPECT_NEAR (parameter ("Stretch").getRealValue(), 2.0f, 1e-6f);
}

TEST_F (ParameterSynchronizerTest, SmallHostDifferencesAreNotWritten)
{
    open();
    timeNode (model()).setProperty (ids::stretchFactor, 2.0, nullptr);
    pump();
    // The host value must differ from the model by more than the tolerance to be written: 0.00005
    // is too little, 0.0002 is enough, and it works the same upwards and downwards.
    const struct { double host; bool written; } table[] = {
        { 2.00005, false }, { 1.99995, false }, { 2.0002, true }, { 1.9997, true },
    };
    for (const auto& row : table)
    {
        // Each row starts again from exactly 2.0, in the parameter as well, so that the small
        // differences do not add up from row to row.
        timeNode (model()).setProperty (ids::stretchFactor, 2.0, nullptr);
        pump();
        // Cleared only after the pump, so the reset above is not counted as the host's change.
        recorder->clear();
        hostSetsFactor (kStretch, row.host);
        pump();
        EXPECT_EQ (recorder->count ("stretchFactor"), row.written ? 1 : 0) << row.host;
        EXPECT_NEAR (stretchFactor(), row.written ? row.host : 2.0, 1e-6) << row.host;
    }
}

TEST_F (ParameterSynchronizerTest, FormantPreservationIsOnAboveOneHalf)
{
    open();
    // Exactly 0.5 counts as off. The voicing control is editable just when formant preservation is
    // on, so both properties are expected to follow the same column.
    const struct { double host; bool on; } table[] = { { 0.6, true }, { 0.4, false }, { 0.5, false }, { 1.0, true }, { 0.0, false } };
    for (const auto& row : table)
    {
        // The model starts on the other side, so every row is a change.
        pitchNode (model()).setProperty (ids::formantPreservation, ! row.on, nullptr);
        pump();
        hostSets (kFormant, row.host);
        pump();
        EXPECT_EQ (static_cast<bool> (pitchProperty (ids::formantPreservation)), row.on) << row.host;
        EXPECT_EQ (static_cast<bool> (pitchProperty (ids::voicingEditable)), row.on) << row.host;
    }
}

TEST_F (ParameterSynchronizerTest, ModeIsRoundedHalfToEven)
{
    open();
    // The row with 0.5 decides the rule: rounding half to even gives 0, where rounding half up
    // would give 1.
    const struct { double host; int mode; } table[] = { { 0.5, 0 }, { 0.7, 1 }, { 0.3, 0 }, { 1.0, 1 }, { 0.0, 0 } };
    for (const auto& row : table)
    {
        // Starts from the opposite mode, so that a host value which never arrived could not pass
        // for a correct one.
        processingNode (model()).setProperty (ids::mode, 1 - row.mode, nullptr);
        pump();
        hostSets (kMode, row.host);
        pump();
        EXPECT_EQ (modelMode(), row.mode) << row.host;
        // The parameter is a float, but the model must keep the mode as an int.
        EXPECT_TRUE (processingNode (model())[ids::mode].isInt());
        EXPECT_EQ (static_cast<bool> (pitchProperty (ids::formantPreservationEditable)), row.mode == 0) << row.host;
    }
}

TEST_F (ParameterSynchronizerTest, DialogueModeTurnsFormantPreservationOffInTheModel)
{
    open();
    auto pitch = pitchNode (model());
    pitch.setProperty (ids::formantPreservation, true, nullptr);
    // Checked without a pump: the way from the model to the parameter is synchronous.
    EXPECT_EQ (parameter ("FormantPreservation").getRealValue(), 1.0f);
    pump();

    processingNode (model()).setProperty (ids::mode, 1, nullptr);
    EXPECT_EQ (parameter ("Mode").getRealValue(), 1.0f);
    // Formant preservation is not switched off by the model write itself. The mode parameter
    // causes the change to its parameter, and the result comes back to the model through the
    // message loop, so the test has to wait for it.
    ASSERT_TRUE (pumpUntil ([&] { return ! static_cast<bool> (pitch[ids::formantPreservation]); }));
    EXPECT_EQ (parameter ("FormantPreservation").getRealValue(), 0.0f);
    EXPECT_FALSE (static_cast<bool> (pitch[ids::formantPreservationEditable]));
    EXPECT_FALSE (static_cast<bool> (pitch[ids::voicingEditable]));

    // Back in general mode the linker restores the earlier setting, and the model follows.
    processingNode (model()).setProperty (ids::mode, 0, nullptr);
    // The setting returns to true although nobody wrote it again, which shows that it was
    // remembered when dialogue mode took over.
    ASSERT_TRUE (pumpUntil ([&] { return static_cast<bool> (pitch[ids::formantPreservation]); }));
    EXPECT_EQ (parameter ("FormantPreservation").getRealValue(), 1.0f);
    EXPECT_TRUE (static_cast<bool> (pitch[ids::formantPreservationEditable]));
    EXPECT_TRUE (static_cast<bool> (pitch[ids::voicingEditable]));
}

TEST_F (ParameterSynchronizerTest, AModelPitchChangeTellsTheHostOnce)
{
    open();
    const int before = wrapper->hostNotificationCount (kPitch);
    pitchNode (model()).setProperty (ids::pitchFactor, 2.0, nullptr);
    EXPECT_EQ (wrapper->hostNotificationCount (kPitch), before + 1);
    // The host is told the normalised value and not the factor: 1.75 / 3.75, about 0.467.
    EXPECT_FLOAT_EQ (wrapper->lastHostNotification (kPitch), (2.0f - 0.25f) / 3.75f);
    EXPECT_FLOAT_EQ (parameter ("Pitch").getRealValue(), 2.0f);
    // The parameter's own notification comes back within the tolerance: nothing more.
    pump();
    EXPECT_EQ (wrapper->hostNotificationCount (kPitch), before + 1);
    // The one recorded change is the test's own write; an echo written back to the model would
    // make it two.
    EXPECT_EQ (recorder->count ("pitchFactor"), 1);
}

TEST_F (ParameterSynchronizerTest, EveryPairingReachesItsParameter)
{
    open();
    auto pitch = pitchNode (model());
    timeNode (model()).setProperty (ids::stretchFactor, 1.5, nullptr);
    pitch.setProperty (ids::voicing, 0.75, nullptr);
    pitch.setProperty (ids::formantPreservation, true, nullptr);
    EXPECT_FLOAT_EQ (parameter ("Stretch").getRealValue(), 1.5f);
    EXPECT_FLOAT_EQ (parameter ("Voicing").getRealValue(), 0.75f);
    EXPECT_FLOAT_EQ (parameter ("FormantPreservation").getRealValue(), 1.0f);
    // A model value the Controller clamps reaches the host clamped.
    timeNode (model()).setProperty (ids::stretchFactor, 8.0, nullptr);
    EXPECT_FLOAT_EQ (parameter ("Stretch").getRealValue(), 4.0f);
    // Unpaired properties stay in the window.
    const int told = wrapper->hostNotificationCount (kVoicing);
    pitch.setProperty (ids::displayUnit, 1, nullptr);
    model().setProperty (ids::viewMode, 0, nullptr);
    EXPECT_EQ (wrapper->hostNotificationCount (kVoicing), told);
}

TEST_F (ParameterSynchronizerTest, ANewWindowShowsWhatTheNextRenderWillDo)
{
    hostSetsFactor (kStretch, 2.0);
    hostSetsFactor (kPitch, 0.5);
    hostSets (kVoicing, 0.25);
    hostSets (kFormant, 1.0);
    // Delivers everything pending before the counters are read, so that notifications from this
    // preparation are not blamed on opening the window.
    pump();
    int told[5];
    for (int i = 0; i < 5; ++i)
        told[i] = wrapper->hostNotificationCount (i);

    open();
    // No pump has run since open, so these values must have been read from the parameters while
    // the session was built, not received as later changes.
    EXPECT_NEAR (stretchFactor(), 2.0, 1e-6);
    EXPECT_NEAR (targetValue(), 60.0, 1e-4);
    EXPECT_NEAR (static_cast<double> (pitchProperty (ids::pitchFactor)), 0.5, 1e-6);
    EXPECT_NEAR (static_cast<double> (pitchProperty (ids::voicing)), 0.25, 1e-6);
    EXPECT_TRUE (static_cast<bool> (pitchProperty (ids::formantPreservation)));
    EXPECT_TRUE (static_cast<bool> (pitchProperty (ids::voicingEditable)));
    EXPECT_EQ (modelMode(), 0);
    EXPECT_TRUE (static_cast<bool> (processingNode (model())[ids::modeEditable]));

    // Opening pushes nothing to the host, then or later.
    pump();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (wrapper->hostNotificationCount (i), told[i]) << i;
    EXPECT_TRUE (recorder->changes.empty());
}

TEST_F (ParameterSynchronizerTest, ANewWindowKeepsDefaultsWithinTheTolerance)
{
    // This differs from the default of 1.0 by 0.00005, which is within the tolerance. The model
    // therefore keeps exactly 1.0 and 120.0, and the checks below can compare without a margin.
    hostSetsFactor (kStretch, 1.00005);
    pump();
    open();
    EXPECT_EQ (stretchFactor(), 1.0);
    EXPECT_EQ (targetValue(), 120.0);
}

TEST_F (ParameterSynchronizerTest, ANewWindowInDialogueModeDuringARender)
{
    hostSets (kMode, 1.0);
    // Processing begins before the window exists, so the session has to ask for the present state;
    // there is no later change to tell it.
    plugin().setProcessing (true);
    pump();
    open();
    EXPECT_EQ (modelMode(), 1);
    EXPECT_FALSE (static_cast<bool> (pitchProperty (ids::formantPreservationEditable)));
    EXPECT_FALSE (static_cast<bool> (processingNode (model())[ids::modeEditable]));

    // With the window open the same property follows each start and stop of processing, but only
    // after the message loop has run.
    plugin().setProcessing (false);
    pump();
    EXPECT_TRUE (static_cast<bool> (processingNode (model())[ids::modeEditable]));
    plugin().setProcessing (true);
    pump();
    EXPECT_FALSE (static_cast<bool> (processingNode (model())[ids::modeEditable]));
}

TEST_F (ParameterSynchronizerTest, AClosedWindowNoLongerListens)
{
    open();
    recorder.reset();
    // This handle keeps the tree alive after the session is destroyed, so a write by a listener
    // left behind would still be seen.
    auto keptModel = model();
    session.reset();
    hostSetsFactor (kStretch, 3.0);
    plugin().setProcessing (true);
    // Gives both the parameter change and the processing change time to arrive. The model must
    // still show its defaults, 1.0 and true, afterwards.
    pump();
    EXPECT_EQ (static_cast<double> (timeNode (keptModel)[ids::stretchFactor]), 1.0);
    EXPECT_TRUE (static_cast<bool> (processingNode (keptModel)[ids::modeEditable]));
}
