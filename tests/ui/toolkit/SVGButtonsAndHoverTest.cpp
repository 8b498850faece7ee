/*
 * Checks where the SVG buttons place their images, which image and colour they show in each state,
 * and how the hover and disabled effect comes and goes on a component. Most image checks walk the
 * drawable tree for a fill colour; a few render the component and look at pixels. A toggle button
 * that paints through a function and the saving of key mappings are covered too. The mapping test
 * goes from a changed mapping through the message loop to the settings, and from there into a
 * second mapping set.
 */
#include "TemporarySettings.h"
#include "ToolkitTestSupport.h"
#include "ui/toolkit/HoverEffects.h"
#include "ui/toolkit/SVGImageButtons.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// Both squares fill their 10 by 10 area from the origin, so the image bounds are known and the
// expected placements can be worked out by hand.
const char* const redSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0 0 L10 0 L10 10 L0 10 Z\" fill=\"#ff0000\"/></svg>";
const char* const blueSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0 0 L10 0 L10 10 L0 10 Z\" fill=\"#0000ff\"/></svg>";

/** The fill colour of the first shape in the drawable. */
juce::Colour centreColourOf (const juce::Component* drawable)
{
    if (drawable == nullptr)
        return {};
    if (auto* shape = dynamic_cast<const juce::DrawableShape*> (drawable))
        return shape->getFill().colour;
    // The search goes depth first and treats a transparent result as nothing found, so a shape
    // without a visible fill is passed over for the next sibling.
    for (auto* child : drawable->getChildren())
        if (auto colour = centreColourOf (child); ! colour.isTransparent())
            return colour;
    return {};
}

int totalDrawables (const juce::Component& c)
{
    // Starts at 1 for the component itself, so a component without children counts as 1.
    int n = 1;
    for (auto* child : c.getChildren())
        n += totalDrawables (*child);
    return n;
}
} // namespace

TEST (SVGImageButton, PlacementTable)
{
    const juce::Rectangle<float> b (0, 0, 10, 10);
    using J = juce::Justification;
    struct Case { int flags; juce::Rectangle<float> expected; };
    // For a 10 by 10 image in a 40 by 20 button with margin 3, right is 40 - 10 - 3 = 27, bottom
    // is 20 - 10 - 3 = 7, and the centre is (40 - 10) / 2 = 15 by (20 - 10) / 2 = 5. The last
    // case, centredTop, has no placement of its own and leaves the image where it was.
    for (auto c : { Case { J::topLeft, { 3, 3, 10, 10 } }, Case { J::topRight, { 27, 3, 10, 10 } },
                    Case { J::bottomLeft, { 3, 7, 10, 10 } }, Case { J::bottomRight, { 27, 7, 10, 10 } },
                    Case { J::centredLeft, { 3, 5, 10, 10 } }, Case { J::centredRight, { 27, 5, 10, 10 } },
                    Case { J::centred, { 15, 5, 10, 10 } }, Case { J::centredTop, { 0, 0, 10, 10 } } })
    {
        EXPECT_EQ (placeImage (b, 40, 20, 3, J (c.flags)), c.expected) << c.flags;
        // At scale 1 the scaled button places exactly alike.
        EXPECT_EQ (ScaledSVGImageButton::placeScaledImage (b, 1.0f, 40, 20, 3, J (c.flags)), c.expected) << c.flags;
    }
    // Vertically centred placements keep whole-pixel offsets from the drawable's own origin.
    EXPECT_EQ (placeImage ({ 0.5f, 0.25f, 10, 9 }, 40, 20, 3, J (J::centred)), juce::Rectangle<float> (14.5f, 5.25f, 10, 9));
}

TEST (ScaledSVGImageButton, ScaledPlacements)
{
    const juce::Rectangle<float> r (0, 0, 20, 10);
    using J = juce::Justification;
    // The image grows from 20 by 10 to 30 by 15 around the centre of its unscaled place, so the
    // corner at 3, 3 moves back by half the growth: 3 - 5 = -2 and 3 - 2.5 = 0.5.
    EXPECT_EQ (ScaledSVGImageButton::placeScaledImage (r, 1.5f, 60, 30, 3, J (J::topLeft)),
               juce::Rectangle<float> (-2.0f, 0.5f, 30, 15));
    // Centred placement uses the scaled size: (60 - 30) / 2 = 15 and (30 - 15) / 2 = 7.5. Centred
    // left keeps that height but starts at the plain margin of 3, without the shift of the corner
    // case.
    EXPECT_EQ (ScaledSVGImageButton::placeScaledImage (r, 1.5f, 60, 30, 3, J (J::centred)),
               juce::Rectangle<float> (15.0f, 7.5f, 30, 15));
    EXPECT_EQ (ScaledSVGImageButton::placeScaledImage (r, 1.5f, 60, 30, 3, J (J::centredLeft)),
               juce::Rectangle<float> (3.0f, 7.5f, 30, 15));
    // A negative scale gives an empty rectangle, not one with a negative size.
    EXPECT_EQ (ScaledSVGImageButton::placeScaledImage (r, -1.0f, 60, 30, 3, J (J::centredTop)),
               juce::Rectangle<float> (20.0f, 10.0f, 0, 0));

    SVGButtonImages images;
    images.normalSvg = redSquare;
    images.imageJustification = J (J::topLeft);
    ScaledSVGImageButton button ("scaled", images, 1.5f);
    button.setSize (60, 30);
    button.initialise();
    // The first bounds are those of the scaled image before it is placed: growing from 10 to 15
    // around the centre moves the origin to -2.5. Placing it top left adds the margin of 3, hence
    // 0.5 below.
    EXPECT_EQ (button.getScaledImageBounds(), juce::Rectangle<float> (-2.5f, -2.5f, 15, 15));
    EXPECT_EQ (button.getImageBounds(), juce::Rectangle<float> (0.5f, 0.5f, 15, 15));
    EXPECT_TRUE (button.getProperties().contains (hoverEffectSetterKey));
}

TEST (SVGImageButton, ImagesFromSvgTexts)
{
    SVGButtonImages images;
    images.normalSvg = redSquare;
    SVGImageButton keepsColours ("own", images);
    keepsColours.setSize (40, 20);
    EXPECT_TRUE (near (centreColourOf (keepsColours.getNormalImage()), juce::Colours::red));
    // With no justification given the image is centred: (40 - 10) / 2 = 15 and (20 - 10) / 2 = 5.
    EXPECT_EQ (keepsColours.getImageBounds(), juce::Rectangle<float> (15, 5, 10, 10));

    images.normalColourId = 0x1234500;  // not specified anywhere yet: the SVG's colour stays
    SVGImageButton unspecified ("unspecified", images);
    EXPECT_TRUE (near (centreColourOf (unspecified.getNormalImage()), juce::Colours::red));
    images.secondSvg = blueSquare;
    // With this off, the second image stands for the toggled state and not for hovering.
    images.secondImageOnHover = false;
    SVGImageButton recoloured ("recoloured", images);
    recoloured.setColour (0x1234500, juce::Colours::green);  // a colour change rebuilds the images
    EXPECT_TRUE (near (centreColourOf (recoloured.getNormalImage()), juce::Colours::green));
    EXPECT_EQ (recoloured.getOverImage(), recoloured.getNormalImage());  // no hover image of its own
    recoloured.setToggleState (true, juce::dontSendNotification);
    // The second image keeps its own blue: the colour set above recolours the normal image alone.
    EXPECT_TRUE (near (centreColourOf (recoloured.getCurrentImage()), juce::Colours::blue));

    images.secondImageOnHover = true;
    SVGImageButton hover ("hover", images);
    EXPECT_TRUE (near (centreColourOf (hover.getOverImage()), juce::Colours::blue));
    EXPECT_TRUE (near (centreColourOf (hover.getDownImage()), juce::Colours::blue));

    // A visible glow adds children to the image; a transparent one none.
    SVGButtonImages glowing;
    glowing.normalSvg = redSquare;
    glowing.glow = juce::DropShadow (juce::Colours::white, 4, {});
    SVGImageButton withGlow ("glow", glowing);
    // Compared with a button made from the same SVG without a glow, so the extra children can come
    // from nothing else.
    EXPECT_GT (totalDrawables (*withGlow.getNormalImage()), totalDrawables (*keepsColours.getNormalImage()));

    SVGImageButton empty ("empty", SVGButtonImages());
    empty.setSize (40, 20);
    // Without an image the bounds are the button's area less the margin of 3 on each side: 40 - 6
    // = 34 by 20 - 6 = 14.
    EXPECT_EQ (empty.getImageBounds(), juce::Rectangle<float> (3, 3, 34, 14));
}

TEST (SVGImageButton, OnlyTheSecondImage)
{
    SVGButtonImages images;
    images.secondSvg = blueSquare;
    SVGImageButton hover ("hover", images, juce::DrawableButton::ImageRaw);
    hover.setSize (40, 20);
    ASSERT_NE (hover.getNormalImage(), nullptr);
    // The normal image exists but draws nothing, which is why the pixels are checked as well as
    // the pointer.
    EXPECT_EQ (countOpaque (snapshotOf (hover), { 0, 0, 40, 20 }), 0);  // the normal look shows nothing
    EXPECT_TRUE (near (centreColourOf (hover.getOverImage()), juce::Colours::blue));
    EXPECT_TRUE (near (centreColourOf (hover.getDownImage()), juce::Colours::blue));

    images.secondImageOnHover = false;
    SVGImageButton toggled ("toggled", images, juce::DrawableButton::ImageRaw);
    toggled.setSize (40, 20);
    EXPECT_EQ (toggled.getOverImage(), toggled.getNormalImage());
    // Clears the background that a toggled button would fill in, so the pixel below can show the
    // image's colour exactly.
    toggled.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    toggled.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (centreColourOf (toggled.getCurrentImage()), juce::Colours::blue));
    // The raw style leaves the image at its own origin, so 5, 5 lies inside the square; centred,
    // it would start at x = 15.
    EXPECT_TRUE (pixelIs (snapshotOf (toggled), 5, 5, juce::Colours::blue, 0));
}

TEST (ToggleButton, PaintsThroughItsFunction)
{
    // Static so that the lambda can write to them without capturing anything, which lets it be
    // passed as a plain function pointer.
    static juce::Array<bool> downs;
    static juce::Button* painted = nullptr;
    Components::ToggleButton button ("t", [] (juce::Graphics& g, juce::Button& b, juce::Button& same, bool down) {
        painted = &same;
        downs.add (down);
        g.fillAll (b.getToggleState() ? juce::Colours::white : juce::Colours::black);
    });
    button.setSize (4, 4);
    const auto image = snapshotOf (button);
    EXPECT_EQ (painted, &button);
    // One entry means that the snapshot painted the button once, and false that it was not held
    // down.
    EXPECT_EQ (downs, juce::Array<bool> ({ false }));
    EXPECT_TRUE (pixelIs (image, 1, 1, juce::Colours::black, 0));
}

TEST (HoverEffects, OneSetterPerComponentAndTheDisabledLook)
{
    juce::Component component;
    component.setSize (10, 10);
    attachHoverAndDisableStateEffect (component, 0.5f);
    auto* setter = component.getProperties()[hoverEffectSetterKey].getObject();
    ASSERT_NE (dynamic_cast<HoverAndDisableStateEffectSetter*> (setter), nullptr);
    attachHoverAndDisableStateEffect (component, 0.9f);
    // A second attach keeps the setter already stored in the properties, along with its factor:
    // the 0.5 read further down is from the first call, not the 0.9 of this one.
    EXPECT_EQ (component.getProperties()[hoverEffectSetterKey].getObject(), setter);
    EXPECT_EQ (component.getComponentEffect(), nullptr);

    component.setEnabled (false);
    auto* effect = dynamic_cast<HoverImageEffect*> (component.getComponentEffect());
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getFactor(), 0.5f);

    auto* asSetter = static_cast<HoverAndDisableStateEffectSetter*> (setter);
    // Built by hand so that the handler can be called without a real pointer.
    const juce::MouseEvent exit (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, juce::Time(), {}, juce::Time(), 1, false);
    // Leaving normally ends the hover look, but a disabled component has to keep its faded one.
    asSetter->mouseExit (exit);
    EXPECT_EQ (component.getComponentEffect(), effect);  // still disabled

    component.setEnabled (true);
    EXPECT_EQ (component.getComponentEffect(), nullptr);

    // The effect fades by alpha times its factor.
    juce::Image image (juce::Image::ARGB, 2, 2, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colours::white);
    juce::Image target (juce::Image::ARGB, 2, 2, true, juce::SoftwareImageType());
    {
        juce::Graphics g (target);
        // The component has already dropped the effect, so it has to outlive its detachment to be
        // applied here.
        effect->applyEffect (image, g, 1.0f, 1.0f);
    }
    // Opaque white at alpha 1.0 and factor 0.5 gives 255 * 0.5 = 127.5; the tolerance allows for
    // rounding.
    EXPECT_NEAR (target.getPixelAt (0, 0).getAlpha(), 128, 2);
}

TEST (KeyMappingAutoSaver, StoresChangesOfItsOwnMappingSetOnly)
{
    TemporarySettings settings ("keyMappingTest");
    juce::ApplicationCommandManager commands;
    juce::ApplicationCommandInfo info (0x2001);
    info.setInfo ("Play", "Starts playback", "Transport", 0);
    commands.registerCommand (info);
    juce::KeyPressMappingSet mappings (commands);

    KeyMappingAutoSaver saver (mappings, settings.properties);
    juce::ChangeBroadcaster other;
    // Called directly with a foreign broadcaster: the saver has to compare the source with its own
    // mapping set and store nothing.
    saver.changeListenerCallback (&other);
    EXPECT_FALSE (settings.properties.getUserSettings()->containsKey ("KeyMapping"));

    mappings.addKeyPress (0x2001, juce::KeyPress ('p', juce::ModifierKeys::commandModifier, 0));
    // The mapping set announces a change through the message loop, so nothing is stored until it
    // has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    const auto stored = settings.properties.getUserSettings()->getXmlValue ("KeyMapping");
    ASSERT_NE (stored, nullptr);
    // The command number is stored in hexadecimal, so 0x2001 appears as 2001; in decimal it would
    // be 8193.
    EXPECT_TRUE (stored->toString().contains ("2001"));

    // The command has no default key, so a mapping found in this new set can come from the stored
    // settings alone.
    juce::KeyPressMappingSet fresh (commands);
    EXPECT_TRUE (KeyMappingAutoSaver::restore (fresh, settings.properties));
    EXPECT_TRUE (fresh.containsMapping (0x2001, juce::KeyPress ('p', juce::ModifierKeys::commandModifier, 0)));
}
