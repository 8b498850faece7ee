#include "ui/toolkit/ToolkitPictures.h"
#include "plv_toolkit_pictures_resources.h"

namespace tevrak
{
juce::Image decodePngImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    juce::MemoryInputStream stream (data, size, false);
    juce::PNGImageFormat png;
    return png.decodeImage (stream);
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
