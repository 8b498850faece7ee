// Gross error rate and voicing accuracy of the pitch tracker beside aubio's yin and yinfft
// (the aubiopitch command) on synthetic signals: 0.5 s of noise, 1 s of a harmonic tone in
// the same noise, 0.5 s of noise, for f0 from 60 to 1000 Hz and SNR from 0 to 30 dB.
// Frames within 0.15 s of a boundary are not scored.
// Gross error: a frame judged voiced (inside the tone) whose f0 is more than 20 % off.
// Voicing accuracy: frames whose voiced/unvoiced decision matches the signal (tone = voiced,
// noise alone = unvoiced).
// Usage: tracker-pitch-compare [aubiopitch command, default "aubiopitch"]

#include "engine/stretch/psola/CPitchTrack.h"
#include "engine/stretch/support/TrackerSignals.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int rate = 44100;
constexpr double toneStart = 0.5, toneEnd = 1.5, total = 2.0, margin = 0.15;

struct Frame
{
    double time, f0;
    bool voiced;
};

struct Score
{
    long long toneFrames = 0, voicedInTone = 0, gross = 0, noiseFrames = 0, unvoicedInNoise = 0;

    void add (const std::vector<Frame>& frames, double f0)
    {
        for (const auto& f : frames)
        {
            const bool inTone = f.time > toneStart + margin && f.time < toneEnd - margin;
            const bool inNoise = (f.time > margin && f.time < toneStart - margin)
                                 || (f.time > toneEnd + margin && f.time < total - margin);
            if (inTone)
            {
                ++toneFrames;
                if (f.voiced)
                {
                    ++voicedInTone;
                    if (std::fabs (f.f0 - f0) > 0.2 * f0)
                        ++gross;
                }
            }
            else if (inNoise)
            {
                ++noiseFrames;
                if (! f.voiced)
                    ++unvoicedInNoise;
            }
        }
    }
    double grossRate() const { return voicedInTone > 0 ? 100.0 * gross / voicedInTone : 0.0; }
    double voicingAccuracy() const
    {
        const long long n = toneFrames + noiseFrames;
        return n > 0 ? 100.0 * (voicedInTone + unvoicedInNoise) / n : 0.0;
    }
    double recall() const { return toneFrames > 0 ? 100.0 * voicedInTone / toneFrames : 0.0; }
};

std::vector<float> makeSignal (double f0, double snrDb, unsigned seed)
{
    const int n = static_cast<int> (total * rate);
    const int a = static_cast<int> (toneStart * rate), b = static_cast<int> (toneEnd * rate);
    const auto clean = trackersignals::voicedTone (f0, b - a, rate, 1000.0);
    double power = 0.0;
    for (float v : clean)
        power += static_cast<double> (v) * v;
    power /= static_cast<double> (clean.size());
    auto x = trackersignals::whiteNoise (n, std::sqrt (power / std::pow (10.0, snrDb / 10.0)), seed);
    for (int i = a; i < b; ++i)
        x[static_cast<size_t> (i)] += clean[static_cast<size_t> (i - a)];
    return x;
}

std::vector<Frame> runOurs (const std::vector<float>& x)
{
    std::vector<Frame> frames;
    CPitchTrack* t = nullptr;
    createPitchTrack (&t, rate, 1, 1);
    PitchTrackResult r {};
    // The analysed frame ends at the newest sample: its centre lies half a window earlier.
    const double lag = (t->getWindow() / 2.0) / 11025.0;
    for (size_t pos = 0; pos + 512 <= x.size(); pos += 512)
    {
        const long long before = t->getFramesAnalysed();
        t->analyse (x.data() + pos, 512, &r);
        if (t->getFramesAnalysed() != before)
            frames.push_back ({ (pos + 512.0) / rate - lag, r.f0, r.voicing > 0.0f });
    }
    destroyPitchTrack (&t);
    return frames;
}

bool writeWav (const std::string& path, const std::vector<float>& x)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    sf_writef_float (f, x.data(), static_cast<sf_count_t> (x.size()));
    sf_close (f);
    return true;
}

std::vector<Frame> runAubio (const std::string& tool, const std::string& method, const std::string& path)
{
    std::vector<Frame> frames;
    const std::string command = tool + " -i '" + path + "' -p " + method + " -r 44100 -B 2048 -H 256 2>/dev/null";
    FILE* p = popen (command.c_str(), "r");
    if (p == nullptr)
        return frames;
    double t = 0, f = 0;
    // Time stamps mark the start of each analysis buffer; its centre is 1024 samples later.
    while (std::fscanf (p, "%lf %lf", &t, &f) == 2)
        frames.push_back ({ t + 1024.0 / rate, f, f > 0.0 });
    pclose (p);
    return frames;
}

void printScores (const Score& s) { std::printf (" | %5.1f / %5.1f / %5.1f  ", s.grossRate(), s.voicingAccuracy(), s.recall()); }

/// One row of scores per value of `rows`, one column per method.
void printTable (const char* rowHeading, const std::vector<double>& rows, const std::vector<std::string>& methods,
                 std::map<std::string, std::map<double, Score>>& scores)
{
    std::printf ("%-8s", rowHeading);
    for (const auto& m : methods)
        std::printf (" | %-22s", m.c_str());
    std::printf ("\n");
    for (double row : rows)
    {
        std::printf ("%-8.0f", row);
        for (const auto& m : methods)
            printScores (scores[m][row]);
        std::printf ("\n");
    }
}
} // namespace

int main (int argc, char** argv)
{
    const std::string tool = argc > 1 ? argv[1] : "aubiopitch";
    char dir[] = "/tmp/plv-pitch-XXXXXX";
    if (mkdtemp (dir) == nullptr)
        return 1;
    const std::vector<double> f0s = { 60, 80, 110, 150, 220, 300, 440, 600, 800, 1000 };
    const std::vector<double> snrs = { 0, 10, 20, 30 };
    const std::vector<std::string> methods = { "pliventa", "yin", "yinfft" };
    std::map<std::string, std::map<double, Score>> bySnr, byF0;
    std::map<std::string, Score> overall;

    unsigned seed = 11;
    for (double snr : snrs)
        for (double f0 : f0s)
        {
            const auto x = makeSignal (f0, snr, seed++);
            const std::string path = std::string (dir) + "/tone.wav";
            writeWav (path, x);
            for (const auto& m : methods)
            {
                const auto frames = m == "pliventa" ? runOurs (x) : runAubio (tool, m, path);
                bySnr[m][snr].add (frames, f0);
                byF0[m][f0].add (frames, f0);
                overall[m].add (frames, f0);
            }
            std::remove (path.c_str());
        }
    rmdir (dir);

    std::printf ("Gross error rate (%% of frames judged voiced inside the tone, >20%% off) / voicing accuracy (%%) / tone frames judged voiced (%%)\n\n");
    printTable ("SNR dB", snrs, methods, bySnr);
    std::printf ("\n");
    printTable ("f0 Hz", f0s, methods, byF0);
    std::printf ("\n%-8s", "all");
    for (const auto& m : methods)
        printScores (overall[m]);
    std::printf ("\n");
    return 0;
}
