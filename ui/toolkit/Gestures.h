#pragma once
// Pointer gestures for mouse, touch and pen, measured in millimetres on the screen so that the
// same physical movement means the same on every display: a click aggregator that folds a
// series of presses at one place into one press with a click count, strokes that follow one
// pressed pointer each, a stroke collector, a tap detector that averages simultaneous strokes,
// and a recogniser that classifies the current strokes as resting, moving, swiping or scaling.
// Any listener may delete the object it listens to (a released press closing the view that
// owns the recogniser): the walk then ends and the object touches nothing of itself again.
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/toolkit/ListenerWalk.h"
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tevrak
{
//==============================================================================
// Screen units: the display's scale and resolution at a point; 1 and 300 dpi where no display is.

struct DisplayMetrics
{
    double scale = 1.0;
    double dpi = 300.0;
};

DisplayMetrics getDisplayMetricsAt (juce::Point<int> screenPoint);
double pixelsToMillimetres (double pixels, juce::Point<int> screenPoint);
double millimetresToPixels (double millimetres, juce::Point<int> screenPoint);
double pixelsToMillimetres (double pixels, DisplayMetrics metrics);
double millimetresToPixels (double millimetres, DisplayMetrics metrics);

//==============================================================================
/** A mouse event with its component held weakly and two screen positions in whole pixels: where
    the event happened and, for the click aggregator, where its series started. */
struct ExtendedMouseEvent
{
    ExtendedMouseEvent (const juce::MouseEvent& e);
    ExtendedMouseEvent (const juce::MouseEvent& e, juce::Point<int> seriesStart);

    juce::MouseEvent event;
    juce::Component::SafePointer<juce::Component> component;
    juce::Point<int> screenPosition;
    juce::Point<int> seriesScreenPosition;

    int getInputType() const noexcept { return (int) event.source.getType(); }
    int getNumberOfClicks() const noexcept { return event.getNumberOfClicks(); }
};

/** The same event carrying another click count. */
juce::MouseEvent withClickCount (const juce::MouseEvent& e, int clicks);

/** Where the mouse events of a forwarder go. */
struct ExtendedMouseTarget
{
    virtual ~ExtendedMouseTarget() = default;
    virtual void extendedMouseDown (const ExtendedMouseEvent&) = 0;
    virtual void extendedMouseDrag (const ExtendedMouseEvent&) = 0;
    virtual void extendedMouseUp (const ExtendedMouseEvent&) = 0;
};

/** Passes mouse down, drag and up of the components it listens to on to a target. */
class MouseEventForwarder : public juce::MouseListener
{
public:
    explicit MouseEventForwarder (ExtendedMouseTarget& t) : target (t) {}
    void mouseDown (const juce::MouseEvent& e) override { target.extendedMouseDown (ExtendedMouseEvent (e)); }
    void mouseDrag (const juce::MouseEvent& e) override { target.extendedMouseDrag (ExtendedMouseEvent (e)); }
    void mouseUp (const juce::MouseEvent& e) override { target.extendedMouseUp (ExtendedMouseEvent (e)); }

private:
    ExtendedMouseTarget& target;
};

//==============================================================================
struct StrokePoint
{
    juce::int64 time = 0;  // milliseconds
    int x = 0;
    int y = 0;
};

struct SwipeThresholds
{
    double swipeDistanceMm = 10.0;
    double swipeSpeedMm = 100.0;  // millimetres per second
};

/** The weighted swipe score of a speed score and a distance score (each 0..1). */
double swipeScore (double speedScore, double distanceScore);
constexpr double swipeScoreThreshold = 0.66;

/** One pressed pointer, from press to release. Screen y grows downwards. */
struct Stroke
{
    enum Direction { none = 0, up = 1, down = 2, left = 3, right = 4 };
    enum Axis { noAxis = 0, horizontal = 1, vertical = 2 };

    explicit Stroke (bool keepAllPoints = false);
    Stroke (const ExtendedMouseEvent& e, bool keepAllPoints);
    Stroke (int inputType, int clicks, int mods, StrokePoint first, bool keepAllPoints);

    void addPoint (StrokePoint point);
    int getDominantDirection() const;
    int getAxis() const;
    double getDistanceMm() const;
    double getSpeedMm() const;
    double getAverageSpeedMm() const;
    juce::int64 getDurationMs() const;
    juce::int64 getLastTime() const { return points.empty() ? 0 : points.back().time; }
    StrokePoint getFirstPoint() const { return points.empty() ? StrokePoint() : points.front(); }
    StrokePoint getLastPoint() const { return points.empty() ? StrokePoint() : points.back(); }
    double getSwipeScore (const SwipeThresholds&) const;
    bool isSwipe (const SwipeThresholds& thresholds) const { return getSwipeScore (thresholds) > swipeScoreThreshold; }

    /** Merges stroke number `index` (0, 1, 2 ...) into this running average. */
    void mergeAsAverage (const Stroke& s, int index);

    int inputType = 0;
    int clicks = 0;
    int mods = 0;
    juce::Component::SafePointer<juce::Component> component;
    double distance = 0.0;
    std::array<double, 5> directions {};
    double speed = 0.0;
    int direction = none;
    std::vector<StrokePoint> points;
    bool finished = false;
    bool keepAllPoints = false;
};

//==============================================================================
/** Folds a series of presses at one place, each within the interval, into one press with a
    click count. Listeners are called last added first. */
class ConsecutiveClickAggregator : public ExtendedMouseTarget
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void pressStarted (const ExtendedMouseEvent&) {}
        virtual void pressConfirmed (const ExtendedMouseEvent&) {}
        virtual void pressDragged (const ExtendedMouseEvent&) {}
        virtual void pressReleased (const ExtendedMouseEvent&) {}
    };

    class PendingMouseDown : public juce::Timer
    {
    public:
        PendingMouseDown (ConsecutiveClickAggregator& owner, const ExtendedMouseEvent& e);
        void timerCallback() override;

        ConsecutiveClickAggregator& owner;
        int clicks = 1;
        std::unique_ptr<ExtendedMouseEvent> event;
        juce::Component::SafePointer<juce::Component> component;
        juce::Point<int> downScreenPosition;
        bool reported = false;
        std::unique_ptr<ExtendedMouseEvent> upEvent;
        juce::Point<int> upScreenPosition;
    };

    ConsecutiveClickAggregator (int intervalMs = 300, int maxClicks = 2, double maxDistanceMm = 2.0);
    ~ConsecutiveClickAggregator() override;

    void extendedMouseDown (const ExtendedMouseEvent&) override;
    void extendedMouseDrag (const ExtendedMouseEvent&) override;
    void extendedMouseUp (const ExtendedMouseEvent&) override;

    PendingMouseDown* findPending (const ExtendedMouseEvent&) const;
    int getNumPending() const noexcept { return pending.size(); }

    void setInterval (int ms) noexcept { intervalMs = ms; }
    int getInterval() const noexcept { return intervalMs; }
    void setMaxClicks (int n) noexcept { maxClicks = n; }
    void setMaxDistanceMm (double mm) noexcept { maxDistanceMm = mm; }

    void addListener (Listener* l) { if (l != nullptr) listeners.add (l); }
    void removeListener (Listener* l) { if (l != nullptr) listeners.remove (l); }

private:
    void finish (PendingMouseDown& entry);
    /** Last added first; false when a listener has deleted this aggregator (see ListenerWalk.h). */
    template <typename Call>
    bool callListeners (Call&& call)
    {
        const juce::WeakReference<ConsecutiveClickAggregator> alive (this);
        callListenersWhileAlive (alive, listeners, std::forward<Call> (call));
        return alive != nullptr;
    }

    int intervalMs;
    int maxClicks;
    juce::ListenerList<Listener> listeners;
    juce::OwnedArray<PendingMouseDown> pending;
    double maxDistanceMm;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConsecutiveClickAggregator)
};

//==============================================================================
/** Keeps one stroke per pressed pointer. */
class StrokeCollector : public ExtendedMouseTarget
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void strokeStarted (StrokeCollector&) {}
        virtual void strokeMoved (StrokeCollector&, const Stroke&) {}
        virtual void strokeFinished (StrokeCollector&, const Stroke&) {}
        virtual void allStrokesFinished (StrokeCollector&) {}
    };

    explicit StrokeCollector (bool keepAllPoints = false) : keepAllPoints (keepAllPoints) {}
    ~StrokeCollector() override;

    void extendedMouseDown (const ExtendedMouseEvent&) override;
    void extendedMouseDrag (const ExtendedMouseEvent&) override;
    void extendedMouseUp (const ExtendedMouseEvent&) override;

    const std::vector<Stroke>& getStrokes() const noexcept { return strokes; }
    int getNumUnfinishedStrokes() const;
    void setKeepAllPoints (bool keep) noexcept { keepAllPoints = keep; }
    void setInterval (int ms) noexcept { intervalMs = ms; }

    void addListener (Listener* l) { if (l != nullptr) listeners.add (l); }
    void removeListener (Listener* l) { if (l != nullptr) listeners.remove (l); }

private:
    Stroke* findStroke (const ExtendedMouseEvent&);
    /** Last added first; false when a listener has deleted this collector (see ListenerWalk.h). */
    template <typename Call>
    bool callListeners (Call&& call)
    {
        const juce::WeakReference<StrokeCollector> alive (this);
        callListenersWhileAlive (alive, listeners, std::forward<Call> (call));
        return alive != nullptr;
    }

    bool keepAllPoints;
    int intervalMs = 0;
    std::vector<Stroke> strokes;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StrokeCollector)
};

//==============================================================================
/** Averages the strokes that start together; a tap ends after the interval once all are up. */
class TapDetector : public StrokeCollector::Listener, private juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void tapTimerExpired (TapDetector&) {}
        virtual void tapEnded (TapDetector&, int numStrokes) {}
    };

    explicit TapDetector (int intervalMs = 300) : intervalMs (intervalMs) {}
    ~TapDetector() override;

    void strokeStarted (StrokeCollector&) override;
    void strokeFinished (StrokeCollector&, const Stroke&) override;
    void expire() { timerCallback(); }

    const Stroke& getStartAverage() const noexcept { return startAverage; }
    const Stroke& getEndAverage() const noexcept { return endAverage; }
    int getStartCount() const noexcept { return startCount; }
    bool isWaiting() const { return isTimerRunning(); }

    void addListener (Listener* l) { if (l != nullptr) listeners.add (l); }
    void removeListener (Listener* l) { if (l != nullptr) listeners.remove (l); }

private:
    void timerCallback() override;
    void endTap();
    /** Last added first; false when a listener has deleted this detector (see ListenerWalk.h). */
    template <typename Call>
    bool callListeners (Call&& call)
    {
        const juce::WeakReference<TapDetector> alive (this);
        callListenersWhileAlive (alive, listeners, std::forward<Call> (call));
        return alive != nullptr;
    }

    Stroke startAverage, endAverage;
    int startCount = 0, endCount = 0;
    int intervalMs;
    juce::WeakReference<StrokeCollector> collector;  // the collector may go while a tap is timing
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TapDetector)
};

//==============================================================================
/** Classifies the current strokes. States: 0 resting, 1 pressed and undecided, 2 moving,
    3 swiping, 4 scaling (5 is reserved). */
class GestureRecogniser : public juce::MouseListener, private StrokeCollector::Listener, private juce::Timer
{
public:
    enum State { resting = 0, pressed = 1, moving = 2, swiping = 3, scaling = 4 };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void gestureNotified (GestureRecogniser&) {}
        virtual void gestureHeld (GestureRecogniser&) {}
        virtual void gestureUpdated (GestureRecogniser&, const Stroke*) {}
        virtual void gestureEnded (GestureRecogniser&) {}
    };

    GestureRecogniser();
    ~GestureRecogniser() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** The same with events already extended (what the mouse callbacks call). */
    void handleDown (const ExtendedMouseEvent&);
    void handleDrag (const ExtendedMouseEvent&);
    void handleUp (const ExtendedMouseEvent&);

    /** Classifies the given strokes and updates the state (what a stroke move does). */
    void classify (const std::vector<Stroke>& strokes);
    void resetState();
    /** Starts a gesture from its first stroke (what the first press does). */
    void beginWith (const Stroke& first);
    void notifyListeners();

    int getState() const noexcept { return state; }
    bool isHeld() const noexcept { return held; }
    int getSwipeDirection() const noexcept { return swipeDirection; }
    int getAxis() const noexcept { return axis; }
    double getScaleRatio() const noexcept { return scaleRatio; }
    juce::Point<int> getPosition() const noexcept { return position; }
    juce::int64 getStateTime (int index) const { return stateTime.at ((size_t) index); }

    ConsecutiveClickAggregator& getAggregator() noexcept { return aggregator; }
    StrokeCollector& getCollector() noexcept { return collector; }

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    void setKeepAllPoints (bool keep) noexcept { keepAllPoints = keep; collector.setKeepAllPoints (keep); }
    void setInterval (int inputType, int ms);
    /** The hold and click interval of a kind of pointer (0 mouse, 1 touch, 2 pen); any other
        input type throws std::out_of_range, and so does a mouse down carrying one. */
    int getIntervalFor (int inputType) const;

    void addListener (Listener* l) { if (l != nullptr) listeners.add (l); }
    void removeListener (Listener* l) { if (l != nullptr) listeners.remove (l); }

    double minDistanceMm = 1.0;
    SwipeThresholds swipe;
    double scaleDistanceMm = 3.0;

private:
    void strokeStarted (StrokeCollector&) override;
    void strokeMoved (StrokeCollector&, const Stroke&) override;
    void allStrokesFinished (StrokeCollector&) override;
    void timerCallback() override;
    int indexOfLargestStateTime() const;
    /** Last added first; false when a listener has deleted this recogniser (see ListenerWalk.h). */
    template <typename Call>
    bool callListeners (Call&& call)
    {
        const juce::WeakReference<GestureRecogniser> alive (this);
        callListenersWhileAlive (alive, listeners, std::forward<Call> (call));
        return alive != nullptr;
    }

    ConsecutiveClickAggregator aggregator;
    StrokeCollector collector;
    bool keepAllPoints = false;
    bool enabled = true;
    std::array<int, 3> intervalByInputType { { 300, 500, 400 } };
    std::array<juce::int64, 6> stateTime {};
    int state = resting;
    bool held = false;
    int swipeDirection = 0;
    int axis = 0;
    double scaleRatio = 1.0;
    juce::int64 lastTime = 0;
    juce::Point<int> position;
    juce::int64 startTime = 0;
    juce::Point<int> startPosition;
    int startClicks = 0, inputType = 0, mods = 0;
    juce::Component::SafePointer<juce::Component> component;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GestureRecogniser)
};

//==============================================================================
/** A flag another thread can raise to wake the waiters. */
class WakeUpSignal : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WakeUpSignal>;

    void signal();
    /** Signals, then drops one counted reference (the caller's). */
    static void signalAndRelease (WakeUpSignal* s);
    /** True when signalled within the time; the signal is consumed. */
    bool wait (int timeoutMs);
    void setPending (bool flag, int value);
    bool getFlag();

private:
    bool flag = false;
    int value = 0;
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};
} // namespace tevrak
