/*
 * Checks a picture-cycling component, a log function, a repaint strategy holder, a button built
 * from state objects, a label and a rotary slider look and feel. In the button tests, state
 * objects and listeners append to one shared string list, and comparing the whole list checks the
 * order of the callbacks as well as their number. Where states are added, the list is cleared
 * after the set-up, so that it holds just what the click caused. No test waits for a timer: clicks
 * and ticks are direct method calls. Drawing is checked by painting into an image and reading its
 * pixels.
 */
#include "ToolkitTestSupport.h"
#include "ui/toolkit/AnimatedImageComponent.h"
#include "ui/toolkit/MultiStateButton.h"
#include "ui/toolkit/RotarySliderLookAndFeel.h"
#include <functional>

using namespace tevrak;
using namespace tevrak::testing;

namespace
{
// One flat colour per picture lets a single pixel tell which picture was painted. At 4 by 4 it is
// smaller than the 8 by 8 component that shows it, so stretching is exercised too.
juce::Image filled (juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, 4, 4, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), c);
    return image;
}

// Stands in for a real button state and records the calls that drive it. It keeps a reference to
// the log, so the tests declare the log before the button and it outlives the states.
struct ScriptedState : MultiStateButton::State
{
    ScriptedState (juce::StringArray& l, juce::String n, int rate) : log (l), name (std::move (n)), frameRate (rate) {}
    void paint (juce::Graphics& g, juce::Rectangle<float> area, bool, bool) override
    {
        g.setColour (juce::Colours::red);
        g.fillRect (area);
    }
    // The rate decides how the button leaves this state: with 0 it switches during the click, with
    // 25 it first asks the state to finish.
    int getFrameRate() override { return frameRate; }
    float getProgress() override { return progress; }
    void finish() override { log.add (name + " finish"); }
    void start() override { log.add (name + " start"); }
    void stop() override { log.add (name + " stop"); }

    juce::StringArray& log;
    juce::String name;
    int frameRate;
    // Stays at 0 until a test raises it; at 1 the next tick() completes a pending switch.
    float progress = 0.0f;
};

// Writes the index read from the button during the callback, so "changed 1" also shows that the
// new state is already current when listeners hear of it.
struct ButtonLog : MultiStateButton::Listener
{
    explicit ButtonLog (juce::StringArray& l) : log (l) {}
    void buttonClicked (MultiStateButton*) override { log.add ("clicked"); }
    void stateChanged (MultiStateButton* b) override { log.add ("changed " + juce::String (b->getCurrentState())); }
    juce::StringArray& log;
};

// Builds a single click without a drag, which the tests pass straight to mouseUp(), so no window
// or real mouse input is needed.
juce::MouseEvent clickOn (juce::Component& c)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (AnimatedImageComponent, FrameRatesAndSequence)
{
    // Declared before the component, which is given its address, so the set is destroyed after it.
    ImageSet set;
    set.addImage (filled (juce::Colours::red));
    set.addImage (filled (juce::Colours::green));
    set.addImage (filled (juce::Colours::blue));
    AnimatedImageComponent component (&set, 25.0f);
    component.setSize (8, 8);

    struct Case { float rate; int interval; };
    // The interval is 1000 / rate in whole milliseconds: 1000 / 30 = 33.3 gives 33. Zero,
    // negative, infinite and NaN rates all give 0.
    for (auto c : { Case { 25.0f, 40 }, Case { 30.0f, 33 }, Case { 0.0f, 0 }, Case { -5.0f, 0 },
                    Case { std::numeric_limits<float>::infinity(), 0 }, Case { std::nanf (""), 0 } })
    {
        // Stopping first gives every case a fresh start, so the interval read below comes from the
        // new rate and not from the case before.
        component.stop();
        component.setFrameRate (c.rate);
        component.start();
        EXPECT_EQ (component.getIntervalMs(), c.interval) << c.rate;
    }
    component.stop();

    // Every paint shows the next picture, stretched over the whole component.
    for (auto expected : { juce::Colours::green, juce::Colours::blue, juce::Colours::red, juce::Colours::green })
    {
        // A snapshot is one paint and moves the sequence on by one. The first paint shows the
        // second picture, so the order is green, blue, then round to red.
        const auto image = snapshotOf (component);
        EXPECT_TRUE (pixelIs (image, 0, 0, expected, 0));
        EXPECT_TRUE (pixelIs (image, 7, 7, expected, 3));  // the stretched edge is resampled
    }

    // Built without an image set, so painting has to cope with having no pictures at all.
    AnimatedImageComponent empty;
    empty.setSize (4, 4);
    const auto nothing = snapshotOf (empty);
    EXPECT_EQ (countOpaque (nothing, nothing.getBounds()), 0);
}

TEST (WriteLogLine, GoesToTheCurrentLogger)
{
    struct Recording : juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    } recording;
    // The logger is global and held by plain pointer. It has to be put back before the local
    // recorder goes out of scope, and this happens before the check.
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&recording);
    writeLogLine ("animated image test");
    // An empty message still produces a line of its own.
    writeLogLine ({});
    juce::Logger::setCurrentLogger (previous);
    EXPECT_EQ (recording.lines, juce::StringArray ({ "animated image test", "" }));
}

TEST (RepaintAreaOptimizer, DeletesItsStrategyThroughItsVirtualDestructor)
{
    struct CountedStrategy : RepaintAreaOptimizer::Strategy
    {
        explicit CountedStrategy (int& d) : deleted (d) {}
        ~CountedStrategy() override { ++deleted; }
        int& deleted;
    };
    struct Derived : RepaintAreaOptimizer
    {
        explicit Derived (int& d) : destroyed (d) {}
        ~Derived() override { ++destroyed; }
        int& destroyed;
    };
    // The counters live outside the inner block, so they can be read after the objects that
    // increment them are gone.
    int strategiesDeleted = 0, optimizersDestroyed = 0;
    {
        RepaintAreaOptimizer optimizer;
        optimizer.strategy = std::make_unique<CountedStrategy> (strategiesDeleted);
    }
    EXPECT_EQ (strategiesDeleted, 1);
    // The object is a Derived but is deleted through a pointer to its base, which is defined
    // behaviour only with a virtual destructor. Its strategy goes with it, which takes the
    // strategy count from 1 to 2.
    std::unique_ptr<RepaintAreaOptimizer> base = std::make_unique<Derived> (optimizersDestroyed);
    base->strategy = std::make_unique<CountedStrategy> (strategiesDeleted);
    base.reset();
    EXPECT_EQ (optimizersDestroyed, 1);
    EXPECT_EQ (strategiesDeleted, 2);
    RepaintAreaOptimizer withoutStrategy;  // may hold none
    EXPECT_EQ (withoutStrategy.strategy, nullptr);
}

TEST (MultiStateButton, StillStateSwitchesAtOnce)
{
    juce::StringArray log;
    MultiStateButton button;
    button.setSize (10, 10);
    button.addState (new ScriptedState (log, "A", 0));
    // The first state added is the current one, so the click goes from A to B. B's rate of 3 gives
    // an interval of 1000 / 3 = 333 ms.
    button.addState (new ScriptedState (log, "B", 3));
    ButtonLog listener (log);
    button.addListener (&listener);
    log.clear();

    button.mouseUp (clickOn (button));
    // The old state stops before the new one starts, and listeners hear of the change before they
    // hear of the click.
    EXPECT_EQ (log, juce::StringArray ({ "A stop", "B start", "changed 1", "clicked" }));
    EXPECT_EQ (button.getRepaintIntervalMs(), 333);
    EXPECT_TRUE (pixelIs (snapshotOf (button), 5, 5, juce::Colours::red, 0));
}

TEST (MultiStateButton, AnimatedStateFinishesBeforeTheSwitch)
{
    juce::StringArray log;
    MultiStateButton button;
    // The plain pointer is kept so that the test can raise the progress later, while the button
    // uses the same object.
    auto* animated = new ScriptedState (log, "A", 25);
    button.addState (animated);
    button.addState (new ScriptedState (log, "B", 0));
    EXPECT_EQ (button.getRepaintIntervalMs(), 40);
    ButtonLog listener (log);
    button.addListener (&listener);
    log.clear();

    button.mouseUp (clickOn (button));
    // The click is reported at once, although the switch itself still waits. A has been asked to
    // finish but has not been stopped.
    EXPECT_EQ (log, juce::StringArray ({ "A finish", "clicked" }));
    EXPECT_TRUE (button.isSwitchPending());
    EXPECT_EQ (button.getPendingState(), 1);

    button.mouseUp (clickOn (button));  // ignored while waiting
    button.tick();                      // not finished yet
    // The log still has two entries, so the second click did not reach the listeners either, and
    // the tick at progress 0 changed nothing.
    EXPECT_EQ (button.getCurrentState(), 0);
    EXPECT_EQ (log.size(), 2);

    animated->progress = 1.0f;
    button.tick();
    EXPECT_EQ (button.getCurrentState(), 1);
    EXPECT_FALSE (button.isSwitchPending());
    // 0 is also a valid state index, so isSwitchPending() is what tells whether a switch is
    // waiting.
    EXPECT_EQ (button.getPendingState(), 0);
    EXPECT_EQ (button.getRepaintIntervalMs(), 0);
    EXPECT_EQ (log, juce::StringArray ({ "A finish", "clicked", "A stop", "B start", "changed 1" }));

    // With two states the valid indices are 0 and 1; requests outside that range leave the current
    // state alone.
    button.setCurrentState (5, false);
    button.setCurrentState (-1, false);
    EXPECT_EQ (button.getCurrentState(), 1);
}

TEST (MultiStateButton, WithoutStatesAClickOnlyNotifies)
{
    juce::StringArray log;
    MultiStateButton button;
    ButtonLog listener (log);
    button.addListener (&listener);
    button.mouseUp (clickOn (button));
    EXPECT_EQ (log, juce::StringArray ({ "clicked" }));
    // The button was given no size, so paint() is called directly on a 4 by 4 image.
    const auto image = paintInto (4, 4, [&] (juce::Graphics& g) { button.paint (g); });
    EXPECT_EQ (countOpaque (image, image.getBounds()), 0);
}

/** Runs an action from inside one listener call. */
struct ActingListener : MultiStateButton::Listener
{
    ActingListener (juce::StringArray& l, juce::String n) : log (l), name (std::move (n)) {}
    void buttonClicked (MultiStateButton* b) override { run ("clicked", b); }
    void stateChanged (MultiStateButton* b) override { run ("changed", b); }
    // Logs before acting, so the entry is there even if the action deletes the button.
    void run (const juce::String& what, MultiStateButton* b)
    {
        log.add (name + " " + what);
        // The action is moved out of the member before it is called, so it runs once, even if it
        // leads to another callback of the same kind.
        if (action && what == actOn)
            std::exchange (action, nullptr) (b);
    }
    juce::StringArray& log;
    // While actOn is empty it matches neither callback name, and the listener just records.
    juce::String name, actOn;
    std::function<void (MultiStateButton*)> action;
};

TEST (MultiStateButton, ListenerThatDeletesTheButtonEndsTheNotification)
{
    for (const juce::String callback : { "changed", "clicked" })
    {
        juce::StringArray log;
        // Allocated with new because the listener deletes it during mouseUp(); nothing may use the
        // pointer after that call.
        auto* button = new MultiStateButton();
        button->addState (new ScriptedState (log, "A", 0));
        button->addState (new ScriptedState (log, "B", 0));
        ActingListener first (log, "first"), deleter (log, "deleter");
        button->addListener (&first);
        button->addListener (&deleter);  // last added: called first
        deleter.actOn = callback;
        deleter.action = [] (MultiStateButton* b) { delete b; };
        log.clear();
        button->mouseUp (clickOn (*button));  // reads no freed memory (AddressSanitizer) and calls nobody after
        // With "changed" the log ends at "deleter changed". With "clicked" both listeners first
        // report the change, and the log then ends at "deleter clicked". A state that logged
        // during the button's destruction would break this check.
        EXPECT_EQ (log[log.size() - 1], "deleter " + callback) << log.joinIntoString (", ");
        EXPECT_FALSE (log.contains ("first " + callback)) << log.joinIntoString (", ");
        if (callback == "changed")
        {
            EXPECT_FALSE (log.contains ("deleter clicked"));
        }
    }
}

TEST (MultiStateButton, ListenerThatRemovesAnEarlierOneRunsOnce)
{
    juce::StringArray log;
    MultiStateButton button;
    ActingListener a (log, "A"), b (log, "B"), c (log, "C");
    button.addListener (&a);
    button.addListener (&b);
    button.addListener (&c);
    c.actOn = "clicked";
    // Listeners are called from the last added to the first. Taking A out of A, B, C moves C from
    // index 2 to 1, so a walk that simply went on at index 1 would call C a second time.
    c.action = [&a] (MultiStateButton* target) { target->removeListener (&a); };
    button.mouseUp (clickOn (button));
    EXPECT_EQ (log, juce::StringArray ({ "C clicked", "B clicked" })) << log.joinIntoString (", ");

    log.clear();
    b.actOn = "clicked";
    // C's action is already used up and A is gone, so the first click reaches C and B, and the
    // second reaches C alone.
    b.action = [&b] (MultiStateButton* target) { target->removeListener (&b); };  // removing itself
    button.mouseUp (clickOn (button));
    button.mouseUp (clickOn (button));
    EXPECT_EQ (log, juce::StringArray ({ "C clicked", "B clicked", "C clicked" })) << log.joinIntoString (", ");
}

TEST (LabelWithoutTextEditorPopup, EditorHasNoMenu)
{
    // The using declarations take over the constructors and make the protected editor factory
    // callable from the test.
    struct Probe : LabelWithoutTextEditorPopup
    {
        using LabelWithoutTextEditorPopup::LabelWithoutTextEditorPopup;
        using LabelWithoutTextEditorPopup::createEditorComponent;
    } label ("l", "text");
    std::unique_ptr<juce::TextEditor> editor (label.createEditorComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->isPopupMenuEnabled());
}

TEST (RotarySliderLookAndFeel, Layout)
{
    RotarySliderLookAndFeel laf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setSize (100, 80);
    const auto layout = laf.getSliderLayout (slider);
    // The smaller side, 80, gives a square at the top left. The text box lies centred inside it,
    // despite TextBoxBelow: 16 + 48 + 16 = 80 across and 18 + 44 + 18 = 80 down.
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 80, 80));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (16, 18, 48, 44));
    // The ring is inset by half a pixel on each side, so 80 becomes 79. For a width of 0 the size
    // stops at 0 instead of becoming -1.
    EXPECT_EQ (RotarySliderLookAndFeel::getRingBox (0, 0, 100, 80), juce::Rectangle<float> (0.5f, 0.5f, 79.0f, 79.0f));
    EXPECT_EQ (RotarySliderLookAndFeel::getRingBox (3, 4, 0, 10), juce::Rectangle<float> (3.5f, 4.5f, 0.0f, 0.0f));

    // A side of 10 is smaller than the margins of 20 and 23, so the text box shrinks to nothing
    // and does not get a negative size.
    slider.setSize (10, 100);
    EXPECT_EQ (laf.getSliderLayout (slider).textBoxBounds, juce::Rectangle<int> (20, 23, 0, 0));

    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff123456u));
    std::unique_ptr<juce::Label> box (laf.createSliderTextBox (slider));
    EXPECT_NE (dynamic_cast<LabelWithoutTextEditorPopup*> (box.get()), nullptr);
    EXPECT_EQ (box->getBorderSize(), juce::BorderSize<int> (0));
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff123456u));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    // Both flags start as the opposite of what is expected, so a call that left them untouched
    // would fail. The label lets clicks through to the slider, but its children can still receive
    // them.
    bool self = true, children = false;
    box->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
}

TEST (RotarySliderLookAndFeel, ValueArcCoversTheRingAtFullPosition)
{
    RotarySliderLookAndFeel laf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize (81, 81);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0000ffu));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff00ff00u));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffff0000u));
    // Angles run clockwise from the top, so 2.5 pi points right. It lies (2.5 - 1.2) / 1.6 = 0.81
    // of the way along the arc: covered at position 1, not at 0. The probe pixel is x = 40 + 34 =
    // 74, y = 40.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;

    // The right-hand middle of the ring (angle 2.5 pi), between the shaded bands.
    const int px = 40 + (int) (0.85f * 40.0f), py = 40;
    const auto full = paintInto (81, 81, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 81, 81, 1.0f, start, end, slider); });
    EXPECT_TRUE (pixelIs (full, px, py, juce::Colour (0xff00ff00u), 24));
    const auto zero = paintInto (81, 81, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 81, 81, 0.0f, start, end, slider); });
    EXPECT_TRUE (pixelIs (zero, px, py, juce::Colour (0xff0000ffu), 24));
    EXPECT_TRUE (isClear (zero, 40, 40));  // inside the ring

    // Text only with a "unit" property.
    const juce::Rectangle<int> bottom (20, 66, 40, 14);
    // Set before the first of the two paints, so that they differ in the "unit" property alone.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffffu));
    const auto plain = paintInto (81, 81, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 81, 81, 0.0f, start, end, slider); });
    slider.getProperties().set ("unit", "dB");
    const auto withUnit = paintInto (81, 81, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 81, 81, 0.0f, start, end, slider); });
    // Compared with the plain picture and not with zero, because parts of the ring may also fall
    // into this rectangle.
    EXPECT_GT (countOpaque (withUnit, bottom), countOpaque (plain, bottom));
}
