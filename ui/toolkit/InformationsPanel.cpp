/*
 * Shows an About panel with four stacked buttons that open the manual, open a web page, copy
 * system details or close the panel. Clicks arrive in buttonClicked(), which hands each to its
 * action. Product addresses are looked up through the look and feel at the time of the click.
 * Opening a page or document dismisses the panel only when the platform call reports success, so a
 * failed attempt leaves it open.
 */
#include "ui/toolkit/InformationsPanel.h"
#include "ui/toolkit/PanelPainting.h"
#include "ui/toolkit/PlatformServices.h"
#include "ui/toolkit/SystemInformation.h"
#include "ui/toolkit/TvkLookAndFeel.h"

namespace tevrak
{
// Until the maker has a public site this is a placeholder on the reserved ".invalid" domain, like
// the product's own addresses: it must not send users (or the manual question) to a real host.
const char* const InformationsPanel::makerWebAddress = "https://www.tevrak.invalid/pliventa";

namespace
{
    constexpr int buttonHeight = 21;
    constexpr juce::uint32 buttonTextColour = 0xffcdcdcd;

    ProductInformation productInformationOf (juce::Component& component)
    {
        // getLookAndFeel() follows the parent chain, so the result depends on where the component
        // currently sits; another kind of look and feel gives default information.
        if (auto* tvk = dynamic_cast<tvkLookAndFeel*> (&component.getLookAndFeel()))
            return tvk->getProductInformation();
        return {};
    }
} // namespace

InformationsPanel::InformationsPanel (const Options& options)
    : Panel ({ 0, 0, 300, 300 }, options.modalCallback, true, options.owner),
      productName (options.productName),
      productVersion (options.productVersion),
      background (makeTitleText ("About", options.productName))
{
    for (auto* button : { &openGuideButton, &visitWebsiteButton, &copyInfoButton, &closeButton })
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
        button->addListener (this);
        addAndMakeVisible (button);
    }
    closeOnDoubleClick = true;
}

InformationsPanel::~InformationsPanel() = default;

void InformationsPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    background.setBounds (0, 0, w, h);

    const int width = juce::jmax (0, w - 60);
    // At 300 x 300 the band is 290 - 200 = 90 and a row is 22 (22.5 truncated), which puts the
    // buttons at y 110, 132, 154 and 177.
    const int band = juce::jmax (0, juce::jmax (0, h - 10) - 200);
    const int row = (int) ((float) band * 0.25f);
    int top = 110, remaining = band;
    juce::TextButton* column[] = { &openGuideButton, &visitWebsiteButton, &copyInfoButton, &closeButton };
    for (int i = 0; i < 4; ++i)
    {
        // The last row takes whatever rounding left over, 24 instead of 22 in that case, so the
        // rows fill the band exactly.
        const int rowHeight = i < 3 ? juce::jmin (remaining, row) : remaining;
        column[i]->setBounds (30, top + (rowHeight - buttonHeight) / 2, width, buttonHeight);
        top += rowHeight;
        remaining -= rowHeight;
    }
}

void InformationsPanel::paint (juce::Graphics& g)
{
    fillPanelBackground (g, getWidth(), getHeight());
    drawPanelOutline (g, getWidth(), getHeight());
    if (auto* tvk = dynamic_cast<tvkLookAndFeel*> (&getLookAndFeel()))
        tvk->drawKessaBackground (g, background, true);
}

void InformationsPanel::buttonClicked (juce::Button* button)
{
    if (button == &visitWebsiteButton)
        visitWebsite();
    else if (button == &openGuideButton)
        openGuide();
    else if (button == &copyInfoButton)
        copySystemInfo();
    else if (button == &closeButton)
        exitModalState (0);
}

void InformationsPanel::visitWebsite()
{
    auto address = productInformationOf (*this).webPageAddress;
    if (address.isEmpty())
        address = makerWebAddress;
    if (getPlatformServices().openUrl (address))
        exitModalState (0);
}

void InformationsPanel::openGuide()
{
    // A copy, so the download address is still usable after the modal loop below.
    const auto info = productInformationOf (*this);
    auto& platform = getPlatformServices();
    // An empty path, an absent file and a failed open all fall through to the question.
    if (info.localManualPath.isNotEmpty() && platform.fileExists (info.localManualPath)
        && platform.openDocument (info.localManualPath))
    {
        exitModalState (0);
        return;
    }

    Dialog question ("Open user manual",
                     "Could not open user manual.\nPlease download the manual from our website\n" + juce::String (makerWebAddress) + ".",
                     2, this);
    question.addButton ("Open website", 1);
    question.addButton ("Cancel", 0);
    // The hook runs once both buttons are added and before the dialog is shown.
    if (onManualQuestion)
        onManualQuestion (question);
    // The modal loop dispatches messages, so the panel may be deleted before runModal() returns;
    // after that no member may be touched.
    juce::Component::SafePointer<InformationsPanel> alive (this);
    const int answer = question.runModal();
    if (alive == nullptr)
        return;
    // Answer 1 without a download address opens nothing and keeps the panel.
    if (answer == 1 && info.manualDownloadAddress.isNotEmpty() && platform.openUrl (info.manualDownloadAddress))
        exitModalState (0);
}

void InformationsPanel::copySystemInfo()
{
    auto* peer = findBasePeerUnderMouse();
    // The null test must come first because the peer is dereferenced for its context; a null peer
    // and a failed copy give the same message.
    if (peer != nullptr && copySystemInfoToClipboard (productName, productVersion, peer->getSystemInfoContext()))
        Dialog::showMessageAsync ("Copy system information", "System information was copied to clipboard.", 0, this);
    else
        Dialog::showMessageAsync ("Copy system information", "System information could not be copied to clipboard.", 2, this);
}

InformationsPanel* showInformationsPanel (const InformationsPanel::Options& options, juce::Rectangle<int> area)
{
    auto* panel = new InformationsPanel (options);
    // The callback gets the panel before show() is called on it.
    if (options.onCreate)
        options.onCreate (panel);
    panel->show (area);
    return panel;
}
} // namespace tevrak
