// Runs the fuzz target over its checked-in seeds in the ordinary sanitizer build, so the seeds
// (among them inputs that once crashed) keep passing where clang is not available.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

TEST (MarkupFuzzCorpus, EverySeedRunsCleanly)
{
    const juce::File corpus (PLV_LAYOUT_FUZZ_CORPUS);
    const auto seeds = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (seeds.isEmpty());

    LLVMFuzzerInitialize (nullptr, nullptr);
    for (const auto& seed : seeds)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (seed.loadFileAsData (bytes));
        EXPECT_EQ (LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), 0)
            << seed.getFileName();
    }
}
