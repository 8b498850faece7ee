#pragma once
// The embedded Roboto faces and the look-and-feel that serves them. Installed as the
// framework's default look-and-feel, it makes every text of the plug-in draw in Roboto.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tevrak
{

/// A constant font description; `colour` is for the users of the record, not for makeFont.
struct FontSpec
{
    const char* typefaceName;
    const char* typefaceStyle;
    float height;
    std::uint32_t colour;
};

juce::Font makeFont (const FontSpec& spec);
juce::Font makeFont2 (const FontSpec& spec);

/// The five loaded faces, made straight from the embedded font files.
struct RobotoTypefaces
{
    static RobotoTypefaces load();
    /// Drops the faces, the boldest first.
    void release();

    juce::Typeface::Ptr thin, light, regular, medium, bold;

    /// "Roboto" or the sans-serif placeholder `sansSerifName` select a face by the whole
    /// style name (case-insensitive): thin, light, bold, medium, anything else regular.
    /// Other typeface names go to the platform's lookup.
    juce::Typeface::Ptr choose (const juce::Font& font, const juce::String& sansSerifName) const;
};

class RobotoTypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RobotoTypefaceLookAndFeel();
    ~RobotoTypefaceLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    RobotoTypefaces faces;
};

} // namespace tevrak
