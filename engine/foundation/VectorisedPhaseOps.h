#pragma once

/// The foundation's own hand-vectorised forms of two table entries, for the SIMD levels'
/// fillers. Results match the generic forms except where stated.
namespace VectorisedPhaseOps
{
/// wrapPhase, 4 elements per step (SSE2 only, so usable at every SIMD level). The floor
/// is formed as truncation toward zero minus 1 for a negative quotient: where
/// (x + pi) x (-1/(2 pi)) is exactly a negative whole number the result is 2 pi lower than
/// the generic one (for example -pi instead of pi). Left-over elements use floor.
void wrapPhase4Wide (float* dst, const float* src, int n);
/// The same 8 elements per step; needs a processor with usable AVX.
void wrapPhase8Wide (float* dst, const float* src, int n);
/// complexMultiplyAccumulate, elements 0 to 3 one by one, then two pairs per step (SSE2
/// only). Bit-identical to the generic form; nothing for pairs < 1.
void complexMultiplyAccumulate4Wide (float* acc, const float* a, const float* b, int pairs);
} // namespace VectorisedPhaseOps
