/*
 * Measures the two words of the product name and places one label for each in a layout section of
 * exactly that width. The constructor does all the building, and its order matters: the widths
 * must be known before the markup is applied, and the sections must exist before the labels can be
 * attached. Resizing just passes the new bounds to the content component.
 */
#include "plugin/editor/PliventaAAXLogo.h"

#include "plugin/editor/EditorStyles.h"
#include "ui/toolkit/TvkLookAndFeel.h"

#include <map>
#include <string>

namespace tevrak::pliventaAAX
{
namespace
{
juce::Label* makeLabel (const juce::String& text, const juce::Font& font)
{
    auto* label = new juce::Label (juce::String(), text);
    label->setFont (font);
    label->setColour (juce::Label::textColourId, juce::Colour (Colours::highlight));
    // The sections are exactly as wide as the text, so a label border would take room from it.
    label->setBorderSize (juce::BorderSize<int> (0));
    return label;
}
} // namespace

PliventaAAXLogo::PliventaAAXLogo (float fontHeight)
{
    section.setComponent (&content, false);
    if (&getLookAndFeel() != &getSharedLookAndFeel())
        setLookAndFeel (&getSharedLookAndFeel());

    const auto font = makeMediumFont (fontHeight);
    pliventaWidth = juce::roundToInt (font.getStringWidthFloat (productWord()));
    aaxWidth = juce::roundToInt (font.getStringWidthFloat ("AAX"));

    auto* pliventa = makeLabel (productWord(), font);
    auto* aax = makeLabel ("AAX", font);

    const std::map<std::string, std::string> constants {
        { "pliventaWidth", std::to_string (pliventaWidth) },
        { "AAXWidth", std::to_string (aaxWidth) },
    };
    section.applyMarkup ("Main arrange=horizontal { pliventa width=pliventaWidth, AAX width=AAXWidth }", constants);
    if (auto* main = section.findSection ("Main"))
        main->setJustification (juce::Justification::right);
    // Passing true hands the label to the section. If the section was not found nobody would own
    // the label, so it is deleted instead.
    if (auto* s = section.findSection ("*/pliventa"))
        s->setComponent (pliventa, true);
    else
        delete pliventa;
    if (auto* s = section.findSection ("*/AAX"))
        s->setComponent (aax, true);
    else
        delete aax;
    addAndMakeVisible (content);
}

PliventaAAXLogo::~PliventaAAXLogo()
{
    // The content goes first, then the root section with the labels it owns.
    setLookAndFeel (nullptr);
}

void PliventaAAXLogo::resized() { content.setBounds (getLocalBounds()); }

juce::Label* PliventaAAXLogo::getPliventaLabel() const
{
    // The lookup is not a const method, hence the cast. The result is null if the section or a
    // label in it is absent.
    auto* s = const_cast<Layout::Section&> (section).findSectionNoReport ("*/pliventa");
    return s != nullptr ? dynamic_cast<juce::Label*> (s->getComponent()) : nullptr;
}

juce::Label* PliventaAAXLogo::getAAXLabel() const
{
    auto* s = const_cast<Layout::Section&> (section).findSectionNoReport ("*/AAX");
    return s != nullptr ? dynamic_cast<juce::Label*> (s->getComponent()) : nullptr;
}

} // namespace tevrak::pliventaAAX
