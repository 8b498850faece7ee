#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace tevrak
{
/** The logo built from its SVG text, its bubbles and its word mark filled with the given fills;
    null when the SVG does not parse. */
std::unique_ptr<juce::Drawable> createLogoDrawable (const juce::FillType& bubblesFill,
                                                    const juce::FillType& wordMarkFill);

/** Shows a logo drawable, fitted into its bounds in proportion and centred. */
class TevrakLogo : public juce::Component
{
public:
    /** Takes over the drawable (may be null) and shows it as a child. */
    explicit TevrakLogo (std::unique_ptr<juce::Drawable> logo);
    ~TevrakLogo() override;

    void resized() override;
    juce::Drawable* getLogo() const noexcept { return logo.get(); }

private:
    std::unique_ptr<juce::Drawable> logo;
};
} // namespace tevrak
