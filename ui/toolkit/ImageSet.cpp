/*
 * Collects images with the union of their bounds, steps through them in a ring and draws the first
 * one stretched over an area.
 */
#include "ui/toolkit/ImageSet.h"

namespace tevrak
{
ImageSet::ImageSet (const juce::Array<juce::Image>& imagesToAdd)
{
    for (const auto& image : imagesToAdd)
        addImage (image);
}

void ImageSet::addImage (juce::Image image)
{
    bounds = bounds.getUnion (image.getBounds());
    images.add (image);
}

juce::Image ImageSet::getFirstImage() const
{
    return images.isEmpty() ? juce::Image() : images.getReference (0);
}

juce::Image ImageSet::getNextImage()
{
    if (images.isEmpty())
        return {};
    // Advances before reading: with three images, successive calls return index 1, 2, then 0.
    currentIndex = (currentIndex + 1) % images.size();
    return images.getReference (currentIndex);
}

juce::Rectangle<float> ImageSet::getHalfSizeBounds() const noexcept
{
    return bounds.toFloat() * 0.5f;
}

void ImageSet::drawFirstImage (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto image = getFirstImage();
    if (! image.isValid() || g.isClipEmpty())
        return;
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit);
    // Each axis scales separately: a 100 x 50 image in a 200 x 200 area grows by 2 and 4.
    g.drawImageTransformed (image, placement.getTransformToFit (image.getBounds().toFloat(), area));
}
} // namespace tevrak
