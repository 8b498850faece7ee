#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"

#include <gtest/gtest.h>

using namespace tevrak;

namespace
{
juce::Font font (const char* name, const char* style) { return juce::Font (name, style, 14.0f); }
} // namespace

class RobotoTypefaceLookAndFeelTest : public ::testing::Test
{
protected:
    RobotoTypefaceLookAndFeel lnf;
};

TEST_F (RobotoTypefaceLookAndFeelTest, WholeStyleNameSelectsTheFace)
{
    const auto regular = lnf.getTypefaceForFont (font ("Roboto", "Regular"));
    ASSERT_NE (regular, nullptr);
    const auto light = lnf.getTypefaceForFont (font ("Roboto", "LIGHT"));
    const auto thin = lnf.getTypefaceForFont (font ("Roboto", "thin"));
    const auto medium = lnf.getTypefaceForFont (font ("Roboto", "Medium"));
    const auto bold = lnf.getTypefaceForFont (font ("Roboto", "Bold"));
    for (auto* face : { light.get(), thin.get(), medium.get(), bold.get() })
    {
        ASSERT_NE (face, nullptr);
        EXPECT_NE (face, regular.get());
    }
    EXPECT_NE (light, thin);
    EXPECT_NE (medium, bold);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "Semibold")), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "Thin Italic")), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "")), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "Medium")), medium);
}

TEST_F (RobotoTypefaceLookAndFeelTest, DefaultFontsResolveToRoboto)
{
    const auto regular = lnf.getTypefaceForFont (font ("Roboto", "Regular"));
    const auto bold = lnf.getTypefaceForFont (font ("Roboto", "Bold"));
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (14.0f)), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold)), bold);
}

TEST_F (RobotoTypefaceLookAndFeelTest, OtherTypefacesGoToThePlatform)
{
    // The answer is the platform's face for the request, never one of the embedded faces,
    // whatever fonts the machine has.
    for (const auto& request : { font ("Arial", "Bold"), font ("DejaVu Sans", "Book") })
    {
        const auto platform = juce::Font::getDefaultTypefaceForFont (request);
        ASSERT_NE (platform, nullptr);
        const auto chosen = lnf.getTypefaceForFont (request);
        ASSERT_NE (chosen, nullptr);
        EXPECT_EQ (chosen->getName(), platform->getName()) << request.getTypefaceName();
        EXPECT_EQ (chosen->getStyle(), platform->getStyle()) << request.getTypefaceName();
        for (const char* style : { "Thin", "Light", "Regular", "Medium", "Bold" })
            EXPECT_NE (chosen, lnf.getTypefaceForFont (font ("Roboto", style))) << request.getTypefaceName() << " " << style;
    }

    // Where the platform has the face under its own name, its outlines are the platform's.
    const auto dejaVu = font ("DejaVu Sans", "Book");
    const auto platform = juce::Font::getDefaultTypefaceForFont (dejaVu);
    if (platform->getName() != "DejaVu Sans")
        return;  // no fonts-dejavu-core: the checks above still hold
    const auto chosen = lnf.getTypefaceForFont (dejaVu);
    juce::Path fromChosen, fromPlatform, roboto;
    chosen->getOutlineForGlyph ('g', fromChosen);
    platform->getOutlineForGlyph ('g', fromPlatform);
    lnf.getTypefaceForFont (font ("Roboto", "Regular"))->getOutlineForGlyph ('g', roboto);
    EXPECT_FALSE (fromChosen.isEmpty());
    EXPECT_EQ (fromChosen.getBounds(), fromPlatform.getBounds());
    EXPECT_NE (fromChosen.getBounds(), roboto.getBounds());
}

TEST (FontSpec, MakeFontUsesNameStyleAndHeight)
{
    const FontSpec spec { "Roboto", "Light", 14.0f, 0xffcdcdcd };
    const auto f = makeFont (spec);
    EXPECT_EQ (f.getTypefaceName(), "Roboto");
    EXPECT_EQ (f.getTypefaceStyle(), "Light");
    EXPECT_FLOAT_EQ (f.getHeight(), 14.0f);
    EXPECT_EQ (makeFont2 (spec), f);
}
