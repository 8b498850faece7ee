// Runs a fuzz target over its checked-in seeds and ends the way a libFuzzer run ends: exit()
// with whatever the target keeps between inputs still alive, its shut-down never called. The
// test around it fails on anything the framework reports at exit (a singleton outliving its
// holder, say), which would otherwise show up in every fuzzing log and hide a real report.
// Usage: <program> [most seeds to run, in name order]
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator (PLV_FUZZ_CORPUS))
        if (entry.is_regular_file())
            seeds.push_back (entry.path());
    std::sort (seeds.begin(), seeds.end());
    if (argc > 1)
        seeds.resize (std::min (seeds.size(), static_cast<std::size_t> (std::atoi (argv[1]))));
    if (seeds.empty())
        return 1;

    LLVMFuzzerInitialize (&argc, &argv);
    for (const auto& seed : seeds)
    {
        std::ifstream file (seed, std::ios::binary);
        const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
    }
    std::exit (0);
}
