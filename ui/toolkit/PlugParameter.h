#pragma once
// A reference-counted parameter whose real value maps onto a normalised position through a
// piecewise-linear scale, with user gestures, an optional adapter that presents it to a host,
// and a thread that polls parameters and notifies their listeners when the value moves.
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <string>
#include <vector>

namespace tevrak
{
/** Points ordered by increasing value and position; the first is the minimum, the last the maximum. */
class ScaleDescription
{
public:
    struct Point
    {
        float value = 0.0f;
        float position = -1.0f;  // -1 marks "no point"

        bool isBelowEnd() const noexcept { return position < 1.0f; }
        bool isAboveStart() const noexcept { return position > 0.0f; }
    };

    ScaleDescription() = default;
    ScaleDescription (std::vector<Point> points, std::string label = {});
    virtual ~ScaleDescription() = default;

    float normalisedFromValue (float value) const;
    float valueFromNormalised (float position) const;
    /** 0 for a description without points. */
    float getMinValue() const;
    float getMaxValue() const;
    size_t getNumPoints() const noexcept { return points.size(); }
    /** The default point {0, -1} for an index out of range. */
    Point getPoint (size_t index) const;

    std::vector<Point> points;
    std::string label;
};

class PlugParameterHostAdapter;
class PlugParameterChangeAndNotifyThread;

class PlugParameter : public juce::ReferenceCountedObject, private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PlugParameter>;

    /** Supplies the value while the parameter holds none of its own. */
    struct ValueProvider
    {
        virtual ~ValueProvider() = default;
        virtual float getValue() = 0;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void plugParameterChanged (PlugParameter* parameter) = 0;
    };

    PlugParameter (const juce::String& name, ScaleDescription scale, float defaultValue,
                   ValueProvider* provider = nullptr);
    ~PlugParameter() override;

    juce::String getName() const { return name; }
    float getDefaultValue() const noexcept { return defaultValue; }
    ScaleDescription getScaleDescription() const { return scale; }
    bool isGestureActive() const noexcept { return gestureActive.load(); }
    bool isAutomatable() const noexcept { return automatable.load(); }
    bool isPolledByThread() const noexcept { return polledByThread.load(); }
    bool hasValueOfItsOwn() const noexcept { return hasOwnValue.load(); }

    /** The own value once one was set; else the provider's; else the default. */
    float getValue() const;
    /** Taken when its thousandths (truncated) differ from the own value's, and always while the
        parameter has no value of its own. */
    void setValue (float realValue);

    void beginGesture();
    void endGesture();
    void stopPolling() noexcept { polledByThread = false; }

    juce::String getLabel() const { return {}; }
    /** The text's leading number, not passed through the scale. */
    static float getValueForText (const juce::String& text) { return (float) text.getDoubleValue(); }

    void setProvider (ValueProvider* newProvider) noexcept { provider = newProvider; }
    /** The adapter is not owned (a host processor usually owns it). */
    void setHostAdapter (PlugParameterHostAdapter* adapter, bool isAutomatable);

    void addListener (Listener* listener)
    {
        if (listener != nullptr)
            listeners.add (listener);
    }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Listeners are told later on the message thread. */
    void notifyListenersAsync() { triggerAsyncUpdate(); }

private:
    friend class PlugParameterHostAdapter;
    friend class PlugParameterChangeAndNotifyThread;

    void handleAsyncUpdate() override;

    juce::ListenerList<Listener> listeners;
    juce::String name;
    std::atomic<ValueProvider*> provider { nullptr };
    float defaultValue;
    std::atomic<float> ownValue { 0.0f };
    ScaleDescription scale;
    std::atomic<bool> gestureActive { false };
    std::atomic<bool> hasOwnValue { false };
    std::atomic<bool> polledByThread { false };
    std::atomic<bool> automatable { false };
    std::atomic<PlugParameterHostAdapter*> hostAdapter { nullptr };

    // A listener may release the last reference; the walk over the listeners checks this one.
    JUCE_DECLARE_WEAK_REFERENCEABLE (PlugParameter)
    JUCE_DECLARE_NON_COPYABLE (PlugParameter)
};

/** The host's view of a plug parameter: normalised through the parameter's scale. */
class PlugParameterHostAdapter : public juce::AudioProcessorParameter
{
public:
    explicit PlugParameterHostAdapter (PlugParameter::Ptr parameter);

    float getValue() const override;
    /** Ignored while the user drags the control. */
    void setValue (float normalised) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return PlugParameter::getValueForText (text); }
    bool isAutomatable() const override { return parameter->isAutomatable(); }

    PlugParameter* getParameter() const noexcept { return parameter.get(); }

private:
    PlugParameter::Ptr parameter;
};

/** Polls its parameters and has their listeners notified when the truncated hundredths of a
    value change. Register and unregister only while the thread is not running. */
class PlugParameterChangeAndNotifyThread : public juce::Thread
{
public:
    explicit PlugParameterChangeAndNotifyThread (int intervalMs = 50);
    ~PlugParameterChangeAndNotifyThread() override;

    void addParameter (PlugParameter::Ptr parameter);
    int getNumParameters() const noexcept { return parameters.size(); }

    /** One polling pass (what run() does between its pauses). */
    void pollOnce();

    void run() override;

private:
    juce::ReferenceCountedArray<PlugParameter> parameters;
    juce::Array<float> lastValues;
    int intervalMs;
};
} // namespace tevrak
