// Shared main() for every test binary that touches JUCE: the main thread is the
// framework's message thread, and a JUCE assertion becomes a test failure.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class AssertionFailingLogger : public juce::Logger
{
protected:
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.contains ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Xlib's caches would be reported as leaks if JUCE unloaded libX11 at shutdown.
    dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE);
    ::testing::InitGoogleTest (&argc, argv);

    // With an application factory set, JUCE installs its X error handlers under Xvfb.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    AssertionFailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
