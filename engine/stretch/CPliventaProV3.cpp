/*
 * Forwards engine calls to a CPliventaV3 adapter that it creates, owns and deletes. Formant warp,
 * lifter length and the release of sub-objects go straight to the core through getCore, while the
 * remaining calls pass through the adapter. process and drainOutput also turn std::bad_alloc into
 * a status.
 */
#include "engine/stretch/CPliventaProV3.h"
#include "engine/stretch/CPliventaV3.h"

#include <new>

CPliventaProV3::CPliventaProV3 (CPliventaCoreBase* core, int blockSize, int numChannels)
    : adapter (new CPliventaV3 (core, blockSize, numChannels))
{
}

CPliventaProV3::~CPliventaProV3()
{
    delete adapter;
}

EngineStatus CPliventaProV3::process (float** in, int inFrames, float** out)
{
    // Only std::bad_alloc becomes a status; another type of exception would pass on to the caller.
    try
    {
        return adapter->process (in, inFrames, out);
    }
    catch (const std::bad_alloc&)
    {
        return EngineStatus::OutOfMemory;
    }
}

int CPliventaProV3::inputFramesRequired() { return adapter->inputFramesRequired(); }
int CPliventaProV3::setOutputBlockLength (int frames) { return adapter->setOutputBlockLength (frames); }
int CPliventaProV3::maxInputFramesRequired() { return adapter->maxInputFramesRequired(); }

EngineStatus CPliventaProV3::setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime)
{
    return adapter->setFactorsAdjustingStretch (stretch, pitch, keepOutputTime);
}

EngineStatus CPliventaProV3::setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime)
{
    return adapter->setFactorsAdjustingPitch (stretch, pitch, keepOutputTime);
}

void CPliventaProV3::setFormantWarp (float warp) { getCore()->setFormantWarp (warp); }
void CPliventaProV3::setLifterLength (int length) { getCore()->setLifterLength (length); }
void CPliventaProV3::reset() { adapter->reset(); }

int CPliventaProV3::drainOutput (float** out)
{
    try
    {
        // One int carries either a frame count or a status, so the caller must test it before
        // using it as a length.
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
void CPliventaProV3::setCoreModeFlags (bool a, bool b) { adapter->setCoreModeFlags (a, b); }

// The core stays alive after this, and ~CPliventaV3Direct calls releaseSubObjects on its core
// again, so a core has to accept the call twice.
void CPliventaProV3::releaseCoreObjects() { getCore()->releaseSubObjects(); }
EngineStatus CPliventaProV3::init() { return adapter->init(); }
CPliventaCoreBase* CPliventaProV3::getCore() { return &adapter->getDirect().getCore(); }
