/*
 * Checks panels, dialogs, the about box and the system report without putting anything on screen.
 * Arithmetic such as centring and drag limits is compared with worked numbers, and laid-out
 * components are asked for their bounds or painted into images. A look-and-feel that matters is
 * set explicitly and detached before it is destroyed. The system report tests swap the
 * process-wide application factory to pose as a plug-in or a standalone program, and the fixture
 * puts it back after each test.
 */
#include "ToolkitTestSupport.h"
#include "ui/toolkit/Dialog.h"
#include "ui/toolkit/InformationsPanel.h"
#include "ui/toolkit/SystemInformation.h"
#include "ui/toolkit/TvkLookAndFeel.h"

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
/** Parses the attributes of the single element of the text, in order. */
juce::StringArray attributeNames (const juce::String& xmlText)
{
    juce::StringArray names;
    if (auto xml = juce::parseXML (xmlText))
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            names.add (xml->getAttributeName (i));
    return names;
}
} // namespace

//==============================================================================
TEST (BasePeer, SearchIsDepthFirstAndGoesOnPastEmptySubtrees)
{
    juce::Component root, emptyBranch, branch, deep;
    BasePeer nested, later, inner;
    // emptyBranch comes first, so a search that returned its empty result at once would never
    // reach nested.
    root.addChildComponent (emptyBranch);
    root.addChildComponent (branch);
    branch.addChildComponent (deep);
    deep.addChildComponent (nested);
    root.addChildComponent (later);
    nested.addChildComponent (inner);
    EXPECT_EQ (nested.getComponentID(), "BasePeer");
    EXPECT_EQ (nested.getSystemInfoContext(), nullptr);
    // later is a direct child, yet nested wins because its branch comes earlier in child order.
    EXPECT_EQ (findBasePeerInChildren (root), &nested);  // found at depth 3 after an empty subtree
    // The starting component itself does not count, even if it is a BasePeer.
    EXPECT_EQ (findBasePeerInChildren (nested), &inner);
    EXPECT_EQ (findBasePeerInChildren (emptyBranch), nullptr);

    juce::Component transformed;
    transformed.setBounds (10, 20, 100, 100);
    transformed.setTransform (juce::AffineTransform::scale (2.0f));
    juce::Component child;
    transformed.addChildComponent (child);
    child.setBounds (5, 5, 10, 10);
    // The child's position is added before the scale: (10 + 5) * 2 = 30, (20 + 5) * 2 = 50, and
    // its size doubles to 20.
    EXPECT_EQ (getScreenRectangleOf (child), juce::Rectangle<int> (30, 50, 20, 20));
}

//==============================================================================
TEST (Panel, CentringArithmetic)
{
    EXPECT_EQ (Panel::centredOver ({ 100, 50, 401, 301 }, 200, 100), juce::Rectangle<int> (200, 150, 200, 100));
    // A panel larger than its area overhangs on both sides; half of 150 - 201 is -25.5 and becomes
    // -25, not -26.
    EXPECT_EQ (Panel::centredOver ({ 0, 0, 150, 75 }, 201, 101), juce::Rectangle<int> (-25, -13, 201, 101));
    EXPECT_EQ (Panel::centredOver ({ -10, -10, 5, 5 }, 3, 3), juce::Rectangle<int> (-9, -9, 3, 3));
}

TEST (Panel, DragClampingTable)
{
    // The new position is the first point minus the second, 150 - 10 = 140 in the first row, then
    // limited to the parent's size less the panel's. In the third row 390 - 10 = 380 is cut to 400
    // - 100 = 300. A panel larger than the parent is shrunk to it, as the last row shows.
    const struct
    {
        juce::Point<int> p, start;
        juce::Rectangle<int> panel;
        int pw, ph;
        juce::Rectangle<int> expected;
    } cases[] = {
        { { 150, 120 }, { 10, 10 }, { 0, 0, 100, 50 }, 400, 300, { 140, 110, 100, 50 } },   // inside
        { { 5, 5 }, { 10, 10 }, { 0, 0, 100, 50 }, 400, 300, { 0, 0, 100, 50 } },            // past the top left
        { { 390, 290 }, { 10, 10 }, { 0, 0, 100, 50 }, 400, 300, { 300, 250, 100, 50 } },     // past the bottom right
        { { 200, 200 }, { 0, 0 }, { 0, 0, 500, 350 }, 400, 300, { 0, 0, 400, 300 } },         // larger than its parent
    };
    for (const auto& c : cases)
        EXPECT_EQ (Panel::clampedDragBounds (c.p, c.start, c.panel, c.pw, c.ph), c.expected) << c.p.toString();
}
//==============================================================================
TEST (Dialog, InitialSizeAndButtonSlots)
{
    Dialog dialog ("Title", {}, 3, nullptr);
    EXPECT_EQ (dialog.getName(), "Dialog");
    // 200 by 100 grown by 20 pixels left and right and 10 above and below, which puts the origin
    // at (-20, -10).
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (-20, -10, 240, 120));  // 200 wide at least

    for (auto* text : { "A", "B", "C" })
        dialog.addButton (text, 1);
    dialog.setSize (300, 120);  // headless: no display to fit the height to
    ASSERT_EQ (dialog.getWidth(), 300);
    // cw = 260: slots of 87, 87 and 86; buttons 60 - 10 wide, centred in their slots.
    const int widest = 60;
    // The expected positions hold only while the button text fits into 60 pixels, so that is
    // checked first.
    ASSERT_LE (dialog.getLookAndFeel().getTextButtonWidthToFitText (*dialog.getButton (0), 21), widest);
    // Slot start, plus half the free room, plus 5 because a button is 10 narrower than its 60: 20
    // + 13 + 5 = 38, then 125 and 212.
    const int expectedX[] = { 20 + (87 - widest) / 2 + 5, 107 + (87 - widest) / 2 + 5, 194 + (86 - widest) / 2 + 5 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (dialog.getButton (i)->getBounds(), juce::Rectangle<int> (expectedX[i], 89, 50, 21)) << i;
        EXPECT_TRUE (dialog.getButton (i)->isVisible());
    }
    EXPECT_EQ (dialog.getButton (1)->getComponentID(), "1");
}

TEST (Dialog, TitleWidthLeavesHalfTheIconAndThreePixels)
{
    tvkLookAndFeel laf;
    juce::Component owner;
    owner.setLookAndFeel (&laf);
    {
        Dialog info ("T", {}, 0, &owner), warning ("T", {}, 1, &owner), error ("T", {}, 2, &owner), plain ("T", {}, 3, &owner);
        // The widths below rest on these two: half of 48 is 24 and half of 56 is 28.
        ASSERT_EQ (laf.getDialogIcon (0).getWidth(), 48);
        ASSERT_EQ (laf.getDialogIcon (1).getWidth(), 56);
        EXPECT_EQ (info.getTitleWidth (260), 260 - 24 - 3);
        EXPECT_EQ (warning.getTitleWidth (260), 260 - 28 - 3);
        EXPECT_EQ (error.getTitleWidth (260), 260 - 24 - 3);
        EXPECT_EQ (plain.getTitleWidth (260), 260 - 3);
        // 2 - 3 and 20 - 24 - 3 would be negative; the width stops at 0.
        EXPECT_EQ (plain.getTitleWidth (2), 0);
        EXPECT_EQ (info.getTitleWidth (20), 0);
    }
    owner.setLookAndFeel (nullptr);

    // Without the toolkit's look no icon is shown, so none reserves room.
    Dialog elsewhere ("T", {}, 1, nullptr);
    // With its icon, type 1 would lose 28 pixels more; here only the 3 are taken off: 260 - 3 =
    // 257.
    EXPECT_EQ (elsewhere.getTitleWidth (260), 257);
}

TEST (Dialog, MessageIsDrawnAlsoWithAnotherLookAndFeel)
{
    juce::LookAndFeel_V4 other;
    Dialog dialog ("Title", "A message long enough to show", 0, nullptr);
    dialog.setLookAndFeel (&other);
    dialog.addButton ("OK", 1);
    dialog.setSize (300, 140);
    const auto withMessage = snapshotOf (dialog);
    // Same size, look and button, without the message: a differing pixel in the band comes from
    // the message text.
    Dialog silent ("Title", {}, 0, nullptr);
    silent.setLookAndFeel (&other);
    silent.addButton ("OK", 1);
    silent.setSize (300, 140);
    const auto withoutMessage = snapshotOf (silent);

    // The message band lies between the top and the button row; no header is drawn above it.
    const juce::Rectangle<int> band (20, 10, 260, dialog.getButton (0)->getY() - 10);
    int differing = 0, messageColoured = 0;
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (withMessage.getPixelAt (x, y) != withoutMessage.getPixelAt (x, y))
            {
                ++differing;
                // Only part of the text has nearly the full colour, because smoothed glyph edges
                // blend with the background.
                messageColoured += near (withMessage.getPixelAt (x, y), juce::Colour (0xffcdcdcd), 12) ? 1 : 0;
            }
    EXPECT_GT (differing, 100);
    EXPECT_GT (messageColoured, 5);
    dialog.setLookAndFeel (nullptr);
    silent.setLookAndFeel (nullptr);
}

//==============================================================================
class SystemInfoTest : public ::testing::Test
{
protected:
    // The shared test main registers an application factory, which makes the process look like a
    // standalone application; a plug-in has none.
    void asPlugin() { juce::JUCEApplicationBase::createInstance = nullptr; }
    // The factory pointer is global, so without this the following tests would run as a plug-in
    // too.
    void TearDown() override { juce::JUCEApplicationBase::createInstance = saved; }
    // Taken when the fixture is constructed, before a test body can call asPlugin().
    decltype (juce::JUCEApplicationBase::createInstance) saved = juce::JUCEApplicationBase::createInstance;
};

TEST_F (SystemInfoTest, PluginAttributesInOrder)
{
    asPlugin();
    const auto text = createSystemInfo ("pliventaAAX", "2.3.1", nullptr);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Without a context there is no PluginWrapperType between ProductWrapper and HostType.
    EXPECT_EQ (attributeNames (text), juce::StringArray ({ "JuceVersion", "OSType", "OSBuild", "CPUVendor", "NumCPUs", "CPUSpeed",
                                                           "ProductBuild", "ProductName", "ProductVersion", "ProductWrapper",
                                                           "HostType", "HostPath" }));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SystemInfo");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_EQ (xml->getStringAttribute ("ProductWrapper"), "Plugin");
    EXPECT_EQ (xml->getStringAttribute ("OSType"), "Unknown OS");
    EXPECT_EQ (xml->getIntAttribute ("NumCPUs"), juce::SystemStats::getNumCpus());
    EXPECT_EQ (xml->getStringAttribute ("JuceVersion"), juce::SystemStats::getJUCEVersion());
    // /proc/self/exe links to the running program, which for a plug-in is the host.
    EXPECT_EQ (xml->getStringAttribute ("HostPath"), juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName());

    // The vendor is the processor's own, as the kernel reports it.
    juce::String vendor;
    // The kernel repeats the line for each processor; the first is enough.
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/cpuinfo").loadFileAsString()))
        if (line.startsWith ("vendor_id"))
        {
            vendor = line.fromFirstOccurrenceOf (":", false, false).trim();
            break;
        }
    EXPECT_EQ (xml->getStringAttribute ("CPUVendor"), vendor);
    // Also catches a machine without a vendor_id line, where two empty strings would be equal.
    EXPECT_EQ (vendor.length(), 12);
}

TEST_F (SystemInfoTest, ContextAddsTheWrapperTypeBeforeTheHost)
{
    asPlugin();
    // 5 is the wrapper type that is reported as AAX below.
    SystemInfoContext context { 5 };
    const auto names = attributeNames (createSystemInfo ("p", "v", &context));
    const int wrapper = names.indexOf ("PluginWrapperType");
    EXPECT_EQ (wrapper, names.indexOf ("ProductWrapper") + 1);
    EXPECT_EQ (names.indexOf ("HostType"), wrapper + 1);
    EXPECT_EQ (juce::parseXML (createSystemInfo ("p", "v", &context))->getStringAttribute ("PluginWrapperType"), "AAX");
}

TEST_F (SystemInfoTest, StandaloneEndsWithTheProduct)
{
    // The factory only has to be set to mark a standalone program; what it returns plays no part.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    SystemInfoContext context { 5 };
    const auto names = attributeNames (createSystemInfo ("p", "v", &context));
    // The context is ignored here: neither wrapper type nor host follows.
    EXPECT_EQ (names[names.size() - 1], "ProductWrapper");
    EXPECT_EQ (juce::parseXML (createSystemInfo ("p", "v", nullptr))->getStringAttribute ("ProductWrapper"), "Standalone");
}

TEST_F (SystemInfoTest, NamesAreEscapedAndTablesBounded)
{
    asPlugin();
    const juce::String tricky ("a \"quoted\" <name> & more");
    const auto text = createSystemInfo (tricky, "1 < 2", nullptr);
    EXPECT_TRUE (text.contains ("&quot;quoted&quot; &lt;name&gt; &amp; more"));
    EXPECT_EQ (juce::parseXML (text)->getStringAttribute ("ProductName"), tricky);
    EXPECT_EQ (getWrapperTypeName (0), "Undefined");
    EXPECT_EQ (getWrapperTypeName (6), "Standalone");
    // Valid types run from 0 to 6; numbers on either side fall back to the name for 0.
    EXPECT_EQ (getWrapperTypeName (7), "Undefined");
    EXPECT_EQ (getWrapperTypeName (-1), "Undefined");
    EXPECT_EQ (getOperatingSystemName (0x207), "Windows 10");
    EXPECT_EQ (getOperatingSystemName (0x2000), "Unknown OS");
}

//==============================================================================
// The fallback address reaches users (the website button, the missing-manual question): until
// the maker has a public site it stays on the reserved domain, like the product's addresses.
TEST (AboutBox, MakersFallbackAddressIsOnTheReservedDomain)
{
    EXPECT_TRUE (juce::URL (InformationsPanel::makerWebAddress).getDomain().endsWith (".invalid"))
        << InformationsPanel::makerWebAddress;
}

TEST (AboutBox, ButtonRows)
{
    tvkLookAndFeel laf;
    juce::Component owner;
    owner.setLookAndFeel (&laf);
    {
        InformationsPanel about ({ "pliventaAAX", "2.3.1", &owner, nullptr, {} });
        about.resized();
        EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
        EXPECT_EQ (about.getName(), "Panel");
        // The first three rows are 21 pixels high with one pixel between them, 110 + 21 + 1 = 132;
        // the last keeps two, 154 + 21 + 2 = 177.
        EXPECT_EQ (about.getOpenGuideButton().getBounds(), juce::Rectangle<int> (30, 110, 240, 21));
        EXPECT_EQ (about.getVisitWebsiteButton().getBounds(), juce::Rectangle<int> (30, 132, 240, 21));
        EXPECT_EQ (about.getCopyInfoButton().getBounds(), juce::Rectangle<int> (30, 154, 240, 21));
        EXPECT_EQ (about.getCloseButton().getBounds(), juce::Rectangle<int> (30, 177, 240, 21));
        EXPECT_EQ (about.getVisitWebsiteButton().getButtonText(), "Visit tevrak online");
        EXPECT_EQ (about.getCopyInfoButton().findColour (juce::TextButton::textColourOffId).getARGB(), 0xffcdcdcdu);
        EXPECT_TRUE (about.closeOnDoubleClick);
        // The look-and-feel comes from the owner; none was set on the box itself.
        EXPECT_EQ (&about.getLookAndFeel(), &laf);

        about.setSize (300, 100);  // rows shrink to nothing, never negative
        EXPECT_EQ (about.getCloseButton().getBounds(), juce::Rectangle<int> (30, 100, 240, 21));
    }
    // The box is gone with the inner block, so only the owner still refers to laf.
    owner.setLookAndFeel (nullptr);
}
