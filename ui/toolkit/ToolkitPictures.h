#pragma once
// The pictures compiled into the toolkit, and the decoding of PNG bytes.
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** Decodes PNG bytes in place (not copied); a null image when the bytes are not a PNG. */
juce::Image decodePngImage (const void* data, size_t size);

namespace Pictures
{
    enum class Id
    {
        infoIcon,          // 48 x 48, dialog type 0
        warningIcon,       // 56 x 48, dialog type 1
        errorIcon,         // 48 x 48, dialog type 2
        infoSymbol,        // 28 x 28, first button symbol
        questionSymbol,    // 28 x 28, second button symbol
        sliderLeftEnd,     // 20 x 30
        sliderRightEnd,    // 20 x 30
        productPanel,      // 450 x 450
        productWave        // 449 x 437
    };

    juce::Image load (Id id);

    /** The logo as SVG text: two even-odd paths with the ids "tevrak" (word mark) and "bubbles". */
    juce::String logoSvgText();
} // namespace Pictures
} // namespace tevrak
