#pragma once
// The embedded Roboto faces and the look-and-feel that serves them. Installed as the
// framework's default look-and-feel, it makes every text of the plug-in draw in Roboto.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>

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

/// The five faces, loaded on the first request for them rather than when their owner is made:
/// the plug-in's look-and-feel exists with every processor, but only a window draws text, and an
/// offline render should not pay for parsing the font files. Any thread may ask first; the faces
/// are loaded once and then shared by every caller.
class OnDemandRobotoTypefaces
{
public:
    OnDemandRobotoTypefaces() = default;
    /// Drops the faces, if loaded, the boldest first.
    ~OnDemandRobotoTypefaces();

    /// The faces, loading them on the first call.
    const RobotoTypefaces& get() const;
    bool isLoaded() const noexcept { return loaded.load (std::memory_order_acquire); }

private:
    mutable std::once_flag loadOnce;
    mutable RobotoTypefaces faces;
    mutable std::atomic<bool> loaded { false };

    JUCE_DECLARE_NON_COPYABLE (OnDemandRobotoTypefaces)
};

class RobotoTypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RobotoTypefaceLookAndFeel();
    ~RobotoTypefaceLookAndFeel() override;

    /// Loads the faces on the first call.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    /// A caret that blinks only in the focused field.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    /// True once a font was asked for and the faces were read.
    bool hasLoadedTypefaces() const noexcept { return faces.isLoaded(); }

private:
    OnDemandRobotoTypefaces faces;
};

} // namespace tevrak
