/*
 * Checks which typeface the look-and-feel serves for a font: an embedded Roboto face chosen by the
 * style name, or the platform's face for other names. Faces are compared by pointer where one
 * shared object is expected, and by name, style, width and outline where two separately made faces
 * should agree. The embedded faces are loaded at the first request and kept, so the tests also
 * cover the state before it and several threads asking at once. The last test covers building a
 * font from a spec.
 */
#include "ui/toolkit/RobotoTypefaceLookAndFeel.h"

#include "plv_toolkit_fonts_resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tevrak;

namespace
{
juce::Font font (const char* name, const char* style) { return juce::Font (name, style, 14.0f); }
} // namespace

class RobotoTypefaceLookAndFeelTest : public ::testing::Test
{
protected:
    // The framework builds a new fixture for each test, so each one starts with a look-and-feel
    // that has not been asked for a font.
    RobotoTypefaceLookAndFeel lnf;
};

TEST_F (RobotoTypefaceLookAndFeelTest, WholeStyleNameSelectsTheFace)
{
    const auto regular = lnf.getTypefaceForFont (font ("Roboto", "Regular"));
    ASSERT_NE (regular, nullptr);
    // The odd spellings are deliberate: the style is matched without regard to case.
    const auto light = lnf.getTypefaceForFont (font ("Roboto", "LIGHT"));
    const auto thin = lnf.getTypefaceForFont (font ("Roboto", "thin"));
    const auto medium = lnf.getTypefaceForFont (font ("Roboto", "Medium"));
    const auto bold = lnf.getTypefaceForFont (font ("Roboto", "Bold"));
    // Regular is also the fallback for an unknown style, so differing from it shows that the name
    // was really matched.
    for (auto* face : { light.get(), thin.get(), medium.get(), bold.get() })
    {
        ASSERT_NE (face, nullptr);
        EXPECT_NE (face, regular.get());
    }
    EXPECT_NE (light, thin);
    EXPECT_NE (medium, bold);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "Semibold")), regular);
    // The style has to match as a whole: Thin Italic is not taken for Thin but falls back to
    // Regular, as do an unknown and an empty style.
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "Thin Italic")), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "")), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", "Medium")), medium);
}

TEST_F (RobotoTypefaceLookAndFeelTest, DefaultFontsResolveToRoboto)
{
    const auto regular = lnf.getTypefaceForFont (font ("Roboto", "Regular"));
    const auto bold = lnf.getTypefaceForFont (font ("Roboto", "Bold"));
    // A font made without a typeface name carries the framework's default one, which has to lead
    // to Roboto as well, with the bold flag selecting the bold face.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (14.0f)), regular);
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold)), bold);
}

TEST_F (RobotoTypefaceLookAndFeelTest, OtherTypefacesGoToThePlatform)
{
    // The answer is the platform's face for the request, never one of the embedded faces,
    // whatever fonts the machine has.
    for (const auto& request : { font ("Arial", "Bold"), font ("DejaVu Sans", "Book") })
    {
        // Asked directly, past the look-and-feel, to get the expected answer. The platform may
        // substitute another font for a missing one, so the checks compare with its answer and not
        // with the requested name.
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
    // Guards the check above: if Roboto's glyph had the same bounds, equal bounds would not show
    // whose outline was served.
    EXPECT_NE (fromChosen.getBounds(), roboto.getBounds());
}

// The faces are read on the first font asked for, not when the look-and-feel is made (every
// processor makes one, and an offline render draws no text); what is served then is the face
// made straight from the embedded file of the style, as when the faces were read up front.
TEST_F (RobotoTypefaceLookAndFeelTest, FacesAreReadOnTheFirstRequestFromTheirFiles)
{
    // Has to come before any font request, since the first one loads the faces.
    EXPECT_FALSE (lnf.hasLoadedTypefaces());

    struct Case { const char* style; const unsigned char* file; std::size_t size; };
    // The requests vary in case, and Semibold is paired with the Regular file because an unknown
    // style falls back to it.
    const Case cases[] = { { "Thin", fonts::Roboto_Thin_ttf, fonts::Roboto_Thin_ttfSize },
                           { "light", fonts::Roboto_Light_ttf, fonts::Roboto_Light_ttfSize },
                           { "Regular", fonts::Roboto_Regular_ttf, fonts::Roboto_Regular_ttfSize },
                           { "MEDIUM", fonts::Roboto_Medium_ttf, fonts::Roboto_Medium_ttfSize },
                           { "Bold", fonts::Roboto_Bold_ttf, fonts::Roboto_Bold_ttfSize },
                           { "Semibold", fonts::Roboto_Regular_ttf, fonts::Roboto_Regular_ttfSize } };
    for (const auto& c : cases)
    {
        const auto served = lnf.getTypefaceForFont (font ("Roboto", c.style));
        EXPECT_TRUE (lnf.hasLoadedTypefaces());
        ASSERT_NE (served, nullptr) << c.style;
        // A second face built from the same bytes is a different object, so it is compared by what
        // it reports and draws, not by pointer.
        const auto fromFile = juce::Typeface::createSystemTypefaceFor (c.file, c.size);
        EXPECT_EQ (served->getName(), fromFile->getName()) << c.style;
        EXPECT_EQ (served->getStyle(), fromFile->getStyle()) << c.style;
        EXPECT_EQ (served->getStringWidth ("Offline 0.25x"), fromFile->getStringWidth ("Offline 0.25x")) << c.style;
        for (const juce::juce_wchar glyph : { 'g', 'R', '5' })
        {
            juce::Path servedOutline, fileOutline;
            served->getOutlineForGlyph (glyph, servedOutline);
            fromFile->getOutlineForGlyph (glyph, fileOutline);
            EXPECT_FALSE (servedOutline.isEmpty()) << c.style;
            EXPECT_TRUE (servedOutline == fileOutline) << c.style << " " << static_cast<char> (glyph);
        }
        // Read once: a later request is served the same face.
        EXPECT_EQ (lnf.getTypefaceForFont (font ("Roboto", c.style)), served) << c.style;
    }
}

// Whichever thread asks first, the faces are read once and every thread gets the same face.
TEST (RobotoTypefaceLookAndFeelThreads, ConcurrentFirstRequestsShareOneFace)
{
    RobotoTypefaceLookAndFeel fresh;
    constexpr int threads = 4;
    // Sized before the threads start and written at a separate index by each of them, so the slots
    // need no lock.
    std::vector<juce::Typeface::Ptr> served (threads);
    std::atomic<int> waiting { threads };
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t)
        askers.emplace_back ([&, t] {
            waiting.fetch_sub (1);
            // Each thread counts itself in and then spins until all four have arrived, so that the
            // first requests fall as close together as possible. Without this, one thread could
            // finish loading before the next one starts.
            while (waiting.load() > 0)
                std::this_thread::yield();
            served[static_cast<std::size_t> (t)] = fresh.getTypefaceForFont (font ("Roboto", "Bold"));
        });
    // The results may be read after the joins, which also order the threads' writes before the
    // checks.
    for (auto& asker : askers)
        asker.join();

    ASSERT_NE (served[0], nullptr);
    for (const auto& face : served)
        EXPECT_EQ (face, served[0]);
    EXPECT_EQ (fresh.getTypefaceForFont (font ("Roboto", "Bold")), served[0]);
    EXPECT_EQ (served[0]->getStyle(), "Bold");
}

TEST (FontSpec, MakeFontUsesNameStyleAndHeight)
{
    const FontSpec spec { "Roboto", "Light", 14.0f, 0xffcdcdcd };
    const auto f = makeFont (spec);
    EXPECT_EQ (f.getTypefaceName(), "Roboto");
    EXPECT_EQ (f.getTypefaceStyle(), "Light");
    EXPECT_FLOAT_EQ (f.getHeight(), 14.0f);
    // Both functions have to give equal fonts for the same spec.
    EXPECT_EQ (makeFont2 (spec), f);
}
