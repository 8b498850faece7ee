// Renders on the host's thread while the plug-in's message thread is busy the way a window
// keeps it busy: listeners for the clip length and the processing flag come and go, parameter
// values are read and the host hears of every change. Built with ThreadSanitizer
// (scripts/test-tsan) this must stay clean; in the ordinary build it checks the outcome.
#include "FakeEngine.h"
#include "HostDoubles.h"
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "plugin/processor/OfflineHostProcessor.h"
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace plv_test;
using tevrak::pliventaAAX::PluginProcessor;

namespace
{
struct ClipLengthWatcher : PluginProcessor::Listener
{
    void clipLengthChanged (double seconds) override
    {
        calls.fetch_add (1);
        last.store (seconds);
    }
    std::atomic<int> calls { 0 };
    std::atomic<double> last { 0.0 };
};

struct ProcessingWatcher : tevrak::pliventaAAX::ProcessingStateProvider::Listener
{
    void processingStateChanged (bool processing) override { (processing ? started : stopped).fetch_add (1); }
    std::atomic<int> started { 0 }, stopped { 0 };
};
} // namespace

TEST (ThreadedHost, RendersWhileTheMessageThreadWatches)
{
    useFakeEngine ({ 4, 300, 1.0f });
    auto* wrapper = static_cast<JuceAAX_Processor*> (JuceAAX_Processor::Create());
    auto& plugin = dynamic_cast<PluginProcessor&> (wrapper->getPluginInstance());
    ASSERT_FALSE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    ClipLengthWatcher lengths;
    ProcessingWatcher processing;
    ScopedFrameworkSession::runOnMessageThread ([&] {
        plugin.addListener (&lengths);
        plugin.addListener (static_cast<tevrak::pliventaAAX::ProcessingStateProvider::Listener*> (&processing));
    });

    // The window's side: listeners come and go, values and flags are read, all on the
    // message thread, as fast as it goes.
    auto* voicing = plugin.findParameter ("Voicing");
    ASSERT_NE (voicing, nullptr);
    const int voicingIndex = voicing->getParameterIndex();
    const int notificationsBefore = wrapper->hostNotificationCount (voicingIndex);
    std::atomic<bool> rendering { true };
    std::atomic<int> windowPasses { 0 };
    std::thread window ([&] {
        while (rendering.load())
            ScopedFrameworkSession::runOnMessageThread ([&] {
                ClipLengthWatcher passing;
                plugin.addListener (&passing);
                float sum = 0.0f;
                for (auto* p : plugin.getParameters())
                    sum += p->getValue();
                (void) sum;
                (void) plugin.isProcessing();
                (void) plugin.getClipLengthSeconds();
                // A gesture in the window: the plug-in tells the host.
                voicing->setValueNotifyingHost (static_cast<float> (windowPasses.load() % 100) / 100.0f);
                plugin.removeListener (&passing);
                windowPasses.fetch_add (1);
            });
    });

    std::vector<std::vector<float>> clip (2, std::vector<float> (30000));
    for (std::size_t i = 0; i < clip[0].size(); ++i)
        clip[0][i] = clip[1][i] = static_cast<float> (i % 1000) / 1000.0f;
    ClipDelegate delegate (clip);
    Controller controller (48000.0f, wrapper, &delegate);
    ASSERT_EQ (wrapper->Initialize (&controller), AAX_SUCCESS);
    auto* host = tevrakTCE::OfflineHostProcessor::Create();
    ASSERT_EQ (host->Initialize (&controller), AAX_SUCCESS);

    const double stretches[] = { 1.0, 1.5, 0.5, 2.0 };
    for (double stretch : stretches)
    {
        // Each render overlaps the window's work.
        const int passes = windowPasses.load();
        for (int wait = 0; wait < 5000 && windowPasses.load() == passes; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // The host sets "Stretch" (index 0) from its own thread, then renders.
        ASSERT_EQ (wrapper->SetParameterNormalizedValue ("0", (stretch - 0.25) / 3.75), AAX_SUCCESS);
        wrapper->SettleParameterChanges();
        std::int64_t start = 0, end = 0;
        ASSERT_EQ (host->InitOutputBounds (0, 30000, &start, &end), AAX_SUCCESS);
        EXPECT_EQ (end - start, static_cast<std::int64_t> (30000.0 * static_cast<double> (static_cast<float> (stretch))));
        // The flag is delivered on the message thread, coalesced: a render that ends before
        // the delivery is seen only as stopped. Letting the delivery happen here makes the
        // started notification certain, whatever the threads' timing. The count is read before
        // the render opens: the delivery may already come between the opening and the settling.
        const int startedBefore = processing.started.load();
        ASSERT_EQ (host->PreRender (2, 2, 512), AAX_SUCCESS);
        ScopedFrameworkSession::settle();
        EXPECT_GT (processing.started.load(), startedBefore);
        std::vector<std::vector<float>> in (2, std::vector<float> (512)), out = in;
        float* inputs[] = { in[0].data(), in[1].data() };
        float* outputs[] = { out[0].data(), out[1].data() };
        std::int64_t written = 0;
        for (int calls = 0; written < end - start && calls < 10000; ++calls)
        {
            std::int32_t w = 512;
            ASSERT_EQ (host->RenderAudio (inputs, 2, outputs, 2, &w), AAX_SUCCESS);
            written += w;
        }
        EXPECT_GE (written, end - start);
        ASSERT_EQ (host->PostRender(), AAX_SUCCESS);
    }
    rendering.store (false);
    window.join();
    ScopedFrameworkSession::settle();

    EXPECT_GT (windowPasses.load(), 0);
    EXPECT_EQ (lengths.calls.load(), 4);
    EXPECT_DOUBLE_EQ (lengths.last.load(), 30000.0 / 48000.0);
    EXPECT_GE (processing.started.load(), 1);
    EXPECT_GE (processing.stopped.load(), 1);
    EXPECT_FALSE (plugin.isProcessing());
    EXPECT_GE (wrapper->hostNotificationCount (voicingIndex), notificationsBefore + 1);

    ScopedFrameworkSession::runOnMessageThread ([&] {
        plugin.removeListener (&lengths);
        plugin.removeListener (static_cast<tevrak::pliventaAAX::ProcessingStateProvider::Listener*> (&processing));
    });
    host->Uninitialize();
    delete host;
    wrapper->Uninitialize();
    wrapper->Release();
}
