/*
 * Tests how pointer input becomes strokes, multiple clicks, taps and gestures. Synthetic mouse
 * events carry their own times and positions, so speeds and distances are exact, while holding and
 * click timeouts come from real timers and need the message loop to run. A GestureRecogniser
 * contains a ConsecutiveClickAggregator and a StrokeCollector, and one press passed to it reaches
 * the listeners of all three; a TapDetector is instead attached to a collector as a listener.
 * Distances are given in millimetres and converted with the metrics at the desktop's origin, so
 * the limits hold on displays of different resolution. The last tests delete a recogniser from
 * inside its own notifications.
 */
#include "ui/toolkit/Gestures.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <thread>

using namespace tevrak;

namespace
{
void dispatchFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** Runs the message loop until the condition holds (timers fire late on a loaded machine). */
bool waitFor (const std::function<bool()>& condition)
{
    // Up to 300 rounds of 10 ms, about three seconds. The condition is asked again for the return
    // value, so it must bear repeated calls.
    for (int i = 0; i < 300 && ! condition(); ++i)
        dispatchFor (10);
    return condition();
}

// Event and press have their own place and time, because a drag or release has to tell where and
// when its press began. The click count stays 1: counting several clicks is the aggregator's work.
juce::MouseEvent makeEvent (juce::Component& c, juce::Point<int> pos, juce::int64 timeMs, juce::Point<int> downPos,
                            juce::int64 downTimeMs, bool dragged = false)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), {}, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, juce::Time (timeMs), downPos.toFloat(), juce::Time (downTimeMs), 1,
                             dragged);
}

// Rounded to whole pixels, as mouse positions are; tests therefore keep some distance from a
// limit.
int mmToPx (double mm) { return juce::roundToInt (millimetresToPixels (mm, juce::Point<int> (0, 0))); }

// Needs at least one point, since the first is read unconditionally to start the stroke. With
// keepAll the points in between are stored as well.
Stroke strokeThrough (std::initializer_list<StrokePoint> points, bool keepAll = false)
{
    auto it = points.begin();
    Stroke s (0, 1, 0, *it, keepAll);
    for (++it; it != points.end(); ++it)
        s.addPoint (*it);
    return s;
}

struct AggregatorLog : ConsecutiveClickAggregator::Listener
{
    // Entries such as "confirmed 2" show the number of clicks the aggregator had put together at
    // that moment.
    void pressStarted (const ExtendedMouseEvent& e) override { log.add ("started " + juce::String (e.getNumberOfClicks())); }
    void pressConfirmed (const ExtendedMouseEvent& e) override { log.add ("confirmed " + juce::String (e.getNumberOfClicks())); }
    void pressDragged (const ExtendedMouseEvent& e) override { log.add ("dragged " + juce::String (e.getNumberOfClicks())); }
    void pressReleased (const ExtendedMouseEvent& e) override { log.add ("released " + juce::String (e.getNumberOfClicks())); }
    juce::StringArray log;
};

struct GestureLog : GestureRecogniser::Listener
{
    void gestureHeld (GestureRecogniser&) override { log.add ("held"); }
    // The stroke may be null, and the log tells the two cases apart. The state is written as its
    // number.
    void gestureUpdated (GestureRecogniser& r, const Stroke* s) override
    {
        log.add ("updated " + juce::String (s != nullptr ? "stroke" : "null") + " " + juce::String (r.getState()));
    }
    void gestureEnded (GestureRecogniser& r) override { log.add ("ended " + juce::String (r.getState())); }
    juce::StringArray log;
};
} // namespace

TEST (ScreenUnits, ConversionsFollowScaleAndResolution)
{
    // Pixels times scale, divided by dpi, times 25.4: 300 pixels at 300 dpi are one inch, and 96
    // at scale 2 and 96 dpi are two. Backwards the scale divides, so an inch at 300 dpi and scale
    // 2 is 150 pixels.
    EXPECT_DOUBLE_EQ (pixelsToMillimetres (300.0, DisplayMetrics { 1.0, 300.0 }), 25.4);
    EXPECT_DOUBLE_EQ (pixelsToMillimetres (96.0, DisplayMetrics { 2.0, 96.0 }), 50.8);
    EXPECT_DOUBLE_EQ (millimetresToPixels (25.4, DisplayMetrics { 2.0, 300.0 }), 150.0);

    const DisplayMetrics fallback;
    // Metrics made without arguments mean scale 1 and 300 dpi. The same values are expected from
    // the lookup when the machine reports no display.
    EXPECT_DOUBLE_EQ (pixelsToMillimetres (1.0, fallback), 25.4 / 300.0);
    const auto here = getDisplayMetricsAt ({ 0, 0 });
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        EXPECT_EQ (here.dpi, 300.0);
        EXPECT_EQ (here.scale, 1.0);
    }
    EXPECT_DOUBLE_EQ (pixelsToMillimetres (10.0, juce::Point<int> (0, 0)), pixelsToMillimetres (10.0, here));
}

TEST (Stroke, MovesAddToTheirDirection)
{
    // The whole length of a move goes to one direction, that of its longer axis, with y growing
    // downwards. When both are equal the horizontal one wins: -4, 4 counts as left. The length is
    // the straight line, so 3, 4 adds 5.
    struct Case { int dx, dy, direction; double length; };
    for (auto c : { Case { 3, 4, Stroke::down, 5.0 }, Case { 3, -4, Stroke::up, 5.0 }, Case { -4, 4, Stroke::left, std::sqrt (32.0) },
                    Case { 4, -4, Stroke::right, std::sqrt (32.0) }, Case { 0, 0, Stroke::none, 0.0 } })
    {
        auto s = strokeThrough ({ { 0, 10, 10 }, { 100, 10 + c.dx, 10 + c.dy } });
        EXPECT_DOUBLE_EQ (s.directions[(size_t) c.direction], c.direction == Stroke::none ? 0.0 : c.length) << c.dx << "," << c.dy;
        EXPECT_DOUBLE_EQ (s.distance, c.length);
        EXPECT_EQ (s.direction, c.direction);
        // First and last point are there even for the stroke that did not move.
        EXPECT_EQ (s.points.size(), 2u);
    }

    auto s = strokeThrough ({ { 0, 0, 0 }, { 100, 10, 0 } });
    // 10 pixels in 100 ms make 100 pixels per second.
    EXPECT_DOUBLE_EQ (s.speed, 100.0);
    EXPECT_EQ (s.getAxis(), Stroke::horizontal);
    // This point lies 100 ms after the last move and the next one 350 ms after it. As neither is
    // stored, the duration still ends at the move.
    s.addPoint ({ 200, 10, 0 });  // resting 0.1 s keeps the speed
    EXPECT_DOUBLE_EQ (s.speed, 100.0);
    s.addPoint ({ 450, 10, 0 });  // resting 0.25 s stops it
    EXPECT_DOUBLE_EQ (s.speed, 0.0);
    EXPECT_EQ (s.getDurationMs(), 100);  // resting points are not stored

    auto all = strokeThrough ({ { 0, 0, 0 }, { 10, 0, 5 }, { 20, 0, 10 } }, true);
    EXPECT_EQ (all.points.size(), 3u);
    EXPECT_EQ (all.getAxis(), Stroke::vertical);
}

TEST (Stroke, SwipeScores)
{
    // Speed and distance have to be high together: full speed over half the distance gives 0.625
    // and is no swipe, while 0.8 of both gives 0.72 and is one. The threshold therefore lies
    // between these two scores.
    struct Case { double speed, distance, score; bool swipe; };
    for (auto c : { Case { 1.0, 1.0, 1.0, true }, Case { 1.0, 0.5, 0.625, false }, Case { 0.8, 0.8, 0.72, true },
                    Case { 0.0, 0.0, 0.0, false } })
    {
        EXPECT_NEAR (swipeScore (c.speed, c.distance), c.score, 1e-12);
        EXPECT_EQ (swipeScore (c.speed, c.distance) > swipeScoreThreshold, c.swipe);
    }
}

TEST (Stroke, VerticalStrokesNeedHalfTheSpeed)
{
    const SwipeThresholds thresholds { 10.0, 100.0 };
    const int length = mmToPx (20.0);  // distance score 1
    // 60 mm/s: below what a horizontal swipe needs (about 77), above a vertical one's (about 39).
    const auto durationMs = (juce::int64) std::llround (20.0 / 60.0 * 1000.0);
    const auto horizontal = strokeThrough ({ { 0, 0, 0 }, { durationMs, length, 0 } });
    const auto vertical = strokeThrough ({ { 0, 0, 0 }, { durationMs, 0, length } });
    EXPECT_FALSE (horizontal.isSwipe (thresholds)) << horizontal.getSwipeScore (thresholds);
    EXPECT_TRUE (vertical.isSwipe (thresholds)) << vertical.getSwipeScore (thresholds);

    // Without a last-move speed the average speed counts.
    auto rested = strokeThrough ({ { 0, 0, 0 }, { 50, 0, length } });
    // The rest of 350 ms sets the speed to zero. It does not lengthen the stroke either, so the
    // average is still the full length over 0.05 s.
    rested.addPoint ({ 400, 0, length });
    EXPECT_EQ (rested.speed, 0.0);
    EXPECT_NEAR (rested.getAverageSpeedMm(), pixelsToMillimetres (length / 0.05, juce::Point<int> (0, length)), 1e-9);
}

TEST (Stroke, MergingAveragesAndCancelsDisagreeingDirections)
{
    const auto toRight = strokeThrough ({ { 100, 0, 0 }, { 200, 100, 0 } });
    const auto toLeft = strokeThrough ({ { 120, 200, 10 }, { 250, 150, 10 } });

    Stroke average;
    // The second argument is the number of strokes already merged, the weight of the average so
    // far. It has to grow by one with each merge, from 0.
    average.mergeAsAverage (toRight, 0);
    EXPECT_EQ (average.getDominantDirection(), Stroke::right);
    average.mergeAsAverage (toLeft, 1);
    // The strokes point in opposite directions, so the average must not claim either. The
    // direction lengths are replaced by a single 1.0 at index 0, which makes the dominant
    // direction none.
    EXPECT_EQ (average.getDominantDirection(), Stroke::none);
    EXPECT_EQ (average.directions[0], 1.0);
    // The averaged direction (right 50 against left 25) is taken before the reset.
    EXPECT_EQ (average.direction, Stroke::right);
    // (100 + 50) / 2, from the lengths of the two strokes.
    EXPECT_DOUBLE_EQ (average.distance, 75.0);
    ASSERT_EQ (average.points.size(), 2u);
    // Positions are averaged, (0 + 200) / 2 = 100 and (0 + 10) / 2 = 5, but times are not: the
    // start is the earlier of 100 and 120 and the end the later of 200 and 250. The merged stroke
    // thus spans both.
    EXPECT_EQ (average.points[0].x, 100);
    EXPECT_EQ (average.points[0].y, 5);
    EXPECT_EQ (average.points[0].time, 100);
    EXPECT_EQ (average.points[1].x, 125);
    EXPECT_EQ (average.points[1].time, 250);

    const auto alsoRight = strokeThrough ({ { 100, 0, 30 }, { 200, 50, 30 } });
    Stroke agreeing;
    agreeing.mergeAsAverage (toRight, 0);
    agreeing.mergeAsAverage (alsoRight, 1);
    EXPECT_EQ (agreeing.getDominantDirection(), Stroke::right);
    // Strokes that agree keep their averaged length, (100 + 50) / 2.
    EXPECT_DOUBLE_EQ (agreeing.directions[Stroke::right], 75.0);
    EXPECT_EQ (agreeing.direction, Stroke::right);
}

TEST (ConsecutiveClickAggregator, TwoPressesAtOnePlaceBecomeADoubleClick)
{
    juce::Component c;
    c.setBounds (0, 0, 400, 400);
    // One millimetre, within the 2.0 the aggregator is given, so the second press counts as the
    // same place.
    const int step = mmToPx (1.0);

    // With a limit of 2 the second press completes the click, and it is confirmed during the call.
    // With 3 another press could follow, so confirmation and release are held back until the timer
    // runs out. Both must end with the same log.
    for (int maxClicks : { 3, 2 })
    {
        ConsecutiveClickAggregator aggregator (60, maxClicks, 2.0);
        AggregatorLog log;
        aggregator.addListener (&log);
        const juce::Point<int> a (100, 100), b (100 + step, 100);
        const auto t = juce::Time::currentTimeMillis();
        aggregator.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, a, t, a, t)));
        aggregator.extendedMouseUp (ExtendedMouseEvent (makeEvent (c, a, t + 5, a, t)));
        aggregator.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, b, t + 10, b, t + 10)));
        aggregator.extendedMouseUp (ExtendedMouseEvent (makeEvent (c, b, t + 15, b, t + 10)));
        if (maxClicks == 2)
            EXPECT_EQ (log.log, juce::StringArray ({ "started 1", "confirmed 2", "released 2" }));
        else
            EXPECT_EQ (log.log, juce::StringArray ({ "started 1" }));
        // Waits for the pending click to be finished and not for a fixed time, as the timer may
        // fire late.
        EXPECT_TRUE (waitFor ([&] { return aggregator.getNumPending() == 0; }));
        EXPECT_EQ (log.log, juce::StringArray ({ "started 1", "confirmed 2", "released 2" })) << maxClicks;
        EXPECT_EQ (aggregator.getNumPending(), 0);
    }
}

TEST (ConsecutiveClickAggregator, FarPressesAndDragsStaySeparate)
{
    juce::Component c;
    c.setBounds (0, 0, 400, 400);
    ConsecutiveClickAggregator aggregator (1000, 2, 1.0);
    AggregatorLog log;
    aggregator.addListener (&log);
    // 5 mm apart with a limit of 1.0: the second press starts a click of its own, and both are
    // pending side by side.
    const juce::Point<int> a (10, 10), far (10 + mmToPx (5.0), 10);
    const auto t = juce::Time::currentTimeMillis();
    aggregator.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, a, t, a, t)));
    aggregator.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, far, t + 1, far, t + 1)));
    EXPECT_EQ (aggregator.getNumPending(), 2);
    EXPECT_EQ (log.log, juce::StringArray ({ "started 1", "started 1" }));

    log.log.clear();
    // A drag settles the click count, since a press being dragged cannot become a double click.
    // The first one therefore confirms the press without waiting for the timer and is then
    // reported itself; the second is just reported.
    aggregator.extendedMouseDrag (ExtendedMouseEvent (makeEvent (c, a + juce::Point<int> (1, 0), t + 2, a, t, true)));
    aggregator.extendedMouseDrag (ExtendedMouseEvent (makeEvent (c, a + juce::Point<int> (2, 0), t + 3, a, t, true)));
    EXPECT_EQ (log.log, juce::StringArray ({ "confirmed 1", "dragged 1", "dragged 1" }));
    log.log.clear();
    aggregator.extendedMouseUp (ExtendedMouseEvent (makeEvent (c, a, t + 4, a, t)));
    EXPECT_EQ (log.log, juce::StringArray ({ "released 1" }));  // its timer had stopped: finished at once
    // The far press is still waiting for its own timer.
    EXPECT_EQ (aggregator.getNumPending(), 1);

    // A release nobody pressed for is passed on as it is.
    log.log.clear();
    const juce::Point<int> elsewhere (300, 300);
    aggregator.extendedMouseUp (ExtendedMouseEvent (makeEvent (c, elsewhere, t + 5, elsewhere, t + 5)));
    EXPECT_EQ (log.log, juce::StringArray ({ "released 1" }));
}

TEST (ConsecutiveClickAggregator, ListenersHearTheNewestFirstAndMayLeaveDuringACall)
{
    juce::Component c;
    c.setBounds (0, 0, 400, 400);
    ConsecutiveClickAggregator aggregator (1000, 2, 1.0);
    juce::StringArray calls;
    // onCall runs after the name has been logged, so a listener that changes the list has been
    // recorded already.
    struct Named : ConsecutiveClickAggregator::Listener
    {
        Named (const char* n, juce::StringArray& log) : name (n), calls (log) {}
        void pressStarted (const ExtendedMouseEvent&) override
        {
            calls.add (name);
            if (onCall)
                onCall();
        }
        juce::String name;
        juce::StringArray& calls;
        std::function<void()> onCall;
    };
    Named a ("a", calls), b ("b", calls), newest ("newest", calls), late ("late", calls);
    for (auto* l : { &a, &b, &newest })
        aggregator.addListener (l);
    // The newest removes the oldest (not yet called) and adds one more: the oldest is not
    // called, the one added waits for the next press, and nobody hears the press twice.
    newest.onCall = [&] {
        // The oldest is removed while its turn is still to come, and another listener is added
        // during the same round. An index simply counted along the changing list could skip or
        // repeat someone here.
        aggregator.removeListener (&a);
        aggregator.addListener (&late);
        newest.onCall = nullptr;
    };
    const auto t = juce::Time::currentTimeMillis();
    // Far enough apart that the second press is not joined to the first and pressStarted is sent
    // again.
    const juce::Point<int> first (10, 10), second (300, 300);
    aggregator.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, first, t, first, t)));
    EXPECT_EQ (calls, juce::StringArray ({ "newest", "b" }));
    calls.clear();
    aggregator.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, second, t + 1, second, t + 1)));
    EXPECT_EQ (calls, juce::StringArray ({ "late", "newest", "b" }));
}

TEST (GestureRecogniser, ClassifiesRestMoveSwipeAndScale)
{
    GestureRecogniser r;
    // The limits are set here, so the cases below do not depend on the defaults.
    r.minDistanceMm = 1.0;
    r.swipe = { 10.0, 100.0 };
    r.scaleDistanceMm = 3.0;
    const int far = mmToPx (20.0);

    const auto start = strokeThrough ({ { 1000, 100, 100 } });
    // Starts the recogniser afresh; it is called again before the swipe and the scale so that no
    // earlier state or time carries over.
    r.beginWith (start);
    EXPECT_EQ (r.getState(), GestureRecogniser::pressed);

    // A few pixels stay undecided.
    r.classify ({ strokeThrough ({ { 1000, 100, 100 }, { 1100, 102, 100 } }) });
    EXPECT_EQ (r.getState(), GestureRecogniser::pressed);

    // Slow and long: moving.
    r.classify ({ strokeThrough ({ { 1000, 100, 100 }, { 4000, 100 + far, 100 } }) });
    EXPECT_EQ (r.getState(), GestureRecogniser::moving);
    EXPECT_EQ (r.getSwipeDirection(), Stroke::right);
    EXPECT_EQ (r.getPosition(), juce::Point<int> (100 + far, 100));

    // Fast and long, later: the swipe time doubles and wins.
    r.beginWith (start);
    r.classify ({ strokeThrough ({ { 1000, 100, 100 }, { 1100, 100, 100 + far } }) });
    EXPECT_EQ (r.getState(), GestureRecogniser::swiping);
    EXPECT_EQ (r.getSwipeDirection(), Stroke::down);
    // The stroke lasted 100 ms, and swiping is credited with twice that.
    EXPECT_EQ (r.getStateTime (GestureRecogniser::swiping), 200);

    // Two pointers moving apart along one axis: scaling.
    r.beginWith (start);
    // The pointers start 100 pixels apart and end 200 apart, each having moved 50.
    r.classify ({ strokeThrough ({ { 1000, 100, 100 }, { 1200, 50, 100 } }),
                  strokeThrough ({ { 1000, 200, 100 }, { 1200, 250, 100 } }) });
    EXPECT_EQ (r.getState(), GestureRecogniser::scaling);
    // One pixel is added to both distances, (200 + 1) / (100 + 1), so two pointers that start at
    // the same place cause no division by zero.
    EXPECT_DOUBLE_EQ (r.getScaleRatio(), 201.0 / 101.0);
    EXPECT_EQ (r.getAxis(), Stroke::horizontal);

    r.resetState();
    EXPECT_EQ (r.getState(), GestureRecogniser::resting);
    EXPECT_EQ (r.getScaleRatio(), 1.0);
}

TEST (GestureRecogniser, PressHoldDragAndReleaseThroughMouseEvents)
{
    juce::Component c;
    c.setBounds (0, 0, 400, 400);
    GestureRecogniser r;
    // Type 0 is JUCE's mouse, the source these events come from. The short interval makes the hold
    // happen soon.
    r.setInterval (0, 30);
    GestureLog log;
    r.addListener (&log);

    const juce::Point<int> p (50, 50);
    const auto t = juce::Time::currentTimeMillis();
    r.handleDown (ExtendedMouseEvent (makeEvent (c, p, t, p, t)));
    EXPECT_EQ (log.log, juce::StringArray ({ "updated stroke 1" }));
    EXPECT_EQ (r.getCollector().getNumUnfinishedStrokes(), 1);
    // The hold comes from a real timer, whatever times the events carry.
    EXPECT_TRUE (waitFor ([&] { return r.isHeld(); }));
    EXPECT_EQ (log.log[1], "held");

    const juce::Point<int> q (50 + mmToPx (20.0), 50);
    // Moving after the hold reports state 2, this time without a stroke.
    r.handleDrag (ExtendedMouseEvent (makeEvent (c, q, t + 3000, p, t, true)));
    EXPECT_EQ (log.log[2], "updated null 2");
    r.handleUp (ExtendedMouseEvent (makeEvent (c, q, t + 3010, p, t, true)));
    // The end is reported while the state is still 2; the recogniser returns to resting and drops
    // its strokes afterwards.
    EXPECT_EQ (log.log[3], "ended 2");
    EXPECT_EQ (r.getState(), GestureRecogniser::resting);
    EXPECT_EQ (r.getCollector().getStrokes().size(), 0u);

    r.setEnabled (false);
    r.handleDown (ExtendedMouseEvent (makeEvent (c, p, t + 4000, p, t + 4000)));
    // Still the four entries from before: a disabled recogniser ignores the press.
    EXPECT_EQ (log.log.size(), 4);
    dispatchFor (20);
}

TEST (TapDetector, AveragesSimultaneousStrokes)
{
    juce::Component c;
    c.setBounds (0, 0, 400, 400);
    StrokeCollector collector;
    TapDetector tap (40);
    // The detector gets its strokes as a listener of the collector, with no click aggregator in
    // between.
    collector.addListener (&tap);
    struct Log : TapDetector::Listener
    {
        void tapTimerExpired (TapDetector&) override { ++expired; }
        void tapEnded (TapDetector&, int n) override { strokes = n; }
        // strokes begins at -1 so that waitFor can tell an ended tap from one that has not ended
        // yet.
        int expired = 0, strokes = -1;
    } log;
    tap.addListener (&log);

    const auto t = juce::Time::currentTimeMillis();
    const juce::Point<int> a (10, 10), b (30, 50);
    collector.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, a, t, a, t)));
    collector.extendedMouseDown (ExtendedMouseEvent (makeEvent (c, b, t + 1, b, t + 1)));
    EXPECT_EQ (tap.getStartCount(), 2);
    // The mean of both starting points: (10 + 30) / 2 = 20 and (10 + 50) / 2 = 30.
    EXPECT_EQ (tap.getStartAverage().getFirstPoint().x, 20);
    EXPECT_EQ (tap.getStartAverage().getFirstPoint().y, 30);
    collector.extendedMouseUp (ExtendedMouseEvent (makeEvent (c, a, t + 5, a, t)));
    collector.extendedMouseUp (ExtendedMouseEvent (makeEvent (c, b, t + 6, b, t + 1)));
    EXPECT_EQ (collector.getStrokes().size(), 0u);
    EXPECT_TRUE (waitFor ([&] { return log.strokes >= 0; }));
    // The two strokes share one timer, so it expires once and the tap ends with a count of 2.
    EXPECT_EQ (log.expired, 1);
    EXPECT_EQ (log.strokes, 2);
    EXPECT_EQ (tap.getStartCount(), 0);
}

// A collector may go while a tap it started is still timing (its view closed with a finger
// down): the tap then ends on its own, without asking the collector that is gone.
TEST (TapDetector, OutlivesTheCollectorThatStartedTheTap)
{
    juce::Component c;
    c.setBounds (0, 0, 400, 400);
    auto collector = std::make_unique<StrokeCollector>();
    TapDetector tap (20);
    collector->addListener (&tap);
    struct Log : TapDetector::Listener
    {
        void tapTimerExpired (TapDetector&) override {}
        void tapEnded (TapDetector&, int n) override { strokes = n; }
        int strokes = -1;
    } log;
    tap.addListener (&log);

    const auto t = juce::Time::currentTimeMillis();
    const juce::Point<int> a (10, 10);
    collector->extendedMouseDown (ExtendedMouseEvent (makeEvent (c, a, t, a, t)));
    // Makes sure that the timer is still running when the collector goes; otherwise the test would
    // prove nothing.
    ASSERT_TRUE (tap.isWaiting());
    collector.reset();
    EXPECT_TRUE (waitFor ([&] { return log.strokes >= 0; }));
    // The finger was not lifted, yet the stroke that started the tap is counted.
    EXPECT_EQ (log.strokes, 1);
}

TEST (WakeUpSignal, WakesAWaiterFromAnotherThread)
{
    WakeUpSignal::Ptr signal = new WakeUpSignal();
    // With nothing signalled the wait ends by its timeout and returns false.
    EXPECT_FALSE (signal->wait (1));
    signal->setPending (true, 3);
    // The thread gets a bare pointer, so this reference keeps the signal alive for it;
    // signalAndRelease gives it back.
    signal->incReferenceCount();  // the signalling thread's reference
    std::thread other ([s = signal.get()] { WakeUpSignal::signalAndRelease (s); });
    // The other thread may signal before this wait has begun. The signal must then be remembered,
    // or the wait would run into its timeout.
    EXPECT_TRUE (signal->wait (5000));
    other.join();
    EXPECT_FALSE (signal->getFlag());
    // Read after the join, when the thread has released its reference and the one held by signal
    // is left.
    EXPECT_EQ (signal->getReferenceCount(), 1);
}

TEST (GestureRecogniser, IntervalsByInputTypeAndUnknownTypesThrow)
{
    GestureRecogniser recogniser;
    // Three different values, so an interval stored under the wrong type would show.
    recogniser.setInterval (0, 111);
    recogniser.setInterval (1, 222);
    recogniser.setInterval (2, 333);
    EXPECT_EQ (recogniser.getIntervalFor (0), 111);
    EXPECT_EQ (recogniser.getIntervalFor (1), 222);
    EXPECT_EQ (recogniser.getIntervalFor (2), 333);
    // A type outside 0 to 2 throws on both sides of the range instead of returning some interval.
    EXPECT_THROW (recogniser.getIntervalFor (3), std::out_of_range);
    EXPECT_THROW (recogniser.getIntervalFor (-1), std::out_of_range);
}

namespace
{
/** Listens to every recogniser kind. The one called first deletes the recogniser on its trigger;
    the other notes whether anything reaches it once the recogniser is gone. */
struct DeletionProbe : ConsecutiveClickAggregator::Listener,
                       StrokeCollector::Listener,
                       TapDetector::Listener,
                       GestureRecogniser::Listener
{
    // Both probes of a case refer to the same flag, so one learns at once that the other has
    // deleted the recogniser.
    DeletionProbe (juce::String triggerName, bool& goneFlag) : trigger (std::move (triggerName)), gone (goneFlag) {}

    void pressStarted (const ExtendedMouseEvent&) override { heard ("pressStarted"); }
    void pressConfirmed (const ExtendedMouseEvent&) override { heard ("pressConfirmed"); }
    void pressDragged (const ExtendedMouseEvent&) override { heard ("pressDragged"); }
    void pressReleased (const ExtendedMouseEvent&) override { heard ("pressReleased"); }
    void strokeStarted (StrokeCollector&) override { heard ("strokeStarted"); }
    void strokeMoved (StrokeCollector&, const Stroke&) override { heard ("strokeMoved"); }
    void strokeFinished (StrokeCollector&, const Stroke&) override { heard ("strokeFinished"); }
    void allStrokesFinished (StrokeCollector&) override { heard ("allStrokesFinished"); }
    void tapTimerExpired (TapDetector&) override { heard ("tapTimerExpired"); }
    void tapEnded (TapDetector&, int) override { heard ("tapEnded"); }
    void gestureNotified (GestureRecogniser&) override { heard ("gestureNotified"); }
    void gestureHeld (GestureRecogniser&) override { heard ("gestureHeld"); }
    void gestureUpdated (GestureRecogniser&, const Stroke*) override { heard ("gestureUpdated"); }
    void gestureEnded (GestureRecogniser&) override { heard ("gestureEnded"); }

    void heard (const char* name)
    {
        // The flag is raised before the deletion starts, so a notification sent by the destructor
        // itself would be noted too. A probe without deleteRecogniser just listens and ignores its
        // trigger.
        if (gone)
            heardAfterDeletion.add (name);
        else if (deleteRecogniser != nullptr && trigger == name)
        {
            gone = true;
            deleteRecogniser();
        }
    }

    juce::String trigger;
    bool& gone;
    std::function<void()> deleteRecogniser;
    juce::StringArray heardAfterDeletion;
};

/** A recogniser (or a tap detector on a collector) on the heap, for a listener to delete. */
struct DeletionScene
{
    // Tells which object the probes are added to. The first three kinds use a complete
    // GestureRecogniser, the last a TapDetector on tapStrokes.
    enum Notifier { aggregator, collector, recogniser, tap };

    juce::Component c;
    std::unique_ptr<GestureRecogniser> gestures;
    StrokeCollector tapStrokes;
    std::unique_ptr<TapDetector> tapDetector;
    juce::Point<int> p { 50, 50 }, q { 51, 50 };  // a drag near its press keeps its pending click
    juce::int64 t = juce::Time::currentTimeMillis();

    // Each step goes to whatever is still there, so a case that deletes early stops quietly.
    void down()
    {
        const ExtendedMouseEvent e (makeEvent (c, p, t, p, t));
        if (gestures != nullptr)
            gestures->handleDown (e);
        else if (tapDetector != nullptr)
            tapStrokes.extendedMouseDown (e);
    }
    void drag()
    {
        const ExtendedMouseEvent e (makeEvent (c, q, t + 3000, p, t, true));
        // A tap scene has no part in drags; the event is dropped there.
        if (gestures != nullptr)
            gestures->handleDrag (e);
    }
    void up()
    {
        // The release comes 10 ms after the drag by its own time stamp and names the press of
        // down() as its origin.
        const ExtendedMouseEvent e (makeEvent (c, q, t + 3010, p, t, true));
        if (gestures != nullptr)
            gestures->handleUp (e);
        else if (tapDetector != nullptr)
            tapStrokes.extendedMouseUp (e);
    }
    bool isGone() const { return gestures == nullptr && tapDetector == nullptr; }
};
} // namespace

TEST (GestureRecogniser, AListenerMayDeleteTheRecogniserItHears)
{
    using Scene = DeletionScene;
    struct Case
    {
        const char* trigger;
        Scene::Notifier notifier;
        std::function<void (Scene&)> drive;
    };
    // Leaves a timeout to the later check of isGone(), which fails if the timer never led to the
    // deletion.
    const auto waitUntilGone = [] (Scene& s) { waitFor ([&] { return s.isGone(); }); };
    // Each row names the callback that deletes, the object that sends it and the input that leads
    // to it. Some callbacks are listed twice because they are sent from different places:
    // pressConfirmed from the timer or from a drag, pressReleased after a click completed by its
    // limit of 1 or after a drag. The last row calls expire() directly, so its tapEnded does not
    // depend on the timer.
    const std::vector<Case> cases {
        { "pressStarted", Scene::aggregator, [] (Scene& s) { s.down(); } },
        { "pressConfirmed", Scene::aggregator, [&] (Scene& s) { s.down(); waitUntilGone (s); } },  // its timer
        { "pressConfirmed", Scene::aggregator, [] (Scene& s) { s.down(); s.drag(); } },  // a drag
        { "pressDragged", Scene::aggregator, [] (Scene& s) { s.down(); s.drag(); } },
        { "pressReleased", Scene::aggregator, [] (Scene& s) { s.gestures->getAggregator().setMaxClicks (1); s.down(); s.up(); } },
        { "pressReleased", Scene::aggregator, [] (Scene& s) { s.down(); s.drag(); s.up(); } },  // its timer stopped by the drag
        { "strokeStarted", Scene::collector, [] (Scene& s) { s.down(); } },
        { "strokeMoved", Scene::collector, [] (Scene& s) { s.down(); s.drag(); } },
        { "strokeFinished", Scene::collector, [] (Scene& s) { s.down(); s.up(); } },
        { "allStrokesFinished", Scene::collector, [] (Scene& s) { s.down(); s.up(); } },
        { "gestureUpdated", Scene::recogniser, [] (Scene& s) { s.down(); } },
        { "gestureHeld", Scene::recogniser, [&] (Scene& s) { s.down(); waitUntilGone (s); } },
        { "gestureEnded", Scene::recogniser, [] (Scene& s) { s.down(); s.drag(); s.up(); } },
        { "gestureNotified", Scene::recogniser, [] (Scene& s) { s.gestures->notifyListeners(); } },
        { "tapTimerExpired", Scene::tap, [&] (Scene& s) { s.down(); s.up(); waitUntilGone (s); } },
        { "tapEnded", Scene::tap, [] (Scene& s) { s.down(); s.up(); s.tapDetector->expire(); } },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        // Several rows have the same trigger, so the index is needed to tell which one failed.
        SCOPED_TRACE (juce::String (c.trigger) + " (case " + juce::String ((int) i) + ")");
        Scene scene;
        scene.c.setBounds (0, 0, 400, 400);
        bool gone = false;
        DeletionProbe deleter (c.trigger, gone), other (c.trigger, gone);
        if (c.notifier == Scene::tap)
        {
            scene.tapDetector = std::make_unique<TapDetector> (20);
            scene.tapStrokes.addListener (scene.tapDetector.get());
            deleter.deleteRecogniser = [&scene] {
                // tapStrokes lives on after the detector, so it must forget its listener before
                // that is destroyed. A recogniser needs no such step, as it takes its aggregator
                // and collector with it.
                scene.tapStrokes.removeListener (scene.tapDetector.get());
                scene.tapDetector.reset();
            };
        }
        else
        {
            scene.gestures = std::make_unique<GestureRecogniser>();
            scene.gestures->setInterval (0, 20);
            deleter.deleteRecogniser = [&scene] { scene.gestures.reset(); };
        }
        // Listeners are called last added first: the deleter goes second.
        for (auto* probe : { &other, &deleter })
        {
            switch (c.notifier)
            {
                case Scene::aggregator: scene.gestures->getAggregator().addListener (probe); break;
                case Scene::collector: scene.gestures->getCollector().addListener (probe); break;
                case Scene::recogniser: scene.gestures->addListener (probe); break;
                case Scene::tap: scene.tapDetector->addListener (probe); break;
            }
        }

        c.drive (scene);
        // Shows that the trigger was really sent; a row whose input did not lead to it fails here
        // instead of passing silently.
        EXPECT_TRUE (gone);
        EXPECT_TRUE (scene.isGone());
        EXPECT_EQ (other.heardAfterDeletion, juce::StringArray());
        // Longer than the 20 ms interval set above, so a timer left behind would have time to
        // fire.
        dispatchFor (30);  // no timer of the deleted recogniser may still fire
        EXPECT_EQ (other.heardAfterDeletion, juce::StringArray());
    }
}
