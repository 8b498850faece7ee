#pragma once
// The steps whose rule both phase vocoders (CPhaseVocoderV3 and CPhaseVocoderV3mobile) share:
// zero-phase analysis, phase unwrapping, the peak search and the bin-to-peak assignment, the
// locked peak rotations and the overlap-add. Each vocoder keeps its own transient rule,
// windows, normalisation and the per-bin synthesis; these functions work on the buffers the
// vocoder hands them and hold no state.

#include "engine/foundation/VectorKernelTable.h"
#include "engine/stretch/vocoder/CPhaseVocoderBase.h"

namespace PhaseVocoderSteps
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr int historyRows = 32;

/// The kernel table of the vector level in force; its `zero` is the one way floats are cleared.
inline const VectorKernelTable& vk() { return VectorKernelTable::get(); }

/// u wrapped into [-pi, pi).
float wrapToPi (float u);
/// The largest of magnitudes[peaks[p]] for p in [from, to); 0 when there is none.
float loudestPeak (const int* peaks, int from, int to, const float* magnitudes);
/// memmove of n floats (overlap allowed; nothing for n <= 0 or dst == src).
void moveFloats (float* dst, const float* src, int n);
/// Moves buf left by `shift` and zero-fills the floats freed at the end.
void shiftLeft (float* buf, int length, int shift);
/// shiftLeft for a buffer of which only the first `used` floats can be other than zero, keeping
/// at most `keep` of those that move: the rest of the first `used` is zero-filled, and what
/// lies beyond them is left as it is (zero), so only the kept floats move.
void shiftLeftKeeping (float* buf, int used, int shift, int keep);

/// What a processHop step asks for. A step of 5 x channel + stage runs that stage of that
/// channel; -(c + 1) only takes channel c's input block; -512 or below does nothing.
enum class StepKind
{
    Nothing,
    TakeBlock,
    RunStage
};
/// Decodes `step` into the stage (phaseIndex) and channel, and marks a take-only or idle step
/// in lastPhaseIndex, so that the next stage 3 does not count as the start of a fresh hop.
StepKind decodeStep (int step, int channels, int& phaseIndex, int& lastPhaseIndex, int& channel);

/// cosine[i] := cos(2 pi i / (n - 1)); ramp and sine are scratch of n floats.
void fillCosineTable (float* cosine, float* ramp, float* sine, int n);
/// expected[k] := the phase advance of bin k over a hop of `hop` frames, k < m.
void fillExpectedAdvance (float* expected, int m, int hop);
/// Appends the newest `hop` frames of `block` behind the last n - hop frames, guarded
/// (SampleGuard): the frames overlap for n / hop hops, and the phases run on for ever.
void pushBlock (float* frames, const float* block, int n, int hop);

/// Windowed frame with its centre at index 0 (written to `frame`, m floats), and its
/// spectrum scaled by 1 / m.
void analyseZeroPhase (CFFT& fft, float* spectrum, float* frame, const float* frames, const float* window, int n, int m);
/// The magnitude of the n frames of `frames` taken as an analytic signal (the frames plus i
/// times their Hilbert transform), into magnitude[0 ... n): a tone's envelope at every sample,
/// where its samples show its height only at its crests, half a cycle apart. The last
/// 1 / analyticTaperFraction of the frames is tapered to zero first: the transform is circular,
/// and a tone cut at the frames' end would spread its edge back over them. `spectrum` takes m
/// floats (the transform's size, m >= n); `magnitude` too, and may not be `frames`.
void analyticMagnitude (CFFT& fft, float* magnitude, float* spectrum, const float* frames, int n, int m);
constexpr int analyticTaperFraction = 16;

/// What the phase-and-magnitude step reads and writes for one channel; the instantaneous
/// frequency and history are only given for channel 0 (null otherwise).
struct PhaseViews
{
    const float* spectrum;
    float* phase;          ///< K + 1 scratch: the current phases
    float* magnitude;      ///< K + 1, DC and Nyquist halved
    float* analysisPhase;  ///< K + 1: previous phases in, current phases out
    float* instFrequency;  ///< K: phase advance per hop, unwrapped around expectedAdvance
    const float* expectedAdvance;
    CTBuffer<float>* history;  ///< rotated: the newest magnitudes become row 0
};
void analysePhaseAndMagnitude (const PhaseViews& v, int k);

/// A squared change of a bin's magnitude under this is float rounding, not a change.
constexpr double fluxRoundingFloor = 1e-14;
/// A region 70 dB under the frame holds window leakage and rounding noise (some 80 dB under a
/// steady tone per region), whose flux is noise as well; a click 25 dB under the tone lifts its
/// regions above it.
constexpr double regionNoiseFloorShare = 1e-7;

/// The sums over a peak's region of channel 0's spectrum, which the onset rules read.
struct RegionSums
{
    double flux = 0.0;        ///< squared changes of magnitude since the frame compared with
    double energy = 0.0;      ///< squared magnitudes now
    double pastEnergy = 0.0;  ///< squared magnitudes in the frame compared with
    double timeWeight = 0.0;  ///< the time-weighted spectrum (sumRegion<true> only)
};

/// Adds to `sums` the region of the peak at bin `peak`, from `bin` on, and returns the bin after
/// it. A region runs while the bins belong to peaks up to this one (the topmost on past the
/// cut-off to the last bin, k) and at least up to its own peak: a skirt bin below it that reads
/// nearer the next peak up does not end it there, leaving the peak a region of skirt bins whose
/// flux reads high on a steady partial.
template <bool weighed>
inline int sumRegion (RegionSums& sums, const float* now, const float* before, const float* timeWeighted,
                      const int* mapping, int peak, int bin, int k)
{
    double flux = sums.flux, energy = sums.energy, pastEnergy = sums.pastEnergy, weight = sums.timeWeight;
    while (bin < k && (mapping[bin] <= peak || bin < peak))
    {
        const double d = static_cast<double> (now[bin]) - before[bin];
        if (d * d > fluxRoundingFloor)
            flux += d * d;
        energy += static_cast<double> (now[bin]) * now[bin];
        pastEnergy += static_cast<double> (before[bin]) * before[bin];
        if (weighed)
            weight += timeWeighted[bin];
        ++bin;
    }
    sums = { flux, energy, pastEnergy, weight };
    return bin;
}

/// Reassigned bin of every bin below `cutoff` (mapping) and its displacement.
void reassignBins (int* mapping, int* displacement, const float* instFrequency, int cutoff, int m, int analysisHop);

/// The peaks below M / 8: the leading candidates of the lowest band as they stand, then each
/// candidate that dominates both ends of its range (the run of bins whose reassigned bin is
/// nearer to it than to its neighbouring candidates). Appends to peaks[selected...];
/// returns the index of the first candidate not looked at.
int selectLowPeaks (int* peaks, int& selected, const int* candidates, int count, const int* mapping,
                    const float* magnitude, int m, int cutoff);

/// Keeps the peak list strictly ascending after its top entry moved to the cut-off.
void keepAscending (int* peaks, int& selected);

/// Every bin below `cutoff` belongs to the peak nearest to its reassigned bin.
void assignBinsToPeaks (int* mapping, const int* peaks, int selected, int cutoff);

/// Stores each peak's new phase and its rotation from the analysis phase, and the rotation's
/// sine and cosine at the peak's bin. sinCos holds the 3 x K scratch rows (row 0 unused).
struct PeakRotationViews
{
    const float* analysisPhase;
    float* newPeakPhase;
    float* rotations;  ///< per peak index
    float* peakRotation;
    float* peakSin;
    float* peakCos;
    CTBuffer<float>* sinCos;
};
void lockPeakRotations (const PeakRotationViews& v, const int* peaks, const float* newPhases, int peakCount);

/// Overlap-adds a zero-phase frame (m floats) windowed by the n-point synthesis window.
void overlapAddZeroPhase (float* accumulator, const float* frame, const float* window, int n, int m);
} // namespace PhaseVocoderSteps
