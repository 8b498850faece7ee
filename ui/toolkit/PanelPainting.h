#pragma once
// Painting functions shared by the look-and-feels, panels, dialogs and the about box.
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** A rounded panel (corner 6) filled with the panel gradient. */
void fillPanelBackground (juce::Graphics& g, int width, int height);

/** The panel's half-pixel-inset outline, 0.5 px thick, light at the top and dark at the bottom. */
void drawPanelOutline (juce::Graphics& g, int width, int height);

/** fillPanelBackground then drawPanelOutline over the component's size. */
void paintPanel (juce::Graphics& g, const juce::Component& component);

/** The panel's shape: a rounded rectangle with corner 6. */
juce::Path makePanelPath (juce::Rectangle<float> area);

juce::Path makeRoundedRectanglePath (juce::Rectangle<float> area, float cornerSize);

/** Shading bands inside the top, left and right edges of an area (no bottom band). */
void drawInnerShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** The outline colour for a state: down wins over highlighted, else normal. */
juce::Colour getStateOutlineColour (bool down, bool highlighted);

/** A rounded (corner 4) outline half a pixel inside the component, coloured by state. */
void drawStateOutline (juce::Graphics& g, const juce::Component& component, bool highlighted, bool down);

/** A title of three runs: `first` bright in Medium, then a blank and the part of `second` before
    its first upper-case letter in grey Light, then the rest of `second` in grey Medium. */
juce::TextLayout makeTitleText (const juce::String& first, const juce::String& second);

/** The attributed text behind makeTitleText, for callers that lay it out themselves. */
juce::AttributedString makeTitleAttributedText (const juce::String& first, const juce::String& second);
} // namespace tevrak
