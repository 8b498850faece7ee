#pragma once
// Fundamental-frequency estimation of one 11025 Hz frame: a harmonic product over a blend of
// the magnitude spectrum and its autocorrelation across frequency gives the candidate, a
// weighted harmonic sum guards it against octave jumps seen against the recent history,
// and the energy at the candidate's harmonics against the average decides voicing.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

class CtvkfFFT_If;
struct VectorKernelTable;

/// One analysis result; the caller keeps it between calls and the tracker reads the
/// previous f0 from it.
struct PitchTrackResult
{
    float f0;           ///< Hz; continues the previous estimate when unvoiced
    float voicing;      ///< 10 log10 of the harmonic ratio, 0 when unvoiced
    float level;        ///< RMS of the frame
    float levelChange;  ///< (level - previous level) / level
    float uncertainty;  ///< width and flatness of the candidate's peak
};

class CPTAnalysisNew : public CEngineAllocated
{
public:
    static constexpr int historyLength = 10;

    CPTAnalysisNew (int sampleRate, int fftSize, int window);
    ~CPTAnalysisNew();
    void init();
    void reset();

    /// Analyses `window` samples of `frame` (which must hold fftSize floats; it is used as
    /// scratch) and writes the result; result.f0 on entry is the caller's previous f0.
    void analyseFrame (float* frame, PitchTrackResult& result);

    /// Candidate bins of the last frame: harmonic product, spectral autocorrelation, harmonic sum.
    int productCandidate() const { return candidates[0]; }
    int autocorrelationCandidate() const { return candidates[1]; }
    int harmonicSumCandidate() const { return candidates[2]; }
    bool octaveCorrected() const { return octaveFlag; }
    float binToHz (double bin) const { return static_cast<float> (bin * sampleRate / fftSize); }

    /// Peak width and flatness of the harmonic product (fftSize / 2 values) at bin a.
    static float uncertaintyAt (const float* harmonicProduct, int a, int fftSize);
    /// Where the parabola through magnitude[a - 1], [a], [a + 1] peaks, in bins above a - 1
    /// (0 to 2, in thirtieths of a bin).
    static float refineAt (const float* magnitude, int a, int fftSize);

    /// The last frame's magnitude spectrum normalised to its peak (fftSize / 2 values) and the
    /// autocorrelation across frequency of its peak-picked copy (fftSize / 2 lags, unscaled).
    const float* normalisedSpectrum() const { return spectrum; }
    const float* spectralAutocorrelation() const { return work; }

private:
    void computeSpectrum (const float* frame);
    void blendWithAutocorrelation();
    int autocorrelationLag();
    int harmonicProduct();
    int harmonicSum();
    float harmonicRatio (int a, float previousF0) const;
    void pushHistory (float previousF0);

    int candidates[3] = {};
    int previousCandidates[3] = {};
    float ratio = 1.0f, uncertainty = 0.0f, level = 0.0f, previousLevel = 0.0f, levelChange = 0.0f;
    int sampleRate, fftSize, window;
    int lowestBin, harmonicStart;
    bool octaveFlag = false;
    float* hann = nullptr;
    float* spectrum = nullptr;   // magnitude, normalised to its peak
    float* sum = nullptr;        // harmonic sum
    float* work = nullptr;       // peak-picked spectrum, its autocorrelation, then the blend B
    float* product = nullptr;    // harmonic product
    float* blend = nullptr;
    float history[historyLength] = {};
    float latest = 0.0f;
    float previousReported = 0.0f;
    float voicingThresholdHigh = 0.0f;
    // The table that made the FFT objects releases them: after the level is lowered, the
    // current table refuses objects of another level, which would then leak.
    const VectorKernelTable* fftTable = nullptr;
    CtvkfFFT_If* fft = nullptr;
    CtvkfFFT_If* fftInverse = nullptr;
};

/// OutOfMemory; InvalidArgument for sizes that are not powers of two or a window above the
/// FFT size. *out null on failure.
EngineStatus createPTAnalysis (CPTAnalysisNew** out, int sampleRate, int fftSize, int window);
