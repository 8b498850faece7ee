// pliventa-render --edit: the plug-in's window opened through its view object before the
// render, told the clip's length through the output bounds, and the render made with what the
// window holds once it is closed. The plug-in runs in this process with the pass-through
// engine and its own message thread, as it does in the tool.
#include "FakeEngine.h"
#include "InProcessHost.h"
#include "PointerQueryCounter.h"
#include "ToolProcess.h"
#include "host/RenderHost.h"
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/PluginProcessorEditor.h"
#include "platform/juce_aax/FrameworkSession.h"
#include "platform/juce_aax/JuceAAX_Entry.h"
#include "support/ScreenPixels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

using namespace pliventa::host;
using namespace tevrak::pliventaAAX;

namespace
{
Audio silentClip (std::int64_t frames)
{
    Audio clip;
    clip.sampleRate = 48000.0;
    clip.channels.push_back (std::vector<float> (static_cast<std::size_t> (frames), 0.25f));
    return clip;
}

/// The open plug-in window on the desktop, if any (message thread).
PluginProcessorEditor* findOpenEditor()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i)))
            if (auto* editor = dynamic_cast<PluginProcessorEditor*> (window->getContentComponent()); editor != nullptr && window->isVisible())
                return editor;
    return nullptr;
}

/// Runs `fn` on the plug-in's message thread and waits for it; false while there is none.
bool onMessageThread (const std::function<void()>& fn)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    mm->callFunctionOnMessageThread (
        [] (void* context) -> void* {
            (*static_cast<const std::function<void()>*> (context))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
    return true;
}
} // namespace

TEST (EditWindow, RendersWithTheWindowsSettingsOnceTheUserClosesIt)
{
    const char* display = std::getenv ("DISPLAY");
    ASSERT_TRUE (display != nullptr && *display != '\0') << "no display: this test opens a window (run it under xvfb-run)";
    plv_test::useFakeEngine ({ 5, 700, 1.0f });

    std::atomic<double> sourceTimeSeen { -1.0 };
    std::atomic<bool> userDone { false };
    std::thread user;
    std::ostringstream report;

    RenderRequest request;
    request.stretch = 1.5;
    request.edit = [&] (AAX_IController& controller, const std::function<void()>& announceClip) {
        // The user: waits for the window and the clip length, sets a stretch of 2, closes it.
        user = std::thread ([&] {
            for (int attempt = 0; attempt < 400 && ! userDone.load(); ++attempt)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
                auto* mm = juce::MessageManager::getInstanceWithoutCreating();
                if (mm == nullptr)
                    continue;
                std::pair<std::atomic<double>*, std::atomic<bool>*> state (&sourceTimeSeen, &userDone);
                mm->callFunctionOnMessageThread (
                    [] (void* context) -> void* {
                        auto& state = *static_cast<std::pair<std::atomic<double>*, std::atomic<bool>*>*> (context);
                        auto* editor = findOpenEditor();
                        if (editor == nullptr)
                            return nullptr;
                        auto time = timeNode (editor->getPeer().getModel());
                        if ((double) time[ids::sourceTime] <= 0.0)
                            return nullptr;
                        state.first->store ((double) time[ids::sourceTime]);
                        EXPECT_DOUBLE_EQ ((double) time[ids::stretchFactor], 1.5) << "the window shows the options' stretch";
                        time.setProperty (ids::stretchFactor, 2.0, nullptr);
                        dynamic_cast<juce::DocumentWindow*> (editor->getTopLevelComponent())->closeButtonPressed();
                        state.second->store (true);
                        return nullptr;
                    },
                    &state); // waits for the call, so the state may live here
            }
        });
        return editInPluginWindow (plv_test::pluginDescription(), controller, announceClip, "pliventaAAX test", &report);
    };

    const Audio clip = silentClip (24000);
    const RenderOutcome outcome = render (plv_test::pluginDescription(), clip, request);
    if (user.joinable())
        user.join();
    ASSERT_TRUE (userDone.load()) << "the window never showed the clip";
    ASSERT_TRUE (outcome.ok) << outcome.error;
    EXPECT_DOUBLE_EQ (sourceTimeSeen.load(), 0.5) << "24000 frames at 48 kHz";
    EXPECT_EQ (outcome.expectedLength, 48000);
    EXPECT_EQ (outcome.output.numFrames(), 48000);
    EXPECT_NE (report.str().find ("Stretch=2"), std::string::npos) << report.str();
}

TEST (EditWindow, ToolWithoutADisplayExplains)
{
    const plv_test::ToolRun run = plv_test::runTool ("--edit --quiet", { true, {}, "env -u DISPLAY" });
    EXPECT_EQ (run.status, 1) << run.all();
    EXPECT_NE (run.all().find ("needs an X display"), std::string::npos) << run.all();
}

/// Opens the plug-in's window as the tool does (the library's own message loop), runs `user`
/// on a thread of its own once the window is on screen, and renders when `user` has closed it.
/// False when the window never showed or the render failed.
bool withOpenWindow (const std::function<void (PluginProcessorEditor&)>& user)
{
    plv_test::useFakeEngine ({ 5, 700, 1.0f });
    bool shown = false;
    std::thread userThread;
    RenderRequest request;
    request.edit = [&] (AAX_IController& controller, const std::function<void()>& announceClip) {
        userThread = std::thread ([&] {
            PluginProcessorEditor* editor = nullptr;
            for (int attempt = 0; attempt < 400 && ! shown; ++attempt)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
                onMessageThread ([&] {
                    editor = findOpenEditor();
                    shown = editor != nullptr && editor->isShowing();
                });
            }
            if (shown)
                user (*editor);
            onMessageThread ([] {
                if (auto* editor = findOpenEditor())
                    dynamic_cast<juce::DocumentWindow*> (editor->getTopLevelComponent())->closeButtonPressed();
            });
        });
        return editInPluginWindow (plv_test::pluginDescription(), controller, announceClip, "pliventaAAX test", nullptr);
    };
    const RenderOutcome outcome = render (plv_test::pluginDescription(), silentClip (4800), request);
    if (userThread.joinable())
        userThread.join();
    EXPECT_TRUE (outcome.ok) << outcome.error;
    return shown && outcome.ok;
}

/// What a newly shown window may still do (focus, first paints) is over by then.
constexpr auto kSettleTime = std::chrono::milliseconds (500);

TEST (EditWindow, AnUntouchedWindowLeavesTheServerAloneAndLooksAsItDraws)
{
    const char* display = std::getenv ("DISPLAY");
    ASSERT_TRUE (display != nullptr && *display != '\0') << "no display: this test opens a window (run it under xvfb-run)";
    // Long enough for any periodic check of the pointer (the framework's runs ten times a second).
    constexpr auto kIdleTime = std::chrono::seconds (1);
    // Pixels whose colour may differ between the screen and the drawing (edges blended apart).
    constexpr double kDifferingShare = 0.01;
    int queriesWhileIdle = -1;
    double differing = 1.0;

    ASSERT_TRUE (withOpenWindow ([&] (PluginProcessorEditor& editor) {
        std::this_thread::sleep_for (kSettleTime);
        std::unique_ptr<plv_test::PointerQueryCounter> counter;
        onMessageThread ([&] { counter = std::make_unique<plv_test::PointerQueryCounter>(); });
        std::this_thread::sleep_for (kIdleTime);
        juce::Image drawn;
        juce::Rectangle<int> onScreen;
        onMessageThread ([&] {
            queriesWhileIdle = counter->queries();
            counter.reset();
            drawn = editor.createComponentSnapshot (editor.getLocalBounds());
            onScreen = editor.getScreenBounds();
        });
        differing = plv_test::differingShare (plv_test::captureScreen (onScreen), drawn);
    }));
    EXPECT_EQ (queriesWhileIdle, 0) << "the window asked where the pointer is while nobody used it";
    EXPECT_LT (differing, kDifferingShare) << "the untouched window on screen differs from its own drawing";
}

TEST (EditWindow, AFieldClickedOnScreenTakesWhatIsTyped)
{
    const char* display = std::getenv ("DISPLAY");
    ASSERT_TRUE (display != nullptr && *display != '\0') << "no display: this test opens a window (run it under xvfb-run)";
    constexpr int kAttempts = 3;
    constexpr auto kFocusWait = std::chrono::milliseconds (50);
    bool focused = false;
    double stretch = 0.0;
    juce::String shown;

    ASSERT_TRUE (withOpenWindow ([&] (PluginProcessorEditor& editor) {
        std::this_thread::sleep_for (kSettleTime);
        auto& field = editor.getPeer().getMainView().getNormalView().getTimeView().getFactorEditor();
        // A loaded machine may still be settling the window's focus at the first click.
        for (int attempt = 0; attempt < kAttempts * 20 && ! focused; ++attempt)
        {
            if (attempt % 20 == 0)
            {
                juce::Point<int> centre;
                onMessageThread ([&] { centre = field.getScreenBounds().getCentre(); });
                ASSERT_TRUE (plv_test::clickOnScreen (centre)) << "the XTest extension is needed";
            }
            std::this_thread::sleep_for (kFocusWait);
            onMessageThread ([&] { focused = field.hasKeyboardFocus (false); });
        }
        onMessageThread ([&] {
            auto& peer = *editor.getTopLevelComponent()->getPeer();
            peer.handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
            peer.handleKeyPress (juce::KeyPress ('2', {}, '2'));
            peer.handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        });
        ScopedFrameworkSession::settle();
        onMessageThread ([&] {
            stretch = timeNode (editor.getPeer().getModel())[ids::stretchFactor];
            shown = field.getText();
        });
    }));
    EXPECT_TRUE (focused) << "the clicked field never took the keyboard focus";
    EXPECT_DOUBLE_EQ (stretch, 2.0);
    EXPECT_EQ (shown, "2.0000");
}
