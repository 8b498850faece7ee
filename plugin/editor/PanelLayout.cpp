/*
 * Places the widgets common to both panels from the panel's current size, clamping so that small
 * panels give no negative sizes, and repeats a field's refresh after Escape.
 */
#include "plugin/editor/PanelLayout.h"

namespace tevrak::pliventaAAX
{

PanelHalves placeUpperHalf (const juce::Component& panel, juce::Label& title, juce::Component& field, int maxFieldWidth,
                            juce::Slider& slider)
{
    // A panel of 450 by 148 gives an inner width of 436, an upper half of 67 and a lower one of
    // 60; the slider sits at y 44, right under the 30-pixel field.
    const int W = juce::jmax (0, panel.getWidth() - 14), H = juce::jmax (0, panel.getHeight() - 14), top = H / 2;
    const int W2 = juce::jmax (0, W - 14), th = juce::jmin (top, 30), bottom = juce::jmax (0, H - top - 7);

    slider.setBounds (14, 7 + top - th, W2, th);
    const int ew = juce::jmin (W2, maxFieldWidth);
    field.setBounds (14 + W2 - ew, 14, ew, juce::jmax (0, top - th - 7));
    title.setBounds (14, 7, W2 - ew, top - th);
    return { W, top, bottom };
}

juce::Rectangle<int> placeColumnLabel (juce::Rectangle<int> column, juce::Label& label)
{
    const int l = juce::jmin (column.getHeight(), 14);
    label.setBounds (column.getX(), column.getY() - 3, column.getWidth(), l + 3);
    return { column.getX(), column.getY() + l, column.getWidth(), column.getHeight() - l };
}

void showAgainAfterEscape (juce::Component& panel, std::function<void()> show)
{
    show();
    // The posted call may run after the panel is deleted; this pointer then reads as null.
    juce::Component::SafePointer<juce::Component> alive (&panel);
    juce::MessageManager::callAsync ([alive, show = std::move (show)] {
        if (alive != nullptr)
            show();
    });
}

} // namespace tevrak::pliventaAAX
