/*
 * Turns JUCE mouse events into counted clicks, measured strokes, taps and gesture states, with
 * helpers that convert between pixels and millimetres and a signal for waking a waiting thread.
 * GestureRecogniser hands each event first to its click aggregator and then to its stroke
 * collector, whose stroke callbacks lead back into the recogniser and drive its state. TapDetector
 * works from the same kind of collector callbacks. Listeners may delete the object that is calling
 * them: callListeners then returns false, and the caller must return without touching a member.
 */
#include "ui/toolkit/Gestures.h"
#include <cmath>

namespace tevrak
{
namespace
{
    double limit01 (double v) { return juce::jlimit (0.0, 1.0, v); }
    int truncatedDistance (juce::Point<int> a, juce::Point<int> b) { return (int) a.getDistanceFrom (b); }
    juce::Point<int> toPoint (StrokePoint p) { return { p.x, p.y }; }
    // On a tie the lowest index wins, so index 0 is the answer when all the values are equal.
    int largestIndex (const std::array<double, 5>& values)
    {
        int best = 0;
        for (int i = 1; i < (int) values.size(); ++i)
            if (values[(size_t) i] > values[(size_t) best])
                best = i;
        return best;
    }
} // namespace

//==============================================================================
DisplayMetrics getDisplayMetricsAt (juce::Point<int> screenPoint)
{
    // The point is in logical pixels, not physical ones. A display that reports no usable dpi or
    // scale is treated like no display and gives the default metrics, which keeps zero out of the
    // divisions below.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (screenPoint, false))
        if (display->dpi > 0.0 && display->scale > 0.0)
            return { display->scale, display->dpi };
    return {};
}

// The scale turns logical pixels into physical ones before the dpi is applied: 100 pixels are
// about 26.5 mm at scale 1 and 96 dpi, and the same at scale 2 and 192 dpi.
double pixelsToMillimetres (double pixels, DisplayMetrics m) { return pixels * 25.4 * m.scale / m.dpi; }
double millimetresToPixels (double millimetres, DisplayMetrics m) { return m.dpi * millimetres / (m.scale * 25.4); }

double pixelsToMillimetres (double pixels, juce::Point<int> screenPoint)
{
    return pixelsToMillimetres (pixels, getDisplayMetricsAt (screenPoint));
}

double millimetresToPixels (double millimetres, juce::Point<int> screenPoint)
{
    return millimetresToPixels (millimetres, getDisplayMetricsAt (screenPoint));
}

//==============================================================================
ExtendedMouseEvent::ExtendedMouseEvent (const juce::MouseEvent& e)
    : ExtendedMouseEvent (e, e.getScreenPosition())
{
}

// seriesStart is where the first press of a click series went down. The aggregator passes it on
// with later events, while screenPosition stays that of the event itself.
ExtendedMouseEvent::ExtendedMouseEvent (const juce::MouseEvent& e, juce::Point<int> seriesStart)
    : event (e), component (e.eventComponent), screenPosition (e.getScreenPosition()), seriesScreenPosition (seriesStart)
{
}

// Builds a new event that differs from the given one in its click count alone, as JUCE declares
// that count const.
juce::MouseEvent withClickCount (const juce::MouseEvent& e, int clicks)
{
    return juce::MouseEvent (e.source, e.position, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                             e.eventComponent, e.originalComponent, e.eventTime, e.mouseDownPosition, e.mouseDownTime,
                             clicks, e.mouseWasDraggedSinceMouseDown());
}

//==============================================================================
double swipeScore (double speedScore, double distanceScore)
{
    // Rewards strokes that are both fast and long: scores of 1 and 1 give 1, 0.5 and 0.5 give
    // 0.375, and 1 and 0 give just 0.25.
    return 0.5 * speedScore * distanceScore + 0.25 * (speedScore + distanceScore);
}

Stroke::Stroke (bool keepAll) : keepAllPoints (keepAll) {}

Stroke::Stroke (const ExtendedMouseEvent& e, bool keepAll)
    : Stroke (e.getInputType(), e.getNumberOfClicks(), e.event.mods.getRawFlags(),
              { e.event.eventTime.toMilliseconds(), e.screenPosition.x, e.screenPosition.y }, keepAll)
{
    component = e.component;
}

Stroke::Stroke (int type, int clickCount, int modifiers, StrokePoint first, bool keepAll)
    : inputType (type), clicks (clickCount), mods (modifiers), keepAllPoints (keepAll)
{
    // Without keepAllPoints the stroke holds two points, and addPoint overwrites the second.
    // Storing the first point twice means the start survives the first move.
    points.push_back (first);
    if (! keepAllPoints)
        points.push_back (first);  // first and latest
}

void Stroke::addPoint (StrokePoint point)
{
    if (points.empty())
    {
        points.push_back (point);
        return;
    }

    // The path length is the sum of the segments, not the straight line from start to end, so a
    // stroke that goes out and back keeps growing.
    const auto last = points.back();
    const int dx = point.x - last.x;
    const int dy = point.y - last.y;
    const double d = std::hypot ((double) dx, (double) dy);
    distance += d;
    const double dt = (double) (point.time - last.time) * 0.001;

    // A point without movement is not stored, so the time since the last stored point adds up over
    // repeated events. With the last move at 1000 ms, an event at 1100 leaves the speed alone and
    // one at 1300 sets it to 0.
    if (d == 0.0)
    {
        if (dt > 0.2)
            speed = 0.0;  // the pointer rested
        return;
    }

    // The larger component decides and a tie counts as horizontal: (3, -5) is up, since y grows
    // downwards, and (4, 4) is right. The whole segment length is credited to that one direction.
    const int moveDirection = std::abs (dx) < std::abs (dy) ? (dy <= 0 ? up : down) : (dx <= 0 ? left : right);
    direction = moveDirection;
    directions[(size_t) moveDirection] += d;
    // The speed is that of the latest segment in pixels per second. Two events with the same time
    // stamp keep the earlier value instead of dividing by zero.
    if (dt > 0.0)
        speed = d / dt;

    if (keepAllPoints)
        points.push_back (point);
    else
        points.back() = point;
}

int Stroke::getDominantDirection() const { return largestIndex (directions); }

int Stroke::getAxis() const
{
    const int d = getDominantDirection();
    if (d == left || d == right)
        return horizontal;
    if (d == up || d == down)
        return vertical;
    return noAxis;
}

// Distances and speeds are kept in pixels and converted on request, with the metrics of the
// display under the stroke's last point.
double Stroke::getDistanceMm() const { return pixelsToMillimetres (distance, toPoint (getLastPoint())); }
double Stroke::getSpeedMm() const { return pixelsToMillimetres (speed, toPoint (getLastPoint())); }

double Stroke::getAverageSpeedMm() const
{
    const auto duration = getDurationMs();
    if (duration == 0)
        return 0.0;
    return pixelsToMillimetres (distance / ((double) duration * 0.001), toPoint (getLastPoint()));
}

juce::int64 Stroke::getDurationMs() const
{
    return points.empty() ? 0 : points.back().time - points.front().time;
}

double Stroke::getSwipeScore (const SwipeThresholds& t) const
{
    // A pointer that rested before its release has speed 0, so the average over the whole stroke
    // stands in for it.
    double v = getSpeedMm();
    if (v == 0.0)
        v = getAverageSpeedMm();
    const double halfDistance = t.swipeDistanceMm / 2.0;
    // The score rises from 0 at half the threshold to 1 at the full one: with a threshold of 10
    // mm, 7.5 mm gives (7.5 - 5) / 5 = 0.5. A threshold of 0 scores 1 and avoids the division.
    const double distanceScore = halfDistance > 0.0 ? limit01 ((getDistanceMm() - halfDistance) / halfDistance) : 1.0;
    // Strokes whose latest direction is not left or right need just half the speed.
    const double speedThreshold = (direction == left || direction == right) ? t.swipeSpeedMm : t.swipeSpeedMm / 2.0;
    const double halfSpeed = speedThreshold / 2.0;
    const double speedScore = halfSpeed > 0.0 ? limit01 ((v - halfSpeed) / halfSpeed) : 1.0;
    return swipeScore (speedScore, distanceScore);
}

// Keeps a running mean in this stroke. index is the number of strokes already merged, so callers
// must count up from 0, and index 0 copies the stroke whole.
void Stroke::mergeAsAverage (const Stroke& s, int index)
{
    if (index <= 0)
    {
        *this = s;
        return;
    }

    // Together these give the new mean: with index 2, a mean of 10 and a new value of 4, (10 + 0.5
    // * 4) * 2 / 3 = 8, the mean of 10, 10 and 4.
    const double e = 1.0 / index;
    const double f = (double) index / (index + 1);
    // Must be read before the path lengths are averaged below, or the comparison at the end would
    // see the mixed directions.
    const int dominantBefore = getDominantDirection();

    clicks = juce::jmax (clicks, s.clicks);
    mods |= s.mods;
    distance = (distance + e * s.distance) * f;
    speed = (speed + e * s.speed) * f;
    finished = finished && s.finished;

    auto first = points.empty() ? StrokePoint { s.getFirstPoint().time, 0, 0 } : points.front();
    auto last = points.empty() ? StrokePoint { s.getFirstPoint().time, 0, 0 } : points.back();
    const auto sFirst = s.getFirstPoint();
    const auto sLast = s.getLastPoint();
    // Coordinates are truncated to whole pixels: with index 1, 10 and 5 give 7.
    const auto average = [e, f] (int a, int b) { return (int) std::trunc ((a + std::trunc (e * b)) * f); };
    // Times are not averaged. The earliest start and the latest end are kept, so the duration
    // spans all the merged strokes.
    first = { juce::jmin (first.time, sFirst.time), average (first.x, sFirst.x), average (first.y, sFirst.y) };
    last = { juce::jmax (last.time, sLast.time), average (last.x, sLast.x), average (last.y, sLast.y) };
    points = { first, last };

    for (size_t k = 0; k < directions.size(); ++k)
        directions[k] = (directions[k] + e * s.directions[k]) * f;
    // The direction is the averaged one, taken before disagreeing strokes reset the path lengths.
    direction = largestIndex (directions);
    // Once this has happened, index 0 stays dominant through later merges. classify relies on that
    // to tell strokes moving apart from strokes moving together.
    if (dominantBefore != s.getDominantDirection())
        directions = { { 1.0, 0.0, 0.0, 0.0, 0.0 } };  // strokes that disagree move nowhere together
}

//==============================================================================
ConsecutiveClickAggregator::PendingMouseDown::PendingMouseDown (ConsecutiveClickAggregator& o, const ExtendedMouseEvent& e)
    : owner (o), event (std::make_unique<ExtendedMouseEvent> (e)), component (e.component),
      downScreenPosition (e.screenPosition)
{
}

// Runs when the interval is over, and directly from extendedMouseUp when the click limit is
// reached. If the button is still down the entry stays with its timer stopped, and the later
// release finishes it.
void ConsecutiveClickAggregator::PendingMouseDown::timerCallback()
{
    stopTimer();
    if (! reported && event != nullptr)
    {
        // The aggregator owns this entry: when a listener deletes it, both are gone.
        if (! owner.callListeners ([this] (Listener& l) { l.pressConfirmed (*event); }))
            return;
        reported = true;
    }
    if (upEvent != nullptr)
        owner.finish (*this);  // deletes this entry
}

ConsecutiveClickAggregator::ConsecutiveClickAggregator (int interval, int clicks, double distanceMm)
    : intervalMs (interval), maxClicks (clicks), maxDistanceMm (distanceMm)
{
}

ConsecutiveClickAggregator::~ConsecutiveClickAggregator()
{
    masterReference.clear();  // ends a walk over the listeners that is deleting this aggregator
}

// Finds the press that an event belongs to: the same input type, not later than the event, and the
// nearest one closer than the allowed distance. Distances are measured from the first press of the
// series, and at equal distance the older entry wins.
ConsecutiveClickAggregator::PendingMouseDown* ConsecutiveClickAggregator::findPending (const ExtendedMouseEvent& e) const
{
    const int maxPixels = juce::roundToInt (millimetresToPixels (maxDistanceMm, e.screenPosition));
    PendingMouseDown* best = nullptr;
    int bestDistance = maxPixels;
    for (auto* p : pending)
    {
        if (p->component == nullptr || p->event == nullptr || p->event->event.eventTime > e.event.eventTime
            || p->event->getInputType() != e.getInputType())
            continue;
        const int d = truncatedDistance (p->downScreenPosition, e.screenPosition);
        if (d < bestDistance)
        {
            best = p;
            bestDistance = d;
        }
    }
    return best;
}

void ConsecutiveClickAggregator::extendedMouseDown (const ExtendedMouseEvent& e)
{
    if (auto* p = findPending (e))
    {
        // A further press joins the waiting entry without restarting its timer. With an interval
        // of 300 ms and presses at 0 and 200, the confirmation comes at 300 with a count of 2.
        p->clicks += 1;
        p->event = std::make_unique<ExtendedMouseEvent> (withClickCount (e.event, p->clicks), p->downScreenPosition);
        p->component = e.component;
        // Drops the release of the previous click, so that the timer does not finish the entry
        // while the button is down again.
        p->upEvent.reset();
        return;
    }

    auto* entry = pending.add (new PendingMouseDown (*this, e));
    // The timer is started before the listeners are called, because one of them may delete this
    // aggregator and the entry with it.
    entry->startTimer (juce::jmax (1, intervalMs));
    callListeners ([&e] (Listener& l) { l.pressStarted (e); });
}

void ConsecutiveClickAggregator::extendedMouseDrag (const ExtendedMouseEvent& e)
{
    auto* p = findPending (e);
    // Movement too slight for JUCE to count as a drag leaves the press waiting, so a slightly
    // shaky double click still adds up.
    if (p == nullptr || ! e.event.mouseWasDraggedSinceMouseDown())
        return;

    // A drag settles the press at once: no more clicks are awaited, and listeners get
    // pressConfirmed before the first pressDragged.
    p->stopTimer();
    if (! p->reported)
    {
        if (! callListeners ([p] (Listener& l) { l.pressConfirmed (*p->event); }))
            return;
        p->reported = true;
    }
    const ExtendedMouseEvent dragged (withClickCount (e.event, p->clicks), p->downScreenPosition);
    callListeners ([&dragged] (Listener& l) { l.pressDragged (dragged); });
}

void ConsecutiveClickAggregator::extendedMouseUp (const ExtendedMouseEvent& e)
{
    auto* p = findPending (e);
    if (p == nullptr)
    {
        // A release with no matching press is passed on as it came, with its own click count.
        callListeners ([&e] (Listener& l) { l.pressReleased (e); });
        return;
    }

    p->upEvent = std::make_unique<ExtendedMouseEvent> (withClickCount (e.event, p->clicks), p->downScreenPosition);
    p->upScreenPosition = e.screenPosition;
    // At the limit there is nothing left to wait for, so confirmation and release go out now.
    // Below it a running timer leaves room for another click; if a drag or the interval has
    // already stopped it, the entry ends here.
    if (p->clicks >= maxClicks)
        p->timerCallback();
    else if (! p->isTimerRunning())
        finish (*p);
}

void ConsecutiveClickAggregator::finish (PendingMouseDown& entry)
{
    if (entry.upEvent == nullptr)
        return;
    // The release event is moved out first, so a nested call for the same entry returns early and
    // the event lives until the listeners are done. The entry is deleted last, and callers must
    // not use it afterwards.
    const auto up = std::move (entry.upEvent);
    entry.stopTimer();
    if (callListeners ([&up] (Listener& l) { l.pressReleased (*up); }))
        pending.removeObject (&entry, true);
}

//==============================================================================
StrokeCollector::~StrokeCollector()
{
    masterReference.clear();  // ends a walk over the listeners that is deleting this collector
}

// Matches by press time, input type and press position, with 2 pixels of tolerance. The pointer
// leads into the strokes vector and is valid just until that vector changes.
Stroke* StrokeCollector::findStroke (const ExtendedMouseEvent& e)
{
    const auto downTime = e.event.mouseDownTime.toMilliseconds();
    const auto downPosition = e.event.getMouseDownScreenPosition();
    for (auto& s : strokes)
        if (! s.finished && s.getFirstPoint().time == downTime
            && truncatedDistance (toPoint (s.getFirstPoint()), downPosition) <= 2 && s.inputType == e.getInputType())
            return &s;
    return nullptr;
}

int StrokeCollector::getNumUnfinishedStrokes() const
{
    int n = 0;
    for (auto& s : strokes)
        n += s.finished ? 0 : 1;
    return n;
}

void StrokeCollector::extendedMouseDown (const ExtendedMouseEvent& e)
{
    // The stroke is added before the call because listeners read it from the collector, as the
    // newest element.
    strokes.emplace_back (e, keepAllPoints);
    callListeners ([this] (Listener& l) { l.strokeStarted (*this); });
}

void StrokeCollector::extendedMouseDrag (const ExtendedMouseEvent& e)
{
    if (auto* s = findStroke (e))
    {
        s->addPoint ({ e.event.eventTime.toMilliseconds(), e.screenPosition.x, e.screenPosition.y });
        // An index is kept instead of the pointer, as a listener that causes a stroke to be added
        // may make the vector move its elements.
        const auto index = (size_t) (s - strokes.data());
        callListeners ([this, index] (Listener& l) { l.strokeMoved (*this, strokes[index]); });
    }
}

void StrokeCollector::extendedMouseUp (const ExtendedMouseEvent& e)
{
    auto* s = findStroke (e);
    if (s == nullptr)
        return;

    s->addPoint ({ e.event.eventTime.toMilliseconds(), e.screenPosition.x, e.screenPosition.y });
    s->finished = true;
    const auto index = (size_t) (s - strokes.data());
    if (! callListeners ([this, index] (Listener& l) { l.strokeFinished (*this, strokes[index]); }))
        return;
    // Finished strokes stay in the list until the last one ends, so listeners can still compare
    // all the strokes of a gesture. The list is emptied after they have been told.
    if (getNumUnfinishedStrokes() == 0 && callListeners ([this] (Listener& l) { l.allStrokesFinished (*this); }))
        strokes.clear();
}

//==============================================================================
TapDetector::~TapDetector()
{
    masterReference.clear();  // ends a walk over the listeners that is deleting this detector
    stopTimer();
}

void TapDetector::strokeStarted (StrokeCollector& c)
{
    collector = &c;
    if (c.getStrokes().empty())
        return;
    // The count before the increment is the merge index, so the first stroke of a tap replaces the
    // average and later ones blend in.
    startAverage.mergeAsAverage (c.getStrokes().back(), startCount++);
    // The interval runs from the first stroke of the tap; further fingers do not extend it.
    if (! isTimerRunning())
        startTimer (juce::jmax (1, intervalMs));
}

void TapDetector::strokeFinished (StrokeCollector& c, const Stroke& s)
{
    collector = &c;
    endAverage.mergeAsAverage (s, endCount++);
}

void TapDetector::timerCallback()
{
    stopTimer();
    if (! callListeners ([this] (Listener& l) { l.tapTimerExpired (*this); }))
        return;
    // With a stroke still unfinished, the expired timer reports itself but leaves the counts and
    // averages in place.
    if (collector == nullptr || collector->getNumUnfinishedStrokes() == 0)
        endTap();
}

void TapDetector::endTap()
{
    stopTimer();
    const int n = startCount;
    if (! callListeners ([this, n] (Listener& l) { l.tapEnded (*this, n); }))
        return;
    // Cleared after the listeners have run, so they can still read the averages of the tap that is
    // ending.
    startCount = endCount = 0;
    startAverage = Stroke();
    endAverage = Stroke();
}

//==============================================================================
GestureRecogniser::GestureRecogniser() { collector.addListener (this); }

GestureRecogniser::~GestureRecogniser()
{
    masterReference.clear();  // ends a walk over the listeners that is deleting this recogniser
    stopTimer();
    collector.removeListener (this);
}

void GestureRecogniser::setInterval (int type, int ms)
{
    // Types outside the table are ignored here, whereas getIntervalFor throws for them.
    if (type >= 0 && type < (int) intervalByInputType.size())
        intervalByInputType[(size_t) type] = ms;
}

int GestureRecogniser::getIntervalFor (int type) const
{
    // Bounds-checked: an input type the table has no entry for throws std::out_of_range.
    return intervalByInputType.at ((size_t) type);
}

void GestureRecogniser::mouseDown (const juce::MouseEvent& e) { handleDown (ExtendedMouseEvent (e)); }
void GestureRecogniser::mouseDrag (const juce::MouseEvent& e) { handleDrag (ExtendedMouseEvent (e)); }
void GestureRecogniser::mouseUp (const juce::MouseEvent& e) { handleUp (ExtendedMouseEvent (e)); }

void GestureRecogniser::handleDown (const ExtendedMouseEvent& e)
{
    if (! enabled)
        return;
    // Looked up before anything changes, so an unknown input type throws with the aggregator and
    // the collector untouched.
    const int interval = getIntervalFor (e.getInputType());
    aggregator.setInterval (interval);
    collector.setInterval (interval);
    // A listener of the aggregator may delete this recogniser, and the collector with it.
    const juce::WeakReference<GestureRecogniser> alive (this);
    aggregator.extendedMouseDown (e);
    if (alive != nullptr)
        collector.extendedMouseDown (e);
}

void GestureRecogniser::handleDrag (const ExtendedMouseEvent& e)
{
    if (! enabled)
        return;
    const juce::WeakReference<GestureRecogniser> alive (this);  // as for a press
    aggregator.extendedMouseDrag (e);
    if (alive != nullptr)
        collector.extendedMouseDrag (e);
}

void GestureRecogniser::handleUp (const ExtendedMouseEvent& e)
{
    if (! enabled)
        return;
    const juce::WeakReference<GestureRecogniser> alive (this);  // as for a press
    aggregator.extendedMouseUp (e);
    if (alive != nullptr)
        collector.extendedMouseUp (e);
}

void GestureRecogniser::strokeStarted (StrokeCollector& c)
{
    // The first stroke alone starts a gesture. Later fingers find more than one stroke in the list
    // and join the gesture already running.
    if (c.getStrokes().size() == 1)
        beginWith (c.getStrokes().front());
}

void GestureRecogniser::beginWith (const Stroke& first)
{
    stateTime = {};
    // A weight of 1 makes pressed the leading state until classify credits more time to another
    // one.
    stateTime[pressed] = 1;
    state = pressed;
    const auto p = first.getFirstPoint();
    startTime = p.time;
    startPosition = toPoint (p);
    startClicks = first.clicks;
    inputType = first.inputType;
    mods = first.mods;
    component = first.component;
    lastTime = startTime;
    // The stroke is passed with this first update; the updates from strokeMoved pass null instead.
    if (! callListeners ([this, &first] (Listener& l) { l.gestureUpdated (*this, &first); }))
        return;
    startTimer (juce::jmax (1, getIntervalFor (inputType)));  // handleDown has checked the type
}

void GestureRecogniser::strokeMoved (StrokeCollector& c, const Stroke&)
{
    classify (c.getStrokes());
    // While the movement is too small to decide, listeners hear nothing beyond the first update.
    if (state != pressed)
        callListeners ([this] (Listener& l) { l.gestureUpdated (*this, nullptr); });
}

void GestureRecogniser::timerCallback()
{
    stopTimer();
    // A gesture counts as held if no movement has changed its state by the time the interval ends.
    if (state == pressed)
    {
        held = true;
        callListeners ([this] (Listener& l) { l.gestureHeld (*this); });
    }
}

void GestureRecogniser::allStrokesFinished (StrokeCollector&)
{
    stopTimer();
    // The state is reset after gestureEnded, so listeners can read the final state, position and
    // ratio during the call.
    if (callListeners ([this] (Listener& l) { l.gestureEnded (*this); }))
        resetState();
}

void GestureRecogniser::notifyListeners()
{
    callListeners ([this] (Listener& l) { l.gestureNotified (*this); });
}

void GestureRecogniser::resetState()
{
    stateTime = {};
    state = resting;
    held = false;
    swipeDirection = 0;
    axis = 0;
    scaleRatio = 1.0;
    lastTime = 0;
    position = {};
    startTime = 0;
    startPosition = {};
    startClicks = inputType = mods = 0;
    component = nullptr;
}

int GestureRecogniser::indexOfLargestStateTime() const
{
    int best = 0;
    for (int i = 1; i < (int) stateTime.size(); ++i)
        if (stateTime[(size_t) i] > stateTime[(size_t) best])
            best = i;
    return best;
}

// Decides what the current strokes amount to and credits the time since the last call to that
// result. The state is the one with the most time, so a single odd event does not flip a gesture
// that has lasted a while.
void GestureRecogniser::classify (const std::vector<Stroke>& strokes)
{
    if (strokes.empty())
        return;

    // A press stays undecided until at least one stroke has covered minDistanceMm, which filters
    // out trembling.
    if (indexOfLargestStateTime() == pressed)
    {
        bool allShort = true;
        for (auto& s : strokes)
            allShort = allShort && s.getDistanceMm() < minDistanceMm;
        if (allShort)
            return;  // still undecided
    }

    Stroke average (keepAllPoints);
    for (size_t i = 0; i < strokes.size(); ++i)
        average.mergeAsAverage (strokes[i], (int) i);

    int result = resting;
    const int dominant = average.getDominantDirection();
    if (dominant != Stroke::none)
    {
        swipeDirection = dominant;
        // Each stroke has to qualify as a swipe; one slow finger makes the whole gesture a move.
        bool allSwipes = true;
        for (auto& s : strokes)
            allSwipes = allSwipes && s.isSwipe (swipe);
        result = allSwipes ? swiping : moving;
    }
    else
    {
        const auto centre = toPoint (average.getFirstPoint());
        const auto firstOfZero = toPoint (strokes.front().getFirstPoint());
        const auto lastOfZero = toPoint (strokes.front().getLastPoint());
        // Both sums start at 1 so that the ratio never divides by zero, at the cost of a slight
        // bias.
        long long startSpread = 1, endSpread = 1;
        bool anyCounts = false;
        axis = strokes.front().getAxis();
        for (auto& s : strokes)
        {
            const auto first = toPoint (s.getFirstPoint());
            const auto last = toPoint (s.getLastPoint());
            // How far the stroke moved away from the mean starting point, negative when it moved
            // closer. Two strokes from x 100 and 200 to 50 and 250 have their centre at 150, and
            // each moves out by 50 pixels.
            const double m = pixelsToMillimetres ((double) (truncatedDistance (last, centre) - truncatedDistance (first, centre)), last);
            if (std::abs (m) <= scaleDistanceMm)
                continue;
            anyCounts = true;
            // Spreads are measured from the first stroke. In the example above they are 1 + 100
            // and 1 + 200, so the ratio is 201 / 101, about 1.99.
            startSpread += truncatedDistance (first, firstOfZero);
            endSpread += truncatedDistance (last, lastOfZero);
            if (s.getAxis() != axis)
                axis = 0;
        }
        result = anyCounts ? scaling : resting;
        scaleRatio = anyCounts ? (double) endSpread / (double) startSpread : 1.0;
    }

    juce::int64 newest = strokes.front().getLastTime();
    for (auto& s : strokes)
        newest = juce::jmax (newest, s.getLastTime());
    stateTime[(size_t) result] += newest - lastTime;
    // Once another state leads, the starting weight of the press is dropped and no longer counts.
    if (indexOfLargestStateTime() != pressed)
        stateTime[pressed] = 0;
    lastTime = newest;

    if (result == moving)
    {
        // Moving and swiping compete for the same time. From 50 ms of swiping, a moving step of 10
        // ms gives moving 60 and swiping 0, while a swiping step of 10 ms gives (50 + 10) * 2 =
        // 120.
        stateTime[moving] += stateTime[swiping];
        stateTime[swiping] = 0;
    }
    else if (result == swiping)
    {
        stateTime[swiping] *= 2;
        stateTime[moving] = 0;
    }

    state = indexOfLargestStateTime();
    position = toPoint (average.getLastPoint());
}

//==============================================================================
void WakeUpSignal::signal()
{
    {
        // Signalling also clears what setPending stored. The lock is released before the
        // notification, so a woken thread does not run straight into a held mutex.
        const std::lock_guard<std::mutex> lock (mutex);
        flag = false;
        value = 0;
        signalled = true;
    }
    condition.notify_all();
}

// Gives up one reference, which the caller must hold, and which may delete the object. The pointer
// must not be used afterwards unless another reference is held.
void WakeUpSignal::signalAndRelease (WakeUpSignal* s)
{
    if (s == nullptr)
        return;
    s->signal();
    s->decReferenceCount();
}

bool WakeUpSignal::wait (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    // The flag outlasts the call to signal, so a signal sent before the wait is not lost. It also
    // guards against wake-ups without a signal.
    const bool woken = condition.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return signalled; });
    // Waiting uses the signal up: of several waiting threads one returns true, and the others go
    // on waiting until the next signal or their timeout. Signals sent before a wait count as one.
    signalled = false;
    return woken;
}

void WakeUpSignal::setPending (bool newFlag, int newValue)
{
    const std::lock_guard<std::mutex> lock (mutex);
    flag = newFlag;
    value = newValue;
}

bool WakeUpSignal::getFlag()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return flag;
}
} // namespace tevrak
