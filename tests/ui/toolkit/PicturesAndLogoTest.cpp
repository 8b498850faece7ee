/*
 * Checks the built-in pictures and their PNG decoding, the cycling and drawing of an image set,
 * and the logo from its SVG text to the component that shows it. Sizes and bounds are compared as
 * numbers, while drawing is checked by painting into an image and probing chosen pixels. Missing
 * input is tested along the way: broken bytes, null pictures, empty sets and a logo component
 * without a drawable.
 */
#include "ToolkitTestSupport.h"
#include "ui/toolkit/ImageSet.h"
#include "ui/toolkit/Logo.h"
#include "ui/toolkit/ToolkitPictures.h"
#include "plv_toolkit_pictures_resources.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// The memory is left uncleared on creation because the fill below overwrites every pixel.
juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), c);
    return image;
}
} // namespace

TEST (Pictures, SizesAndFormat)
{
    using Id = Pictures::Id;
    // The sizes are exact pixel counts. The last two pictures differ slightly, 450 by 450 against
    // 449 by 437, and the bounds test below relies on that.
    const struct
    {
        Id id;
        int w, h;
    } expected[] = { { Id::infoIcon, 48, 48 },      { Id::warningIcon, 56, 48 },    { Id::errorIcon, 48, 48 },
                     { Id::infoSymbol, 28, 28 },    { Id::questionSymbol, 28, 28 }, { Id::sliderLeftEnd, 20, 30 },
                     { Id::sliderRightEnd, 20, 30 }, { Id::productPanel, 450, 450 }, { Id::productWave, 449, 437 } };
    for (const auto& e : expected)
    {
        const auto image = Pictures::load (e.id);
        // An assertion, because the size checks mean nothing for a null image; it ends the test at
        // the first picture that fails to load.
        ASSERT_TRUE (image.isValid()) << (int) e.id;
        EXPECT_EQ (image.getWidth(), e.w) << (int) e.id;
        EXPECT_EQ (image.getHeight(), e.h) << (int) e.id;
        EXPECT_TRUE (image.hasAlphaChannel()) << (int) e.id;
    }
}

TEST (Pictures, BadBytesGiveANullImage)
{
    const char notPng[] = "definitely not a PNG file";
    EXPECT_FALSE (decodePngImage (notPng, sizeof (notPng)).isValid());
    EXPECT_FALSE (decodePngImage (nullptr, 0).isValid());
    // A real header with the rest cut off.
    EXPECT_FALSE (decodePngImage (pictures::info_icon_png, pictures::info_icon_pngSize / 2).isValid());
    // The same bytes in full do decode, so the failure above comes from the cut and not from the
    // data.
    EXPECT_TRUE (decodePngImage (pictures::info_icon_png, pictures::info_icon_pngSize).isValid());
}

TEST (ImageSet, BoundsAreTheUnionAndHalfSize)
{
    ImageSet set;
    set.addImage (juce::Image());  // a null picture leaves the bounds as they are
    EXPECT_TRUE (set.getBounds().isEmpty());
    set.addImage (Pictures::load (Pictures::Id::productPanel));
    set.addImage (Pictures::load (Pictures::Id::productWave));
    // The union takes the larger extent in each direction, so the smaller wave picture adds
    // nothing to the panel's 450 by 450.
    EXPECT_EQ (set.getBounds(), juce::Rectangle<int> (0, 0, 450, 450));
    EXPECT_EQ (set.getHalfSizeBounds(), juce::Rectangle<float> (0, 0, 225, 225));
    // The null picture counts as an entry although it has no effect on the bounds.
    EXPECT_EQ (set.getNumImages(), 3);
}

TEST (ImageSet, NextImageCyclesFromTheSecond)
{
    // Comparing juce::Image objects tests whether they share the same pixel data, not whether they
    // look alike. The set must therefore hand back the very pictures it was given.
    const auto a = solid (1, 1, juce::Colours::red), b = solid (2, 1, juce::Colours::green), c = solid (3, 1, juce::Colours::blue);
    ImageSet set (juce::Array<juce::Image> { a, b, c });
    EXPECT_EQ (set.getFirstImage(), a);
    // The position moves on before a picture is returned, so the first call gives b, and a comes
    // up after the wrap. Asking for the first image beforehand does not disturb this.
    for (const auto& expected : { b, c, a, b })
        EXPECT_EQ (set.getNextImage(), expected);

    // With no pictures there is nothing to cycle through, and both getters return a null image.
    ImageSet empty;
    EXPECT_FALSE (empty.getNextImage().isValid());
    EXPECT_FALSE (empty.getFirstImage().isValid());
}

TEST (ImageSet, DrawFirstImageStretchesToTheArea)
{
    ImageSet set (juce::Array<juce::Image> { solid (2, 2, juce::Colours::red) });
    // The area covers pixels 5 to 14 in both directions, so the 2 by 2 picture grows fivefold. The
    // probes sit on its two opposite corners and just outside its left and right edges.
    const auto image = paintInto (20, 20, [&] (juce::Graphics& g) { set.drawFirstImage (g, { 5, 5, 10, 10 }); });
    EXPECT_TRUE (pixelIs (image, 5, 5, juce::Colours::red));
    EXPECT_TRUE (pixelIs (image, 14, 14, juce::Colours::red));
    EXPECT_TRUE (isClear (image, 4, 10));
    EXPECT_TRUE (isClear (image, 15, 10));

    ImageSet empty;
    const auto nothing = paintInto (20, 20, [&] (juce::Graphics& g) { empty.drawFirstImage (g, { 0, 0, 20, 20 }); });
    EXPECT_EQ (countOpaque (nothing, nothing.getBounds()), 0);
}

TEST (Logo, SvgHasTwoEvenOddPathsUnderTheRoot)
{
    const auto xml = juce::XmlDocument::parse (Pictures::logoSvgText());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("svg"));
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 800 800");
    juce::StringArray ids;
    // The iterator visits direct children only, so a path nested in a group would be missing from
    // the list. The order of the ids is checked as well.
    for (auto* child : xml->getChildWithTagNameIterator ("path"))
    {
        ids.add (child->getStringAttribute ("id"));
        EXPECT_EQ (child->getStringAttribute ("fill-rule"), "evenodd");
    }
    EXPECT_EQ (ids, juce::StringArray ("tevrak", "bubbles"));
}

TEST (Logo, RegionsTakeTheirFillColours)
{
    const juce::Colour bubbles (0xffffa500), wordMark (0xff808080);
    auto logo = createLogoDrawable (bubbles, wordMark);
    ASSERT_NE (logo, nullptr);
    // The ids from the SVG text must survive as component ids, since this is how a region can be
    // found in the finished drawable.
    ASSERT_NE (logo->findChildWithID ("tevrak"), nullptr);
    ASSERT_NE (logo->findChildWithID ("bubbles"), nullptr);

    // The image has the size of the viewBox, 800 by 800, so the probe positions below can be read
    // as SVG coordinates.
    const auto image = paintInto (800, 800, [&] (juce::Graphics& g) { logo->draw (g, 1.0f); });
    EXPECT_TRUE (pixelIs (image, 600, 360, bubbles, 0));   // the large bubble
    EXPECT_TRUE (pixelIs (image, 690, 220, bubbles, 0));   // the small one on the right
    EXPECT_TRUE (isClear (image, 530, 305));               // the highlight hole of the large bubble
    EXPECT_TRUE (pixelIs (image, 145, 540, wordMark, 0));  // the stem of the t
    EXPECT_TRUE (pixelIs (image, 250, 485, wordMark, 0));  // the top bar of the e
    EXPECT_TRUE (isClear (image, 250, 510));               // the counter of the e (even-odd)
    EXPECT_TRUE (isClear (image, 100, 100));
}

TEST (Logo, ComponentFitsTheLogoInProportionAndCentred)
{
    TevrakLogo component (createLogoDrawable (juce::Colours::orange, juce::Colours::grey));
    ASSERT_NE (component.getLogo(), nullptr);
    const auto logoBounds = component.getLogo()->getDrawableBounds();
    // The aspect below divides by the height, so empty bounds have to end the test here.
    ASSERT_FALSE (logoBounds.isEmpty());
    const float aspect = logoBounds.getWidth() / logoBounds.getHeight();

    // A wide, a tall and a square box, so that either direction can be the one that limits the
    // size.
    for (const auto size : { juce::Point<int> (200, 100), { 100, 200 }, { 160, 160 } })
    {
        component.setBounds (0, 0, size.x, size.y);
        // The drawable keeps its own bounds and is fitted by a transform, so applying that
        // transform gives the area it takes up in the component.
        const auto area = logoBounds.transformedBy (component.getLogo()->getTransform());
        // In proportion: the fitted logo keeps its aspect and touches two opposite sides.
        EXPECT_NEAR (area.getWidth() / area.getHeight(), aspect, 1e-3f) << size.toString();
        const bool fillsWidth = std::abs (area.getWidth() - (float) size.x) < 0.01f;
        const bool fillsHeight = std::abs (area.getHeight() - (float) size.y) < 0.01f;
        EXPECT_TRUE (fillsWidth || fillsHeight) << area.toString();
        // Centred.
        EXPECT_NEAR (area.getCentreX(), (float) size.x / 2.0f, 0.01f) << area.toString();
        EXPECT_NEAR (area.getCentreY(), (float) size.y / 2.0f, 0.01f) << area.toString();
    }

    // By pixels: the painted logo in a wide box is the logo drawn in proportion, centred, and
    // nothing lies beside that area.
    component.setBounds (0, 0, 200, 100);
    const auto painted = snapshotOf (component);
    auto reference = createLogoDrawable (juce::Colours::orange, juce::Colours::grey);
    const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred).appliedTo (logoBounds, { 0.0f, 0.0f, 200.0f, 100.0f });
    const auto inProportion = paintInto (200, 100, [&] (juce::Graphics& g) {
        // The target rectangle already has the logo's proportions, so stretching to fill it does
        // not distort anything.
        reference->drawWithin (g, fitted, juce::RectanglePlacement::stretchToFit, 1.0f);
    });
    int compared = 0, differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x, ++compared)
            differing += near (painted.getPixelAt (x, y), inProportion.getPixelAt (x, y), 8) ? 0 : 1;
    // All 200 * 100 = 20000 pixels are compared, so fewer than 40 may differ by more than the
    // tolerance of 8. That leaves room for small differences along smoothed edges.
    EXPECT_LT (differing, compared / 500);
    // Rounded outwards, so that partly covered edge pixels count as logo and not as the empty
    // margin.
    const int left = (int) std::floor (fitted.getX()), right = (int) std::ceil (fitted.getRight());
    // Without a real margin the two checks for empty sides would pass without testing anything.
    ASSERT_GT (left, 10);
    EXPECT_EQ (countOpaque (painted, { 0, 0, left, 100 }), 0);
    EXPECT_EQ (countOpaque (painted, { right, 0, 200 - right, 100 }), 0);
    // Guards against a blank picture, which would satisfy both margin checks.
    EXPECT_GT (countOpaque (painted, { left, 0, right - left, 100 }), 1000);
}

TEST (Logo, WithoutADrawableThereIsNothingToShow)
{
    TevrakLogo empty (nullptr);
    // Setting the bounds triggers the fitting, which here has no drawable to work on.
    empty.setBounds (0, 0, 40, 20);  // nothing to fit, nothing breaks
    EXPECT_EQ (empty.getLogo(), nullptr);
    EXPECT_EQ (empty.getNumChildComponents(), 0);
    const auto painted = snapshotOf (empty);
    EXPECT_EQ (countOpaque (painted, painted.getBounds()), 0);
}
