/*
 * Lays out the two-line notice once, at construction, and keeps it beside the title for a
 * look-and-feel to draw. A component under construction has no parent and no look-and-feel of its
 * own, so the fonts come from the default one, and a later change of look-and-feel leaves the
 * notice as it is.
 */
#include "ui/toolkit/KessaBackgroundComponent.h"
#include "ui/toolkit/DisplayedDate.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/TvkLookAndFeel.h"

namespace tevrak
{
namespace
{
    // The maker's legal line: a phrase with the year, then the company name.
    constexpr const char* noticePhrase = "Copyright";
    constexpr const char* companyName = "tevrak";

    juce::TextLayout makeNoticeText (const juce::Font& light, const juce::Font& medium)
    {
        const auto grey = juce::Colour (Palette::greyText);
        const auto firstLine = juce::String (noticePhrase) + " " + juce::String (displayedDate().getYear()) + "\n";
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (0.0f);
        text.append (firstLine, light, grey);
        text.append (companyName, light.withHeight (medium.getHeight()), grey);

        juce::TextLayout layout;
        // The width is that of both lines measured as one string, so neither line should wrap by
        // itself; the huge height leaves the layout unbounded downwards.
        layout.createLayout (text, medium.getStringWidthFloat (text.getText()), 10000000.0f);
        return layout;
    }
} // namespace

KessaBackgroundComponent::KessaBackgroundComponent (const juce::TextLayout& title) : titleText (title)
{
    juce::Font light, medium;
    if (auto* tvk = dynamic_cast<tvkLookAndFeel*> (&getLookAndFeel()))
    {
        light = tvk->getLightFont();
        medium = tvk->getMediumFont();
    }
    noticeText = makeNoticeText (light, medium);
}

KessaBackgroundComponent::~KessaBackgroundComponent() = default;

void KessaBackgroundComponent::setTitleText (const juce::TextLayout& title) { titleText = title; }
} // namespace tevrak
