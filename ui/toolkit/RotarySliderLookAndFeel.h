#pragma once
// A rotary slider drawn as a ring segment between the rotary angles: the value as a coloured arc
// with a short thumb, shaded inside and shadowed outside, outlined along its outer edge, with
// the slider's "unit" property written at the bottom and the text box inside the ring.
#include "ui/toolkit/DrawHelperLookAndFeel.h"

namespace tevrak
{
class RotarySliderLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit RotarySliderLookAndFeel (const ConfigurationStack& configurations = ConfigurationStack())
        : DrawHelperLookAndFeel (configurations)
    {
    }

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    /** The ring's square for a drawing area. */
    static juce::Rectangle<float> getRingBox (int x, int y, int width, int height);
};
} // namespace tevrak
