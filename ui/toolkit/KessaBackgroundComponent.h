#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** The texts and the size of the product's branded background. It paints nothing itself: the
    component that owns it calls its look-and-feel's drawKessaBackground from its own paint. */
class KessaBackgroundComponent : public juce::Component
{
public:
    /** What a look-and-feel provides to draw the background. */
    struct tvkLookAndFeelMethods
    {
        virtual ~tvkLookAndFeelMethods() = default;
        virtual void drawKessaBackground (juce::Graphics&, KessaBackgroundComponent&, bool showVersion) = 0;
    };

    explicit KessaBackgroundComponent (const juce::TextLayout& title);
    ~KessaBackgroundComponent() override;

    void setTitleText (const juce::TextLayout& title);
    const juce::TextLayout& getTitleText() const noexcept { return titleText; }
    const juce::TextLayout& getNoticeText() const noexcept { return noticeText; }

private:
    juce::TextLayout titleText;
    juce::TextLayout noticeText;
};
} // namespace tevrak
