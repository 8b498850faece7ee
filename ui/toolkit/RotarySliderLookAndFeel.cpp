/*
 * Draws a rotary slider as a ring segment and places its value label inside the ring. The painting
 * order matters, as each layer covers the one before: background, track up to the current angle,
 * thumb mark, two shading gradients, outline and last an optional unit text. Fill and text colours
 * come from the slider, while the shading and the outline come from the current configuration.
 */
#include "ui/toolkit/RotarySliderLookAndFeel.h"
#include "ui/toolkit/MultiStateButton.h"

namespace tevrak
{
juce::Rectangle<float> RotarySliderLookAndFeel::getRingBox (int x, int y, int width, int height)
{
    // One pixel less than the shorter side, offset by half a pixel, keeps a one-pixel line along
    // the edge inside the area: 40 by 50 at the origin gives a circle from 0.5 to 39.5. The box
    // sits at the top left and is not centred in the longer direction.
    const float d = (float) juce::jmax (0, juce::jmin (width, height) - 1);
    return { (float) x + 0.5f, (float) y + 0.5f, d, d };
}

void RotarySliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                                float start, float end, juce::Slider& slider)
{
    const auto box = getRingBox (x, y, width, height);
    const auto centre = box.getCentre();
    const float r = box.getWidth() / 2.0f;
    // Angles are in radians: from 4 to 8, a position of 0.25 gives 5.
    const float angle = start + position * (end - start);
    const bool hovered = slider.isMouseOver (false) && slider.isEnabled();
    const auto& configuration = readCurrentConfiguration();
    const auto topShade = configuration.enabled.topShade;

    const auto segment = [&box] (float from, float to) {
        juce::Path p;
        // The last argument is the size of the hole relative to the circle, so the ring fills the
        // outer 30 % of the radius.
        p.addPieSegment (box, from, to, 0.7f);
        return p;
    };
    const auto ring = segment (start, end);

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillPath (ring);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillPath (segment (start, angle));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    // The mark is 0.05 radians long and is cut off at the end of the ring, so at position 1
    // nothing of it is left.
    g.fillPath (segment (angle, juce::jmin (end, angle + 0.05f)));

    // With a radius of 0 the two end points of the inner gradient would coincide.
    if (r > 0.0f)
    {
        juce::ColourGradient inner (topShade, centre, juce::Colours::transparentBlack, centre.translated (r, 0.0f), true);
        // Full shade reaches to 0.7 of the radius, the ring's inner edge, and is gone at 0.757.
        // For a radius of 20 it fades between 14 and 15.14, a thin shadow along the inside.
        inner.addColour (0.7, topShade);
        inner.addColour (0.757, juce::Colours::transparentBlack);
        g.setGradientFill (inner);
        g.fillPath (ring);

        // Moving the centre 2 down makes the shade fall on the top of the ring. With r = 20 it
        // begins at 18.6 and is full at 21; the ring's top edge lies 22 from this centre, the
        // bottom edge only 18 and stays clear.
        const auto shadowCentre = centre.translated (0.0f, 2.0f);
        juce::ColourGradient outer (juce::Colours::transparentBlack, shadowCentre, topShade,
                                    shadowCentre.translated (r + 1.0f, 0.0f), true);
        outer.addColour (0.886, juce::Colours::transparentBlack);
        g.setGradientFill (outer);
        g.fillPath (ring);
    }

    juce::Path outline;
    outline.startNewSubPath (centre.getPointOnCircumference (0.7f * r, start));
    // Passing false continues the open path, which adds the line from the inner to the outer edge
    // at the start. The inner arc is left without a stroke.
    outline.addCentredArc (centre.x, centre.y, r, r, 0.0f, start, end, false);
    outline.lineTo (centre.getPointOnCircumference (0.7f * r, end));
    const auto& style = configuration.getStyle (slider.isEnabled());
    g.setColour (hovered ? style.down : style.highlighted);
    g.strokePath (outline, juce::PathStrokeType (configuration.enabled.outlineThickness, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));

    // A slider without this property yields an empty text and draws no unit.
    const auto unit = slider.getProperties()["unit"].toString();
    if (unit.isNotEmpty())
    {
        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
        g.drawText (unit, juce::Rectangle<float> (0.5f, 0.0f, (float) slider.getWidth(), (float) slider.getHeight()),
                    juce::Justification::centredBottom, true);
    }
}

juce::Label* RotarySliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new LabelWithoutTextEditorPopup();
    if (label->getBorderSize() != juce::BorderSize<int> (0))
        label->setBorderSize (juce::BorderSize<int> (0));
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    if (label->getJustificationType() != juce::Justification::centred)
        label->setJustificationType (juce::Justification::centred);
    // The label lets the mouse through to the slider, so the pointer over the number still acts on
    // the slider and counts as hovering in drawRotarySlider. Children of the label can still
    // receive clicks.
    label->setInterceptsMouseClicks (false, true);
    return label;
}

juce::Slider::SliderLayout RotarySliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const int s = juce::jmin (slider.getWidth(), slider.getHeight());
    const int dx = (int) (0.2 * slider.getHeight());
    const int dy = (int) (0.23 * slider.getHeight());
    juce::Slider::SliderLayout layout;
    // The ring takes a square at the top left, and the text insets follow the height. At 50 by 50
    // they are 10 and 11 (11.5 truncated), leaving 30 by 28; at 20 by 100 the width would be
    // negative, hence the limit at 0.
    layout.sliderBounds = { 0, 0, s, s };
    layout.textBoxBounds = { dx, dy, juce::jmax (0, s - 2 * dx), juce::jmax (0, s - 2 * dy) };
    return layout;
}
} // namespace tevrak
