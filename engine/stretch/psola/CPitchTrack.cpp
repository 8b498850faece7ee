/*
 * Feeds a mono stream through the pre-processor into a ring and analyses overlapping windows read
 * from it. analyse() alternates between appending converted samples and draining the frames that
 * have become due, which keeps the unread part below one window before the next append. readIndex
 * moves on by one hop per frame while writeIndex follows the samples, both wrapped by mask, so the
 * ring size must stay a power of two. Samples short of a full window wait in the ring for the next
 * call.
 */
#include "engine/stretch/psola/CPitchTrack.h"
#include "engine/stretch/psola/CPTPreProcess.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <new>

CPitchTrack::CPitchTrack (int rate, int dec, int variant)
    : fftSize (variant == 0 ? 4096 : 8192), hop (variant == 0 ? 256 : 128), window (1024), sampleRate (rate),
      decimation (dec)
{
}

CPitchTrack::~CPitchTrack()
{
    destroyPTPreProcess (&preProcess);
    delete analysis;
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&ring));
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&frame));
}

void CPitchTrack::init()
{
    const auto& vk = VectorKernelTable::get();
    ring = vk.allocFloats (size);
    frame = vk.allocFloats (fftSize);
    if (createPTPreProcess (&preProcess, sampleRate, decimation) != EngineStatus::Ok
        || createPTAnalysis (&analysis, CPTPreProcess::trackerRate, fftSize, window) != EngineStatus::Ok)
        throw std::bad_alloc();
    reset();
}

void CPitchTrack::reset()
{
    const auto& vk = VectorKernelTable::get();
    vk.zero (ring, size);
    // appendToRing and analyseDueFrames write only window samples at the front of frame, so the
    // zeros set here pad it up to fftSize.
    vk.zero (frame, fftSize);
    // With a hop of 256, readIndex becomes 15616 and 768 zeros count as unread, so 256 new samples
    // complete the first window of 1024.
    writeIndex = lastWriteIndex = 0;
    // The first frame is due after one hop of new samples.
    readIndex = (hop + size - window) & mask;
    last = {};
    largestLevel = 0.0f;
    framesAnalysed = 0;
    preProcess->reset();
    analysis->reset();
}

int CPitchTrack::getResamplerFrames() const
{
    return preProcess->inputFramesFor (hop);
}

void CPitchTrack::appendToRing (const float* samples, int count)
{
    lastWriteIndex = writeIndex;
    // Splits the copy where the ring ends: 1000 samples at writeIndex 16000 put 384 at the end and
    // 616 at the front, and writeIndex becomes 616.
    const int first = std::min (count, size - writeIndex);
    std::copy_n (samples, first, ring + writeIndex);
    std::copy_n (samples + first, count - first, ring);
    writeIndex = (writeIndex + count) & mask;
}

void CPitchTrack::analyseDueFrames (PitchTrackResult* result)
{
    // With 1300 unread samples and a hop of 256, frames are analysed at 1300 and 1044 unread, and
    // the loop ends at 788.
    while (unread() >= window)
    {
        const int first = std::min (window, size - readIndex);
        std::copy_n (ring + readIndex, first, frame);
        std::copy_n (ring, window - first, frame + first);
        analysis->analyseFrame (frame, *result);
        last = *result;
        largestLevel = std::max (largestLevel, result->level);
        readIndex = (readIndex + hop) & mask;
        ++framesAnalysed;
    }
}

int CPitchTrack::analyse (const float* in, int frames, PitchTrackResult* result)
{
    if (frames < 0 || frames > maxFramesPerCall || result == nullptr || (in == nullptr && frames > 0))
        return static_cast<int> (EngineStatus::InvalidArgument);
    // Chunks small enough that their output always fits the ring's free space (the ring
    // holds less than one window of unread samples between chunks).
    const int chunk = std::max (1, std::min (CPTPreProcess::maxInputFrames, preProcess->inputFramesFor (size / 2) - 64));
    for (int done = 0; done < frames;)
    {
        const int n = std::min (chunk, frames - done);
        const int produced = preProcess->process (in + done, n);
        const float* out = preProcess->output();
        for (int pos = 0; pos < produced;)
        {
            // One slot stays free, because a completely full ring would have equal indices and
            // unread() would report it as empty. With less than a window unread, room is at least
            // 15360, so the loop always advances.
            const int room = size - 1 - unread();
            const int m = std::min (produced - pos, room);
            appendToRing (out + pos, m);
            pos += m;
            analyseDueFrames (result);
        }
        done += n;
    }
    // Success does not tell whether a frame was due; a change in getFramesAnalysed() does.
    return 0;
}

EngineStatus createPitchTrack (CPitchTrack** out, int sampleRate, int decimation, int variant)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (sampleRate < 8000)
        return EngineStatus::SampleRateOutOfRange;
    if (decimation < 1 || (variant != 0 && variant != 1))
        return EngineStatus::InvalidArgument;
    initVectorLibrary (-1);
    return constructAndInit<CPitchTrack> (out, sampleRate, decimation, variant);
}

EngineStatus destroyPitchTrack (CPitchTrack** p)
{
    return deleteThroughAddress (p);
}
