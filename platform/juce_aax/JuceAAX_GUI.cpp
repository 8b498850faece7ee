#include "platform/juce_aax/JuceAAX_GUI.h"

#include "platform/juce_aax/JuceAAX_Entry.h"
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "platform/juce_aax/PointerPollPause.h"
#include "platform/juce_aax/XErrorHandling.h"
#include "platform/juce_aax/XWindowUpkeep.h"

class JuceAAX_GUI::Window : public juce::DocumentWindow
{
public:
    Window (const juce::String& title, std::atomic<bool>& openFlag)
        : juce::DocumentWindow (title, juce::Colour (0xff363636), juce::DocumentWindow::closeButton), open (openFlag)
    {
        setUsingNativeTitleBar (true);
        setResizable (false, false);
    }

    ~Window() override
    {
        if (auto* peer = getPeer())
            unwatchWindow (*peer);
    }

    void closeButtonPressed() override
    {
        setVisible (false);
        open.store (false);
    }

    /// On the desktop: from here on it has an X window that others may destroy.
    void watchForDestruction()
    {
        if (auto* peer = getPeer())
            watchWindow (*peer, [safe = juce::Component::SafePointer<Window> (this)] {
                // As if closed: the render goes on with what the window holds.
                if (safe != nullptr)
                    safe->closeButtonPressed();
            });
    }

    // The framework rewrites the window's size hints without a minimum and maximum on every
    // move and resize, and whenever it makes the window's image anew at the start of a paint
    // (it lets the image go after a few seconds without painting): they are set again after it.
    void moved() override
    {
        juce::DocumentWindow::moved();
        holdSize();
    }

    void resized() override
    {
        // Without a window manager any program may resize the window, which stretches the
        // editor's layout: the window goes back to the size of its content.
        if (const auto held = sizeHoldingContent(); ! isResizable() && ! held.isEmpty() && getLocalBounds() != held)
        {
            setSize (held.getWidth(), held.getHeight());
            return;
        }
        juce::DocumentWindow::resized();
        holdSize();
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        juce::DocumentWindow::paintOverChildren (g);
        holdSize();
    }

private:
    /// The window's size around its content's own size (empty without content).
    juce::Rectangle<int> sizeHoldingContent()
    {
        auto* content = getContentComponent();
        if (content == nullptr)
            return {};
        const auto border = getContentComponentBorder();
        return { content->getWidth() + border.getLeftAndRight(), content->getHeight() + border.getTopAndBottom() };
    }

    void holdSize()
    {
        if (auto* peer = getPeer(); peer != nullptr && ! isResizable())
            holdWindowSize (*peer);
    }

    std::atomic<bool>& open;
};

JuceAAX_GUI::JuceAAX_GUI() = default;

JuceAAX_GUI::~JuceAAX_GUI()
{
    ScopedFrameworkSession::runOnMessageThread ([this] { closeOnMessageThread(); });
    if (effectParameters != nullptr)
        effectParameters->Release();
}

bool JuceAAX_GUI::HasEditor() const
{
    return effectParameters == nullptr || effectParameters->getPluginInstance().hasEditor();
}

AAX_Result JuceAAX_GUI::Initialize (AAX_IController* controller)
{
    if (controller == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    auto* parameters = dynamic_cast<JuceAAX_Processor*> (controller->GetEffectParameters());
    if (parameters == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    parameters->AddRef();
    if (effectParameters != nullptr)
        effectParameters->Release();
    effectParameters = parameters;
    return AAX_SUCCESS;
}

bool JuceAAX_GUI::hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

AAX_Result JuceAAX_GUI::OpenWindow (const char* title)
{
    if (effectParameters == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    AAX_Result result = AAX_SUCCESS;
    ScopedFrameworkSession::runOnMessageThread ([this, title, &result] {
        if (window != nullptr)
        {
            window->setVisible (true);
            windowOpen.store (true);
            return;
        }
        installLenientXErrorHandler();
        if (! hasDisplay())
        {
            result = AAX_ERROR_PLUGIN_NO_DISPLAY;
            return;
        }
        editor = effectParameters->getPluginInstance().createEditorIfNeeded();
        if (editor == nullptr)
        {
            result = AAX_ERROR_UNIMPLEMENTED;
            return;
        }
        queuedEvents = std::make_unique<XQueuedEventsDispatcher>();
        painter = std::make_unique<TurnEndPainter>();
        pointerPollPause = std::make_unique<PointerPollPause>();
        auto shown = std::make_unique<Window> (juce::String::fromUTF8 (title != nullptr ? title : ""), windowOpen);
        shown->setContentNonOwned (editor, true);
        shown->centreWithSize (shown->getWidth(), shown->getHeight());
        // Its X window exists from here, not yet shown: the watch is in place before anyone
        // can see the window, end the display under it or destroy it.
        shown->addToDesktop();
        shown->watchForDestruction();
        windowOpen.store (true);
        shown->setVisible (true);
        shown->toFront (true);
        window = std::move (shown);
    });
    return result;
}

void JuceAAX_GUI::closeOnMessageThread()
{
    windowOpen.store (false);
    if (window != nullptr)
    {
        window->clearContentComponent();
        window.reset();
    }
    queuedEvents.reset();
    painter.reset();
    pointerPollPause.reset();
    if (editor != nullptr)
    {
        if (effectParameters != nullptr)
            effectParameters->getPluginInstance().editorBeingDeleted (editor);
        delete editor;
        editor = nullptr;
    }
}

bool JuceAAX_GUI::IsWindowOpen() const { return windowOpen.load() && ! isDisplayLost(); }

AAX_Result JuceAAX_GUI::CloseWindow()
{
    ScopedFrameworkSession::runOnMessageThread ([this] { closeOnMessageThread(); });
    return isDisplayLost() ? AAX_ERROR_PLUGIN_DISPLAY_LOST : AAX_SUCCESS;
}

AAX_Result JuceAAX_GUI::GetViewSize (std::int32_t* width, std::int32_t* height) const
{
    if (width == nullptr || height == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;
    *width = *height = 0;
    ScopedFrameworkSession::runOnMessageThread ([this, width, height] {
        if (editor != nullptr)
        {
            *width = editor->getWidth();
            *height = editor->getHeight();
        }
    });
    return AAX_SUCCESS;
}

AAX_IEffectGUI* JuceAAX_CreateEffectGUI() { return new JuceAAX_GUI(); }
