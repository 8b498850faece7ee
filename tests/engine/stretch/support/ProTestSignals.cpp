/*
 * Generates repeatable test signals and measures pitch, duration, level, spectral envelope and
 * stray tones in what comes back. The generators build in double precision or from a given seed
 * and scale to a known peak, so equal arguments give equal signals. The spectral measures share
 * one in-place FFT, which needs a power-of-two length. The others work directly on samples, with
 * positions and durations counted in frames rather than seconds.
 */
#include "engine/stretch/support/ProTestSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace protest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Forward transform without scaling, so callers divide by n themselves where they need to.
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the input in bit-reversed order, with j tracking the reversal of i. Swapping only when
    // i < j exchanges each pair once; for n = 8 these are 1 with 4 and 3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Merges transforms of half the length in pairs until one of length n is left.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * pi / static_cast<double> (len);
        const std::complex<double> wl (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t j = 0; j < len / 2; ++j)
            {
                const auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

/// The spectrum of a periodic-Blackman-windowed segment (`length` a power of two), in double
/// precision; the window's sum goes to `windowSum` when asked for.
std::vector<std::complex<double>> blackmanSpectrum (const float* signal, int length, double* windowSum = nullptr)
{
    std::vector<std::complex<double>> a (static_cast<size_t> (length));
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        // Dividing by length rather than length - 1 makes the window periodic.
        const double t = 2.0 * pi * i / length;
        const double w = 0.42 - 0.5 * std::cos (t) + 0.08 * std::cos (2.0 * t);
        sum += w;
        a[i] = w * signal[i];
    }
    fft (a);
    if (windowSum != nullptr)
        *windowSum = sum;
    return a;
}
} // namespace

std::vector<float> harmonicTone (double f0, int frames, double sampleRate, int harmonics, double peak)
{
    std::vector<double> x (static_cast<size_t> (frames), 0.0);
    // Partials stop short of half the sample rate to avoid aliasing: 5000 Hz at 44100 Hz keeps
    // three, as the limit is 19845 Hz.
    for (int k = 1; k <= harmonics && k * f0 < 0.45 * sampleRate; ++k)
        for (int i = 0; i < frames; ++i)
            x[i] += std::sin (2.0 * pi * k * f0 * i / sampleRate + 0.3 * k) / k;
    // The floor keeps silence at zero instead of dividing by zero.
    double m = 1e-12;
    for (double v : x)
        m = std::max (m, std::fabs (v));
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<float> (x[i] * peak / m);
    return out;
}

std::vector<float> harmonicNoteAfterSilence (int silence, int frames, double sampleRate, uint32_t seed, double peak)
{
    constexpr int partials = 12;
    constexpr double f0 = 220.0;
    double phases[partials];
    uint32_t state = seed;
    for (double& phase : phases)
    {
        // Unsigned overflow wraps at 2^32, so the division below gives a value from 0 up to but
        // not including 1, and the phase stays within one turn.
        state = state * 1664525u + 1013904223u;
        phase = 2.0 * pi * static_cast<double> (state) / 4294967296.0;
    }
    std::vector<double> x (static_cast<size_t> (std::max (0, frames)), 0.0);
    double m = 1e-12;
    // A negative silence starts the loop at frame 0, but time still counts from silence, so the
    // note begins partway in.
    for (int i = std::max (0, silence); i < frames; ++i)
    {
        const double t = (i - silence) / sampleRate;
        for (int k = 1; k <= partials; ++k)
            x[i] += std::sin (2.0 * pi * k * f0 * t + phases[k - 1]) / std::sqrt (static_cast<double> (k));
        m = std::max (m, std::fabs (x[i]));
    }
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<float> (x[i] * peak / m);
    return out;
}

std::vector<float> syntheticVowel (double f0, int frames, double sampleRate, double vibratoDepth, double vibratoHz,
                                   const std::vector<double>& formants)
{
    std::vector<double> x (static_cast<size_t> (frames), 0.0);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double f = f0 * (1.0 + vibratoDepth * std::sin (2.0 * pi * vibratoHz * i / sampleRate));
        // Keeping the remainder after each pulse lets periods that aren't whole samples average
        // out. At a steady 100 Hz and 44100 Hz a pulse comes about every 441 frames.
        phase += f / sampleRate;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            x[i] = 1.0;
        }
    }
    // The resonators run in series: each one filters x in place and the next reads its output, so
    // all formants shape the same pulse train.
    for (double fc : formants)
    {
        const double bw = 80.0 + 0.05 * fc;
        // The pole radius stays below 1 for a positive bandwidth, so the resonance decays. A
        // formant at 1000 Hz gets a bandwidth of 130 Hz.
        const double r = std::exp (-pi * bw / sampleRate);
        const double a1 = 2.0 * r * std::cos (2.0 * pi * fc / sampleRate), a2 = -r * r;
        double y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double y = (1.0 - r) * x[i] + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            x[i] = y;
        }
    }
    double m = 1e-12;
    for (double v : x)
        m = std::max (m, std::fabs (v));
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<float> (0.5 * x[i] / m);
    return out;
}

double estimateF0 (const float* s, int start, int length, double sampleRate, double f0Low, double f0High)
{
    // Short lags belong to high pitches, so f0High sets the lower end. For 80 to 400 Hz at 44100
    // Hz the range is 110 to 553.
    const int lagLow = std::max (2, static_cast<int> (sampleRate / f0High));
    const int lagHigh = static_cast<int> (sampleRate / f0Low) + 2;
    // Leaves room for lag lagHigh + 1, whose last read is then sample length - 1 of the segment.
    // All lags compare the same number of samples.
    const int n = length - lagHigh - 1;
    if (n <= 0)
        return 0.0;
    auto corr = [&] (int lag) {
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double a = s[start + i], b = s[start + i + lag];
            sxy += a * b;
            sxx += a * a;
            syy += b * b;
        }
        // Normalising by both energies keeps level changes from favouring a lag; the small term
        // turns silence into 0.
        return sxy / std::sqrt (sxx * syy + 1e-30);
    };
    // One extra lag on either side serves the neighbour tests and the parabola below.
    std::vector<double> r (static_cast<size_t> (lagHigh + 2), 0.0);
    for (int lag = lagLow - 1; lag <= lagHigh + 1; ++lag)
        r[lag] = corr (lag);
    // The shortest lag whose correlation comes close to the best one is the period.
    double best = -1.0;
    for (int lag = lagLow; lag <= lagHigh; ++lag)
        best = std::max (best, r[lag]);
    // Twice the period correlates almost as well as the period itself, so taking the plain maximum
    // could report half the pitch.
    int peak = -1;
    for (int lag = lagLow; lag <= lagHigh; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            peak = lag;
            break;
        }
    if (peak < 0 || best <= 0.0)
        return 0.0;
    // A parabola through three lags gives a fraction of a sample. With 0.90, 0.98 and 0.94 around
    // lag 100 the offset is 0.167, so 44100 Hz gives 440.3 Hz instead of 441.
    const double ym = r[peak - 1], y0 = r[peak], yp = r[peak + 1];
    const double denom = ym - 2.0 * y0 + yp;
    const double offset = denom != 0.0 ? 0.5 * (ym - yp) / denom : 0.0;
    return sampleRate / (peak + offset);
}

double cents (double f, double reference)
{
    // Positive when f is sharp: 441 Hz against 440 Hz is about 3.9 cents.
    return 1200.0 * std::log2 (f / reference);
}

double soundingDuration (const std::vector<float>& signal, int window)
{
    const int n = static_cast<int> (signal.size());
    if (n < window || window < 1)
        return 0.0;
    std::vector<double> rms (static_cast<size_t> (n - window + 1));
    double sum = 0.0;
    for (int i = 0; i < window; ++i)
        sum += static_cast<double> (signal[i]) * signal[i];
    // The sum slides by adding the entering square and removing the leaving one. Rounding can push
    // it just below zero, hence the clamp before the root.
    for (int i = 0; i + window <= n; ++i)
    {
        rms[i] = std::sqrt (std::max (0.0, sum) / window);
        if (i + window < n)
            sum += static_cast<double> (signal[i + window]) * signal[i + window] - static_cast<double> (signal[i]) * signal[i];
    }
    // Near-silent windows are left out so that long silence can't pull down the median that sets
    // the threshold.
    std::vector<double> sounding;
    for (double r : rms)
        if (r > 1e-4)
            sounding.push_back (r);
    if (sounding.empty())
        return 0.0;
    std::nth_element (sounding.begin(), sounding.begin() + sounding.size() / 2, sounding.end());
    const double level = 0.5 * sounding[sounding.size() / 2];
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int> (rms.size()); ++i)
        if (rms[i] >= level)
        {
            if (first < 0)
                first = i;
            // Gaps between the first and last loud window count as sounding.
            last = i;
        }
    // The window centre marks the time of each RMS value.
    return first < 0 ? 0.0 : static_cast<double> (last - first);
}

std::pair<int, int> soundingEdges (const std::vector<float>& signal, int window)
{
    const int n = static_cast<int> (signal.size());
    if (window < 1 || n <= window)
        return { -1, -1 };
    // Leaves out the last full window, so the slide below always has a sample to add: 10 samples
    // and a window of 4 give starts 0 to 5, and the last read is sample 9.
    std::vector<double> rms (static_cast<size_t> (n - window));
    double sum = 0.0, largest = 0.0;
    for (int i = 0; i < window; ++i)
        sum += static_cast<double> (signal[i]) * signal[i];
    for (int i = 0; i + window < n; ++i)
    {
        rms[i] = std::sqrt (std::max (0.0, sum) / window);
        largest = std::max (largest, rms[i]);
        sum += static_cast<double> (signal[i + window]) * signal[i + window] - static_cast<double> (signal[i]) * signal[i];
    }
    int first = -1, last = -1;
    // The threshold follows the loudest window here, not the median as in soundingDuration. The
    // edges are window starts, and silence gives -1 for both.
    for (int i = 0; i < static_cast<int> (rms.size()); ++i)
        if (largest > 0.0 && rms[i] >= 0.5 * largest)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return { first, last };
}

// The range isn't clamped as in energy: it must lie inside the signal and hold at least one
// sample.
double rms (const std::vector<float>& signal, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += static_cast<double> (signal[i]) * signal[i];
    return std::sqrt (s / static_cast<double> (to - from));
}

std::vector<int> staggeredStarts (int count, double first, double spacing, int stagger, double sampleRate)
{
    std::vector<int> starts;
    // The stagger shifts each start a little further off the regular spacing. With 0.5 s, 0.25 s,
    // 7 frames and 44100 Hz the starts are 22050, 33082 and 44114.
    for (int k = 0; k < count; ++k)
        starts.push_back (static_cast<int> ((first + spacing * k) * sampleRate) + stagger * k);
    return starts;
}

std::vector<float> whiteBursts (const std::vector<int>& places, int frames, int length, double peak, uint32_t seed)
{
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    std::vector<double> burst (static_cast<size_t> (length));
    for (int place : places)
    {
        double largest = 0.0;
        for (auto& v : burst)
        {
            // The seed runs on from burst to burst, so each gets its own noise. The top 24 bits
            // map to -1 up to just under 1.
            seed = seed * 1664525u + 1013904223u;
            v = (seed >> 8) / 8388608.0 - 1.0;
            largest = std::max (largest, std::fabs (v));
        }
        // A burst that runs past the end is cut, and one that overlaps an earlier burst replaces
        // it rather than adding. Places must not be negative.
        for (int i = 0; i < length && place + i < frames; ++i)
            x[static_cast<size_t> (place + i)] = static_cast<float> (peak * burst[static_cast<size_t> (i)] / largest);
    }
    return x;
}

double energy (const std::vector<float>& signal, long from, long to)
{
    double s = 0.0;
    // Both bounds are clamped, so a range outside the signal gives 0.
    for (long i = std::max (0L, from); i < std::min (static_cast<long> (signal.size()), to); ++i)
        s += static_cast<double> (signal[static_cast<size_t> (i)]) * signal[static_cast<size_t> (i)];
    return s;
}

bool allFinite (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float v) { return std::isfinite (v); });
}

std::vector<double> cepstralEnvelopeDb (const float* signal, int length, double sampleRate, int lifter, double maxHz, int bins)
{
    const int n = 4096;
    std::vector<double> sum (static_cast<size_t> (n / 2 + 1), 0.0);
    int frames = 0;
    // Frames overlap by half: 8192 samples give three, starting at 0, 2048 and 4096. A signal
    // under 4096 samples gives none, and the result is then all zeros.
    for (int start = 0; start + n <= length; start += n / 2, ++frames)
    {
        std::vector<std::complex<double>> a (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            a[i] = signal[start + i] * (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
        fft (a);
        std::vector<std::complex<double>> c (static_cast<size_t> (n));
        // The small term keeps the logarithm finite in empty bins.
        for (int k = 0; k < n; ++k)
            c[k] = std::log (std::abs (a[k]) + 1e-9);
        // The log magnitude of a real signal is symmetric, so a forward transform serves as the
        // inverse apart from the factor 1 / n, which is applied when summing.
        fft (c);
        for (int q = 0; q < n; ++q)
            if (q > lifter && q < n - lifter)
                c[q] = 0.0;
        fft (c);
        for (int k = 0; k <= n / 2; ++k)
            sum[k] += c[k].real() / n;
    }
    std::vector<double> out (static_cast<size_t> (bins));
    for (int b = 0; b < bins; ++b)
    {
        const double hz = maxHz * (b + 0.5) / bins;
        // Reads the FFT bin nearest the centre of each output band, capped at half the sample
        // rate.
        const int k = std::min (n / 2, static_cast<int> (hz / sampleRate * n + 0.5));
        out[b] = frames > 0 ? 20.0 / std::log (10.0) * sum[k] / frames : 0.0;
    }
    return out;
}

double logSpectralDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min (a.size(), b.size());
    if (n == 0)
        return 0.0;
    // Removing each mean makes the distance ignore overall gain: { 0, 6 } against { 10, 16 } gives
    // 0, against { 0, 0 } it gives 3.
    const double ma = std::accumulate (a.begin(), a.begin() + n, 0.0) / n;
    const double mb = std::accumulate (b.begin(), b.begin() + n, 0.0) / n;
    double s = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double d = (a[i] - ma) - (b[i] - mb);
        s += d * d;
    }
    return std::sqrt (s / n);
}

ToneShare toneShare (const float* signal, int length, double sampleRate, double hz, double toleranceHz)
{
    const auto a = blackmanSpectrum (signal, length);
    const int half = length / 2;
    std::vector<double> power (static_cast<size_t> (half));
    for (int k = 0; k < half; ++k)
        power[k] = std::norm (a[k]);
    const double total = std::accumulate (power.begin(), power.end(), 0.0) + 1e-300;
    const double binHz = sampleRate / length;
    auto near = [&] (int k) { return std::fabs (k * binHz - hz) <= toleranceHz; };

    double target = 0.0;
    int loudest = -1;
    // Each bin either adds to the target or competes as the loudest other one; loudest stays -1 if
    // the tolerance covers them all.
    for (int k = 0; k < half; ++k)
        if (near (k))
            target += power[k];
        else if (loudest < 0 || power[k] > power[loudest])
            loudest = k;
    // The Blackman window's main lobe spans three bins to either side.
    double other = 0.0;
    // Bins inside the tolerance are skipped again, as the lobe of a close neighbour may reach into
    // the target and would be counted twice.
    for (int k = std::max (0, loudest - 3); loudest >= 0 && k <= std::min (half - 1, loudest + 3); ++k)
        if (! near (k))
            other += power[k];
    return { 10.0 * std::log10 (target / total + 1e-300), 10.0 * std::log10 (other / total + 1e-300), loudest * binHz };
}

StrayComponent strongestStray (const float* signal, int length, double sampleRate, double hz, double toleranceHz, double amplitude)
{
    // The window sum ties the levels to amplitude: with 4096 samples it is about 1720, so a sine
    // of peak 0.5 reads about 430 at its bin.
    double windowSum = 0.0;
    const auto a = blackmanSpectrum (signal, length, &windowSum);
    // A sine of peak A reads A x (sum of the window) / 2 at its own bin.
    const double reference = std::pow (0.5 * amplitude * windowSum, 2.0);
    const double binHz = sampleRate / length;
    double loudest = 0.0;
    int at = 0;
    for (int k = 0; k <= length / 2; ++k)
        if (std::fabs (k * binHz - hz) > toleranceHz && std::norm (a[k]) > loudest)
        {
            loudest = std::norm (a[k]);
            at = k;
        }
    // 0 dB means a stray as strong as a sine of the given amplitude, and -60 dB one a thousandth
    // of it. Silence reads -3000 dB at 0 Hz.
    return { 10.0 * std::log10 (loudest / reference + 1e-300), at * binHz };
}

} // namespace protest
