#pragma once
#include "ui/toolkit/Dialog.h"
#include "ui/toolkit/KessaBackgroundComponent.h"
#include <functional>

namespace tevrak
{
/** The about box: a 300 x 300 modal panel with the branded background, the heading "About" and
    the product name, and four buttons: open the user guide, visit the product web page, copy the
    system information, close. The web page and the manual come from the ProductInformation of
    the toolkit's look-and-feel in use. */
class InformationsPanel : public Panel, public juce::Button::Listener
{
public:
    /** The maker's product web address, used when the product information has none. */
    static const char* const makerWebAddress;

    struct Options
    {
        juce::String productName;
        juce::String productVersion;
        juce::Component* owner = nullptr;
        juce::ModalComponentManager::Callback* modalCallback = nullptr;
        std::function<void (InformationsPanel*)> onCreate;
    };

    explicit InformationsPanel (const Options& options);
    ~InformationsPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    juce::TextButton& getOpenGuideButton() noexcept { return openGuideButton; }
    juce::TextButton& getVisitWebsiteButton() noexcept { return visitWebsiteButton; }
    juce::TextButton& getCopyInfoButton() noexcept { return copyInfoButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    /** Called with the manual question before it runs, so tests can answer it. */
    std::function<void (Dialog&)> onManualQuestion;

private:
    void openGuide();
    void visitWebsite();
    void copySystemInfo();

    juce::TextButton openGuideButton { "Open user guide" };
    juce::TextButton visitWebsiteButton { "Visit tevrak online" };
    juce::TextButton copyInfoButton { "Copy system info to clipboard" };
    juce::TextButton closeButton { "Close" };
    juce::String productName;
    juce::String productVersion;
    KessaBackgroundComponent background;
};

/** Creates an about box on the heap, hands it to options.onCreate and shows it over the area. */
InformationsPanel* showInformationsPanel (const InformationsPanel::Options& options, juce::Rectangle<int> area = {});
} // namespace tevrak
