/*
 * Plays an image set by timer: each tick only requests a repaint, and painting fetches the next
 * picture and stretches it over the component.
 */
#include "ui/toolkit/AnimatedImageComponent.h"
#include <cmath>

namespace tevrak
{
AnimatedImageComponent::AnimatedImageComponent (ImageSet* set, float rate) : images (set), frameRate (rate) {}

void AnimatedImageComponent::start()
{
    if (! std::isfinite (frameRate) || frameRate <= 0.0f)
        return;
    // A rate of 30 gives 33 ms; a later setFrameRate takes effect at the next start.
    startTimer (juce::jmax (1, (int) (1000.0f / frameRate)));
}

void AnimatedImageComponent::paint (juce::Graphics& g)
{
    if (images == nullptr)
        return;
    // Fetched before the clip test, so the sequence advances even when nothing is drawn.
    const auto picture = images->getNextImage();
    if (! picture.isValid() || g.getClipBounds().isEmpty())
        return;
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (picture.getBounds().toFloat(), getLocalBounds().toFloat());
    g.drawImageTransformed (picture, placement);
}

void writeLogLine (const juce::String& line) { juce::Logger::writeToLog (line); }
} // namespace tevrak
