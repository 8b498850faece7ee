#pragma once
#include "ui/toolkit/DrawHelperLookAndFeel.h"
#include "ui/toolkit/ValueConverters.h"
#include <memory>
#include <string>

namespace tevrak
{
/** Draws a horizontal slider as a rounded track with an optional fill bar from an origin to the
    thumb, a vertical thumb line, an optional text in the track and two images at the track's
    ends tinted from the configuration's background colour. */
class LinearSliderLookAndFeel : public DrawHelperLookAndFeel
{
public:
    struct Settings
    {
        Settings (const juce::String& text, bool textBesideOrigin, float origin, bool drawFill, int margin,
                  const juce::Image& leftImage, const juce::Image& rightImage);

        /** The track's text; with a converter installed, drawing overwrites it with the value's text. */
        juce::String text;
        /** The text sits in the part of the track on the other side of the origin from the thumb. */
        bool textBesideOrigin;
        /** Where the fill bar starts, as a proportion of the inner track width (clamped to 0..1). */
        float origin;
        /** Whether the fill bar (and a darker copy of the end images left of the thumb) is drawn. */
        bool drawFill;
        /** Horizontal inset of the slider area and the thickness of the thumb line. */
        int margin;
        juce::Image leftImage;
        juce::Image rightImage;
    };

    /** The pixel geometry of one drawing. */
    struct Geometry
    {
        int inset = 0;                        // outline thickness, truncated
        juce::Rectangle<int> inner;
        float originX = 0.0f;
        juce::Rectangle<int> textArea;
        juce::Rectangle<int> fill;
        int thumbX = 0, thumbTop = 0, thumbBottom = 0;
        juce::Rectangle<float> leftImage, rightImage;
    };

    LinearSliderLookAndFeel (const ConfigurationStack& configurations, const Settings& settings);
    ~LinearSliderLookAndFeel() override;

    Settings getSettings() const { return settings; }

    /** Takes over a converter that turns the slider's value into the track text at each drawing. */
    void setValueToText (std::unique_ptr<ValueConverter<std::string, double>> converter);

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    /** The geometry for a slider of the given size, thumb position and drawing height. */
    Geometry computeGeometry (int width, int height, int drawHeight, float sliderPos, bool enabled) const;

private:
    void drawEndImages (juce::Graphics&, const Geometry&);

    Settings settings;
    std::unique_ptr<ValueConverter<std::string, double>> valueToText;
};
} // namespace tevrak
