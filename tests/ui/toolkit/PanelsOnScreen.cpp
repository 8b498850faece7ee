// Panels, dialogs and the about box in real windows: run under xvfb-run (without a display the
// tests fail, saying so).
#include "OnScreenTest.h"
#include "ToolkitTestSupport.h"
#include "ui/toolkit/Dialog.h"
#include "ui/toolkit/InformationsPanel.h"
#include "ui/toolkit/PlatformServices.h"
#include "ui/toolkit/SystemInformation.h"
#include "ui/toolkit/TvkLookAndFeel.h"
#include <cmath>
#include <thread>

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// Takes the place of the platform services for as long as it lives, so tests see which documents
// and addresses would be opened without launching anything. The destructor puts back the services
// found at construction; nested instances must therefore go in reverse order.
struct RecordingServices : PlatformServices
{
    RecordingServices() { previous = setPlatformServices (this); }
    ~RecordingServices() override { setPlatformServices (previous); }
    bool fileExists (const juce::String& path) override { return existing.contains (path); }
    bool openDocument (const juce::String& path) override
    {
        documents.add (path);
        return launches;
    }
    bool openUrl (const juce::String& url) override
    {
        urls.add (url);
        return launches;
    }
    juce::StringArray existing, documents, urls;
    bool launches = true;
    PlatformServices* previous = nullptr;
};

template <typename Type>
Type* findChildOfType (juce::Component& parent)
{
    // Looks at direct children only, from the back of the z-order, and gives null if none matches.
    for (auto* c : parent.getChildren())
        if (auto* t = dynamic_cast<Type*> (c))
            return t;
    return nullptr;
}

/** Panels without an owner become desktop windows of their own. */
template <typename Type>
Type* findDesktopWindowOfType()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* t = dynamic_cast<Type*> (desktop.getComponent (i)))
            return t;
    return nullptr;
}
} // namespace

/** A borderless plug-in window whose content is a BasePeer, with the mouse over it. */
class OnScreen : public OnScreenTest
{
protected:
    // The numbers in the tests follow from this rectangle: its centre is (100 + 300, 100 + 250) =
    // (400, 350), and coordinates inside the peer run to 600 by 500.
    OnScreen() : OnScreenTest ("plug-in window", { 100, 100, 600, 500 }) {}

    void fillWindow() override
    {
        // As in the plug-in, whose window makes the toolkit's look-and-feel the default one.
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);
        peer = std::make_unique<BasePeer>();
        peer->setLookAndFeel (&laf);
        window->addAndMakeVisible (*peer);
        peer->setBounds (window->getLocalBounds());
        // Ownerless panels look for the peer under the mouse, so the pointer has to be there
        // before a test begins.
        pointAt (*peer);
    }

    void TearDown() override
    {
        // Some tests have already deleted the peer.
        if (peer != nullptr)
        {
            // Removes what a test left open on the peer, such as the about box after a failed
            // launch, before the peer itself goes.
            peer->deleteAllChildren();
            peer->setLookAndFeel (nullptr);
        }
        peer.reset();
        closeWindow (30);
        // laf is a member and dies with the fixture, so it may not remain the default.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void pointAt (juce::Component& c)
    {
        juce::Desktop::setMousePosition (c.getScreenBounds().getCentre());
        dispatch (30);
    }

    void pointAway()
    {
        juce::Desktop::setMousePosition ({ 5, 5 });
        dispatch (30);
    }

    // Declared first and so destroyed last, after the components that draw with it.
    tvkLookAndFeel laf;
    RecordingServices services;
    std::unique_ptr<BasePeer> peer;
};

//==============================================================================
TEST_F (OnScreen, PeerUnderTheMouseIsFound)
{
    EXPECT_EQ (juce::Desktop::getMousePosition(), peer->getScreenBounds().getCentre());
    EXPECT_EQ (findBasePeerUnderMouse(), peer.get());
    pointAway();
    EXPECT_EQ (findBasePeerUnderMouse(), nullptr);
}

TEST_F (OnScreen, DropShadowFollowsItsTargetAndLeavesNothingBehind)
{
    juce::Component target;
    peer->addChildComponent (target);
    auto fx = std::make_unique<DropShadowFX> (juce::DropShadow (juce::Colour (0x90000000), 4, {}));
    fx->setTarget (&target);
    EXPECT_EQ (fx->getShadowComponent(), nullptr);  // invisible and 0 x 0
    target.setVisible (true);
    EXPECT_EQ (fx->getShadowComponent(), nullptr);  // visible, still 0 x 0
    target.setBounds (100, 120, 80, 50);
    auto* shadow = fx->getShadowComponent();
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (shadow->getName(), "Shadow");
    // Each side reaches 40 pixels past the target: 100 - 40 = 60, 120 - 40 = 80, 80 + 2 * 40 = 160
    // and 50 + 2 * 40 = 130.
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (60, 80, 160, 130));
    // The shadow must sit directly behind its target, one index lower, and so above everything
    // else the target covers.
    EXPECT_EQ (peer->getIndexOfChildComponent (shadow) + 1, peer->getIndexOfChildComponent (&target));
    // Both start as true, so the false values can only come from the shadow, which must let clicks
    // through.
    bool self = true, children = true;
    shadow->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    target.setTopLeftPosition (10, 20);
    // A move reuses the same shadow component; its position goes negative near the edge, 10 - 40 =
    // -30.
    EXPECT_EQ (fx->getShadowComponent(), shadow);
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (-30, -20, 160, 130));
    juce::Component other;
    peer->addAndMakeVisible (other);  // z-order changes in the parent keep the shadow behind
    target.toFront (false);
    EXPECT_EQ (peer->getIndexOfChildComponent (shadow) + 1, peer->getIndexOfChildComponent (&target));

    // Hiding drops the shadow, so the old shadow pointer must not be used after this.
    target.setVisible (false);
    EXPECT_EQ (fx->getShadowComponent(), nullptr);
    target.setVisible (true);
    ASSERT_NE (fx->getShadowComponent(), nullptr);
    const int withShadow = peer->getNumChildComponents();
    // Destroying the effect removes exactly one child, the shadow, and keeps the target.
    fx.reset();
    EXPECT_EQ (peer->getNumChildComponents(), withShadow - 1);
    target.setTopLeftPosition (0, 0);  // no listener left behind (ASan would see it)
    peer->removeChildComponent (&other);
    peer->removeChildComponent (&target);
}

//==============================================================================
TEST_F (OnScreen, OwnedPanelIsCentredAtItsConstructionSizeAndDeletedWhenDismissed)
{
    // Created with new and not deleted here: a panel that does not run a modal loop deletes itself
    // when dismissed.
    auto* panel = new Panel ({ 0, 0, 200, 100 }, nullptr, false, peer.get());
    panel->setSize (260, 140);
    juce::Component::SafePointer<Panel> safe (panel);
    panel->show ({ 0, 0, 0, 40 });  // an area without width counts as none
    // With an owner the construction size counts, not the 260 by 140 set above: (600 - 200) / 2 =
    // 200 and (500 - 100) / 2 = 200.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (200, 200, 200, 100));
    EXPECT_EQ (panel->getParentComponent(), peer.get());
    EXPECT_TRUE (panel->isCurrentlyModal());
    EXPECT_EQ (panel->getWatchedComponent(), peer.get());
    EXPECT_NE (panel->getDropShadow().getShadowComponent(), nullptr);

    panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    dispatch (30);
    EXPECT_EQ (safe, nullptr);
}

TEST_F (OnScreen, OwnerlessPanelIsCentredOnThePluginWindowUnderTheMouse)
{
    juce::Component::SafePointer<Panel> panel (new Panel ({ 0, 0, 200, 100 }, nullptr, false, nullptr));
    panel->setSize (300, 200);  // centred at its current size
    panel->show();
    EXPECT_TRUE (panel->isOnDesktop());
    // Screen coordinates around the centre (400, 350): 400 - 300 / 2 = 250 and 350 - 200 / 2 =
    // 250.
    EXPECT_EQ (panel->getScreenBounds(), juce::Rectangle<int> (250, 250, 300, 200));
    EXPECT_EQ (panel->getWatchedComponent(), peer.get());
    panel->close();
    dispatch (30);
    EXPECT_EQ (panel, nullptr);
}

TEST_F (OnScreen, HidingTheWatchedWindowClosesThePanel)
{
    juce::Component::SafePointer<Panel> panel (new Panel ({ 0, 0, 200, 100 }, nullptr, false, nullptr));
    panel->show();
    ASSERT_EQ (panel->getWatchedComponent(), peer.get());
    window->setVisible (false);  // the plug-in window, not the watched peer itself
    dispatch (30);
    EXPECT_EQ (panel, nullptr);
}

TEST_F (OnScreen, DeletingTheWatchedWindowClosesThePanelUnlessItRunsAModalLoop)
{
    juce::Component::SafePointer<Panel> panel (new Panel ({ 0, 0, 200, 100 }, nullptr, false, nullptr));
    panel->show();
    peer.reset();
    dispatch (30);
    EXPECT_EQ (panel, nullptr);

    // The second half needs a new peer under the mouse for the panel to watch.
    peer = std::make_unique<BasePeer>();
    window->addAndMakeVisible (*peer);
    peer->setBounds (window->getLocalBounds());
    pointAt (*peer);
    auto owned = std::make_unique<Panel> (juce::Rectangle<int> { 0, 0, 200, 100 }, nullptr, false, nullptr);
    // With runsModalLoop set the panel does not delete itself; without it the unique_ptr would
    // delete it a second time.
    owned->runsModalLoop = true;
    owned->show();
    ASSERT_TRUE (owned->isCurrentlyModal());
    peer.reset();
    dispatch (30);
    EXPECT_FALSE (owned->isCurrentlyModal());  // it left its loop; its caller deletes it
    owned.reset();
}

TEST_F (OnScreen, OutsideClickDeletesASelfManagedPanelButOnlyEndsACallerOwnedOne)
{
    juce::Component::SafePointer<Panel> panel (new Panel ({ 0, 0, 100, 100 }, nullptr, true, peer.get()));
    panel->show();
    // JUCE calls this when a click lands outside a modal component. The panel is deleted inside
    // the call, with no loop run in between, so callers may not touch it afterwards.
    panel->inputAttemptWhenModal();
    EXPECT_EQ (panel, nullptr);

    // Lives on the stack, so it must only leave its modal state and never delete itself.
    Panel owned ({ 0, 0, 100, 100 }, nullptr, true, peer.get());
    owned.runsModalLoop = true;
    owned.show();
    owned.inputAttemptWhenModal();
    EXPECT_FALSE (owned.isCurrentlyModal());
    EXPECT_EQ (owned.getParentComponent(), peer.get());
}

TEST_F (OnScreen, DraggingInsideTheParentIsClamped)
{
    Panel panel ({ 0, 0, 100, 100 }, nullptr, false, peer.get());
    panel.modal = false;
    panel.show();
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (juce::Point<float> p) {
        return juce::MouseEvent (mouse, p, {}, {}, {}, {}, {}, {}, &panel, &panel, juce::Time::getCurrentTime(), p,
                                 juce::Time::getCurrentTime(), 1, false);
    };
    panel.mouseDown (event ({ 10.0f, 10.0f }));
    panel.mouseDrag (event ({ -500.0f, -500.0f }));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (0, 0));
    panel.mouseDrag (event ({ 5000.0f, 5000.0f }));
    // The panel stops where its far edges meet the peer's: 600 - 100 = 500 and 500 - 100 = 400.
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (500, 400));
}

//==============================================================================
TEST_F (OnScreen, DialogButtonValueIsTheResultAndEscapeGivesZero)
{
    Dialog dialog ("Save?", "The clip changed.", 1, peer.get());
    auto* yes = dialog.addButton ("Yes", 1);
    auto* no = dialog.addButton ("No", 0);
    dialog.runsModalLoop = true;
    dialog.show();
    // A 200 by 100 rectangle centred in the 600 by 500 peer starts at (200, 200).
    EXPECT_EQ (dialog.getBounds().getPosition(), juce::Point<int> (200, 200));
    dispatch (30);
    EXPECT_TRUE (no->hasKeyboardFocus (false));  // the smallest value has the focus
    // triggerClick() only posts the click, so the loop must run before the result is there.
    yes->triggerClick();
    dispatch (30);
    EXPECT_FALSE (dialog.isCurrentlyModal());
    EXPECT_EQ (dialog.getResult(), 1);

    Dialog escaped ("Note", {}, 0, peer.get());
    escaped.runsModalLoop = true;
    escaped.show();
    escaped.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (escaped.isCurrentlyModal());
    EXPECT_EQ (escaped.getResult(), 0);
}

TEST_F (OnScreen, DialogRunModalReturnsTheClickedValue)
{
    Dialog dialog ("Question", "Continue?", 0, peer.get());
    auto* cont = dialog.addButton ("Continue", 7);
    dialog.addButton ("Stop", 0);
    // Queued before runModal() blocks, the click is carried out by the modal loop itself; a line
    // placed after runModal() would come too late to end it.
    juce::MessageManager::callAsync ([cont] { cont->triggerClick(); });
    EXPECT_EQ (dialog.runModal(), 7);
}

TEST_F (OnScreen, MessageHasOneOkButtonForInformationAndErrorsOnly)
{
    // Types 0 and 2 get the button; 1 and 3 get none and have to be closed with Escape.
    for (int type : { 0, 1, 2, 3 })
    {
        Dialog::showMessageAsync ("Copy system information", "Some text", type, peer.get());
        auto* shown = findChildOfType<Dialog> (*peer);
        ASSERT_NE (shown, nullptr) << type;
        const bool withOk = type == 0 || type == 2;
        ASSERT_EQ (shown->getNumButtons(), withOk ? 1 : 0) << type;
        if (withOk)
        {
            // Text and component ID are joined, so one comparison checks the label OK and the
            // value 1.
            EXPECT_EQ (shown->getButton (0)->getButtonText() + shown->getButton (0)->getComponentID(), "OK1");
        }
        shown->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        dispatch (30);
        EXPECT_EQ (findChildOfType<Dialog> (*peer), nullptr) << type;
    }
}

TEST_F (OnScreen, MessageFromAnotherThreadIsShownOnTheMessageThread)
{
    std::thread worker ([&] { Dialog::showMessageAsync ("From a thread", "Hello", 0, peer.get()); });
    // The test runs on the message thread and must keep dispatching, or the dialog asked for by
    // the worker could not appear.
    while (findChildOfType<Dialog> (*peer) == nullptr)
        dispatch (5);
    worker.join();
    auto* shown = findChildOfType<Dialog> (*peer);
    shown->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    dispatch (30);
}

TEST_F (OnScreen, LongMessageMakesTheDialogAsTallAsTheDisplay)
{
    // userArea leaves out the space taken by bars and docks, so the dialog's height is held to
    // what is really free.
    const auto user = juce::Desktop::getInstance().getDisplays().getDisplayForPoint ({ 0, 0 })->userArea;
    juce::String longText;
    for (int i = 0; i < 400; ++i)
        longText << "line " << i << "\n";
    Dialog dialog ("Long", longText, 0, nullptr);
    dialog.addButton ("OK", 1);
    dialog.setTopLeftPosition (0, 0);
    dialog.resized();
    EXPECT_EQ (dialog.getHeight(), user.getHeight());
}

// The title is laid out beside the icon, which keeps half its width and 3 pixels: a title that
// just fits there stays on one line, one a little wider wraps and makes the dialog taller.
TEST_F (OnScreen, DialogTitleWrapsAtTheWidthLeftBesideTheIcon)
{
    Dialog dialog ("A title of several words", {}, 0, nullptr);
    dialog.addButton ("OK", 1);
    juce::TextLayout oneLine;
    // At a width of 100000 the title cannot wrap, so this measures its single-line size.
    oneLine.createLayout (dialog.getTitle(), 100000.0f);
    const int titleWidth = (int) std::ceil (oneLine.getWidth());
    const int reserved = laf.getDialogIcon (0).getWidth() / 2 + 3;
    ASSERT_GT (reserved, 3);
    const auto heightForContentWidth = [&] (int contentWidth) {
        // The 40 are 20 pixels of margin on each side. The height of 100 is only a start: the
        // dialog replaces it while laying itself out.
        dialog.setBounds (0, 0, contentWidth + 40, 100);
        return dialog.getHeight();
    };
    const int oneLineHeight = (int) (oneLine.getHeight() + 30.0f) + 40;  // the message is empty
    // One spare pixel absorbs rounding and keeps the title on one line; three pixels less than
    // needed forces the wrap.
    EXPECT_EQ (heightForContentWidth (titleWidth + reserved + 1), oneLineHeight);
    EXPECT_GT (heightForContentWidth (titleWidth + reserved - 3), oneLineHeight);
}

//==============================================================================
class AboutBox : public OnScreen
{
protected:
    // Opens the box with fixed product data and checks that onCreate is given the same panel that
    // is returned. A null owner makes it a desktop window of its own.
    InformationsPanel* open (juce::Component* owner)
    {
        InformationsPanel::Options options { "pliventaAAX", "2.3.1", owner, nullptr, {} };
        InformationsPanel* created = nullptr;
        options.onCreate = [&] (InformationsPanel* p) { created = p; };
        auto* shown = showInformationsPanel (options);
        EXPECT_EQ (created, shown);
        // Unless a test answers it, an unexpected manual question is cancelled (no hanging loop).
        shown->onManualQuestion = [] (Dialog& question) {
            ADD_FAILURE() << "unexpected question";
            // The question goes into a modal loop after this callback, so its answer has to be
            // posted; q stays valid because the loop keeps the dialog alive.
            juce::MessageManager::callAsync ([q = &question] { q->setResultAndClose (0); });
        };
        return shown;
    }
};

TEST_F (AboutBox, OpensOverThePluginWindowAndRowsSitAtTheirPlaces)
{
    juce::Component::SafePointer<InformationsPanel> about (open (nullptr));
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->isOnDesktop());
    // 300 by 300 around the mouse at (400, 350): 400 - 150 = 250 and 350 - 150 = 200.
    EXPECT_EQ (about->getScreenBounds(), juce::Rectangle<int> (250, 200, 300, 300));
    EXPECT_EQ (about->getCloseButton().getBounds(), juce::Rectangle<int> (30, 177, 240, 21));
    about->mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, {}, {}, {}, {}, {}, about.getComponent(),
                               about.getComponent(), juce::Time(), {}, juce::Time(), 2, false });
    dispatch (30);
    EXPECT_EQ (about, nullptr);
}

TEST_F (AboutBox, WebsiteFallsBackToTheMakersAddress)
{
    juce::Component::SafePointer<InformationsPanel> about (open (peer.get()));
    about->getVisitWebsiteButton().triggerClick();
    dispatch (30);
    // No product address has been set, so the maker's address is used; a successful launch then
    // closes the box.
    EXPECT_EQ (services.urls, juce::StringArray (InformationsPanel::makerWebAddress));
    EXPECT_EQ (about, nullptr);

    laf.setProductInformation ({ "p", "v", "https://example.org/product", {}, {} });
    about = open (peer.get());
    services.launches = false;
    about->getVisitWebsiteButton().triggerClick();
    dispatch (30);
    EXPECT_EQ (services.urls[1], "https://example.org/product");
    EXPECT_NE (about, nullptr);  // a failed launch leaves it open
}

TEST_F (AboutBox, ExistingManualIsOpened)
{
    laf.setProductInformation ({ "p", "v", {}, "/opt/tevrak/manual.pdf", "https://example.org/manual.pdf" });
    // Only paths added here count as existing, so the disk is not consulted.
    services.existing.add ("/opt/tevrak/manual.pdf");
    juce::Component::SafePointer<InformationsPanel> about (open (nullptr));
    about->getOpenGuideButton().triggerClick();
    dispatch (30);
    EXPECT_EQ (services.documents, juce::StringArray ("/opt/tevrak/manual.pdf"));
    EXPECT_EQ (about, nullptr);
}

TEST_F (AboutBox, MissingManualAsksAndOpenWebsiteOpensTheDownload)
{
    laf.setProductInformation ({ "p", "v", {}, "/nowhere/manual.pdf", "https://example.org/manual.pdf" });
    juce::Component::SafePointer<InformationsPanel> about (open (nullptr));
    juce::String asked;
    // Replaces the handler set by open(), which would fail the test.
    about->onManualQuestion = [&] (Dialog& question) {
        asked = question.getTitle().getText();
        auto* openWebsite = question.getButton (0);
        EXPECT_EQ (openWebsite->getButtonText(), "Open website");
        // Posted, so it runs when the question is already showing and modal, as the checks inside
        // need.
        juce::MessageManager::callAsync ([openWebsite, q = &question, box = about.getComponent()] {
            EXPECT_EQ (q->getParentComponent(), box);  // shown inside the about box
            EXPECT_TRUE (q->isCurrentlyModal());
            openWebsite->triggerClick();
        });
    };
    about->getOpenGuideButton().triggerClick();
    dispatch (30);
    EXPECT_EQ (asked, "Open user manual");
    EXPECT_TRUE (services.documents.isEmpty());
    EXPECT_EQ (services.urls, juce::StringArray ("https://example.org/manual.pdf"));
    EXPECT_EQ (about, nullptr);
}

TEST_F (AboutBox, CancelledManualQuestionKeepsTheBoxOpen)
{
    juce::Component::SafePointer<InformationsPanel> about (open (nullptr));
    about->onManualQuestion = [&] (Dialog& question) {
        // Button 1 declines: no address is opened and the modal state returns to the about box.
        juce::MessageManager::callAsync ([q = &question] { q->getButton (1)->triggerClick(); });
    };
    about->getOpenGuideButton().triggerClick();
    dispatch (30);
    EXPECT_TRUE (services.urls.isEmpty());
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->isCurrentlyModal());
    // An ownerless box is no child of the peer, so deleteAllChildren() in TearDown() would not
    // reach it.
    about->close();
    dispatch (30);
}

TEST_F (AboutBox, CopySystemInfoToTheClipboard)
{
    juce::Component::SafePointer<InformationsPanel> about (open (nullptr));
    pointAt (*peer);  // the mouse over the plug-in window, beside the box
    // Known text first, so the comparison cannot pass on what an earlier test left behind.
    juce::SystemClipboard::copyTextToClipboard ("before");
    about->getCopyInfoButton().triggerClick();
    dispatch (30);
    ASSERT_NE (about, nullptr);
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (copied, createSystemInfo ("pliventaAAX", "2.3.1", nullptr));
    auto* message = findChildOfType<Dialog> (*about);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getType(), 0);
    message->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    dispatch (30);
}

TEST_F (AboutBox, CopyAwayFromThePluginWindowReportsFailureWithoutTheClipboard)
{
    juce::Component::SafePointer<InformationsPanel> about (open (nullptr));
    // With no peer under the mouse the copy is refused: the clipboard keeps its text and the
    // message has type 2.
    pointAway();
    juce::SystemClipboard::copyTextToClipboard ("untouched");
    about->getCopyInfoButton().triggerClick();
    dispatch (30);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "untouched");
    auto* message = findChildOfType<Dialog> (*about);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getType(), 2);
    about->close();
    dispatch (30);
}
