/*
 * Turns PNG bytes compiled into the program into framework images, and the logo's bytes into SVG
 * text. An Id is first mapped to a pointer and a size, which then go through the same decoder that
 * is open to outside callers. Failures come back as a null image.
 */
#include "ui/toolkit/ToolkitPictures.h"
#include "plv_toolkit_pictures_resources.h"
#include <png.h>
#include <vector>

namespace tevrak
{
// Decoded with libpng's own memory reader rather than the framework's PNG loader: built against
// the system libpng, the framework's error handler returns into a finished stack frame on a
// malformed file, so bad bytes would crash instead of giving a null image.
juce::Image decodePngImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    // A failed begin call has already released libpng's state, so this exit needs no
    // png_image_free.
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};
    // Set after the begin call, which fills in the file's own format, and before PNG_IMAGE_SIZE,
    // which depends on it: 48 x 48 gives 48 * 48 * 4 = 9216 bytes.
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba (PNG_IMAGE_SIZE (png));
    if (png.width > 32768 || png.height > 32768
        || png_image_finish_read (&png, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        // Needed when the size test ends the condition before png_image_finish_read has run, as
        // libpng then still holds its read state.
        png_image_free (&png);
        return {};
    }

    const int w = (int) png.width, h = (int) png.height;
    juce::Image image (juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        // Widened before multiplying: 32768 * 32768 * 4 is 2^32, more than an int holds.
        const auto* row = rgba.data() + (size_t) y * (size_t) w * 4;
        for (int x = 0; x < w; ++x)
        {
            const auto* p = row + x * 4;
            pixels.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
        }
    }
    return image;
}

namespace Pictures
{
    namespace
    {
        struct Bytes
        {
            const unsigned char* data;
            size_t size;
        };

        Bytes bytesOf (Id id)
        {
            using namespace tevrak::pictures;
            switch (id)
            {
                case Id::infoIcon:       return { info_icon_png, info_icon_pngSize };
                case Id::warningIcon:    return { warning_icon_png, warning_icon_pngSize };
                case Id::errorIcon:      return { error_icon_png, error_icon_pngSize };
                case Id::infoSymbol:     return { symbol_info_png, symbol_info_pngSize };
                case Id::questionSymbol: return { symbol_question_png, symbol_question_pngSize };
                case Id::sliderLeftEnd:  return { slider_left_png, slider_left_pngSize };
                case Id::sliderRightEnd: return { slider_right_png, slider_right_pngSize };
                case Id::productPanel:   return { product_panel_png, product_panel_pngSize };
                case Id::productWave:    return { product_wave_png, product_wave_pngSize };
            }
            // Reached only by a value outside the enum; decodePngImage turns it into a null image.
            return { nullptr, 0 };
        }
    } // namespace

    juce::Image load (Id id)
    {
        const auto bytes = bytesOf (id);
        return decodePngImage (bytes.data, bytes.size);
    }

    juce::String logoSvgText()
    {
        using namespace tevrak::pictures;
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (logo_svg), (int) logo_svgSize);
    }
} // namespace Pictures
} // namespace tevrak
