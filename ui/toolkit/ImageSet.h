#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** A list of pictures with the union of their bounds, each picture's bounds being
    (0, 0, width, height). Shown one after the other or as a branded background. */
class ImageSet
{
public:
    ImageSet() = default;
    explicit ImageSet (const juce::Array<juce::Image>& images);

    /** Appends the picture; a null or empty picture leaves the bounds unchanged. */
    void addImage (juce::Image image);

    /** The first picture, or a null image for an empty set. */
    juce::Image getFirstImage() const;

    /** Advances to the next picture (wrapping) and returns it; an empty set returns a null image. */
    juce::Image getNextImage();

    juce::Rectangle<int> getBounds() const noexcept { return bounds; }
    juce::Rectangle<float> getHalfSizeBounds() const noexcept;
    int getNumImages() const noexcept { return images.size(); }

    /** Draws the first picture stretched to fill the area; nothing for an empty set. */
    void drawFirstImage (juce::Graphics& g, juce::Rectangle<float> area) const;

private:
    juce::Array<juce::Image> images;
    int currentIndex = 0;
    juce::Rectangle<int> bounds;
};
} // namespace tevrak
