#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** A component that fills itself with one colour, kept as its own colour for `colourId`. */
class ColoredBox : public juce::Component
{
public:
    static constexpr int backgroundColourId = 0x9000100;

    explicit ColoredBox (juce::Colour colour);

    void paint (juce::Graphics& g) override;

    int colourId = backgroundColourId;
};

/** Laid over a view to ask the user for a sampling frequency above a minimum. */
class SampleRateOverlay : public juce::Component
{
public:
    explicit SampleRateOverlay (float minimumRate = 0.0f) : minimumSampleRate (minimumRate) {}

    /** The three-line request, ending in the minimum rate and "Hz". */
    juce::String getMessageText() const;

    void paint (juce::Graphics& g) override;

    float minimumSampleRate = 0.0f;
};
} // namespace tevrak
