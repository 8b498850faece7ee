#pragma once
// CFastResample: cheap multichannel resampling of one block at a time by a fractional step,
// with a Catmull-Rom cubic between the two frames around the read point. The read position
// and the last three frames carry over, so consecutive blocks join without a seam. No
// anti-aliasing filter: the interpolated point lies two frames behind the read position, so
// the resampler adds a delay of 2 frames.

#include <cstddef>
#include <cstdint>

class CFastResample
{
public:
    /// `interpolation` 1 selects the cubic (the only interpolation this engine uses).
    static constexpr int cubicInterpolation = 1;
    /// The capacity a core constructs it with: init() then sizes the history for its frame.
    static constexpr int provisionalCapacity = 4096;

    CFastResample (int channels, int capacity, int interpolation);
    ~CFastResample();

    /// Allocates the history of `capacity` frames per channel; 0, or 1000001 (out of memory).
    int init (int capacity);
    /// Read position and carried frames back to zero.
    void reset();
    /// Resamples `frames` frames of every channel by `step` (> 1 raises the pitch) into `out`,
    /// which must hold frames / step + 1 frames; `out` may be `in`. Returns the frames written:
    /// 0 for a step that is not finite and above 0, or for more frames than the capacity.
    int process (float** in, int frames, float** out, float step);

    int getCapacity() const noexcept { return capacity; }

    CFastResample (const CFastResample&) = delete;
    CFastResample& operator= (const CFastResample&) = delete;

private:
    void releaseHistory();
    void setFraction (float t);

    float** history = nullptr;  ///< per channel: capacity + 4 floats, index -4 .. capacity - 1
    float h00 = 0, h10 = 0, h11 = 0, h01 = 0;
    float fraction = 0, fraction2 = 0, fraction3 = 0;
    int32_t readIndex = 0;
    int32_t channels;
    int32_t capacity;
    double position = 0.0;
    bool hermite;
};
