#pragma once
// The analysis behind CPSOLAAnalysisIf, shared by the files that define its members, each named
// for its concern:
//   CPSOLAAnalysis.cpp                 the placing of one mark after another, sizes, factory
//   CPSOLAAnalysisLag.cpp              the period by correlation, steered by the pitch tracker
//   CPSOLAAnalysisFractionalPeriod.cpp the period's fraction of a frame, from the phase of partials
//   CPSOLAAnalysisOnsets.cpp           onsets: a mark in front of a sound that rises out of quiet

#include "engine/stretch/psola/CPSOLAAnalysis.h"
#include "engine/stretch/psola/CKKF.h"
#include "engine/stretch/psola/CPitchTrack.h"
#include "engine/stretch/filters/CSimpleFilters.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cmath>

/// The analysis's frame and windows at one rate, for one use (upper band, monophonic engine, other).
struct AnalysisSizes
{
    int frame, window, half, quarter, searchRange, minPeriod, advanceStep, padTarget, defaultCapacity;
    bool marksOnsets;
};

class CPSOLAAnalysis : public CPSOLAAnalysisIf, public CPSOLAAnalysisEnhIf
{
public:
    CPSOLAAnalysis (CPitchMarksIf* m, float rate, const AnalysisSizes& sizes, int ch, int cap, bool tracker);
    ~CPSOLAAnalysis() override;
    /// OutOfMemory, or InvalidArgument when the pitch tracker refuses the rate.
    EngineStatus init (int trackerVariant);

    int reset() override;
    int analyse (float** in, int frames) override;
    int advance() override;
    int finish() override;
    int getLatency() override { return capacity - monoFill; }

protected:
    void restoreDefaults();
    void appendMono (float** in, int frames);
    void dropMono (int frames);

private:
    /// What one step of the placing did.
    enum class Placing
    {
        placed,
        skipped,
        waitForInput
    };
    // The placing's stages (CPSOLAAnalysis.cpp).
    Placing placeNextMark (bool moreInputExpected);
    void findPeriodByCorrelation (float voicing);
    void moveOnWithoutMark();
    void keepPreviousPeriod();
    void pushMark (float voicing);

    // The period by correlation (CPSOLAAnalysisLag.cpp).
    void appendTracker (int frames);
    int searchLag();
    /// Runs the tracker up to the window ahead of the last mark and steers the window from
    /// its period. False when the tracker lacks input and more is expected.
    bool followTracker (bool moreInputExpected);
    void applyTrackerPeriod();
    void chooseCorrelation();
    /// The correlation's window, and its half and quarter.
    void setWindow (int frames)
    {
        window = frames;
        half = frames / 2;
        quarter = frames / 4;
    }
    int nearestPeriod() const { return static_cast<int> (std::floor (trackerPeriod + 0.5f)); }
    int refineLag (int lagFound) const;

    // The period's fraction of a frame (CPSOLAAnalysisFractionalPeriod.cpp).
    void allocatePhaseRows();
    const float* transformAt (int offset, float& energy);
    double fractionalPeriodResidual (int start, int wholePeriod);
    double periodAbout (int intervalStart, int wholePeriod);
    int periodOnWaveform (int wholePeriod);

    // Onsets (CPSOLAAnalysisOnsets.cpp).
    float measureOnset (int frames);
    int onsetWithin (int frames, bool& gradual) const;
    void keepPeriodLevels();
    void scanLevels (int frames);
    float periodCoherence (float energyBefore) const;
    float curveAt (int i) const;
    float peakFrom (int i, int count, int limit) const;
    void markOnset();

protected:
    CPitchMarksIf* marks;
    const AnalysisSizes defaults;
    tvkSPAdapter::CKKF* correlations[5] = {};
    tvkSPAdapter::CKKF* correlation = nullptr;
    CSimpleIIRFilter* lowPass = nullptr;
    CSimpleFIRFilter* highPass = nullptr;

    int capacity = 0, window = 0, half = 0, quarter = 0, searchRange = 0;
    int channels;
    int lastMark = 0, candidate = 0, monoFill = 0, lag = 0, expectedLag = 0;
    int previousPeriod = 0, period = 0;
    int trackerFill = 0, trackerRead = 0, trackerPosition = 0, trackerHop = 0;
    // The mono sum from the last mark on, and in front of it (from monoStore) the frames the
    // last marks dropped: monoKept() of them, up to monoHistory().
    float* mono = nullptr;
    float* monoStore = nullptr;
    int monoHistory() const { return defaults.frame / 2; }
    int monoKept() const { return static_cast<int> (std::min<long> (monoHistory(), monoStart)); }
    float* filterBuffer = nullptr;
    float highPeak = 0.0f, lowPeak = 0.0f;
    // The largest sample of the period before the mark being placed.
    float quietPeak = 0.0f;
    // The largest second difference of that period, and its last two samples.
    float quietCurve = 0.0f, before1 = 0.0f, before2 = 0.0f;
    // The same of the period being placed, over its first scannedFrames frames.
    float scannedPeak = 0.0f, scannedCurve = 0.0f;
    int scannedFrames = -1;
    bool onsetMark = false, gradualMark = false;
    int pendingOnset = -1;
    float trackerPeriod = 0.0f;
    float sampleRate;
    float* trackerBuffer = nullptr;
    bool transient = false, previousTransient = false;
    bool trackerEnabled;
    CPitchTrack* tracker = nullptr;
    PitchTrackResult trackerResult {};
    // Where the waveform's own mark lies relative to the last whole-frame mark (-0.5 .. 0.5).
    double markOffset = 0.0;
    // The waveform's period (whole frames and fraction) about the middle of the interval after
    // the last mark, for the mark after it (NaN: none measured).
    double heldPeriod = std::nan ("");
    CtvkfFFT_If* phaseFft = nullptr;
    const VectorKernelTable* phaseFftTable = nullptr;
    // Two spectra of a frame each, a frame of signs that conjugates a packed spectrum, then
    // the spectra of the frames at the input positions kept in `transformed` (-1: none).
    float* phaseSpectra = nullptr;
    long transformed[2] = { -1, -1 };
    float transformedEnergy[2] = {};
    int lastTransformed = 0;
    // The input position of mono[0].
    long monoStart = 0;
};
