/*
 * Builds the logo from SVG text, recolours two of its parts by their ids, and shows the result as
 * a child scaled to the component.
 */
#include "ui/toolkit/Logo.h"
#include "ui/toolkit/DrawablePaths.h"
#include "ui/toolkit/ToolkitPictures.h"

namespace tevrak
{
// An id that is not found, or that belongs to something other than a Drawable, is skipped and the
// part keeps its SVG fill.
static void fillChildWithId (juce::Drawable& root, const char* id, const juce::FillType& fill)
{
    if (auto* part = dynamic_cast<juce::Drawable*> (root.findChildWithID (id)))
        setDrawableFill (*part, fill);
}

std::unique_ptr<juce::Drawable> createLogoDrawable (const juce::FillType& bubblesFill,
                                                    const juce::FillType& wordMarkFill)
{
    const auto xml = juce::XmlDocument::parse (Pictures::logoSvgText());
    if (xml == nullptr)
        return {};
    auto logo = juce::Drawable::createFromSVG (*xml);
    if (logo == nullptr)
        return {};
    fillChildWithId (*logo, "tevrak", wordMarkFill);
    fillChildWithId (*logo, "bubbles", bubblesFill);
    return logo;
}

TevrakLogo::TevrakLogo (std::unique_ptr<juce::Drawable> drawable) : logo (std::move (drawable))
{
    if (logo != nullptr)
        addAndMakeVisible (*logo);
}

TevrakLogo::~TevrakLogo()
{
    logo.reset();
}

void TevrakLogo::resized()
{
    // Fitting uses a transform, so the drawable's own coordinates stay unchanged and each resize
    // starts from them afresh.
    if (logo != nullptr)
        logo->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
} // namespace tevrak
