#include "engine/stretch/cores/CpliventaLUMOV3.h"
#include "engine/stretch/psola/CPSOLAAnalysis.h"
#include "engine/stretch/psola/CPSOLASynthesis.h"
#include "engine/stretch/psola/CPitchMarks.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The frame holds 43 to 46 ms in every band of rates (2048 frames below 64 kHz, doubled with
// each doubling of the band): two periods of a voice's lowest notes.
constexpr int lowRateFrame = 2048;
constexpr float lowRateBand = 64000.0f;
// The tracker-led analysis' frame, given for 44.1 kHz (the analysis scales it per band).
constexpr int trackerAnalysisFrame = 2048;
// The output buffer holds two blocks, or the grain in hand with its overlap and look-ahead.
constexpr float bufferedBlocks = 2.0f;
constexpr float bufferedFrames = 2.5f;
// The analysis holds what the largest input asks for and two frames of look-back.
constexpr int analysisLookBackFrames = 2;
// The mark list's records, shared with the Pro core's count: far more than the trimming lets
// stand.
constexpr int markRecords = 2048;
// The marks behind the synthesis' current one that stay: its next grains still read that far
// back.
constexpr int trimKeep = 128;
// Trimmed only past half the records (the Pro core trims past 256 once per hop; here the check
// runs per output block): a trim is rare and the list never fills.
constexpr int trimAbove = 1024;

int lumoFrame (float sampleRate)
{
    if (sampleRate < lowRateBand) return lowRateFrame;
    if (sampleRate < 2.0f * lowRateBand) return 2 * lowRateFrame;
    if (sampleRate < 4.0f * lowRateBand) return 4 * lowRateFrame;
    return 8 * lowRateFrame;
}

int bufferLengthFor (int block, int frame)
{
    return static_cast<int> (std::max (bufferedBlocks * block, bufferedFrames * frame));
}
} // namespace

CpliventaLUMOV3::CpliventaLUMOV3 (int block, int ch, float rate, float minC, int m)
    : blockLength (block), synthesisBlock (block), channels (ch), sampleRate (rate),
      minCombinedFactor (minC), mode (m), creationBlockLength (block)
{
    initVectorLibrary (-1);
    frame = lumoFrame (rate);
    bufferLength = bufferLengthFor (block, frame);
}

CpliventaLUMOV3::~CpliventaLUMOV3()
{
    releaseSubObjects();
}

void CpliventaLUMOV3::releaseSubObjects()
{
    deleteAndNull (synthesis);
    deleteAndNull (analysis);
    deleteAndNull (marks);
}

EngineStatus CpliventaLUMOV3::init()
{
    if (channels < 1 || channels > maxChannels || blockLength < 1)
        return EngineStatus::InvalidArgument;
    try
    {
        if (createPitchMarks (&marks) != EngineStatus::Ok || marks->allocate (markRecords) != 0)
            return EngineStatus::OutOfMemory;
        synthesisBlock = blockLength;
        EngineStatus s = createPSOLASynthesis (&synthesis, marks, blockLength, channels, 0);
        if (s != EngineStatus::Ok)
            return s;
        const int analysisCapacity = maxInputFramesRequired() + analysisLookBackFrames * frame;
        if (mode == static_cast<int> (EngineMode::Lumo))
        {
            s = createPSOLAAnalysis (&analysis, marks, sampleRate, 0, channels, false, 1, analysisCapacity);
            // This analysis flags where sounds rise out of quiet.
            synthesis->setOnsetKeeping (true);
        }
        else
        {
            s = createPSOLAAnalysis (&analysis, marks, sampleRate, trackerAnalysisFrame, channels, true, 1, analysisCapacity);
            if (s == EngineStatus::Ok)
                synthesis->setFormantPreservation (true);
        }
        return s;
    }
    catch (const std::bad_alloc&)
    {
        return EngineStatus::OutOfMemory;
    }
}

EngineStatus CpliventaLUMOV3::render (float** in, int frames, float** out)
{
    if (in != nullptr)
    {
        if (analysis->analyse (in, frames) != 0)
            return EngineStatus::InvalidArgument;
        inputGiven = inputGiven || frames > 0;
    }
    else if (! finished)
    {
        analysis->finish();
        finished = true;
        frames = 0;
    }
    else
        frames = 0;

    int written = 0;
    float** source = in;
    while (written < blockLength)
    {
        for (int c = 0; c < channels; ++c)
            outputPointers[c] = out[c] + written;
        const int r = synthesis->process (source, frames, outputPointers);
        source = nullptr;
        frames = 0;
        if (r == -1)
            return finished && written == 0 ? emitLastFrames (out) : EngineStatus::NoData;
        written += synthesisBlock;
    }

    // Marks already passed by the synthesis go; the list then stays within its records.
    if (! finished && marks->getCount() > trimAbove && synthesis->getCurrentMarkIndex() > trimKeep)
    {
        marks->keepLast (marks->getCount() - trimKeep);
        synthesis->shiftMarkIndex (-trimKeep);
    }
    return EngineStatus::Ok;
}

EngineStatus CpliventaLUMOV3::emitLastFrames (float** out)
{
    // The marks are used up, and what the synthesis holds is the clip's end: it goes out as a
    // short block, the rest of the block silent.
    const int frames = std::min (synthesis->getBufferedOutputFrames(), blockLength);
    if (frames <= 0)
        return EngineStatus::NoData;
    synthesis->setOutputBlockLength (frames);
    synthesis->process (nullptr, 0, out);
    synthesis->setOutputBlockLength (synthesisBlock);
    for (int c = 0; c < channels; ++c)
        std::fill (out[c] + frames, out[c] + blockLength, 0.0f);
    lastBlockFrames = frames;
    return EngineStatus::Ok;
}

EngineStatus CpliventaLUMOV3::process (float** in, int inFrames, float** out)
{
    if (out == nullptr || (in != nullptr && inFrames < lastInputFramesRequired) || inFrames < 0)
        return EngineStatus::InvalidArgument;
    // The analysis has been finished with silence: input now would land after the tail.
    if (in != nullptr && (draining || finished))
        return EngineStatus::WrongState;
    // The pitch marks hold 32-bit input positions.
    if (in != nullptr && inputTaken > maxMarkedInputFrames - inFrames)
        return EngineStatus::InvalidArgument;
    // A null `in` is the drain: the clip has ended. Without input there is no tail (the
    // synthesis would render silence without end).
    if (in == nullptr)
    {
        draining = true;
        if (! inputGiven)
            return EngineStatus::NoData;
    }
    lastBlockFrames = blockLength;
    try
    {
        const EngineStatus s = render (in, inFrames, out);
        if (in != nullptr && s != EngineStatus::InvalidArgument)
            inputTaken += inFrames;
        return s;
    }
    catch (const std::bad_alloc&)
    {
        return EngineStatus::OutOfMemory;
    }
}

int CpliventaLUMOV3::inputFramesRequired()
{
    synthesisBlock = blockLength;
    const int r = synthesis->setOutputBlockLength (2 * blockLength);
    int result = r;
    if (r < 0)
    {
        result = static_cast<int> (std::max (static_cast<float> (frame) / std::min (1.0f, stretch) + frame + blockLength,
                                             static_cast<float> (bufferLength)));
        // With the pitch tracker, the first marks wait for the tracker's next hop past the
        // frames counted above, so the first block would come out empty. A tracker hop is
        // under half a frame at every rate.
        if (mode != static_cast<int> (EngineMode::Lumo))
            result += frame / 2;
    }
    synthesis->setOutputBlockLength (synthesisBlock);
    // The synthesis looks ahead by a period times both slow-downs; at the smallest stretch with
    // a low pitch and a long period that passes what a caller sized for the maximum can give.
    // The marks then end a little early and the synthesis repeats the last one, which it does
    // whenever it runs ahead of them.
    result = std::min (result, maxInputFramesRequired());
    lastInputFramesRequired = result;
    return result;
}

int CpliventaLUMOV3::setOutputBlockLength (int frames)
{
    if (frames < 1 || frames > creationBlockLength)
        return -1;
    blockLength = frames;
    bufferLength = bufferLengthFor (frames, frame);
    return inputFramesRequired();
}

int CpliventaLUMOV3::maxInputFramesRequired() const
{
    // Of the creation block size, not the block length now set: the answer never moves.
    const float block = static_cast<float> (creationBlockLength);
    return static_cast<int> (std::max (static_cast<float> (frame) / minCombinedFactor + 2.0f * (static_cast<float> (frame) + block),
                                       static_cast<float> (bufferLengthFor (creationBlockLength, frame))));
}

EngineStatus CpliventaLUMOV3::setFormantWarp (float warp)
{
    return warp >= minFormantWarp && warp <= maxFormantWarp ? EngineStatus::Ok : EngineStatus::InvalidArgument;
}

EngineStatus CpliventaLUMOV3::setLifterLength (int length)
{
    return length >= minLifterLength && length <= maxLifterLength ? EngineStatus::Ok : EngineStatus::InvalidArgument;
}

EngineStatus CpliventaLUMOV3::setFactors (float s, float p)
{
    if (! factorsInRange (s, p, minCombinedFactor))
        return EngineStatus::FactorRefused;
    synthesis->setStretchFactor (s);
    synthesis->setPitchFactor (p);
    stretch = s;
    pitch = p;
    return EngineStatus::Ok;
}

EngineStatus CpliventaLUMOV3::setFactorsAdjustingStretch (float& s, float p, bool)
{
    return setFactors (s, p);
}

EngineStatus CpliventaLUMOV3::setFactorsAdjustingPitch (float s, float& p, bool)
{
    return setFactors (s, p);
}

void CpliventaLUMOV3::reset()
{
    finished = inputGiven = draining = false;
    inputTaken = 0;
    analysis->reset();
    synthesis->reset();
}

int CpliventaLUMOV3::drainOutput (float** out)
{
    if (out == nullptr)
        return toInt (EngineStatus::InvalidArgument);
    const EngineStatus r = process (nullptr, 0, out);
    if (r == EngineStatus::NoData)
        return -1;
    // A failure answers its own status, above any block length, so that a caller draining
    // until -1 does not take a failed drain for the end of the clip.
    if (r != EngineStatus::Ok)
        return static_cast<int> (r);
    return lastBlockFrames;
}

int CpliventaLUMOV3::bufferedOutputFrames()
{
    return synthesis->getBufferedOutputFrames();
}

float CpliventaLUMOV3::inputPosition()
{
    return synthesis != nullptr ? static_cast<float> (synthesis->inputPosition()) : 0.0f;
}
