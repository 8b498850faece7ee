/*
 * Plays one seeded random session against an engine and returns the first broken expectation as
 * text, or an empty string when none broke. A session draws its creation arguments, makes the
 * engine and sizes its buffers from the engine's stated maximum, then runs one weighted random
 * action per step until the steps run out or a failure is recorded. The actions depend on each
 * other through shared state: the current block length, the largest stretch accepted, whether
 * input was given and whether a drain began decide which answers count as right. A reset clears
 * the last two and sometimes renders a short clip on a second, fresh engine, which must match
 * exactly. Draws and actions share one generator, so adding, removing or reordering a draw changes
 * what a given seed does.
 */
#include "engine/stretch/support/RandomEngineDriver.h"
#include "engine/stretch/interface/CPliventaProV3If.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <random>
#include <sstream>
#include <vector>

namespace protest
{
namespace
{
using Rng = std::mt19937_64;

// Deleter for the unique_ptrs below, so an engine goes back through destroyEngine instead of a
// plain delete.
struct EngineRelease
{
    void operator() (CPliventaProV3If* e) const { CPliventaProV3If::destroyEngine (e); }
};

// The generator's bits are fixed by the standard but the distributions' algorithms are not, so a
// seed is sure to replay the same session only with the same standard library.
float uniform (Rng& rng, float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); }
int uniformInt (Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
bool chance (Rng& rng, double p) { return std::bernoulli_distribution (p) (rng); }

// The array length is deduced, so a list can grow without other edits. Each entry is equally
// likely, and a value listed twice is twice as likely, as with 0.05625 among the minima in
// create().
template <typename T, size_t n>
T pick (Rng& rng, const T (&values)[n])
{
    return values[static_cast<size_t> (uniformInt (rng, 0, static_cast<int> (n) - 1))];
}

// Equal ratios are equally likely, so slow and fast factors get the same attention: from 0.25 to 4
// a draw of 0.5 gives 0.25 * 16^0.5 = 1. Needs lo above zero.
float logUniform (Rng& rng, float lo, float hi) { return lo * std::pow (hi / lo, uniform (rng, 0.0f, 1.0f)); }

/// A value outside every factor range, or on its edge's wrong side.
float unusableFactor (Rng& rng)
{
    // NaN and the infinities test comparisons, the tiny and huge values test scale, and the last
    // is one float step from maxStretch. setFactors does not presume a refusal; it asks
    // factorsInRange about the pair.
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 0.0f, -1.0f, 1e-30f, 1e-3f, 1e4f, 1e6f, 1e10f,
                             std::nextafter (CPliventaProV3If::maxStretch, 100.0f) };
    return pick (rng, values);
}

// The life of one engine from creation to destruction, together with what the session must
// remember to judge the engine's answers.
class Session
{
public:
    Session (std::uint64_t s, const RandomDriveOptions& o) : seed (s), options (o), rng (s) {}

    // The loop ends at the first failure, since later answers from an engine already in doubt
    // would say little.
    std::string run()
    {
        if (! create())
            return failure;
        for (step = 0; step < options.steps && failure.empty(); ++step)
            act();
        return failure;
    }

private:
    // Makes the engine and everything whose size hangs on it. Returns false through fail(), and
    // run() then takes no step.
    bool create()
    {
        const int modes[] = { 0, 1, 2, 3, 4 };
        const int channelCounts[] = { 1, 2, 8 };
        const float rates[] = { 8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f };
        const float minima[] = { 0.05625f, 0.05625f, 0.1f, 0.25f, 0.5f, 1.0f };
        mode = pick (rng, modes);
        channels = pick (rng, channelCounts);
        rate = pick (rng, rates);
        minimum = pick (rng, minima);
        // The last entry adds odd lengths between the round ones. It is drawn even when another
        // entry is picked, so the sequence of draws stays the same either way.
        const int blocks[] = { 1, 64, 256, 512, 1024, uniformInt (rng, 2, 1024) };
        creationBlock = blockLength = pick (rng, blocks);

        std::ostringstream s;
        s << "seed " << seed << ": mode " << mode << ", " << channels << " channels, " << rate << " Hz, block "
          << creationBlock << ", minimum " << minimum;
        // Composed before the engine is made, so that a failed creation is also reported with its
        // seed and arguments.
        setUp = s.str();

        CPliventaProV3If* made = nullptr;
        const EngineStatus st = CPliventaProV3If::createEngine (&made, creationBlock, channels, rate, mode, minimum);
        // Ownership is taken before the status is looked at, so an engine handed out along with an
        // error is still destroyed.
        engine.reset (made);
        if (st != EngineStatus::Ok || made == nullptr)
            return fail ("createEngine answered " + std::to_string (static_cast<int> (st)));
        // Read once and used from here on as the upper bound of every ask.
        maxInput = engine->maxInputFramesRequired();
        if (maxInput < 1)
            return fail ("maxInputFramesRequired " + std::to_string (maxInput));
        // Room for the oversized count of 2 * maxInput + 1 frames that processBlock tries, and one
        // more. The output needs creationBlock frames only, because blockLength never goes above
        // it.
        input.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (2 * maxInput + 2)));
        output.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (creationBlock)));
        for (int c = 0; c < channels; ++c)
        {
            // These pointers are kept for the whole session, so the channel vectors must not be
            // resized after this.
            inPtr.push_back (input[static_cast<size_t> (c)].data());
            outPtr.push_back (output[static_cast<size_t> (c)].data());
        }
        return true;
    }

    // Keeps the first failure and ignores later ones, which may merely follow from it. The
    // constant false lets create() return the call directly; other callers discard it.
    bool fail (const std::string& what)
    {
        if (failure.empty())
            failure = setUp + ", step " + std::to_string (step) + ": " + what;
        return false;
    }

    // One draw from 0 to 99 against rising limits, so each action's weight is the gap between its
    // limit and the one before: processing has 45 in 100, factors 20, and a draw of 82 falls
    // between 80 and 86 and drains.
    void act()
    {
        const int r = uniformInt (rng, 0, 99);
        if (r < 45)
            processBlock();
        else if (r < 65)
            setFactors();
        else if (r < 71)
            setOutputBlockLength();
        else if (r < 76)
            setFormantSettings();
        else if (r < 80)
            setModeFlags();
        else if (r < 86)
            drain();
        else if (r < 90)
            resetEngine();
        else if (r < 95)
            askMaximum();
        else
        {
            // Remembered so that a fresh engine can be given the same setting in
            // compareWithFreshEngine.
            settings.independentChannels = chance (rng, 0.5);
            engine->setIndependentChannels (*settings.independentChannels);
        }
    }

    /// The ask, checked against the maximum.
    int ask()
    {
        const int need = engine->inputFramesRequired();
        if (need < 0 || need > maxInput)
            fail ("inputFramesRequired " + std::to_string (need) + " outside 0.." + std::to_string (maxInput));
        // Returned even when out of bounds, so a caller that goes on to use the count must look at
        // failure first, as processBlock does.
        return need;
    }

    // Gives both factors through one of the two setters. Factors out of range must be refused,
    // while a refusal of factors in range is tolerated; a refusal must leave the ask as it was.
    void setFactors()
    {
        // Mostly the plug-in's range; the far ends (long cascades, slow to render) now and then.
        const bool wide = chance (rng, 0.15);
        float stretch = logUniform (rng, minimum, wide ? CPliventaProV3If::maxStretch : std::max (minimum, 4.0f));
        float pitch = logUniform (rng, wide ? CPliventaProV3If::minPitch : 0.25f, wide ? CPliventaProV3If::maxPitch : 4.0f);
        if (chance (rng, 0.3))
            (chance (rng, 0.5) ? stretch : pitch) = unusableFactor (rng);
        else if (chance (rng, 0.15))
            stretch = pitch = chance (rng, 0.5) ? minimum : 1.0f;  // edges
        const bool keep = chance (rng, 0.3);
        // Judged before the call, on the values as drawn, because stretch is read again afterwards
        // and the setter may have adjusted it.
        const bool inRange = CPliventaProV3If::factorsInRange (stretch, pitch, minimum);
        const int needBefore = engine->inputFramesRequired();
        const float givenStretch = stretch, givenPitch = pitch;
        const EngineStatus st = chance (rng, 0.5) ? engine->setFactorsAdjustingPitch (stretch, pitch, keep)
                                                  : engine->setFactorsAdjustingStretch (stretch, pitch, keep);
        if (st != EngineStatus::Ok && st != EngineStatus::FactorRefused)
            fail ("a factor setter answered " + std::to_string (static_cast<int> (st)));
        else if (! inRange && st == EngineStatus::Ok)
            fail ("factors " + std::to_string (givenStretch) + " x " + std::to_string (givenPitch) + " accepted");
        else if (st == EngineStatus::FactorRefused && engine->inputFramesRequired() != needBefore)
            fail ("a refused factor change moved the ask");
        else
            ask();
        // Takes the stretch as the setter left it. The value only grows, since queued input may
        // have been taken at an earlier, larger stretch than the current one.
        if (st == EngineStatus::Ok && std::isfinite (stretch))
            largestStretch = std::max (largestStretch, stretch);
    }

    // Lengths from 1 to creationBlock are valid and must be answered with an ask in 0..maxInput;
    // others must be answered with -1. With a creation block of 256, 256 is valid and 257 is not.
    void setOutputBlockLength()
    {
        const int lengths[] = { 0, 1, -3, creationBlock, creationBlock + 1, uniformInt (rng, 1, creationBlock) };
        const int frames = pick (rng, lengths);
        const int r = engine->setOutputBlockLength (frames);
        const bool valid = frames >= 1 && frames <= creationBlock;
        if (! valid && r != -1)
            fail ("block length " + std::to_string (frames) + " answered " + std::to_string (r));
        if (valid)
        {
            blockLength = frames;
            if (r < 0 || r > maxInput)
                fail ("block length " + std::to_string (frames) + " answered " + std::to_string (r));
        }
    }

    // Both setters must agree with the limits the interface publishes. A NaN warp fails both
    // comparisons, so it counts as invalid without a test of its own. Accepted values alone are
    // remembered.
    void setFormantSettings()
    {
        const float warps[] = { 1.0f, 0.5f, 2.0f, CPliventaProV3If::minFormantWarp, CPliventaProV3If::maxFormantWarp,
                                1e7f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() };
        const int lengths[] = { 8, 128, 512, CPliventaProV3If::maxLifterLength, 1 << 30, 0, -5 };
        const float w = pick (rng, warps);
        const int l = pick (rng, lengths);
        const bool warpOk = w >= CPliventaProV3If::minFormantWarp && w <= CPliventaProV3If::maxFormantWarp;
        const bool lengthOk = l >= CPliventaProV3If::minLifterLength && l <= CPliventaProV3If::maxLifterLength;
        if (engine->setFormantWarp (w) != (warpOk ? EngineStatus::Ok : EngineStatus::InvalidArgument))
            fail ("setFormantWarp (" + std::to_string (w) + ") answered wrongly");
        if (engine->setLifterLength (l) != (lengthOk ? EngineStatus::Ok : EngineStatus::InvalidArgument))
            fail ("setLifterLength (" + std::to_string (l) + ") answered wrongly");
        if (warpOk)
            settings.warp = w;
        if (lengthOk)
            settings.lifter = l;
    }

    // Modes 3 and 4 must accept the flags. In the other modes InvalidArgument is a proper answer
    // too, provided the ask stays where it was.
    void setModeFlags()
    {
        const bool a = chance (rng, 0.5), b = chance (rng, 0.5);
        const int needBefore = engine->inputFramesRequired();
        const EngineStatus st = engine->setCoreModeFlags (a, b);
        if (st == EngineStatus::Ok)
            settings.modeFlags = { a, b };
        else if (st != EngineStatus::InvalidArgument || isDialogue())
            fail ("setCoreModeFlags answered " + std::to_string (static_cast<int> (st)));
        else if (engine->inputFramesRequired() != needBefore)
            fail ("a refused mode flag moved the ask");
        ask();
    }

    // The maximum must hold through changes of factors, block length and flags, because the
    // buffers were sized from it once.
    void askMaximum()
    {
        const int m = engine->maxInputFramesRequired();
        if (m != maxInput)
            fail ("maxInputFramesRequired moved from " + std::to_string (maxInput) + " to " + std::to_string (m));
    }

    void resetEngine()
    {
        engine->reset();
        // A reset begins a new clip: process must serve again, and a drain before any new input
        // must return no frames.
        drained = given = false;
        // A reset core starts with its mode flags and its formant warp off.
        settings.modeFlags.reset();
        // Left unset, these are not passed on by applySettings, whereas the lifter length and the
        // channel setting survive and are.
        settings.warp.reset();
        ask();
        if (chance (rng, 0.3))
            compareWithFreshEngine();
    }

    /// After a reset: a clip of a few blocks and its drain, rendered here and by a fresh engine
    /// with the same arguments and settings, must come out sample for sample the same.
    void compareWithFreshEngine()
    {
        // The second engine is made with creationBlock, not the current blockLength, to repeat the
        // first creation exactly; the block length follows below.
        CPliventaProV3If* made = nullptr;
        if (CPliventaProV3If::createEngine (&made, creationBlock, channels, rate, mode, minimum) != EngineStatus::Ok)
            return (void) fail ("a second engine with the same arguments was not made");
        std::unique_ptr<CPliventaProV3If, EngineRelease> fresh (made);
        applySettings (*fresh);
        // Factors both take: the comparison is of engines at the same factors.
        const float stretch = logUniform (rng, minimum, std::max (minimum, 4.0f));
        // The lower bound keeps stretch times pitch at least 1 % above the minimum: with minimum 1
        // and stretch 2 the pitch starts at 0.505, a product of 1.01.
        const float pitch = logUniform (rng, std::max (0.25f, 1.01f * minimum / stretch), 4.0f);
        // Each engine gets its own copy, because the setter may adjust the pitch and the adjusted
        // values must agree as well.
        float p1 = pitch, p2 = pitch;
        const EngineStatus s1 = engine->setFactorsAdjustingPitch (stretch, p1, false);
        const EngineStatus s2 = fresh->setFactorsAdjustingPitch (stretch, p2, false);
        if (s1 != s2 || ! samePosition (p1, p2))
            return (void) fail ("after a reset the factors " + std::to_string (stretch) + " x " + std::to_string (pitch)
                                + " were taken otherwise than by a fresh engine");
        // A refusal that both engines share is no failure, but there is nothing to render.
        if (s1 != EngineStatus::Ok)
            return;
        largestStretch = std::max (largestStretch, stretch);
        // Brings both engines to the session's block length and compares the asks they answer
        // with.
        if (fresh->setOutputBlockLength (blockLength) != engine->setOutputBlockLength (blockLength))
            return (void) fail ("after a reset the ask differs from a fresh engine's");
        // This runs the session's own engine to the end of a drain, so the flags must say so:
        // later process calls are expected to be refused until the next reset.
        const std::vector<float> mine = renderShortClip (*engine);
        given = ! mine.empty();
        drained = true;
        const std::vector<float> theirs = renderShortClip (*fresh);
        // Exact comparison of length and samples, with no tolerance. A NaN in either render also
        // counts as a difference.
        if (failure.empty() && mine != theirs)
            fail ("after a reset the render differs from a fresh engine's (" + std::to_string (mine.size()) + " against "
                  + std::to_string (theirs.size()) + " samples)");
    }

    /// The settings a reset keeps, given to a fresh engine.
    void applySettings (CPliventaProV3If& e)
    {
        if (settings.warp)
            e.setFormantWarp (*settings.warp);
        if (settings.lifter)
            e.setLifterLength (*settings.lifter);
        if (settings.independentChannels)
            e.setIndependentChannels (*settings.independentChannels);
        if (settings.modeFlags)
            e.setCoreModeFlags (settings.modeFlags->first, settings.modeFlags->second);
    }

    /// A few blocks of a tone as asked, then the drain to its end: every sample of every channel.
    std::vector<float> renderShortClip (CPliventaProV3If& e)
    {
        // The input depends only on the running frame count and the channel, so two engines that
        // ask for the same counts receive identical samples. On a failure the samples gathered so
        // far are returned, and the caller checks failure before comparing.
        constexpr int clipBlocks = 6;
        std::vector<float> all;
        long long at = 0;
        for (int b = 0; b < clipBlocks; ++b)
        {
            const int need = e.inputFramesRequired();
            if (need < 0 || need > maxInput)
            {
                fail ("inputFramesRequired " + std::to_string (need));
                return all;
            }
            // The frame count runs on across blocks, keeping the tone continuous, and the channel
            // number shifts the phase so that swapped channels would show.
            for (int i = 0; i < need; ++i, ++at)
                for (int c = 0; c < channels; ++c)
                    input[static_cast<size_t> (c)][static_cast<size_t> (i)]
                        = 0.3f * std::sin (0.05f * static_cast<float> (at) + static_cast<float> (c));
            const EngineStatus st = e.process (inPtr.data(), need, outPtr.data());
            if (st != EngineStatus::Ok)
            {
                fail ("the asked count answered " + std::to_string (static_cast<int> (st)));
                return all;
            }
            appendOutput (all, blockLength);
        }
        // The limit turns a drain that never ends into a reported failure instead of a hang.
        const int calls = drainCallLimit();
        for (int n = 0; n < calls; ++n)
        {
            const int r = e.drainOutput (outPtr.data());
            if (r == -1)
            {
                if (e.bufferedOutputFrames() != 0)
                    fail ("the drain ended with " + std::to_string (e.bufferedOutputFrames()) + " frames buffered");
                return all;
            }
            if (r < 1 || r > blockLength)
            {
                fail ("drainOutput answered " + std::to_string (r));
                return all;
            }
            appendOutput (all, r);
        }
        fail ("a drain did not end in " + std::to_string (calls) + " calls");
        return all;
    }

    // Appends block by block and, within a block, channel by channel: 3 frames of 2 channels add 6
    // samples, the first channel's 3 first. Needs frames no larger than creationBlock.
    void appendOutput (std::vector<float>& all, int frames)
    {
        for (const auto& ch : output)
            all.insert (all.end(), ch.begin(), ch.begin() + frames);
    }

    /// The tail is bounded in frames: a few frames and the input queue, at most, each
    /// stretched by the largest stretch the queue may have been taken at.
    int drainCallLimit() const
    {
        // With a largest stretch of 1.5, maxInput 1000 and blocks of 100 frames: the stretch
        // rounds up to 2, and 64 + (4000 + 65536) * 2 / 100 gives 1454 calls. The 64 also covers
        // the part lost in the integer division.
        const int stretchedBy = static_cast<int> (std::ceil (largestStretch));
        return 64 + (4 * maxInput + 65536) * stretchedBy / blockLength;
    }

    // Writes a noisy tone to every channel. Kinds 0 to 6 leave it at that, 7 puts in a run of one
    // to four bad values, 8 makes everything from badStart on bad, and 9 combines a very loud tone
    // with a short bad run.
    void fillInput (int frames)
    {
        const int kind = uniformInt (rng, 0, 9);
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -3e38f };
        const float badValue = pick (rng, bad);
        const float level = kind == 9 ? 1e6f : 0.3f;
        const int badStart = uniformInt (rng, 0, std::max (0, frames - 1));
        const int badLength = kind == 8 ? frames : uniformInt (rng, 1, 4);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        for (int i = 0; i < frames; ++i, ++clock)
        {
            // The modulus keeps the float argument small, so the tone stays accurate in long
            // sessions. At 48000 Hz it wraps after 330 whole cycles; at 44100 Hz the wrap makes a
            // jump in phase.
            const float tone = level * std::sin (2.0f * 3.14159265f * 330.0f * static_cast<float> (clock % 48000) / rate);
            for (int c = 0; c < channels; ++c)
            {
                float v = tone + noise (rng);
                if (kind >= 7 && i >= badStart && i < badStart + badLength)
                    v = badValue;
                input[static_cast<size_t> (c)][static_cast<size_t> (i)] = v;
            }
        }
    }

    // Offers one block, with the asked count or a deliberately wrong call, and checks the status,
    // the samples and that a refusal changes nothing.
    void processBlock()
    {
        const int need = ask();
        if (! failure.empty())
            return;
        // Mostly the honoured count; also short, long, empty and oversized counts and nulls.
        const int r = uniformInt (rng, 0, 99);
        // About three calls in four keep the asked count. When the ask is 0 no shorter count
        // exists, and a draw below 8 falls through to the longer one.
        int frames = need;
        bool nullIn = false, nullOut = false;
        if (r < 8 && need > 0)
            frames = need - uniformInt (rng, 1, need);
        else if (r < 14)
            frames = need + uniformInt (rng, 1, 64);
        else if (r < 17)
            frames = 2 * maxInput + 1;
        else if (r < 19)
            frames = -1;
        else if (r < 21)
            nullIn = true;
        else if (r < 23)
            nullOut = true;
        // A count of -1 fills nothing, and the upper limit keeps the fill inside the buffers when
        // the ask plus up to 64 exceeds them.
        const int fill = std::clamp (frames, 0, 2 * maxInput + 1);
        fillInput (fill);

        // Position and buffered frames are noted before the call, to be compared after a refusal.
        const float positionBefore = engine->inputPosition();
        const int bufferedBefore = engine->bufferedOutputFrames();
        for (auto& ch : output)
            std::fill (ch.begin(), ch.end(), 0.0f);
        const EngineStatus st = engine->process (nullIn ? nullptr : inPtr.data(), frames, nullOut ? nullptr : outPtr.data());

        if (nullIn && isDialogue() && ! nullOut && frames >= 0)
        {
            // The dialogue engine's own drain call: the tail, nothing of it, or a part block.
            drained = true;
            if (st == EngineStatus::Ok)
                checkFinite (blockLength, "process without input");
            else if (st != EngineStatus::NoData && st != EngineStatus::OutOfMemory)
                fail ("process without input answered " + std::to_string (static_cast<int> (st)));
            return;
        }
        // With an ask of 100 and a maximum of 400, counts below 100 or above 800 must be refused.
        // A count from 101 to 800 may be served or refused, but a refusal must still take nothing.
        const bool mustRefuse = nullOut || nullIn || frames < 0 || frames < need || frames > 2 * maxInput;
        // Once a drain has begun, a call that is otherwise proper must answer WrongState until a
        // reset.
        if (drained && ! mustRefuse)
        {
            if (st != EngineStatus::WrongState)
                return (void) fail ("process after a drain answered " + std::to_string (static_cast<int> (st)));
        }
        else if (frames == need && ! mustRefuse && st != EngineStatus::Ok)
            return (void) fail ("the asked count " + std::to_string (need) + " answered " + std::to_string (static_cast<int> (st)));
        else if (mustRefuse && st == EngineStatus::Ok)
            return (void) fail ("a count of " + std::to_string (frames) + " against an ask of " + std::to_string (need) + " was served");

        if (st == EngineStatus::Ok)
        {
            // Stays set until a reset; from then on a drain may return frames.
            given = given || frames > 0;
            checkFinite (blockLength, "process");
        }
        else if (st == EngineStatus::InvalidArgument || st == EngineStatus::WrongState)
        {
            // A refused call takes nothing.
            if (engine->bufferedOutputFrames() != bufferedBefore || ! samePosition (engine->inputPosition(), positionBefore)
                || engine->inputFramesRequired() != need)
                fail ("a refused call (" + std::to_string (static_cast<int> (st)) + ") consumed input");
        }
        else
            fail ("process answered " + std::to_string (static_cast<int> (st)));
    }

    // Takes a few blocks of the tail or all of it. Calling it again after the end is allowed and
    // must answer -1 again unless frames remain.
    void drain()
    {
        const bool nullOut = chance (rng, 0.1);
        // Now and then until the end, as a host finishing the clip does: it must come.
        const int tailCalls = drainCallLimit();
        // The limit is always far above 3, so calls == tailCalls below picks out exactly the
        // drains meant to reach the end.
        const int calls = chance (rng, 0.3) ? tailCalls : uniformInt (rng, 1, 3);
        int last = 0, n = 0;
        for (; n < calls; ++n)
        {
            last = engine->drainOutput (nullOut ? nullptr : outPtr.data());
            if (nullOut)
            {
                // The status comes back as an int in place of a frame count. The return comes
                // before drained is set, so a refused null call does not count as the start of a
                // drain.
                if (last != static_cast<int> (EngineStatus::InvalidArgument))
                    fail ("drainOutput (null) answered " + std::to_string (last));
                return;
            }
            drained = true;
            if (last == -1)
            {
                // Everything rendered has been handed out.
                if (engine->bufferedOutputFrames() != 0)
                    fail ("the drain ended with " + std::to_string (engine->bufferedOutputFrames()) + " frames buffered");
                break;
            }
            if (last < 1 || last > blockLength)
                return (void) fail ("drainOutput answered " + std::to_string (last));
            // With no input since creation or the last reset there is no tail, so the very first
            // call must answer -1.
            if (! given)
                return (void) fail ("a drain with no input given returned frames");
            checkFinite (last, "drainOutput");
        }
        if (calls == tailCalls && last != -1)
            fail ("a drain did not end in " + std::to_string (tailCalls) + " calls");
    }

    // Looks at the first `frames` samples of each channel and stops at the first bad one. The
    // input may hold NaN, infinities and huge values, yet whatever is served must be finite.
    void checkFinite (int frames, const char* where)
    {
        for (const auto& ch : output)
            for (int i = 0; i < frames; ++i)
                if (! std::isfinite (ch[static_cast<size_t> (i)]))
                {
                    fail (std::string (where) + " wrote a non-finite sample at frame " + std::to_string (i));
                    return;
                }
    }

    // These modes treat a process call with null input as a drain and must accept the mode flags;
    // the checks branch on this.
    bool isDialogue() const { return mode == 3 || mode == 4; }
    // NaN does not equal itself, so without the second test an unchanged NaN would look like a
    // change.
    static bool samePosition (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }

    std::uint64_t seed;
    RandomDriveOptions options;
    Rng rng;
    std::unique_ptr<CPliventaProV3If, EngineRelease> engine;
    std::vector<std::vector<float>> input, output;
    std::vector<float*> inPtr, outPtr;
    std::string setUp, failure;
    // step stays -1 during creation, which marks a creation failure in the message. blockLength
    // stays within 1..creationBlock.
    int mode = 0, channels = 1, creationBlock = 1, blockLength = 1, maxInput = 0, step = -1;
    // largestStretch is kept across resets too, which can only make the drain limit more generous.
    float rate = 44100.0f, minimum = 0.05625f, largestStretch = 1.0f;
    // Input frames generated so far, including those of refused calls; it sets the phase of the
    // tone in fillInput.
    long long clock = 0;
    bool drained = false;
    bool given = false;
    /// What the session set that a reset keeps (unset: the engine's own default).
    struct Settings
    {
        // Optional, so that "never set" differs from "set to the default value" and the fresh
        // engine gets only the calls this one had.
        std::optional<float> warp;
        std::optional<int> lifter;
        std::optional<bool> independentChannels;
        std::optional<std::pair<bool, bool>> modeFlags;
    } settings;
};
} // namespace

// The session is a temporary, so the engine is destroyed before the caller sees the result; the
// text returned is a copy.
std::string driveEngineRandomly (std::uint64_t seed, const RandomDriveOptions& options)
{
    return Session (seed, options).run();
}

} // namespace protest
