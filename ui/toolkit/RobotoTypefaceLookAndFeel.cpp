/*
 * Answers JUCE's font requests with embedded Roboto faces and supplies the caret for text fields.
 * A request reaches getTypefaceForFont, which has the five faces loaded if this is the first one
 * and then lets choose pick a face by typeface and style name. The faces belong to the
 * look-and-feel and are released with it.
 */
#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"
#include "ui/toolkit/FocusedCaret.h"

#include "plv_toolkit_fonts_resources.h"

namespace tevrak
{
namespace
{
juce::Typeface::Ptr loadFace (const unsigned char* data, std::size_t size)
{
    return juce::Typeface::createSystemTypefaceFor (data, size);
}
} // namespace

juce::Font makeFont (const FontSpec& spec)
{
    return juce::Font (juce::String (spec.typefaceName), juce::String (spec.typefaceStyle), spec.height);
}

juce::Font makeFont2 (const FontSpec& spec) { return makeFont (spec); }

RobotoTypefaces RobotoTypefaces::load()
{
    RobotoTypefaces faces;
    faces.thin = loadFace (fonts::Roboto_Thin_ttf, fonts::Roboto_Thin_ttfSize);
    faces.light = loadFace (fonts::Roboto_Light_ttf, fonts::Roboto_Light_ttfSize);
    faces.regular = loadFace (fonts::Roboto_Regular_ttf, fonts::Roboto_Regular_ttfSize);
    faces.medium = loadFace (fonts::Roboto_Medium_ttf, fonts::Roboto_Medium_ttfSize);
    faces.bold = loadFace (fonts::Roboto_Bold_ttf, fonts::Roboto_Bold_ttfSize);
    return faces;
}

void RobotoTypefaces::release()
{
    bold = nullptr;
    medium = nullptr;
    regular = nullptr;
    light = nullptr;
    thin = nullptr;
}

juce::Typeface::Ptr RobotoTypefaces::choose (const juce::Font& font, const juce::String& sansSerifName) const
{
    const auto typefaceName = font.getTypefaceName();
    if (typefaceName != "Roboto" && typefaceName != sansSerifName)
        return juce::Font::getDefaultTypefaceForFont (font);

    // The whole style name has to match, so "Bold Italic" is not taken for bold and ends at the
    // regular face.
    const auto style = font.getTypefaceStyle();
    if (style.equalsIgnoreCase ("thin"))
        return thin;
    if (style.equalsIgnoreCase ("light"))
        return light;
    if (style.equalsIgnoreCase ("bold"))
        return bold;
    if (style.equalsIgnoreCase ("medium"))
        return medium;
    return regular;
}

OnDemandRobotoTypefaces::~OnDemandRobotoTypefaces()
{
    // Also fine when nothing was ever loaded, since the pointers are then still null. A face that
    // a font elsewhere still references lives on until that reference goes.
    faces.release();
}

const RobotoTypefaces& OnDemandRobotoTypefaces::get() const
{
    // Threads that arrive during the first load wait here until it is finished, so none sees a
    // half-filled set. The flag is stored after the faces with release order, which pairs with the
    // acquire in isLoaded.
    std::call_once (loadOnce, [this] {
        faces = RobotoTypefaces::load();
        loaded.store (true, std::memory_order_release);
    });
    return faces;
}

RobotoTypefaceLookAndFeel::RobotoTypefaceLookAndFeel()
{
    setDefaultSansSerifTypefaceName ("Roboto");
}

RobotoTypefaceLookAndFeel::~RobotoTypefaceLookAndFeel() = default;

juce::CaretComponent* RobotoTypefaceLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership of the caret, as JUCE expects from this method.
    return new FocusedCaret (keyFocusOwner);
}

juce::Typeface::Ptr RobotoTypefaceLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return faces.get().choose (font, "<Sans-Serif>");
}

} // namespace tevrak
