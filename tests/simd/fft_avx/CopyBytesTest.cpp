// The byte copies of the SSE4.2 and SSE3 real-FFT builds: exact at every count and alignment
// with nothing touched around the destination, and their cache decisions on injected
// processors; and the copies the SSE3 four-step transforms make on their way.
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FourStepSse42.h"
#include "simd/vector/CpuFeatures.h"

namespace
{
using CopyFn = void (*) (const void*, void*, int);

// One row per build, so the same test bodies run against both copies through function pointers. A
// further build joins by adding a row to the table below.
struct CopyBuild
{
    const char* name;
    CopyFn copy;
    simd::Status (*checked) (const void*, void*, int);
    bool (*streams) (int);
    // Set for the row whose instructions the machine may lack: the tests skip that row then, while
    // the other row runs without a check.
    bool needsSse42;
};

// The wrappers give both copies the exact CopyFn signature, so the table needs no casts.
void copySse42 (const void* s, void* d, int n) { simd::sse42::copyBytes (s, d, n); }
void copySse3 (const void* s, void* d, int n) { simd::sse3::copyBytes (s, d, n); }

const CopyBuild builds[] = {
    { "sse42", copySse42, simd::sse42::copyChecked, simd::sse42::copyStreams, true },
    { "sse3", copySse3, simd::sse3::copyChecked, simd::sse3::copyStreams, false },
};

bool cpuHasSse42()
{
    std::uint64_t word = 0;
    simd::getCpuFeatures (&word, nullptr);
    // Both feature bits must be set; a processor reporting SSE4.2 without SSSE3 counts as unable
    // to run the build.
    return (word & simd::cpuSse42) && (word & simd::cpuSsse3);
}

// An exactly sized, 16-byte aligned heap block: the sanitizer reports any read past its end
// or before its start.
struct ExactBlock
{
    // Count 0 at source offset 0 asks for an empty block. One byte is allocated then, while size
    // stays 0, so loops over the block still do nothing.
    explicit ExactBlock (std::size_t bytes)
        : size (bytes), data (static_cast<std::uint8_t*> (::operator new (bytes ? bytes : 1, std::align_val_t (16)))) {}
    // Memory from the aligned operator new has to go back through the aligned operator delete with
    // the same alignment.
    ~ExactBlock() { ::operator delete (data, std::align_val_t (16)); }
    // The block owns a raw pointer, so a copied block would free the same memory twice.
    ExactBlock (const ExactBlock&) = delete;
    ExactBlock& operator= (const ExactBlock&) = delete;
    std::size_t size;
    std::uint8_t* data;
};

constexpr std::uint8_t kGuard = 0xA5;
// A multiple of 16, so the guard in front does not shift the destination's alignment: dO alone
// sets it.
constexpr int kGuardBytes = 32;

// Copies count bytes from source offset so to destination offset so (relative to 16-byte
// boundaries) and checks the copy and the guard bytes on both sides of the destination.
::testing::AssertionResult copiesExactly (CopyFn copy, int count, int so, int dO, std::mt19937& rng)
{
    // The block ends exactly at the last byte to be copied, so reading even one byte further
    // leaves the allocation. Its start is 16-byte aligned, which makes so the source's
    // misalignment.
    ExactBlock src (std::size_t (so + count));
    for (std::size_t i = 0; i < src.size; ++i) src.data[i] = std::uint8_t (rng());
    const std::vector<std::uint8_t> original (src.data, src.data + src.size);
    // With count 20 and dO 3 the block has 32 + 3 + 20 + 32 = 87 bytes and the copy starts at byte
    // 35. Bytes 0 to 34 and 55 to 86 must still hold the guard value.
    ExactBlock dst (std::size_t (kGuardBytes + dO + count + kGuardBytes));
    std::memset (dst.data, kGuard, dst.size);
    std::uint8_t* d = dst.data + kGuardBytes + dO;
    copy (src.data + so, d, count);
    for (std::size_t i = 0; i < dst.size; ++i)
    {
        // Position relative to the copy's first byte: negative in front of it, count or more
        // behind it. It is signed because the front guard would wrap around in an unsigned type.
        const std::ptrdiff_t at = std::ptrdiff_t (i) - (kGuardBytes + dO);
        const std::uint8_t want = (at >= 0 && at < count) ? src.data[so + at] : kGuard;
        if (dst.data[i] != want)
            return ::testing::AssertionFailure() << "count " << count << " src+" << so << " dst+" << dO
                                                 << ": byte " << at << " is " << int (dst.data[i]) << ", not " << int (want);
    }
    // Compared with the snapshot taken before the copy, so a write through the source pointer is
    // noticed as well.
    if (! std::equal (original.begin(), original.end(), src.data))
        return ::testing::AssertionFailure() << "source changed, count " << count;
    return ::testing::AssertionSuccess();
}

class CopyBytes : public ::testing::TestWithParam<CopyBuild>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the SSE4.2 instructions are not
        // executed on a processor without them.
        if (GetParam().needsSse42 && ! cpuHasSse42()) GTEST_SKIP() << "processor without SSE4.2";
    }
};

TEST_P (CopyBytes, ExactForEveryCountUpTo300AtEveryAlignment)
{
    // The fixed seed makes a failure repeatable. The loops make 301 counts times 256 alignment
    // pairs, 77056 copies per build.
    std::mt19937 rng (7);
    for (int count = 0; count <= 300; ++count)
        for (int so = 0; so < 16; ++so)
            for (int dO = 0; dO < 16; ++dO)
                ASSERT_TRUE (copiesExactly (GetParam().copy, count, so, dO, rng));
}

TEST_P (CopyBytes, NegativeCountCopiesNothing)
{
    std::mt19937 rng (8);
    ExactBlock src (64), dst (64);
    std::memset (src.data, 1, 64);
    std::memset (dst.data, kGuard, 64);
    GetParam().copy (src.data, dst.data, -1);
    // INT32_MIN is the count that cannot be negated in an int, and as an unsigned size it would
    // run far past the 64-byte blocks.
    GetParam().copy (src.data, dst.data, INT32_MIN);
    for (int i = 0; i < 64; ++i) ASSERT_EQ (dst.data[i], kGuard);
}

TEST_P (CopyBytes, CheckedCopyRefusesNullAndEmpty)
{
    ExactBlock src (100), dst (100);
    std::memset (src.data, 3, 100);
    std::memset (dst.data, kGuard, 100);
    const auto& b = GetParam();
    // The null cases pass a valid length and the length cases valid pointers, so each expected
    // status has a single cause.
    EXPECT_EQ (b.checked (nullptr, dst.data, 4), simd::statusNullPointer);
    EXPECT_EQ (b.checked (src.data, nullptr, 4), simd::statusNullPointer);
    // Zero is an error here, although the unchecked copy accepts it and copies nothing.
    EXPECT_EQ (b.checked (src.data, dst.data, 0), simd::statusBadLength);
    EXPECT_EQ (b.checked (src.data, dst.data, -5), simd::statusBadLength);
    for (int i = 0; i < 100; ++i) ASSERT_EQ (dst.data[i], kGuard);
    // Both ends are misaligned and differently so. The 97 bytes land on 2 to 98, which is why
    // bytes 1 and 99 must still be guards.
    EXPECT_EQ (b.checked (src.data + 1, dst.data + 2, 97), simd::statusOk);
    EXPECT_EQ (dst.data[1], kGuard);
    for (int i = 2; i < 99; ++i) ASSERT_EQ (dst.data[i], 3);
    EXPECT_EQ (dst.data[99], kGuard);
}

INSTANTIATE_TEST_SUITE_P (Builds, CopyBytes, ::testing::ValuesIn (builds),
                          [] (const auto& info) { return std::string (info.param.name); });

// --- Injected processors --------------------------------------------------------------------

struct FakeProcessor
{
    // CPUID leaf number to its four registers, in the order EAX, EBX, ECX, EDX.
    std::map<int, std::array<std::uint32_t, 4>> leaves;
};
// The probe consists of plain function pointers with no context argument, so the current fake has
// to be reachable through a global.
FakeProcessor* fake = nullptr;

// A leaf that was not set reads as four zeros. The third argument is ignored, so leaf 4 gives the
// same answer for each subleaf.
void fakeCpuid (std::uint32_t regs[4], int leaf, int)
{
    const auto it = fake->leaves.find (leaf);
    for (int i = 0; i < 4; ++i) regs[i] = it == fake->leaves.end() ? 0 : it->second[i];
}
std::uint64_t fakeXgetbv (std::uint32_t) { return 0; }
const simd::CpuProbe fakeProbe = { fakeCpuid, fakeXgetbv };

constexpr int KB = 1024, MB = 1024 * 1024;

// The members are public because the set-up functions in the decision tables are lambdas outside
// the class that call them on the fixture.
class InjectedCopy : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The pointer is set before the probe is installed and cleared only after it is taken out,
        // since fakeCpuid dereferences it without a check.
        fake = &cpu;
        simd::probe::install (&fakeProbe);
    }
    void TearDown() override
    {
        simd::probe::install (nullptr);
        fake = nullptr;
    }
    // The highest leaf goes into EAX of leaf 0, followed by the vendor words. It is independent of
    // the leaves filled in: intel (3) with sharing (4) describes a processor whose leaf 4 has data
    // but lies beyond the reported maximum.
    void intel (std::uint32_t maxLeaf) { cpu.leaves[0] = { maxLeaf, 0x756E6547u, 0x6C65746Eu, 0x49656E69u }; }
    void amd (std::uint32_t maxLeaf) { cpu.leaves[0] = { maxLeaf, 0x68747541u, 0x444D4163u, 0x69746E65u }; }
    // One descriptor in the second byte of EAX, count byte 1.
    void descriptor (std::uint32_t d) { cpu.leaves[2] = { (d << 8) | 1u, 0, 0, 0 }; }
    // The field from bit 26 up holds the number of processors minus one, so sharing (4) stores 3
    // there.
    void sharing (std::uint32_t processors) { cpu.leaves[4] = { (processors - 1) << 26 | 0x121u, 0, 0, 0 }; }
    FakeProcessor cpu;
};

struct Decision
{
    const char* what;
    // A plain function pointer, so the lambdas in the tables cannot capture and get the fixture as
    // their argument.
    void (*setUp) (InjectedCopy&);
    int remaining;
    bool streams;
};

/// Each case's processor set up on `t`, then whether copyStreams streams the remaining bytes.
template <std::size_t N>
void expectDecisions (InjectedCopy& t, const Decision (&cases)[N], bool (*copyStreams) (int))
{
    for (const Decision& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without clearing, a descriptor or sharing count from the previous case would leak into
        // one that leaves it out. The changing processors also mean the decision must be made
        // afresh on each call.
        t.cpu.leaves.clear();
        c.setUp (t);
        EXPECT_EQ (copyStreams (c.remaining), c.streams);
    }
}

TEST_F (InjectedCopy, Sse42StreamsFrom1MBWhenAtLeastHalfTheListedCache)
{
    // The threshold is the larger of 1 MB and half the cache. For 16 MB that is 8 MB, so one byte
    // less does not stream; for 512 KB half would be 256 KB and the floor decides. In the last
    // case 3 MB is below half of 12 MB, but would stream if the cache were divided by four.
    const Decision cases[] = {
        { "16 MB descriptor, half of it", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x4D); }, 8 * MB, true },
        { "16 MB descriptor, below half", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x4D); }, 8 * MB - 1, false },
        { "64 MB chunk, 16 MB descriptor", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x4D); }, 64 * MB, true },
        { "512 KB descriptor, 1 MB", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x22); }, MB, true },
        { "512 KB descriptor, under the 1 MB floor", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x22); }, MB - 1, false },
        { "not GenuineIntel", [] (InjectedCopy& t) { t.amd (13); t.descriptor (0x4D); }, 64 * MB, false },
        { "leaf 2 count byte not 1", [] (InjectedCopy& t) { t.intel (2); t.cpu.leaves[2] = { 0x4D02u, 0, 0, 0 }; }, 64 * MB, false },
        { "register with bit 31 set", [] (InjectedCopy& t) { t.intel (2); t.cpu.leaves[2] = { 0x80004D01u, 0, 0, 0 }; }, 64 * MB, false },
        { "descriptor in EDX", [] (InjectedCopy& t) { t.intel (2); t.cpu.leaves[2] = { 1u, 0, 0, 0x4D000000u }; }, 64 * MB, true },
        { "no listed descriptor", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x30); }, 64 * MB, false },
        // The SSE4.2 copy ignores the sharing count.
        { "sharing count ignored", [] (InjectedCopy& t) { t.intel (4); t.descriptor (0x4C); t.sharing (4); }, 3 * MB, false },
    };
    expectDecisions (*this, cases, simd::sse42::copyStreams);
}

TEST_F (InjectedCopy, Sse3StreamsFrom512KBWhenAtLeastHalfTheCacheShare)
{
    // The cache is divided by the sharing count before halving: 12 MB over 4 processors is 3 MB
    // each, so streaming starts at 1.5 MB. With a highest leaf of 3 the sharing count is not used
    // and the threshold rises to 6 MB.
    const Decision cases[] = {
        { "12 MB over 4 processors, 1.5 MB", [] (InjectedCopy& t) { t.intel (4); t.descriptor (0x4C); t.sharing (4); }, 3 * MB / 2, true },
        { "12 MB over 4 processors, below 1.5 MB", [] (InjectedCopy& t) { t.intel (4); t.descriptor (0x4C); t.sharing (4); }, 3 * MB / 2 - 1, false },
        { "no leaf 4: one processor", [] (InjectedCopy& t) { t.intel (3); t.descriptor (0x4C); t.sharing (4); }, 6 * MB - 1, false },
        { "no leaf 4, half the cache", [] (InjectedCopy& t) { t.intel (3); t.descriptor (0x4C); t.sharing (4); }, 6 * MB, true },
        { "512 KB descriptor at the floor", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x22); }, 512 * KB, true },
        { "under the 512 KB floor", [] (InjectedCopy& t) { t.intel (2); t.descriptor (0x22); }, 512 * KB - 1, false },
        { "not GenuineIntel", [] (InjectedCopy& t) { t.amd (13); t.descriptor (0x4C); t.sharing (1); }, 64 * MB, false },
        { "leaf 2 count byte not 1", [] (InjectedCopy& t) { t.intel (4); t.cpu.leaves[2] = { 0x4C02u, 0, 0, 0 }; t.sharing (1); }, 64 * MB, false },
        { "no listed descriptor", [] (InjectedCopy& t) { t.intel (4); t.descriptor (0x30); t.sharing (1); }, 64 * MB, false },
    };
    expectDecisions (*this, cases, simd::sse3::copyStreams);
    cpu.leaves.clear();
    intel (4), descriptor (0x4C), sharing (4);
    // The query returns the whole share; the halving belongs to the streaming decision.
    EXPECT_EQ (simd::sse3::copyCacheShare(), 3 * MB);
    // Only leaf 0 is replaced. The descriptor and sharing count stay, so the vendor alone turns
    // the answer into -1.
    amd (4);
    EXPECT_EQ (simd::sse3::copyCacheShare(), -1);
}

// Large copies on the streaming and the plain routes, both exact; the query runs on every
// copy that reaches it, and never below the floor.
TEST_F (InjectedCopy, LargeCopiesAreExactOnEveryRouteAndAskEveryTime)
{
    // The extra 37 bytes keep the length from being a multiple of 16, so the copies have a tail to
    // finish.
    const int bytes = 3 * MB + 37;
    std::vector<std::uint8_t> src (bytes + 16), dst (bytes + 64);
    std::mt19937 rng (3);
    for (auto& b : src) b = std::uint8_t (rng());
    struct Route
    {
        const char* what;
        bool intelWithCache;
    };
    for (const CopyBuild& b : builds)
    {
        if (b.needsSse42 && ! cpuHasSse42()) continue;
        for (const Route r : { Route { "streaming", true }, Route { "plain", false } })
        {
            cpu.leaves.clear();
            // A 512 KB cache: a 3 MB copy streams on a GenuineIntel processor.
            if (r.intelWithCache) intel (2), descriptor (0x22);
            else amd (13), descriptor (0x22);
            // Asked for slightly less than the copies below, which are at most 12 bytes shorter
            // than the full length. This leaves room for bytes copied before the decision is made.
            ASSERT_EQ (b.streams (bytes - 64), r.intelWithCache);
            for (const auto& [so, dO] : { std::pair { 0, 0 }, { 4, 0 }, { 7, 16 }, { 12, 9 } })
            {
                SCOPED_TRACE (std::string (b.name) + " " + r.what + " src+" + std::to_string (so) + " dst+" + std::to_string (dO));
                std::uint8_t* d = dst.data() + 16 + dO;
                std::fill (dst.begin(), dst.end(), kGuard);
                // The counter runs on across copies, so only its growth during this one copy tells
                // anything.
                const auto asked = simd::probe::cpuidCount();
                b.copy (src.data() + so, d, bytes - so);
                EXPECT_GT (simd::probe::cpuidCount(), asked);
                ASSERT_EQ (std::memcmp (d, src.data() + so, std::size_t (bytes - so)), 0);
                EXPECT_EQ (d[-1], kGuard);
                EXPECT_EQ (d[bytes - so], kGuard);
            }
            const auto asked = simd::probe::cpuidCount();
            // 64 KB lies below both builds' floors, so neither may query the processor.
            b.copy (src.data(), dst.data() + 16, 64 * KB);
            EXPECT_EQ (simd::probe::cpuidCount(), asked) << b.name << ": no query below the floor";
        }
    }
}

// The SSE3 copy goes straight to the plain copy when aligning the destination also aligned
// the source.
TEST_F (InjectedCopy, Sse3SkipsTheQueryWhenTheHeadAlignsBothEnds)
{
    // Half of this 16 MB cache is more than the 1 MB copied, so neither copy would stream. The
    // test watches whether the query happens, not which route is taken.
    intel (2), descriptor (0x4D);
    std::vector<std::uint8_t> src (MB + 64), dst (MB + 64);
    // Rounds up to a 16-byte boundary and adds 5, so source and destination are equally
    // misaligned: 11 bytes bring both to a boundary. The 64 spare bytes cover the largest shift,
    // 15 + 5, and the extra byte of the second copy.
    auto* s = src.data() + (16 - reinterpret_cast<std::uintptr_t> (src.data()) % 16) % 16 + 5;
    auto* d = dst.data() + (16 - reinterpret_cast<std::uintptr_t> (dst.data()) % 16) % 16 + 5;
    for (int i = 0; i < MB; ++i) s[i] = std::uint8_t (i * 7);
    auto asked = simd::probe::cpuidCount();
    simd::sse3::copyBytes (s, d, MB);
    EXPECT_EQ (simd::probe::cpuidCount(), asked);
    EXPECT_EQ (std::memcmp (s, d, MB), 0);
    asked = simd::probe::cpuidCount();
    // The source is now at offset 6 and the destination at 5, so no head length can align both and
    // the query has to run.
    simd::sse3::copyBytes (s + 1, d, MB);
    EXPECT_GT (simd::probe::cpuidCount(), asked);
    EXPECT_EQ (std::memcmp (s + 1, d, MB), 0);
}

// An out-of-place SSE3 transform from order 19 copies src to dst before permuting in place:
// the whole array up to order 20, 8 MB chunks above, each copy reaching the cache query of the
// 512 KB floor. Order 18 permutes straight from src and copies nothing. The result is the
// in-place one, and src stays as it was.
TEST_F (InjectedCopy, Sse3FourStepCopiesFirstInEightMegabyteChunks)
{
    intel (2), descriptor (0x22); // a 512 KB cache: every copy of the route streams
    std::vector<std::uint8_t> a (8 * MB + 16), b (8 * MB + 16);
    const auto before = simd::probe::cpuidCount();
    simd::sse3::copyBytes (a.data(), b.data(), 8 * MB);
    // The number of CPUID calls per copy is measured rather than written down, so the test holds
    // however many leaves one query reads.
    const auto perCopy = simd::probe::cpuidCount() - before;
    // If this were zero, the count check below would expect zero for each order and could not tell
    // one copy from two.
    ASSERT_GT (perCopy, 0u);
    ASSERT_TRUE (simd::sse3::copyStreams (8 * MB));

    struct Route { int order, copies; };
    // At 4 bytes per float, orders 19, 20 and 21 are 2, 4 and 8 MB, which fit in one chunk; order
    // 22 is 16 MB and needs two.
    for (const Route r : { Route { 18, 0 }, Route { 19, 1 }, Route { 20, 1 }, Route { 21, 1 }, Route { 22, 2 } })
    {
        SCOPED_TRACE ("order " + std::to_string (r.order));
        const std::size_t N = std::size_t (1) << r.order;
        // Set up before the counter is read, so CPUID calls made while preparing the transform are
        // not counted as copies.
        ffttest::FftSetup<ffttest::Sse3Build> fft (r.order);
        std::vector<float> src (N), dst (N, -1.0f);
        std::mt19937 rng (unsigned (r.order));
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (float& x : src) x = u (rng);
        const std::vector<float> original (src);
        const auto asked = simd::probe::cpuidCount();
        ASSERT_EQ (simd::sse3::realFftForward (src.data(), dst.data(), fft.spec, fft.work()), 0);
        // An exact match also requires that the transform makes no CPUID call of its own besides
        // those of its copies.
        EXPECT_EQ (simd::probe::cpuidCount() - asked, r.copies * perCopy);
        // Has to come before the in-place transform below, which overwrites src.
        EXPECT_EQ (src, original);
        ASSERT_EQ (simd::sse3::realFftForward (src.data(), src.data(), fft.spec, fft.work()), 0);
        // Compared bit for bit, without a tolerance: both routes must do the same arithmetic on
        // the same values.
        EXPECT_TRUE (ffttest::bitwiseEqual (dst.data(), src.data(), N));
    }
}
} // namespace
