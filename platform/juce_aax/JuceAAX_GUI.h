#pragma once
// The framework's view object: bound to one plug-in instance, it asks the processor for its
// editor and shows it in a native desktop window, on the plug-in's message thread. The window
// takes the editor's size and follows it when the editor resizes itself.

#include "platform/aax/AAX.h"
#include "platform/juce_aax/FrameworkSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class JuceAAX_Processor;
class PointerPollPause;
class XQueuedEventsDispatcher;
class TurnEndPainter;

class JuceAAX_GUI : public AAX_IEffectGUI
{
public:
    JuceAAX_GUI();
    ~JuceAAX_GUI() override;

    bool HasEditor() const override;
    AAX_Result Initialize (AAX_IController* controller) override;
    AAX_Result OpenWindow (const char* title) override;
    /// False also once the connection to the display is lost.
    bool IsWindowOpen() const override;
    /// AAX_ERROR_PLUGIN_DISPLAY_LOST when the connection to the display was lost meanwhile.
    AAX_Result CloseWindow() override;
    AAX_Result GetViewSize (std::int32_t* width, std::int32_t* height) const override;

    /// Message thread: the editor and its window while open, else null.
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor; }
    juce::DocumentWindow* getWindow() const noexcept { return window.get(); }

    /// Whether the framework found a display to open windows on (message thread).
    static bool hasDisplay();

private:
    class Window;
    void closeOnMessageThread();

    ScopedFrameworkSession framework;
    JuceAAX_Processor* effectParameters = nullptr;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<XQueuedEventsDispatcher> queuedEvents; // while the window is open
    std::unique_ptr<TurnEndPainter> painter;                // while the window is open
    std::unique_ptr<PointerPollPause> pointerPollPause;     // while the window is open
    std::atomic<bool> windowOpen { false };
};
