#pragma once
// The built-in demo clip, made here rather than downloaded: a voice-like part (vowels on a
// gliding pitch contour, with fricative noise between syllables) followed by a music-like
// part (a melody over a sustained chord).

#include "host/Audio.h"

namespace pliventa::host
{

struct DemoClipLayout
{
    static constexpr double kSampleRate = 48000.0;
    static constexpr double kVoiceSeconds = 3.2;
    static constexpr double kMusicSeconds = 3.2;
};

/// Mono, 48 kHz, 6.4 seconds, peak below full scale. The same samples on every call.
Audio makeDemoClip();

/// The fundamental frequency of the voice part at time t (seconds from the clip start).
double demoVoicePitch (double t);

} // namespace pliventa::host
