/*
 * Draws an inspection layer over a section tree. A timer ticking ten times a second fits the
 * component to its parent and repaints it, so the outlines and the mouse readout keep up with
 * layout changes. Painting flattens the tree with parents first, outlines the visible sections,
 * then describes the last one found under the mouse. Colours outlive a paint in a map keyed by
 * section pointer.
 */
#include "ui/layout/DebugOverlay.h"

namespace tevrak::Layout
{
DebugOverlay::DebugOverlay (Section& rootSection) : root (rootSection)
{
    setInterceptsMouseClicks (false, true); // only the toggle takes clicks
    addAndMakeVisible (toggle);
    toggle.onClick = [this] { repaint(); };
    startTimerHz (10);
}

DebugOverlay::~DebugOverlay()
{
    stopTimer();
}

void DebugOverlay::resized()
{
    toggle.setBounds (0, 0, 80, 20);
}

void DebugOverlay::timerCallback()
{
    if (auto* parent = getParentComponent())
    {
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
        repaint();
    }
    else
    {
        stopTimer();
    }
}

void DebugOverlay::collectSections (Section& section, std::vector<Section*>& list)
{
    list.push_back (&section);
    for (auto* child : section.getChildren())
        collectSections (*child, list);
}

juce::String DebugOverlay::formatSizeRecord (int x, int y, int width, int height)
{
    // Only width and height go through this; x and y are printed as plain numbers.
    auto extent = [] (int v) { return v == unbounded ? juce::String ("~") : juce::String (v); };
    return juce::String (x) + ", " + juce::String (y) + ", " + extent (width) + ", " + extent (height);
}

void DebugOverlay::paint (juce::Graphics& g)
{
    if (! toggle.getToggleState())
        return;

    std::vector<Section*> sections;
    collectSections (root, sections);

    const auto mouse = getMouseXYRelative();
    juce::Random random (juce::Time::currentTimeMillis());
    const auto origin = root.getBounds().getPosition();
    Section* hovered = nullptr;

    for (auto* section : sections)
    {
        if (! colours.contains (section))
        {
            // Drawn into named locals because C++ leaves the evaluation order of arguments open.
            // The second value is the hue; the first gives a saturation from 0.5 up to 1.
            const float first = random.nextFloat();
            const float second = random.nextFloat();
            colours.set (section, juce::Colour (second, 0.5f + 0.5f * first, 1.0f, (juce::uint8) 255));
        }
        if (! section->isEffectivelyVisible())
            continue;

        const auto content = section->getContentBounds();
        // Positions are taken relative to the root section: with the root at (100, 40), a section
        // at (110, 45) is outlined at (10, 5).
        const juce::Rectangle<int> box (section->getBounds().getPosition() - origin, { content.getWidth(), content.getHeight() });
        const bool inside = box.contains (mouse);
        g.setColour (colours[section]);
        g.drawRect (box, inside ? 3 : 1);
        // Later hits replace earlier ones, and children follow their parent in the list, so a
        // nested section wins over those enclosing it.
        if (inside)
            hovered = section;
    }

    if (hovered == nullptr)
        return;

    const auto limits = hovered->getSizeConstraints();
    const auto content = hovered->getContentBounds();
    const auto b = hovered->getBounds();
    const juce::StringArray lines {
        hovered->getPath(),
        formatSizeRecord (b.getX(), b.getY(), content.getWidth(), content.getHeight()) + " | min "
            + formatSizeRecord (0, 0, limits.minimum[widthDimension], limits.minimum[heightDimension]) + " | max "
            + formatSizeRecord (0, 0, limits.maximum[widthDimension], limits.maximum[heightDimension])
    };

    const juce::Font font (14.0f);
    float widest = 0.0f;
    for (auto& line : lines)
        widest = std::max (widest, font.getStringWidthFloat (line));
    const int w = (int) std::ceil (widest);
    const int h = (int) std::ceil (font.getHeight() * (float) lines.size());
    // Keeps the right edge inside: with an overlay 400 wide, a text 150 wide and the mouse at 300,
    // the box starts at 250.
    const int x = std::min (mouse.x, getWidth() - w);
    const int y = std::min (mouse.y - h, getHeight() - h);

    g.setColour (juce::Colour (0x80000000));
    g.fillRect (x, y, w, h);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    for (int i = 0; i < lines.size(); ++i)
        g.drawText (lines[i], x, y + (int) (font.getHeight() * (float) i), w, (int) std::ceil (font.getHeight()),
                    juce::Justification::centredLeft, false);
}
} // namespace tevrak::Layout
