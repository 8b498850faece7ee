/*
 * Drives the PSOLA analysis and synthesis through their factories on signals with known periods.
 * The analysis tests feed audio through Rig and read the marks it leaves in the shared
 * CPitchMarksIf: spacing, voicing, onsets, the closing mark. The synthesis tests skip the
 * analysis: SynthRig pushes evenly spaced marks by hand and run() renders blocks from them, so a
 * failure there cannot come from mark detection. In both rigs the marks object must exist before
 * the processor that is given it. The last test measures how tightly marks follow the waveform of
 * a vibrato tone.
 */
#include "engine/stretch/psola/CPSOLAAnalysis.h"
#include "engine/stretch/psola/CPSOLASynthesis.h"
#include "engine/stretch/psola/CPitchMarks.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using PSOLASynthForPliventaProV3::CPSOLASynthesisIf;

namespace
{
// Owns a marks list and the single-channel analysis that writes into it. The analysis is handed
// the marks pointer at creation, so marks is created and sized first.
struct Rig
{
    explicit Rig (int frameArgument, int capacity = 0)
    {
        EXPECT_EQ (createPitchMarks (&marks), EngineStatus::Ok);
        marks->allocate (2048);
        EXPECT_EQ (createPSOLAAnalysis (&analysis, marks, 44100.0f, frameArgument, 1, false, 1, capacity), EngineStatus::Ok);
    }
    ~Rig()
    {
        // The analysis was given the marks pointer, so it goes first, while the list still exists.
        delete analysis;
        delete marks;
    }
    // Passes one block of any length within the capacity. Taking x by value gives a writable
    // buffer for the float** argument, and repeated calls continue the same stream.
    void feed (std::vector<float> x)
    {
        float* in[1] = { x.data() };
        EXPECT_EQ (analysis->analyse (in, static_cast<int> (x.size())), 0);
    }
    CPitchMarksIf* marks = nullptr;
    CPSOLAAnalysisIf* analysis = nullptr;
};

// Single-frame spikes, the first half a period in: with period 200 they stand at frames 100, 300,
// 500 and so on, with zeros between.
std::vector<float> pulses (int frames, int period, float level = 0.5f)
{
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    for (int i = period / 2; i < frames; i += period)
        x[i] = level;
    return x;
}
} // namespace

TEST (PsolaAnalysis, SilenceGivesMarksEveryHalfWindow)
{
    Rig rig (-1);  // the Pro core's upper band at 44.1 kHz: window 512
    rig.feed (std::vector<float> (8192, 0.0f));
    // 8192 frames hold 32 steps of 256, so asking for more than 20 marks leaves room for input
    // still waiting at the end of the block.
    ASSERT_GT (rig.marks->getCount(), 20);
    EXPECT_EQ (rig.marks->getPosition (0), 0);
    for (int i = 1; i < rig.marks->getCount(); ++i)
    {
        // The period is read one mark behind the loop index, so the last mark, which has no
        // successor to measure to, is not checked.
        EXPECT_EQ (rig.marks->getPeriod (i - 1), 256);
        EXPECT_EQ (rig.marks->getVoicing (i), 0.0f);
        EXPECT_EQ (rig.marks->getEnergy (i), 0.0f);
        EXPECT_EQ (rig.marks->getTransientStrength (i), 0.0f);
    }
}

TEST (PsolaAnalysis, PeriodicInputGivesMarksOnMultiplesOfThePeriod)
{
    Rig rig (0);  // the monophonic engine: window 768
    const int period = 147;
    rig.feed (protest::harmonicTone (44100.0 / period, 30000, 44100.0));
    ASSERT_GT (rig.marks->getCount(), 10);
    // The first three marks and the last one are left out, as the ends of the signal lie too close
    // for a settled spacing.
    for (int i = 3; i < rig.marks->getCount() - 1; ++i)
    {
        const int spacing = rig.marks->getPeriod (i);
        // Rounds to the nearest whole number of periods: a spacing of 295 gives (295 + 73) / 147 =
        // 2, and 295 lies within 2 frames of 294. A spacing below 74 would give 0 and fail the
        // next check.
        const int multiple = (spacing + period / 2) / period;
        EXPECT_GE (multiple, 1);
        EXPECT_NEAR (spacing, multiple * period, 2) << "mark " << i;
        EXPECT_EQ (rig.marks->getVoicing (i), 12.0f);
    }
}

TEST (PsolaAnalysis, LevelRiseIsAnOnsetAndBlocksTheNextTwoMarks)
{
    Rig rig (-1);
    auto x = pulses (6000, 200, 0.05f);
    // Spikes stand at 2900 and 3100, so the tenfold rise from 0.05 to 0.5 is first present in the
    // signal at frame 3100. The 400-frame tolerance below has to cover that gap.
    for (size_t i = 3000; i < x.size(); ++i)
        x[i] *= 10.0f;
    rig.feed (x);
    int onset = -1;
    // The very first period rises from silence as well; the rise at 3000 is the one wanted.
    for (int i = 0; i < rig.marks->getCount(); ++i)
        if (rig.marks->getPosition (i) > 1500 && rig.marks->getTransientStrength (i) > 0.7f)
        {
            onset = i;
            break;
        }
    ASSERT_GE (onset, 0);
    EXPECT_NEAR (rig.marks->getPosition (onset), 3000, 400);
    // Must stop the test here, since the next two lines read the marks at onset + 1 and onset + 2.
    ASSERT_GT (rig.marks->getCount(), onset + 2);
    EXPECT_EQ (rig.marks->getTransientStrength (onset + 1), 0.0f);
    EXPECT_EQ (rig.marks->getTransientStrength (onset + 2), 0.0f);
}

TEST (PsolaAnalysis, FinishClosesTheListAtTheEndAndResetStartsAtZero)
{
    Rig rig (0);
    rig.feed (protest::harmonicTone (150.0, 5000, 44100.0));
    rig.analysis->finish();
    EXPECT_EQ (rig.marks->getLastPosition(), 5000);
    // The mark before the closing one must lie strictly earlier, so finish() may not leave two
    // marks at frame 5000.
    EXPECT_LT (rig.marks->getPosition (rig.marks->getCount() - 2), 5000);
    EXPECT_EQ (rig.analysis->reset(), 0);
    EXPECT_EQ (rig.marks->getCount(), 1);
    EXPECT_EQ (rig.marks->getPosition (0), 0);
}

TEST (PsolaAnalysis, RefusesOverflowAndBadArguments)
{
    Rig rig (-1, 1024);
    // One frame more than the capacity of 1024 given to the rig. The buffer really holds 1025
    // frames, so the refusal depends on the count alone.
    std::vector<float> x (1025, 0.0f);
    float* in[1] = { x.data() };
    EXPECT_EQ (rig.analysis->analyse (in, 1025), toInt (EngineStatus::InvalidArgument));
    CPSOLAAnalysisIf* other = nullptr;
    // The pitch tracker needs 8000 Hz or more.
    EXPECT_EQ (createPSOLAAnalysis (&other, rig.marks, 7000.0f, 2048, 1, true, 1, 0), EngineStatus::InvalidArgument);
    EXPECT_EQ (createPSOLAAnalysis (&other, nullptr, 44100.0f, 0, 1, false, 1, 0), EngineStatus::InvalidArgument);
    EXPECT_EQ (createPSOLAAnalysis (&other, rig.marks, 512000.0f, 0, 1, false, 1, 0), EngineStatus::InvalidArgument);
    // One check covers the three failed creations: none may leave an object behind, and so there
    // is nothing to delete.
    EXPECT_EQ (other, nullptr);
}

namespace
{
// Marks at 0, period, 2 * period and so on, with a synthesis that reads them. With period 100 and
// 200 marks the last lies at 19900, just inside the 20000 frames the tests supply.
struct SynthRig
{
    SynthRig (int period, int marksCount, int block)
    {
        EXPECT_EQ (createPitchMarks (&marks), EngineStatus::Ok);
        for (int i = 0; i < marksCount; ++i)
            marks->push6 (i * period, 12.0f, 0.1f, 0.0f, 0.0f, static_cast<float> (period));
        EXPECT_EQ (createPSOLASynthesis (&synthesis, marks, block, 1, 0), EngineStatus::Ok);
    }
    ~SynthRig()
    {
        delete synthesis;
        delete marks;
    }
    CPitchMarksIf* marks = nullptr;
    CPSOLASynthesisIf* synthesis = nullptr;
};

std::vector<float> sine (int frames, int period)
{
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[i] = 0.5f * static_cast<float> (std::sin (2.0 * 3.14159265358979 * i / period));
    return x;
}

// Hands over the whole input with the first call and then passes null with 0 frames. Rendering
// stops at the first nonzero result and that block is dropped, so the output is a whole number of
// blocks and may be shorter than asked. Callers check its size before reading.
std::vector<float> run (SynthRig& rig, std::vector<float> x, int blocks, int block)
{
    std::vector<float> out;
    std::vector<float> buffer (static_cast<size_t> (block));
    float* in[1] = { x.data() };
    float* o[1] = { buffer.data() };
    for (int b = 0; b < blocks; ++b)
    {
        const int r = rig.synthesis->process (b == 0 ? in : nullptr, b == 0 ? static_cast<int> (x.size()) : 0, o);
        if (r != 0)
            break;
        out.insert (out.end(), buffer.begin(), buffer.end());
    }
    return out;
}
} // namespace

TEST (PsolaSynthesis, UnitFactorsReproduceStationaryInput)
{
    SynthRig rig (100, 200, 512);
    rig.synthesis->setFormantPreservation (true);
    const auto x = sine (20000, 100);
    const auto y = run (rig, x, 20, 512);
    ASSERT_GE (y.size(), 8192u);
    double worst = 0.0;
    // Compares equal frame indices, so the synthesis must add no delay. The first 1000 frames, ten
    // periods, are left out as the start-up.
    for (int i = 1000; i < 8000; ++i)
        worst = std::max (worst, static_cast<double> (std::fabs (y[i] - x[i])));
    EXPECT_LT (worst, 1e-3);
}

TEST (PsolaSynthesis, StretchTwoRepeatsMarksAtTheSamePitch)
{
    SynthRig rig (100, 200, 512);
    rig.synthesis->setFormantPreservation (true);
    EXPECT_EQ (rig.synthesis->setStretchFactor (2.0f), 0);
    const auto x = sine (20000, 100);
    const auto y = run (rig, x, 30, 512);
    // Thirty blocks give 15360 frames and twenty-nine only 14848, so this passes only if no call
    // failed. It also covers the frames 2000 to 12000 measured next.
    ASSERT_GE (y.size(), 15000u);
    EXPECT_NEAR (protest::estimateF0 (y.data(), 2000, 10000, 44100.0, 200.0, 1000.0), 441.0, 0.5);
    // Output frame 10000 belongs to input frame 5000.
    EXPECT_NEAR (rig.synthesis->inputPosition(), y.size() / 2.0, 200.0);
}

TEST (PsolaSynthesis, PitchTwoResamplesGrains)
{
    SynthRig rig (100, 200, 512);
    EXPECT_GT (rig.synthesis->setPitchFactor (2.0f), 0);
    const auto x = sine (20000, 100);
    const auto y = run (rig, x, 30, 512);
    ASSERT_GE (y.size(), 15000u);
    // A period of 100 frames at 44100 Hz is 441 Hz, so a pitch factor of 2 must give 882 Hz. The
    // search range starts at 500 Hz, which keeps the input's own pitch out of reach.
    EXPECT_NEAR (protest::estimateF0 (y.data(), 2000, 10000, 44100.0, 500.0, 2000.0), 882.0, 1.0);
    EXPECT_EQ (rig.synthesis->setPitchFactor (0.0f), -1);
    EXPECT_EQ (rig.synthesis->setStretchFactor (std::nanf ("")), -1);
}

TEST (PsolaSynthesis, MarksRunOutThenMinusOne)
{
    SynthRig rig (100, 10, 256);
    const auto x = sine (1000, 100);
    std::vector<float> buffer (256);
    float* in[1] = { const_cast<float*> (x.data()) };
    float* o[1] = { buffer.data() };
    int result = 0, calls = 0;
    // Ten marks end at frame 900, so blocks of 256 use them up after about four calls. The limit
    // of 50 only ends the loop if the -1 never comes.
    while (result == 0 && calls < 50)
    {
        result = rig.synthesis->process (calls == 0 ? in : nullptr, calls == 0 ? 1000 : 0, o);
        ++calls;
    }
    EXPECT_EQ (result, -1);
    EXPECT_LT (calls, 10);
}

TEST (PsolaSynthesis, BackwardPositionRestartsTheSearchAndShiftsStayAboveZero)
{
    SynthRig rig (100, 200, 512);
    run (rig, sine (20000, 100), 4, 512);
    const int index = rig.synthesis->getCurrentMarkIndex();
    EXPECT_GT (index, 10);
    // Would move the index to -1. The shift must be refused as a whole, leaving the index where it
    // was and not clamping it to 0.
    rig.synthesis->shiftMarkIndex (-(index + 1));
    EXPECT_EQ (rig.synthesis->getCurrentMarkIndex(), index);
    rig.synthesis->setInputPosition (0.0);
    EXPECT_EQ (rig.synthesis->getCurrentMarkIndex(), 0);
}

TEST (PsolaSynthesis, TransientGrainsRenderFiniteOutputAtTheRightPitch)
{
    CPitchMarksIf* marks = nullptr;
    ASSERT_EQ (createPitchMarks (&marks), EngineStatus::Ok);
    // The fourth value is 0.9 at marks 20, 60, 100, 140 and 180 and 0 elsewhere. At stretch 1.5,
    // mark 20 at input frame 2000 falls near output frame 3000, inside the stretch measured for
    // pitch.
    for (int i = 0; i < 200; ++i)
        marks->push6 (i * 100, 12.0f, 0.1f, i % 40 == 20 ? 0.9f : 0.0f, 0.0f, 100.0f);
    CPSOLASynthesisIf* synthesis = nullptr;
    ASSERT_EQ (createPSOLASynthesis (&synthesis, marks, 512, 1, 0), EngineStatus::Ok);
    synthesis->setTransientHandling (true);
    synthesis->setTransientSpan (300);
    synthesis->setStretchFactor (1.5f);
    synthesis->setPitchFactor (1.25f);
    auto x = sine (20000, 100);
    std::vector<float> buffer (512), y;
    float* in[1] = { x.data() };
    float* o[1] = { buffer.data() };
    for (int b = 0; b < 40; ++b)
    {
        if (synthesis->process (b == 0 ? in : nullptr, b == 0 ? 20000 : 0, o) != 0)
            break;
        y.insert (y.end(), buffer.begin(), buffer.end());
    }
    ASSERT_GT (y.size(), 10000u);
    EXPECT_TRUE (protest::allFinite (y));
    EXPECT_NEAR (protest::estimateF0 (y.data(), 1000, 8000, 44100.0, 300.0, 1000.0), 441.0 * 1.25, 5.0);
    delete synthesis;
    delete marks;
}

namespace
{
// The phase (rad) of 0.3 sin(3520 phi) at each frame of a tone whose frequency swings +-60
// cents at `rateHz`: the running integral of the instantaneous frequency.
std::vector<double> vibratoPhase (int frames, double rateHz)
{
    const double twoPi = 2.0 * 3.14159265358979323846, depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    // One entry more than there are frames, so that a position in the last frame can still be
    // interpolated towards the next entry.
    std::vector<double> phase (static_cast<size_t> (frames) + 1);
    double p = 0.0;
    for (int i = 0; i <= frames; ++i)
    {
        phase[static_cast<size_t> (i)] = p;
        // The phase is never wrapped to one turn, which lets the test interpolate linearly between
        // two entries without meeting a jump.
        p += twoPi * 3520.0 / 44100.0 * (1.0 + depth * std::sin (twoPi * rateHz * i / 44100.0));
    }
    return phase;
}
} // namespace

// A lone high partial is alike at every multiple of its cycle, so the marks are spaced by
// periods that add up: any error in one stays in every mark after it. On a vibrato the marks
// must still sit at one phase of the waveform (a grain takes its waveform from its mark, so
// marks that drift against it move the output's pitch by as much). How well they do: the
// length of the mean of the unit phasors at the marks' exact positions (1: every mark at one
// phase), over the marks after the first half second.
TEST (PsolaAnalysis, MarksOfAVibratoPartialStayOnOnePhaseOfItsWaveform)
{
    // At 8 Hz the period moves by two frames or more between marks and one measurement in
    // eight reads another multiple of the cycle: the marks keep to the waveform less tightly.
    const struct
    {
        double rateHz, least;
    } cases[] = { { 2.75, 0.95 }, { 5.5, 0.95 }, { 8.0, 0.7 } };
    for (const auto& c : cases)
    {
        const double rateHz = c.rateHz;
        Rig rig (-1);
        const int frames = 4 * 44100;
        const auto phase = vibratoPhase (frames, rateHz);
        std::vector<float> x (static_cast<size_t> (frames));
        for (int i = 0; i < frames; ++i)
            x[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (phase[static_cast<size_t> (i)]));
        // Feeds 1024 frames at a time, so the marks must also stay on phase across block borders.
        // The last block is shorter: 176400 frames leave 272.
        for (int at = 0; at < frames; at += 1024)
        {
            std::vector<float> block (x.begin() + at, x.begin() + std::min (frames, at + 1024));
            rig.feed (block);
        }
        double re = 0.0, im = 0.0;
        int counted = 0;
        for (int i = 0; i < rig.marks->getCount(); ++i)
        {
            // The exact position matters here: one cycle of 3520 Hz is about 12.5 frames, so
            // rounding to a whole frame could shift the phase by up to some 14 degrees.
            const double at = rig.marks->getExactPosition (i);
            if (at < 22050.0 || at >= frames - 1)
                continue;
            const int whole = static_cast<int> (std::floor (at));
            const double f = at - whole;
            // For a mark at 30000.25 this takes 0.75 of the phase at 30000 and 0.25 of the phase
            // at 30001.
            const double p = (1.0 - f) * phase[static_cast<size_t> (whole)] + f * phase[static_cast<size_t> (whole) + 1];
            re += std::cos (p);
            im += std::sin (p);
            ++counted;
        }
        ASSERT_GT (counted, 300) << rateHz << " Hz";
        // Dividing by the count makes the result independent of how many marks there are. Marks at
        // two opposite phases in equal number would cancel to 0.
        EXPECT_GT (std::hypot (re, im) / counted, c.least) << rateHz << " Hz vibrato";
    }
}
