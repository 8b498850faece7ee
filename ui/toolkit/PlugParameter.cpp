/*
 * Holds a parameter's real value, maps it to and from the host's 0 to 1 range and reports changes
 * to listeners. setValue stores the value and triggers the asynchronous callback itself, unless a
 * polling thread has the parameter; pollOnce then finds the change and triggers it. During a
 * gesture an automatable parameter also passes its normalised position to the host adapter, which
 * in turn drops values coming from the host until the gesture ends. The own value, the flags and
 * the provider and adapter pointers are atomics, but the scale and the listener list have no such
 * protection.
 */
#include "ui/toolkit/PlugParameter.h"

#include "ui/toolkit/ListenerWalk.h"

#include <cmath>

namespace tevrak
{
namespace
{
    // The products are taken in single precision on purpose: 0.51f * 100 is exactly 51 as a
    // float, while the same product in double lies just below 51.
    inline long long truncatedScaled (float value, float factor)
    {
        const float product = value * factor;
        // Truncation goes towards zero, so with a factor of 100 both -0.004 and 0.004 give 0 and
        // count as equal.
        return (long long) std::trunc (product);
    }

    using Point = ScaleDescription::Point;
    float valueOf (const Point& p) { return p.value; }
    float positionOf (const Point& p) { return p.position; }

    /// Maps x on one coordinate of the scale (`from`: value or position) to the other (`to`)
    /// through the first segment between neighbouring points whose span holds x: a flat
    /// segment gives its start, any other `interpolate` (start, end); 0 when none holds x.
    template <typename Interpolate>
    float throughSegment (const std::vector<Point>& points, float x, float (*from) (const Point&),
                          float (*to) (const Point&), Interpolate interpolate)
    {
        // Writing the bound as i + 1 keeps the unsigned arithmetic from wrapping on an empty list.
        // A point shared by two segments belongs to the earlier one, because the first match
        // returns.
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const Point &p = points[i], &q = points[i + 1];
            if (from (p) <= x && x <= from (q))
                return from (q) == from (p) ? to (p) : interpolate (p, q);
        }
        return 0.0f;
    }
} // namespace

//==============================================================================
ScaleDescription::ScaleDescription (std::vector<Point> newPoints, std::string newLabel)
    : points (std::move (newPoints)), label (std::move (newLabel))
{
}

float ScaleDescription::normalisedFromValue (float value) const
{
    // Values at or beyond the ends give exactly 0 or 1, whatever positions the end points carry.
    if (points.empty() || value <= points.front().value)
        return 0.0f;
    if (value >= points.back().value)
        return 1.0f;

    // With points (0, 0), (10, 0.5) and (110, 1), the value 60 lies halfway through the second
    // segment: 50 / 100 * 0.5 + 0.5 = 0.75.
    return throughSegment (points, value, valueOf, positionOf, [value] (const Point& p, const Point& q) {
        return (value - p.value) / (q.value - p.value) * (q.position - p.position) + p.position;
    });
}

float ScaleDescription::valueFromNormalised (float position) const
{
    if (points.size() < 2)
        return 0.0f;

    position = juce::jlimit (0.0f, 1.0f, position);
    // The reverse of the example above: 0.75 is 0.25 into a segment 0.5 long, so step is 0.5 and
    // the value 10 + 0.5 * 100 = 60. Flat segments never reach the division, since throughSegment
    // answers them itself.
    return throughSegment (points, position, positionOf, valueOf, [position] (const Point& p, const Point& q) {
        const float step = (position - p.position) * (1.0f / (q.position - p.position));
        return p.value + (float) ((double) step * (double) (q.value - p.value));
    });
}

float ScaleDescription::getMinValue() const { return points.empty() ? 0.0f : points.front().value; }
float ScaleDescription::getMaxValue() const { return points.empty() ? 0.0f : points.back().value; }

ScaleDescription::Point ScaleDescription::getPoint (size_t index) const
{
    return index < points.size() ? points[index] : Point();
}

//==============================================================================
PlugParameter::PlugParameter (const juce::String& parameterName, ScaleDescription scaleDescription,
                              float defaultRealValue, ValueProvider* valueProvider)
    : name (parameterName), provider (valueProvider), defaultValue (defaultRealValue),
      scale (std::move (scaleDescription))
{
}

PlugParameter::~PlugParameter()
{
    masterReference.clear(); // ends a walk over the listeners that is deleting this parameter
    // An AsyncUpdater must not be destroyed with an update pending, or the message could arrive
    // for a dead object.
    cancelPendingUpdate();
}

float PlugParameter::getValue() const
{
    if (hasOwnValue.load())
        return ownValue.load();
    if (auto* p = provider.load())
        return p->getValue();
    return defaultValue;
}

void PlugParameter::setValue (float realValue)
{
    // With an own value of 0.5, a new 0.5004 also truncates to 500 and is dropped. The comparison
    // is with the stored value, so small steps are still taken once their sum reaches the next
    // thousandth.
    if (hasOwnValue.load() && truncatedScaled (realValue, 1000.0f) == truncatedScaled (ownValue.load(), 1000.0f))
        return;

    // The value goes in before the flag, so a thread that sees hasOwnValue set in getValue also
    // finds a value that was really set.
    ownValue = realValue;
    hasOwnValue = true;

    if (! polledByThread.load())
        triggerAsyncUpdate();

    if (automatable.load() && gestureActive.load())
    {
        if (auto* adapter = hostAdapter.load())
        {
            const float normalised = scale.normalisedFromValue (realValue);
            // The adapter's setValue returns at once while gestureActive is set, so this call does
            // not recurse into the parameter; the message on the next line is what carries the
            // position to the adapter's listeners.
            adapter->setValue (normalised);
            adapter->sendValueChangedMessageToListeners (normalised);
        }
    }
}

void PlugParameter::beginGesture()
{
    // Set before the host hears of the gesture and cleared in endGesture only after the host was
    // told, so that values the host sends during either call are ignored.
    gestureActive = true;
    if (automatable.load())
        if (auto* adapter = hostAdapter.load())
            adapter->beginChangeGesture();
}

void PlugParameter::endGesture()
{
    if (automatable.load())
        if (auto* adapter = hostAdapter.load())
            adapter->endChangeGesture();
    gestureActive = false;
}

void PlugParameter::setHostAdapter (PlugParameterHostAdapter* adapter, bool isAutomatable)
{
    hostAdapter = adapter;
    automatable = isAutomatable;
}

void PlugParameter::handleAsyncUpdate()
{
    // Last added first; a listener may remove others, or release the last reference to this
    // parameter, which ends the walk.
    callListenersWhileAlive (juce::WeakReference<PlugParameter> (this), listeners,
                             [this] (Listener& l) { l.plugParameterChanged (this); });
}

//==============================================================================
PlugParameterHostAdapter::PlugParameterHostAdapter (PlugParameter::Ptr p) : parameter (std::move (p)) {}

float PlugParameterHostAdapter::getValue() const
{
    return parameter->scale.normalisedFromValue (parameter->getValue());
}

void PlugParameterHostAdapter::setValue (float normalised)
{
    if (parameter->gestureActive.load())
        return;
    parameter->setValue (parameter->scale.valueFromNormalised (normalised));
}

float PlugParameterHostAdapter::getDefaultValue() const
{
    return parameter->scale.normalisedFromValue (parameter->defaultValue);
}

juce::String PlugParameterHostAdapter::getName (int maximumStringLength) const
{
    return parameter->name.substring (0, juce::jmax (0, maximumStringLength));
}

//==============================================================================
PlugParameterChangeAndNotifyThread::PlugParameterChangeAndNotifyThread (int pollingIntervalMs)
    : juce::Thread ("Plug parameter polling"), intervalMs (juce::jmax (1, pollingIntervalMs))
{
}

PlugParameterChangeAndNotifyThread::~PlugParameterChangeAndNotifyThread()
{
    // run reads and clears both lists without a lock, so the thread has to end before they are
    // touched here. The clean-up below also covers a thread that was never started.
    stopThread (1000);
    for (auto* p : parameters)
        p->polledByThread = false;
    parameters.clear();
    lastValues.clear();
}

void PlugParameterChangeAndNotifyThread::addParameter (PlugParameter::Ptr parameter)
{
    if (parameter == nullptr)
        return;
    // lastValues runs parallel to parameters by index. Recording the present value means that
    // registering alone does not cause a notification.
    lastValues.add (parameter->getValue());
    parameters.add (parameter);
    parameter->polledByThread = true;
}

void PlugParameterChangeAndNotifyThread::pollOnce()
{
    for (int i = 0; i < parameters.size(); ++i)
    {
        // The counted pointer keeps the parameter alive through this step.
        PlugParameter::Ptr parameter = parameters[i];
        const float current = parameter->getValue();
        const float last = i < lastValues.size() ? lastValues.getUnchecked (i) : 0.0f;
        // A move from 0.25 to 0.254 stays at 25 and is passed over, while 0.265 gives 26 and
        // notifies. The last value is replaced only on a notification, so slow drift adds up
        // instead of being lost.
        if (i >= lastValues.size() || truncatedScaled (last, 100.0f) != truncatedScaled (current, 100.0f))
        {
            // Only posts the update; the listeners run on the message thread, not on this one.
            parameter->triggerAsyncUpdate();
            if (i < lastValues.size())
                lastValues.set (i, current);
            else
                lastValues.add (current);
        }
    }
}

void PlugParameterChangeAndNotifyThread::run()
{
    while (! threadShouldExit())
    {
        pollOnce();
        wait (intervalMs);
    }

    // Handing the parameters back makes their setValue notify directly again. The lists end up
    // empty, so parameters must be added again before the thread is restarted.
    for (auto* p : parameters)
        p->polledByThread = false;
    parameters.clear();
    lastValues.clear();
}
} // namespace tevrak
