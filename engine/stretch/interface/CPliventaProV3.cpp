/*
 * Puts argument checks, an input count and error translation in front of one CPliventaV3 adapter,
 * which does the rendering. Factors are tested before the adapter sees them, and the one it writes
 * back is nudged into range if rounding took it out. Formant warp and lifter length skip the
 * adapter and go straight to the core. init() has to succeed before the first block, and
 * releaseCoreObjects() needs the adapter alive, so it comes before destruction.
 */
#include "engine/stretch/interface/CPliventaProV3.h"
#include "engine/stretch/interface/CPliventaV3.h"

#include <cmath>
#include <new>

namespace
{
/// Float steps the core's arithmetic may move a written-back factor (a product and a quotient
/// of the factors, each rounded).
constexpr int writeBackRoundingSteps = 8;

/// The factor the core wrote back, moved towards the request (which lies in the range) by the
/// float steps its rounding may have taken it out of the range: handed back, it is accepted.
template <typename InRange>
float settleIntoRange (float written, float requested, InRange inRange)
{
    // Stops at the first value in range. With a request of 16 and 16.000002 written back, one step
    // lands on 16, the largest stretch.
    for (int step = 0; step < writeBackRoundingSteps && ! inRange (written); ++step)
        written = std::nextafter (written, requested);
    return written;
}
} // namespace

CPliventaProV3::CPliventaProV3 (CPliventaCoreBase* core, int blockSize, int numChannels)
    : adapter (new CPliventaV3 (core, blockSize, numChannels)), minCombinedFactor (core->getMinCombinedFactor())
{
}

CPliventaProV3::~CPliventaProV3()
{
    delete adapter;
}

// The limit is compared by subtraction because inputTaken + inFrames could overflow. With a limit
// of 2130706432 and 2130706000 frames taken, 432 more pass and 433 are refused. A negative count
// skips this test and is refused by the adapter.
EngineStatus CPliventaProV3::process (float** in, int inFrames, float** out)
{
    // Checked first: a refused call takes nothing.
    if (inFrames > 0 && inputTaken > inputLimit - inFrames)
        return EngineStatus::InvalidArgument;
    try
    {
        const EngineStatus s = adapter->process (in, inFrames, out);
        if (s == EngineStatus::Ok)
            inputTaken += inFrames;
        return s;
    }
    catch (const std::bad_alloc&)
    {
        // Before rethrowing, the adapter has dropped the caller's block and reset itself, so the
        // factors must be set again.
        return EngineStatus::OutOfMemory;
    }
}

int CPliventaProV3::inputFramesRequired() { return adapter->inputFramesRequired(); }
int CPliventaProV3::setOutputBlockLength (int frames) { return adapter->setOutputBlockLength (frames); }
int CPliventaProV3::maxInputFramesRequired() const { return adapter->getMaxInputFrames(); }

EngineStatus CPliventaProV3::setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime)
{
    if (! factorsInRange (stretch, pitch, minCombinedFactor))
        return EngineStatus::FactorRefused;
    // The adapter overwrites `stretch` through the reference, so the request is kept as the
    // in-range end to settle towards.
    const float requested = stretch;
    const EngineStatus r = adapter->setFactorsAdjustingStretch (stretch, pitch, keepOutputTime);
    if (r == EngineStatus::Ok)
        stretch = settleIntoRange (stretch, requested, [&] (float s) { return factorsInRange (s, pitch, minCombinedFactor); });
    return r;
}

EngineStatus CPliventaProV3::setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime)
{
    if (! factorsInRange (stretch, pitch, minCombinedFactor))
        return EngineStatus::FactorRefused;
    // Mirror case: the stretch stays fixed and only the pitch is settled.
    const float requested = pitch;
    const EngineStatus r = adapter->setFactorsAdjustingPitch (stretch, pitch, keepOutputTime);
    if (r == EngineStatus::Ok)
        pitch = settleIntoRange (pitch, requested, [&] (float p) { return factorsInRange (stretch, p, minCombinedFactor); });
    return r;
}

EngineStatus CPliventaProV3::setFormantWarp (float warp)
{
    // Negated so that a NaN, which fails both comparisons, is refused.
    if (! (warp >= minFormantWarp && warp <= maxFormantWarp))
        return EngineStatus::InvalidArgument;
    getCore()->setFormantWarp (warp);
    return EngineStatus::Ok;
}

EngineStatus CPliventaProV3::setLifterLength (int length)
{
    if (length < minLifterLength || length > maxLifterLength)
        return EngineStatus::InvalidArgument;
    getCore()->setLifterLength (length);
    return EngineStatus::Ok;
}
void CPliventaProV3::reset()
{
    adapter->reset();
    // The next clip gets the whole input limit again.
    inputTaken = 0;
}

int CPliventaProV3::drainOutput (float** out)
{
    try
    {
        return adapter->drainOutput (out);
    }
    catch (const std::bad_alloc&)
    {
        return toInt (EngineStatus::OutOfMemory);  // not NoData: a failed drain is not the end of the clip
    }
}

int CPliventaProV3::bufferedOutputFrames() { return adapter->bufferedOutputFrames(); }
void CPliventaProV3::setIndependentChannels (bool on) { adapter->setIndependentChannels (on); }
float CPliventaProV3::inputPosition() { return adapter->inputPosition(); }
EngineStatus CPliventaProV3::setCoreModeFlags (bool a, bool b)
{
    // Any nonzero answer from the adapter becomes InvalidArgument.
    return adapter->setCoreModeFlags (a, b) == 0 ? EngineStatus::Ok : EngineStatus::InvalidArgument;
}

void CPliventaProV3::releaseCoreObjects() { getCore()->releaseSubObjects(); }
EngineStatus CPliventaProV3::init() { return adapter->init(); }
// The pointer is borrowed: the core belongs to the driver inside the adapter and goes with it.
CPliventaCoreBase* CPliventaProV3::getCore() { return &adapter->getDirect().getCore(); }
