#pragma once
// When two spans of a waveform (periods, grain spacings, measured cycles) are alike: the one rule
// the pitch marks' analysis and the synthesis share. Spans that are not alike belong to another
// sound, or hold another number of cycles of a lone partial, and are neither mixed nor followed.

#include <cmath>

namespace PSOLASpans
{
/// How spans exactly at the tolerance count.
enum class Edge
{
    alike,
    unlike
};

/// Spans are alike when they lie less than 1/`parts` of the reference span apart.
struct Tolerance
{
    double parts;
    Edge edge;
};

/// A period moves far less than an eighth from one cycle of a sound to the next (a vibrato, a
/// glide); a larger step is another sound or another multiple of a lone partial's cycle.
constexpr Tolerance sameSound { 8.0, Edge::alike };
/// The walk's own span against the marks' spacing: as sameSound, but spans exactly an eighth
/// apart count as unlike. No reason is known for the other edge.
constexpr Tolerance sameSoundForWalk { 8.0, Edge::unlike };
/// A grain's spacing against the period of the mark before: no reason is known why this is half
/// the general tolerance.
constexpr Tolerance sameSoundForSpacing { 16.0, Edge::alike };
/// Spans mixed into one must hold the same number of cycles: n and n + 1 cycles of a lone high
/// partial within one span lie 1/n apart (about 1/20 for a partial in the upper band), so the
/// tolerance keeps well inside that.
constexpr Tolerance sameCycleCount { 48.0, Edge::alike };
/// A trend between spans needs them of one cycle count, as sameCycleCount; no reason is known
/// why it allows more.
constexpr Tolerance sameCycleCountForTrend { 32.0, Edge::alike };

/// Whether `other` is alike `reference` within `tolerance` (a share of `reference`). Where either
/// is not a number the spans count as alike: a measure that failed tells no difference.
inline bool alike (double reference, double other, Tolerance tolerance)
{
    const double apart = std::fabs (other - reference) * tolerance.parts;
    return tolerance.edge == Edge::alike ? ! (apart > reference) : ! (apart >= reference);
}

/// The whole frames by which a span alike `span` (whole frames) may differ from it.
inline int framesWithin (int span, Tolerance tolerance) { return span / static_cast<int> (tolerance.parts); }
} // namespace PSOLASpans
