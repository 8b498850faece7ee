#pragma once

#include <cstdint>

namespace pliventa::host
{
/// Whole-block questions the host asks of every window it writes. Most blocks hold only
/// finite samples within full scale, so each question is answered four samples at a time and
/// the exact place looked for only in a block that has one.

/// The index of the first NaN or infinity among x[0 .. n), or -1 when there is none.
std::int64_t firstNonFiniteSample (const float* x, std::int64_t n);

/// The largest magnitude among x[0 .. n) (NaN is passed over); 0 for an empty block.
float largestMagnitude (const float* x, std::int64_t n);
} // namespace pliventa::host
