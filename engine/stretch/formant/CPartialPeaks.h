#pragma once
// The partials of one sine-windowed frame: the peaks of its lobe magnitudes (each bin's power
// summed with its two neighbours') that stand above what the window's leakage from a stronger
// peak can put there; and, among the peaks of the plain magnitudes, those that stand above what
// the strongest one's leakage can make where it meets a flat spectrum, or where its level steps
// within the frame.

#include "engine/foundation/CTBuffer.h"
#include "engine/foundation/EngineAllocation.h"

class CPartialPeaks : public CEngineAllocated
{
public:
    /// A partial stands at least this much (3 dB) above the valleys on both sides of its peak;
    /// the ripple rule below is worked out from it.
    static constexpr float peakProminence = 1.41421356f;

    /// `bins`: the magnitudes a frame of twice as many samples yields (N / 2).
    explicit CPartialPeaks (int bins);
    void init();

    /// Finds the partials among `bins` lobe magnitudes; peaks below `floor` are not searched.
    /// Returns how many; their bins, ascending, are in `getBins()`.
    int find (const float* magnitude, float floor);
    const int* getBins() const { return kept[0]; }

    /// The most that the lobe magnitude `distance` bins from a partial's peak bin reads, against
    /// that peak's own, wherever the partial lies within its bin.
    float leakageAt (int distance) const
    {
        distance = distance < 0 ? -distance : distance;
        return table[distance < size ? distance : size - 1];
    }

    /// Keeps, in place, those of the `count` peaks at `bins` (ascending) of the plain magnitudes
    /// `magnitude` that the strongest one's leakage could not make by meeting a flat spectrum of
    /// level `flat` there. Returns how many are kept.
    int dropInterference (const float* magnitude, int* bins, int count, float flat);

    /// The strongest of the `count` peaks at `bins` (-1 when there is none).
    int strongestOf (const float* magnitude, const int* bins, int count) const;

    /// Keeps, in place, those of the `count` peaks at `bins` (ascending) of the plain magnitudes
    /// `magnitude` that stand above what a step in the level of the one at `strongest` within
    /// the frame can leak there: `step` over sin (pi d / N), d bins away in a frame of N
    /// samples. Returns how many are kept.
    int dropStepLeakage (const float* magnitude, int* bins, int count, int strongest, float step) const;

private:
    int collectPeaks (const float* magnitude, float floor);
    int dropLeakage (const float* magnitude, const int* from, int count, int* to, int direction, float strongest);

    int size;
    CTBuffer<float> leakage;
    CTBuffer<float> interference;
    CTBuffer<int> candidates, kept, stack;
    const float* table = nullptr; // leakage[0], read once per distance asked
};
