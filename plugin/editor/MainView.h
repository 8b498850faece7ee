#pragma once
// The visible content of the plug-in window: a header row (the view selector and the logo),
// the time and pitch panels, and a footer row (the processing-mode selector and the info
// button). The window is 464 pixels wide and 360 high with both panels (view mode 1) or
// 209 high with the time panel alone.

#include "plugin/editor/EditorStyles.h"
#include "plugin/editor/PitchView.h"
#include "plugin/editor/PliventaAAXLogo.h"
#include "ui/toolkit/CyclingSelectorButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak::pliventaAAX
{

class MainView : public juce::Component, public juce::Value::Listener, public juce::Button::Listener
{
public:
    static constexpr int kWidth = 464;
    static constexpr int kFullHeight = 360;
    static constexpr int kTimeOnlyHeight = 209;

    class Header : public juce::Component, public juce::Button::Listener, public juce::Value::Listener
    {
    public:
        Header();
        ~Header() override;
        void resized() override;
        void valueChanged (juce::Value&) override;
        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button*) override;

        juce::Value viewMode;
        juce::TextButton timeOnlyButton, bothPanelsButton;
        PliventaAAXLogo logo { 24.0f };
    };

    class Footer : public juce::Component,
                   public juce::Value::Listener,
                   public CyclingSelectorButton::SelectedItemChangedListener
    {
    public:
        Footer();
        ~Footer() override;
        void resized() override;
        void valueChanged (juce::Value&) override;
        void selectedItemChanged (CyclingSelectorButton&) override;

        juce::TextButton infoButton;
        juce::Value mode, modeEditable;
        CyclingSelectorButton modeSelector;
    };

    explicit MainView (const juce::ValueTree& root);
    ~MainView() override;

    void bindModel (const juce::ValueTree& root);

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;

    NormalView& getNormalView() noexcept { return normalView; }
    Header& getHeader() noexcept { return header; }
    Footer& getFooter() noexcept { return footer; }

private:
    NormalView normalView;
    juce::Value viewMode;
    Header header;
    Footer footer;

    JUCE_DECLARE_NON_COPYABLE (MainView)
};

} // namespace tevrak::pliventaAAX
