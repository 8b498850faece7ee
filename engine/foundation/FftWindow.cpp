/*
 * Validates the arguments shared by the FFT factories and computes window samples. The validation
 * sets the ranges makeWindow relies on, since makeWindow itself checks neither its pointer nor its
 * length.
 */
#include "engine/foundation/CtvkfFFT_If.h"

#include <cmath>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

bool isPowerOfTwo (long long v) { return v > 0 && (v & (v - 1)) == 0; }

void fillTriangular (float* w, int length, bool squared)
{
    // For length 8, a is 3.5 and the first half is 0, 0.286, 0.571, 0.857, then mirrored; an even
    // length therefore never reaches 1.
    const float a = static_cast<float> (length - 1) * 0.5f;
    for (int i = 0; i < length / 2; ++i)
    {
        float v = 1.0f - (a - static_cast<float> (i)) / a;
        if (squared)
            v *= v;
        w[i] = v;
        w[length - 1 - i] = v;
    }
    if (length % 2 != 0)
        w[length / 2] = 1.0f;
}
} // namespace

EngineStatus checkFftArguments (int frameLength, int zeroPadFactor, int windowType, int* fftSize)
{
    if (! isPowerOfTwo (frameLength) || ! isPowerOfTwo (zeroPadFactor) || frameLength % 4 != 0)
        return EngineStatus::InvalidArgument;
    if (windowType < 0 || windowType > 7)
        return EngineStatus::InvalidArgument;
    // The product is formed in 64 bits because two accepted ints, such as 2^20 and 2^20, can
    // exceed the int range.
    const long long n = static_cast<long long> (frameLength) * zeroPadFactor;
    if (n > kMaxFftSize)
        return EngineStatus::InvalidArgument;
    if (fftSize != nullptr)
        *fftSize = static_cast<int> (n);
    return EngineStatus::Ok;
}

void makeWindow (float* w, int length, int windowType)
{
    const float lp1 = static_cast<float> (length + 1);
    const float lm1 = static_cast<float> (length - 1);
    for (int i = 0; i < length && windowType != 5 && windowType != 6; ++i)
    {
        const float fi = static_cast<float> (i);
        switch (static_cast<FftWindowType> (windowType))
        {
            case FftWindowType::Rectangular: w[i] = 1.0f; break;
            // Shifting by one sample over length + 1 keeps the ends above zero: length 4 starts at
            // sin(pi/5), about 0.588.
            case FftWindowType::Sine: w[i] = std::sin ((fi + 1.0f) * pi / lp1); break;
            case FftWindowType::Hann: w[i] = (1.0f - std::cos ((fi + 1.0f) * twoPi / lp1)) * 0.5f; break;
            // This and Blackman divide by length - 1, so length must be at least 2;
            // checkFftArguments admits nothing below 4.
            case FftWindowType::Hamming: w[i] = 0.54f - 0.46f * std::cos (twoPi * fi / lm1); break;
            case FftWindowType::Blackman:
                w[i] = 0.42f - 0.5f * std::cos (twoPi * fi / lm1) + 0.08f * std::cos (2.0f * twoPi * fi / lm1);
                break;
            default: w[i] = 0.0f; break;
        }
    }
    if (windowType == 5 || windowType == 6)
        fillTriangular (w, length, windowType == 6);
}
