// Frequency response of 48000 -> 11025 Hz conversions on one sine sweep: the windowed-sinc
// resampler of the pitch tracker (quality 3) beside libsamplerate and libsoxr.
// Per converter: passband deviation (largest minus smallest gain) up to 2000, 3000 and
// 4000 Hz, the -3 dB point, the worst alias of tones above the output Nyquist frequency and
// above 1.2 and 2 times it, and the signal-to-residual ratio of a 1 kHz tone.
// Usage: tracker-resampler-quality [step in Hz, default 50]

#include "engine/stretch/filters/CResample.h"

#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rateIn = 48000.0, rateOut = 11025.0;

using Converter = std::function<std::vector<float> (const std::vector<float>&)>;

// Converts the whole signal in one call with a resampler made for that call, so no filter history
// passes from one tone to the next.
std::vector<float> ours (const std::vector<float>& x)
{
    CResampleBase* r = nullptr;
    createResampler (&r, 3, static_cast<int> (x.size()), 1, 0);
    // The resampler itself is asked how many frames to expect, so it has to exist before the
    // buffer is sized; one spare frame is added.
    std::vector<float> y (static_cast<size_t> (r->getOutputFrames (static_cast<int> (x.size()), rateIn, rateOut)) + 1);
    const int n = r->process (x.data(), y.data(), rateIn, rateOut, 1, static_cast<int> (x.size()));
    // The buffer is cut to the frames really written, because the later measurements take their
    // middle section from its length. A negative return becomes an empty result.
    y.resize (static_cast<size_t> (std::max (n, 0)));
    destroyResampler (&r);
    return y;
}

// Returns a closure that holds the converter type by value, so it stays usable after this function
// has returned.
Converter libsamplerate (int type)
{
    return [type] (const std::vector<float>& x) {
        // Room for the rate ratio plus a margin: 24000 input frames give 5512 + 64 = 5576.
        std::vector<float> y (static_cast<size_t> (x.size() * rateOut / rateIn) + 64);
        SRC_DATA d {};
        d.data_in = x.data();
        d.data_out = y.data();
        d.input_frames = static_cast<long> (x.size());
        d.output_frames = static_cast<long> (y.size());
        d.src_ratio = rateOut / rateIn;
        // This one-shot call treats the input as complete, unlike the block-wise calls of
        // streaming use, and reports the frames written in output_frames_gen.
        src_simple (&d, type, 1);
        y.resize (static_cast<size_t> (d.output_frames_gen));
        return y;
    };
}

Converter libsoxr (unsigned long recipe)
{
    return [recipe] (const std::vector<float>& x) {
        std::vector<float> y (static_cast<size_t> (x.size() * rateOut / rateIn) + 64);
        size_t done = 0;
        const soxr_quality_spec_t q = soxr_quality_spec (recipe, 0);
        const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // The null after the input length declines the count of consumed frames, and the last null
        // selects the default runtime settings. The zeros in the quality specification are its
        // flags.
        soxr_oneshot (rateIn, rateOut, 1, x.data(), x.size(), nullptr, y.data(), y.size(), &done, &io, &q, nullptr);
        y.resize (done);
        return y;
    };
}

// Amplitude of a sine at hz over the middle of y (least squares), and the residual's RMS.
void fitSine (const std::vector<float>& y, double hz, double& amplitude, double& residual)
{
    // Only the middle half is used, which keeps the filter's run-in and run-out at the ends of the
    // signal away from the fit. With 5512 samples it covers 1378 up to 4134.
    const size_t a = y.size() / 4, b = 3 * y.size() / 4;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = a; i < b; ++i)
    {
        const double w = 2 * pi * hz * i / rateOut, s = std::sin (w), c = std::cos (w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    // Solves the two normal equations for the sine weight p and the cosine weight q by Cramer's
    // rule. The determinant approaches zero at 0 Hz and at the output Nyquist frequency, where
    // every sine sample vanishes, so the sweep must not fit a tone there.
    const double det = ss * cc - sc * sc;
    const double p = (ys * cc - yc * sc) / det, q = (yc * ss - ys * sc) / det;
    // Combining both weights makes the result independent of phase, so a converter's delay does
    // not change its gain: p = 0.6 and q = 0.8 give 1.
    amplitude = std::hypot (p, q);
    double r = 0;
    for (size_t i = a; i < b; ++i)
    {
        const double w = 2 * pi * hz * i / rateOut;
        const double e = y[i] - (p * std::sin (w) + q * std::cos (w));
        r += e * e;
    }
    residual = std::sqrt (r / static_cast<double> (b - a));
}

// Level over the same middle half as the sine fit, but without assuming a frequency, since an
// alias comes out at another frequency than the tone that went in.
double rmsMiddle (const std::vector<float>& y)
{
    const size_t a = y.size() / 4, b = 3 * y.size() / 4;
    double r = 0;
    for (size_t i = a; i < b; ++i)
        r += static_cast<double> (y[i]) * y[i];
    return std::sqrt (r / static_cast<double> (b - a));
}

// Half a second at the input rate, 24000 samples. The amplitude is 1, so the amplitude fitted
// after conversion is directly the converter's gain.
std::vector<float> tone (double hz)
{
    std::vector<float> x (static_cast<size_t> (rateIn / 2));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::sin (2 * pi * hz * i / rateIn));
    return x;
}

// The floor keeps silence finite: 0 becomes -240 dB instead of minus infinity. A gain of 1 gives 0
// dB.
double dB (double v) { return 20.0 * std::log10 (std::max (v, 1e-12)); }
} // namespace

int main (int argc, char** argv)
{
    // The sweep starts at this value and advances by it, so it has to be above zero. With 50 it
    // runs from 50 to 23900 Hz.
    const double step = argc > 1 ? std::atof (argv[1]) : 50.0;
    struct Entry
    {
        std::string name;
        Converter convert;
    };
    const std::vector<Entry> converters = {
        { "pliventa sinc q3", ours },
        { "libsamplerate fastest", libsamplerate (SRC_SINC_FASTEST) },
        { "libsamplerate medium", libsamplerate (SRC_SINC_MEDIUM_QUALITY) },
        { "libsamplerate best", libsamplerate (SRC_SINC_BEST_QUALITY) },
        { "libsoxr quick", libsoxr (SOXR_QQ) },
        { "libsoxr medium", libsoxr (SOXR_MQ) },
        { "libsoxr high", libsoxr (SOXR_HQ) },
    };
    const double nyquist = rateOut / 2;
    std::printf ("48000 -> 11025 Hz, sweep step %.0f Hz\n", step);
    std::printf ("%-24s %9s %9s %9s %9s %11s %11s %11s %10s\n", "converter", "dev<2k dB", "dev<3k dB", "dev<4k dB",
                 "-3dB Hz", "alias>Nyq", "alias>1.2N", "alias>2N", "SNR 1k dB");
    for (const auto& c : converters)
    {
        // The minima start high and the maxima low, so the first gain replaces both. The alias
        // levels start below the -240 dB floor of dB(), so any measured level replaces them. A
        // corner still at 0 means that no fitted tone fell below -3 dB.
        double lo2 = 1e9, hi2 = -1e9, lo3 = 1e9, hi3 = -1e9, lo4 = 1e9, hi4 = -1e9, corner = 0, alias = -300, alias12 = -300,
               alias2 = -300;
        bool cornerFound = false;
        for (double hz = step; hz < rateIn / 2 - step; hz += step)
        {
            const auto y = c.convert (tone (hz));
            // Tones within one step of the output Nyquist frequency (5512.5 Hz) belong to neither
            // branch: at a step of 50, 5500 and 5550 Hz are converted but not measured. This keeps
            // the fit away from its singular point.
            if (hz < nyquist - step)
            {
                double a = 0, r = 0;
                fitSine (y, hz, a, r);
                const double g = dB (a);
                if (hz <= 2000) lo2 = std::min (lo2, g), hi2 = std::max (hi2, g);
                if (hz <= 3000) lo3 = std::min (lo3, g), hi3 = std::max (hi3, g);
                if (hz <= 4000) lo4 = std::min (lo4, g), hi4 = std::max (hi4, g);
                // The corner is the first swept tone below -3 dB, without interpolation, so it is
                // only as fine as the step.
                if (! cornerFound && g < -3.0)
                {
                    corner = hz;
                    cornerFound = true;
                }
            }
            else if (hz > nyquist + step)
            {
                // Whatever comes out of a tone above the output Nyquist frequency is an alias.
                const double level = dB (rmsMiddle (y) * std::sqrt (2.0));
                // Multiplying the RMS by the square root of 2 gives the amplitude of a single
                // sine, which puts aliases on the same scale as the passband gains.
                alias = std::max (alias, level);
                // The bands are nested, starting at 6615 and 11025 Hz: a tone at 12000 Hz counts
                // in all three maxima.
                if (hz > 1.2 * nyquist)
                    alias12 = std::max (alias12, level);
                if (hz > 2.0 * nyquist)
                    alias2 = std::max (alias2, level);
            }
        }
        double a = 0, r = 0;
        fitSine (c.convert (tone (1000.0)), 1000.0, a, r);
        // The fitted amplitude is divided by the square root of 2 so that RMS is compared with
        // RMS: amplitude 1 with a residual of 0.0001 gives about 77 dB.
        std::printf ("%-24s %9.3f %9.3f %9.3f %9.0f %11.1f %11.1f %11.1f %10.1f\n", c.name.c_str(), hi2 - lo2, hi3 - lo3,
                     hi4 - lo4, corner, alias, alias12, alias2, dB (a / std::sqrt (2.0) / r));
    }
    return 0;
}
