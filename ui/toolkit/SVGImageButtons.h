#pragma once
// Buttons whose look is a paint function or images built from SVG texts: a toggle button painted
// by a plain function, an SVG drawable button that places its image at its own size by a
// justification, and a sibling that draws the image at a multiple of its size.
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
namespace Components
{
    class ToggleButton : public juce::Button
    {
    public:
        using PaintFunction = void (*) (juce::Graphics&, juce::Button&, juce::Button&, bool isDown);

        ToggleButton (const juce::String& name, PaintFunction paint) : juce::Button (name), paintFunction (paint) {}
        ~ToggleButton() override = default;

    protected:
        void paintButton (juce::Graphics& g, bool, bool isDown) override
        {
            if (paintFunction != nullptr)
                paintFunction (g, *this, *this, isDown);
        }

    private:
        PaintFunction paintFunction;
    };
} // namespace Components

/** What an SVG button is made of. The texts are static data that outlive the button. */
struct SVGButtonImages
{
    const char* normalSvg = nullptr;
    const char* secondSvg = nullptr;
    int normalColourId = -1;  // negative: keep the SVG's colours
    int secondColourId = -1;
    juce::DropShadow glow { juce::Colours::transparentBlack, 1, {} };  // transparent: no glow
    bool secondImageOnHover = true;  // false: the second image is the toggled-on look
    juce::Justification imageJustification { juce::Justification::centred };
};

/** Rebuilds the button's images from the SVG texts, recoloured from the button's colours. */
void updateSvgImages (juce::DrawableButton& button, const SVGButtonImages& images);

/** Where an image of bounds b goes in a button of a size and edge indent, at its own size. */
juce::Rectangle<float> placeImage (juce::Rectangle<float> b, int width, int height, int indent, juce::Justification);

class SVGImageButton : public juce::DrawableButton
{
public:
    SVGImageButton (const juce::String& name, const SVGButtonImages& images,
                    ButtonStyle style = juce::DrawableButton::ImageOnButtonBackground);

    void updateImages() { updateSvgImages (*this, images); }
    juce::Rectangle<float> getImageBounds() const override;

protected:
    void colourChanged() override { updateImages(); }
    void lookAndFeelChanged() override
    {
        juce::DrawableButton::lookAndFeelChanged();
        updateImages();
    }

private:
    SVGButtonImages images;
};

class ScaledSVGImageButton : public juce::DrawableButton
{
public:
    ScaledSVGImageButton (const juce::String& name, const SVGButtonImages& images, float imageScale = 1.0f,
                          ButtonStyle style = juce::DrawableButton::ImageOnButtonBackground);

    /** Builds the images and attaches the hover and disabled fading. */
    void initialise();
    void refresh() { updateImages(); }
    void updateImages() { updateSvgImages (*this, images); }

    juce::Rectangle<float> getScaledImageBounds() const;
    juce::Rectangle<float> getImageBounds() const override;
    /** The placement of getImageBounds for given image bounds. */
    static juce::Rectangle<float> placeScaledImage (juce::Rectangle<float> r, float scale, int width, int height,
                                                    int indent, juce::Justification);

private:
    SVGButtonImages images;
    float imageScale;
};
} // namespace tevrak
