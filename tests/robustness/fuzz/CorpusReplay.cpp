// Runs a fuzz target over its checked-in seeds in the ordinary sanitizer build, so the seeds
// (among them inputs that once failed) keep passing where clang is not available.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
/// Optional: releases what the target keeps between inputs.
extern "C" __attribute__ ((weak)) void plvFuzzTargetShutdown();

TEST (FuzzCorpus, EverySeedRunsCleanly)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator (PLV_FUZZ_CORPUS))
        if (entry.is_regular_file())
            seeds.push_back (entry.path());
    ASSERT_FALSE (seeds.empty());

    LLVMFuzzerInitialize (nullptr, nullptr);
    for (const auto& seed : seeds)
    {
        std::ifstream file (seed, std::ios::binary);
        const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        EXPECT_EQ (LLVMFuzzerTestOneInput (bytes.data(), bytes.size()), 0) << seed.filename();
    }
    if (plvFuzzTargetShutdown != nullptr)
        plvFuzzTargetShutdown();
}
