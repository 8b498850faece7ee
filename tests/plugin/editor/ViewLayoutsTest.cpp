// Where every widget of the window sits at the usual sizes, and the window's size rule.
#include "plugin/editor/MainView.h"
#include "plugin/editor/EditorModel.h"
#include "support/Pump.h"
#include "ui/toolkit/TvkLookAndFeel.h"

#include <gtest/gtest.h>

using namespace tevrak::pliventaAAX;
using R = juce::Rectangle<int>;

namespace
{
// Holds a plain pointer to a widget, so a table must not outlive the view it describes. The name
// appears only in the failure message.
struct Placement
{
    const char* what;
    juce::Component* component;
    R expected;
};

// Uses EXPECT, so one run reports every misplaced widget of a table. Bounds are relative to each
// widget's parent, not to the window.
void expectPlacements (const std::vector<Placement>& table)
{
    for (const auto& p : table)
        EXPECT_EQ (p.component->getBounds(), p.expected) << p.what << " is at " << p.component->getBounds().toString();
}
} // namespace

TEST (ViewLayouts, TimePanelAt450x137)
{
    // The panel is built without a model, and setSize() lays out the children synchronously, so no
    // pump is needed.
    TimeView view;
    view.setSize (450, 137);
    // Three boxes share the width with gaps of 7: 7 + 145 + 7 + 131 + 7 + 146 + 7 = 450. Slider
    // and factor editor both end at 436, 14 pixels from the right edge.
    expectPlacements ({
        { "slider", &view.getSlider(), { 14, 38, 422, 30 } },
        { "factor editor", &view.getFactorEditor(), { 346, 14, 90, 24 } },
        { "title", &view.getTitle(), { 14, 7, 332, 31 } },
        { "first box", &view.getBox (0), { 7, 75, 145, 55 } },
        { "second box", &view.getBox (1), { 159, 75, 131, 55 } },
        { "third box", &view.getBox (2), { 297, 75, 146, 55 } },
        { "Source", &view.getSourceLabel(), { 14, 79, 131, 17 } },
        { "source editor", &view.getSourceEditor(), { 14, 96, 131, 27 } },
        { "preset box", &view.getPresetBox(), { 166, 96, 117, 27 } },
        // Inset 7 pixels inside the third box, like the other two columns.
        { "Target", &view.getTargetLabel(), { 304, 79, 132, 17 } },
        { "target editor", &view.getTargetEditor(), { 304, 96, 132, 27 } },
    });
}

TEST (ViewLayouts, PitchPanelAt450x137)
{
    PitchView view;
    view.setSize (450, 137);
    // The box holds two columns of 204 with 14 between them: 14 + 204 + 14 = 232. The voicing
    // slider is set against the right end of its column, 346 + 90 = 436.
    expectPlacements ({
        { "pitch slider", &view.getPitchSlider(), { 14, 38, 422, 30 } },
        { "pitch editor", &view.getPitchEditor(), { 336, 14, 100, 24 } },
        { "title", &view.getTitle(), { 14, 7, 322, 31 } },
        { "box", &view.getBox(), { 7, 75, 436, 55 } },
        { "formant label", &view.getFormantLabel(), { 14, 79, 204, 17 } },
        { "formant toggle", &view.getFormantToggle(), { 14, 96, 90, 27 } },
        { "voicing label", &view.getVoicingLabel(), { 232, 79, 204, 17 } },
        { "voicing slider", &view.getVoicingSlider(), { 346, 96, 90, 27 } },
    });
}

TEST (ViewLayouts, MainViewInBothViewModes)
{
    auto model = createDefaultModel();
    MainView view (model);
    auto& normal = view.getNormalView();
    // The height adds up as 7 + 22 + 7 + 288 + 5 + 24 + 7 = 360, where 288 is two panels of 137
    // and a gap of 14.
    EXPECT_EQ (view.getBounds(), R (0, 0, 464, 360));
    expectPlacements ({
        { "header", &view.getHeader(), { 7, 7, 450, 22 } },
        { "content", &normal, { 7, 36, 450, 288 } },
        { "footer", &view.getFooter(), { 7, 329, 450, 24 } },
        { "time panel", &normal.getTimeView(), { 0, 0, 450, 137 } },
        { "pitch panel", &normal.getPitchView(), { 0, 151, 450, 137 } },
    });

    model.setProperty (ids::viewMode, 0, nullptr);
    // The view resizes itself in answer to the model, so the change has to be delivered before the
    // bounds are read.
    plv_test::pump();
    EXPECT_EQ (view.getBounds(), R (0, 0, 464, 209));
    EXPECT_FALSE (normal.getPitchView().isVisible());
    // Hiding the pitch panel takes 151 pixels out, so the footer moves up from 329 to 178 while
    // header and time panel stay in place.
    expectPlacements ({
        { "content", &normal, { 7, 36, 450, 137 } },
        { "footer", &view.getFooter(), { 7, 178, 450, 24 } },
        { "time panel", &normal.getTimeView(), { 0, 0, 450, 137 } },
    });

    model.setProperty (ids::viewMode, 2, nullptr); // any value but 1 shows the time panel alone
    plv_test::pump();
    EXPECT_EQ (view.getBounds(), R (0, 0, 464, 209));
    // Checks the way back as well: the panel must become visible again, not just the window
    // taller.
    model.setProperty (ids::viewMode, 1, nullptr);
    plv_test::pump();
    EXPECT_EQ (view.getBounds(), R (0, 0, 464, 360));
    EXPECT_TRUE (normal.getPitchView().isVisible());
}

TEST (ViewLayouts, HeaderAndFooterRows)
{
    auto model = createDefaultModel();
    MainView view (model);
    auto& header = view.getHeader();
    auto& footer = view.getFooter();
    // The logo takes what the two buttons leave, 450 - 50 = 400. The mode selector is centred in
    // the whole row, (450 - 128) / 2 = 161, regardless of the info button at the right end.
    expectPlacements ({
        { "first view button", &header.timeOnlyButton, { 0, 0, 25, 22 } },
        { "second view button", &header.bothPanelsButton, { 25, 0, 25, 22 } },
        { "logo", &header.logo, { 50, 0, 400, 22 } },
        { "mode selector", &footer.modeSelector, { 161, 0, 128, 24 } },
        { "info button", &footer.infoButton, { 420, 0, 30, 24 } },
    });
}

TEST (ViewLayouts, MainViewSmallerThanItsMarginsHasNoNegativeExtent)
{
    auto model = createDefaultModel();
    MainView view (model);
    // Two margins of 7 exceed the width of 10, so plain subtraction would give -4. Extents are
    // expected to stop at 0 instead.
    view.setSize (10, 12);
    expectPlacements ({
        { "header", &view.getHeader(), { 7, 7, 0, 0 } },
        { "footer", &view.getFooter(), { 7, 7, 0, 0 } },
        { "content", &view.getNormalView(), { 7, 14, 0, 2 } },
    });
}

TEST (ViewLayouts, LogoLabelsEndAtTheRightEdgeWithTheirMeasuredWidths)
{
    PliventaAAXLogo logo (24.0f);
    const auto font = makeMediumFont (24.0f);
    // Text widths depend on the font as rendered on the machine, so the expected values are
    // measured here with the same font and rounding and not written as constants.
    const int wordWidth = juce::roundToInt (font.getStringWidthFloat (PliventaAAXLogo::productWord()));
    const int aaxWidth = juce::roundToInt (font.getStringWidthFloat ("AAX"));
    // Guards the comparisons below: if the font measured nothing, two zero widths would agree and
    // prove nothing.
    ASSERT_GT (wordWidth, 40);
    ASSERT_GT (aaxWidth, 20);
    EXPECT_EQ (logo.getPliventaWidth(), wordWidth);
    EXPECT_EQ (logo.getAAXWidth(), aaxWidth);

    auto* word = logo.getPliventaLabel();
    auto* aax = logo.getAAXLabel();
    ASSERT_NE (word, nullptr);
    ASSERT_NE (aax, nullptr);
    // The accented letter is two UTF-8 bytes, so the literal needs CharPointer_UTF8; a
    // juce::String made from a plain char pointer expects ASCII.
    EXPECT_EQ (word->getText(), juce::String (juce::CharPointer_UTF8 ("pliv\xc3\xa9nta")));
    EXPECT_EQ (aax->getText(), "AAX");
    EXPECT_EQ (word->findColour (juce::Label::textColourId), juce::Colour (0xff73e0e0));

    // Changing the height must change only the labels' height. They are placed from the right: AAX
    // ends at 400 and the word ends where AAX begins.
    for (const int height : { 22, 40 })
    {
        logo.setSize (400, height);
        EXPECT_EQ (aax->getBounds(), R (400 - aaxWidth, 0, aaxWidth, height));
        EXPECT_EQ (word->getBounds(), R (400 - aaxWidth - wordWidth, 0, wordWidth, height));
    }
}
