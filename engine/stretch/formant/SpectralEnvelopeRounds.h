#pragma once

/// The two per-round passes of the spectral envelope's smoothing, vectorised: 4 elements per
/// step at every level, 8 on a processor with usable AVX. Both widths give the same results
/// (each element takes the same operations in the same order).
namespace SpectralEnvelopeRounds
{
/// cepstrum[i] = (cepstrum[i] - smoothed[i]) x lifter[i] + smoothed[i], then smoothed[i] = cepstrum[i].
void smoothTowards4Wide (float* cepstrum, float* smoothed, const float* lifter, int count);
void smoothTowards8Wide (float* cepstrum, float* smoothed, const float* lifter, int count);

/// envelope[i] x= scale; x[i] = the envelope where it is above x, else x[i] (the vector
/// maximum); returns the largest x[i] - envelope[i] (-infinity for n < 1).
float raiseToEnvelope4Wide (float* x, float* envelope, float scale, int n);
float raiseToEnvelope8Wide (float* x, float* envelope, float scale, int n);

/// The rest after the vectorised part, one element at a time; `largest` so far comes in.
void smoothTowardsRest (float* cepstrum, float* smoothed, const float* lifter, int from, int count);
float raiseToEnvelopeRest (float* x, float* envelope, float scale, int from, int n, float largest);
} // namespace SpectralEnvelopeRounds
