#pragma once
// Frame-by-frame fundamental-frequency tracker of a mono signal: the input is converted to
// 11025 Hz and band-limited, collected in a ring, and every hop a 1024-sample frame is
// analysed for f0, voicing, level and uncertainty.

#include "engine/stretch/psola/CPTAnalysisNew.h"
#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

class CPTPreProcess;

class CPitchTrack : public CEngineAllocated
{
public:
    static constexpr int maxFramesPerCall = 16384;
    static constexpr int ringSize = 16384;

    CPitchTrack (int sampleRate, int decimation, int variant);
    ~CPitchTrack();
    void init();

    /// Input frames (at the input rate) needed for one more hop at 11025 Hz.
    int getResamplerFrames() const;
    /// Pre-processes `frames` frames and analyses every frame that became due, writing each
    /// result to *result in turn (unchanged when none was due). InvalidArgument for more
    /// than maxFramesPerCall frames, a negative count or null pointers; 0 otherwise.
    int analyse (const float* in, int frames, PitchTrackResult* result);
    void reset();

    int getHop() const { return hop; }
    int getWindow() const { return window; }
    int getFftSize() const { return fftSize; }
    /// Frames analysed since creation or reset.
    long long getFramesAnalysed() const { return framesAnalysed; }
    const CPTAnalysisNew& getAnalysis() const { return *analysis; }

private:
    int unread() const { return (writeIndex - readIndex) & mask; }
    void appendToRing (const float* samples, int count);
    void analyseDueFrames (PitchTrackResult* result);

    CPTPreProcess* preProcess = nullptr;
    CPTAnalysisNew* analysis = nullptr;
    int readIndex = 0, writeIndex = 0, lastWriteIndex = 0;
    int size = ringSize, mask = ringSize - 1;
    float* ring = nullptr;
    int fftSize, hop, window;
    float* frame = nullptr;
    float largestLevel = 0.0f;
    PitchTrackResult last {};
    int sampleRate, decimation;
    long long framesAnalysed = 0;
};

/// SampleRateOutOfRange below 8000 Hz; InvalidArgument for a decimation below 1 or a
/// variant other than 0 (FFT 4096, hop 256) and 1 (FFT 8192, hop 128); OutOfMemory.
EngineStatus createPitchTrack (CPitchTrack** out, int sampleRate, int decimation, int variant);
/// InvalidArgument when p or *p is null.
EngineStatus destroyPitchTrack (CPitchTrack** p);
