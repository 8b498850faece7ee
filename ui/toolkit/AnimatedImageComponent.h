#pragma once
// Small pieces: a component that shows the pictures of an image set one after another at a
// fixed frame rate, the shell of a repaint-area optimiser, and a log-line helper.
#include "ui/toolkit/ImageSet.h"
#include <memory>

namespace tevrak
{
class AnimatedImageComponent : public juce::Component, private juce::Timer
{
public:
    /** The set is not owned and must outlive the component. */
    AnimatedImageComponent (ImageSet* images = nullptr, float frameRate = 25.0f);
    ~AnimatedImageComponent() override { stopTimer(); }

    void setImages (ImageSet* newImages) noexcept { images = newImages; }
    void setFrameRate (float framesPerSecond) noexcept { frameRate = framesPerSecond; }

    /** Does nothing for a frame rate that is not finite and above 0. */
    void start();
    void stop() { stopTimer(); }
    /** The running timer's interval, 0 when stopped. */
    int getIntervalMs() const { return isTimerRunning() ? getTimerInterval() : 0; }

    /** Shows the next picture: every paint advances the sequence. */
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { repaint(); }

    ImageSet* images;
    float frameRate;
};

/** Holds a strategy object and deletes it with itself. */
struct RepaintAreaOptimizer
{
    struct Strategy
    {
        virtual ~Strategy() = default;
    };

    virtual ~RepaintAreaOptimizer() = default;
    std::unique_ptr<Strategy> strategy;
};

/** The current logger's line, or the debug output without one. */
void writeLogLine (const juce::String& line);
} // namespace tevrak
