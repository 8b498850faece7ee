#pragma once
// The gain that lifts a frame holding a rise out of quiet, so that the overlap-add holds the rise
// at the level it should have although the frames around it hold less of it (the silence before
// it, or the rise at a later place than where it came out). Both phase vocoders ask it of each
// place of such a frame: at that place, the summed window products of the frames that overlap it
// times the level the rise should have there, less what the frames that take no gain bring, over
// what the lifted frames bring.

#include <algorithm>

namespace RiseLift
{
/// Products below this hold none of the rise: a quotient over them would only raise noise.
constexpr float leastHeld = 1e-6f;
/// Below this share of its full level a frame holds too little of the rise to be weighed by it:
/// its gain would raise what its phases spread ahead of the rise.
constexpr float leastLevel = 0.01f;
/// The most a frame is raised to stand in for frames that lack the rise (12 dB): where its
/// window weighs little the quotient grows without bound, and would raise the edge's spread.
constexpr float largestLift = 4.0f;
/// A gain within this of 1 is no lift: the frame keeps its plain window.
constexpr float unityTolerance = 1e-3f;

/// Whether the lifted frames hold enough of the rise at a place (`held`) to take a gain there.
inline bool holds (float held) { return held > leastHeld; }

/// Whether `gain` differs from 1 by more than unityTolerance.
bool lifts (float gain);

/// The window products (n frames each, at hop `hop`) of the frames that overlap `place` of a
/// frame, summed in order from this frame's latest follower (at place % hop of its window) to
/// its earliest predecessor. Without `earlierFrames` only this frame and those after it count
/// (the clip's first frame has none before it).
float summedProducts (const float* windowProduct, int n, int hop, int place, bool earlierFrames = true);

/// What the frames after a frame bring at its `place`: the frame k hops on (k >= 1) meets it at
/// place - k * hop of its window, holding the rise at the level `levelOf (k)`. Summed in k's order.
template <typename LevelOf>
float laterFramesBring (const float* windowProduct, int hop, int place, LevelOf levelOf)
{
    float later = 0.0f;
    for (int k = 1; place - k * hop >= 0; ++k)
        later += windowProduct[place - k * hop] * levelOf (k);
    return later;
}

/// The lift at a place: the summed products times the `wanted` level, less what the frames that
/// take no gain bring (`others`), over what the lifted frames bring (`held`, holds (held)).
inline float quotient (float summed, float wanted, float others, float held) { return (summed * wanted - others) / held; }

/// The gain of the lifted frames where they are all that hold the rise, at most `cap`.
inline float gain (float summed, float wanted, float held, float cap = largestLift)
{
    return std::min (cap, quotient (summed, wanted, 0.0f, held));
}

/// The gain of the lifted frames where other frames bring `others`, within 0 and `cap`: where
/// the others bring more than is wanted the lifted frames bring nothing, never the rise turned over.
inline float gainBeside (float summed, float wanted, float others, float held, float cap = largestLift)
{
    return std::max (0.0f, std::min (cap, quotient (summed, wanted, others, held)));
}
} // namespace RiseLift
