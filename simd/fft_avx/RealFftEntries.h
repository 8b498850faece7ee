/*
 * Computes a real FFT of N samples through a complex FFT of N/2 points, reading neighbouring
 * samples as real and imaginary parts. Forward runs the complex transform and then separates the
 * result into the real spectrum; inverse merges the spectrum first and transforms afterwards. Init
 * must come first: it lays the header and its tables out in one block, each table starting where
 * the previous builder stopped, and the transforms only read that record. The order picks the
 * path: direct real kernels up to 4, then complex kernels, the radix transform or the large
 * transform, with the limits taken from B::Rules.
 */
#pragma once
// The four entry operations, written once over a build B that supplies the build's rules
// (B::Rules) and its kernels. Each build instantiates them in its own unit.
#include "simd/fft_avx/FftBuildTraits.h"
#include "simd/fft_avx/FftKernels.h"

/// The members of a build B that forward to the build's own operations in namespace `ns`,
/// the same in every build.
#define PLV_REAL_FFT_BUILD_MEMBERS(ns)                                                                       \
    static const FftKernelSlot* forwardKernels() { return ns::realFftForwardKernels; }                       \
    static const FftKernelSlot* inverseKernels() { return ns::realFftInverseKernels; }                       \
    static void zeroBytesChecked (void* dst, int bytes) { ns::zeroBytesChecked (dst, bytes); }               \
    static float* makeQuarterSineTable (int order, float* t) { return ns::makeQuarterSineTable (order, t); } \
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out)                               \
    {                                                                                                        \
        return ns::makeRadixTwiddles (m, s, T, out);                                                         \
    }                                                                                                        \
    static uint8* initLargeFft (RealFftSpec* rec, int m, const float* s, int T, int32* tables)               \
    {                                                                                                        \
        return ns::initLargeFft (rec, m, s, T, tables);                                                      \
    }                                                                                                        \
    static void complexFftForwardLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)   \
    {                                                                                                        \
        ns::complexFftForwardLarge (rec, s, d, m, w);                                                        \
    }                                                                                                        \
    static void complexFftInverseLarge (const RealFftSpec* rec, const float* s, float* d, int m, uint8* w)   \
    {                                                                                                        \
        ns::complexFftInverseLarge (rec, s, d, m, w);                                                        \
    }                                                                                                        \
    static void multiplyConstInPlace (float v, float* d, int len) { ns::multiplyConstInPlace (v, d, len); }

/// The members of a build whose split tables are interleaved pairs and whose radix class runs
/// the mid-order transform alone (the AVX and SSE4.2 builds).
#define PLV_REAL_FFT_PAIR_TABLE_MEMBERS(ns)                                                                  \
    static pair* makeForwardSplitTable (int o, const float* s, int T, pair* out)                             \
    {                                                                                                        \
        return ns::makeForwardSplitTable (o, s, T, out);                                                     \
    }                                                                                                        \
    static pair* makeInverseSplitTable (int o, const float* s, int T, pair* out)                             \
    {                                                                                                        \
        return ns::makeInverseSplitTable (o, s, T, out);                                                     \
    }                                                                                                        \
    static void realFftForwardSplit (pair* data, int n, const pair* t) { ns::realFftForwardSplit (data, n, t); } \
    static void realFftInverseSplit (const pair* s, pair* d, int n, const pair* t)                           \
    {                                                                                                        \
        ns::realFftInverseSplit (s, d, n, t);                                                                \
    }                                                                                                        \
    static void complexForward (const float* src, float* dst, int n, const RealFftSpec* rec, float* w)       \
    {                                                                                                        \
        ns::complexFftForward (src, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);                    \
    }                                                                                                        \
    static void complexInverse (const float* src, float* dst, int n, const RealFftSpec* rec, float* w)       \
    {                                                                                                        \
        ns::complexFftInverse (src, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);                    \
    }

/// The build's named entry operations init, forward and inverse over its build B, expanded
/// inside the build's namespace.
#define PLV_REAL_FFT_ENTRY_DEFINITIONS(B)                                                                    \
    Status realFftInit (RealFftSpec** spec, int order, int flag, int hint, uint8* specMemory, uint8* initBuffer) \
    {                                                                                                        \
        return fftdetail::realFftInitFor<B> (spec, order, flag, hint, specMemory, initBuffer);               \
    }                                                                                                        \
    Status realFftForward (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)         \
    {                                                                                                        \
        return fftdetail::realFftForwardFor<B> (src, dst, spec, workBuffer);                                 \
    }                                                                                                        \
    Status realFftInverse (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer)         \
    {                                                                                                        \
        return fftdetail::realFftInverseFor<B> (src, dst, spec, workBuffer);                                 \
    }

#include <xmmintrin.h>

namespace simd::fftdetail
{
namespace
{
/// 1/sqrt(N) by one Newton step on the processor's reciprocal-square-root estimate.
inline float inverseSqrtScale (float N)
{
    // With y the estimate, the lines below form -0.5 * y * (N*y*y - 3), which is y * (3 - N*y*y) /
    // 2. For N = 16 and y = 0.25, t goes 4, 1, -2, -0.5 and the result is 0.25. The result is
    // close to 1/sqrt(N) but need not be the correctly rounded float.
    const float y = _mm_cvtss_f32 (_mm_rsqrt_ss (_mm_set_ss (N)));
    float t = N * y;
    t = t * y;
    t = t - 3.0f;
    t = y * t;
    return t * -0.5f;
}

// Builds the record in three stages: clear the header, store the scaling, then append the tables
// the order's size class needs. *spec is written only on success, so after an error the caller's
// pointer keeps its old value. A bad flag or a missing init buffer is noticed only after the
// header has been cleared, so a record built earlier at that address is lost.
template <typename B>
Status realFftInitFor (RealFftSpec** spec, int order, int flag, int hint, uint8* specMemory, uint8* initBuffer)
{
    using Rules = typename B::Rules;
    if (spec == nullptr) return statusNullPointer;
    if (order < 0 || order > 29) return statusBadFftOrder;
    if (specMemory == nullptr) return statusNullPointer;

    // The record may start past specMemory, so the block needs room for that shift, and callers
    // must use the pointer returned through *spec rather than specMemory.
    auto* rec = alignUp32 (reinterpret_cast<RealFftSpec*> (specMemory));
    // Later code relies on these zeros: it writes only what differs, leaving id, both scale flags,
    // workBytes and unused table pointers at 0. Clearing also removes the id of an earlier record,
    // so a failed second init cannot pass for a built one.
    B::zeroBytesChecked (rec, int (sizeof (RealFftSpec)));
    rec->order = order;
    rec->hint = hint;

    // N is a power of two up to 2^29, so both N and 1/N are exact as floats.
    const float N = float (std::int64_t (1) << order);
    switch (flag)
    {
        case fftScaleNone: break;
        case fftScaleForward: rec->scaleForward = 1; rec->scale = 1.0f / N; break;
        case fftScaleInverse: rec->scaleInverse = 1; rec->scale = 1.0f / N; break;
        // Each direction contributes 1/sqrt(N), so a round trip gains 1/N in total, cancelling the
        // factor N of the unscaled pair. For order 10 the scale is about 1/32.
        case fftScaleBothSqrt:
            rec->scaleForward = 1;
            rec->scaleInverse = 1;
            rec->scale = inverseSqrtScale (N);
            break;
        default: return statusBadFftFlag; // id stays 0: transforms refuse the memory
    }

    // The id is written last, once every table is in place: a record left half built by a
    // missing init buffer must make the transforms answer -17 rather than read null tables.
    if (order <= 4)
    {
        // These orders run a real kernel directly, with no split pass, so the header alone is a
        // complete record and workBytes stays 0.
        rec->id = realFftSpecId;
        *spec = rec;
        return statusOk;
    }

    // Orders 5 to 10 share the ready-made sine table, described to the builders as a table of
    // order 10. From order 11 a table of the exact order is computed in the init buffer, so only
    // then may that buffer not be null. The source and tableOrder must change together, since the
    // builders receive both.
    const float* source = simd::quarterSineTable;
    int tableOrder = 10;
    if (order >= 11)
    {
        if (initBuffer == nullptr) return statusNullPointer;
        float* computed = alignUp32 (reinterpret_cast<float*> (initBuffer));
        B::makeQuarterSineTable (order, computed);
        source = computed;
        tableOrder = order;
    }

    // The complex transform has N/2 = 2^m points, so its tables are sized by m, while the split
    // tables below take the full order.
    const int m = order - 1;
    uint8* p;
    if (order <= Rules::tableClassLast)
    {
        // 160 is the first multiple of 32 past the 136-byte header, so the split tables begin as
        // aligned as the record itself. This class has no bit-reverse or twiddle table.
        p = reinterpret_cast<uint8*> (rec) + 160;
    }
    else if (order <= Rules::radixClassLast)
    {
        // The tables follow the header directly. Each builder returns the address at which the
        // next table starts, so the calls must stay in this order: bit reversal, radix twiddles,
        // split tables.
        auto* table = reinterpret_cast<int32*> (reinterpret_cast<uint8*> (rec) + 136);
        rec->bitReverseTable = table;
        float* twiddles = reinterpret_cast<float*> (makeBitReverseTable (m, table));
        rec->radixTwiddles = twiddles;
        p = reinterpret_cast<uint8*> (B::makeRadixTwiddles (m, source, tableOrder, twiddles));
        // Eight bytes, one complex value of two floats, for each of the 2^m points: m = 9 gives
        // 4096 bytes.
        rec->workBytes = int (r32 (std::int64_t (8) << m));
    }
    else
    {
        auto* table = reinterpret_cast<int32*> (reinterpret_cast<uint8*> (rec) + 136);
        rec->bitReverseTable = table;
        // The record is passed along with the table address, and the return value is where the
        // split tables go.
        p = B::initLargeFft (rec, m, source, tableOrder, table);
    }

    auto* forwardTable = reinterpret_cast<pair*> (p);
    rec->forwardSplitTable = forwardTable;
    // The end of the forward table is the start of the inverse one, so the forward table has to be
    // built first.
    pair* inverseTable = B::makeForwardSplitTable (order, source, tableOrder, forwardTable);
    rec->inverseSplitTable = inverseTable;
    B::makeInverseSplitTable (order, source, tableOrder, inverseTable);

    rec->id = realFftSpecId;
    *spec = rec;
    return statusOk;
}

/// The work area of one transform: the caller's buffer aligned up, or a scratch of its own.
class TransformWork
{
public:
    // When the record needs no work area, a buffer given by the caller is ignored and area stays
    // null. Otherwise the caller's buffer must hold workBytes counted from the aligned address,
    // not from its own start.
    TransformWork (const RealFftSpec* rec, uint8* workBuffer)
    {
        if (rec->workBytes <= 0)
            return;
        if (workBuffer != nullptr)
            area = alignUp32 (workBuffer);
        else
            area = scratch = static_cast<uint8*> (allocFftScratch (rec->workBytes));
    }
    // Only scratch is handed back, never area, so a buffer that belongs to the caller is not
    // freed.
    ~TransformWork() { freeFftScratch (scratch); }
    // A copy would hold the same scratch pointer and free it a second time.
    TransformWork (const TransformWork&) = delete;
    TransformWork& operator= (const TransformWork&) = delete;

    // A null area is an error only if the record asks for work memory; otherwise it is the normal
    // state.
    bool failed (const RealFftSpec* rec) const { return rec->workBytes > 0 && area == nullptr; }
    uint8* bytes() const { return area; }
    float* floats() const { return reinterpret_cast<float*> (area); }

private:
    uint8* area = nullptr;
    uint8* scratch = nullptr;
};

// The id is tested before the data pointers, so an unbuilt record is reported even when src or dst
// is null as well. The spec itself must point to readable memory, because its id is read.
inline Status checkTransform (const float* src, const float* dst, const RealFftSpec* spec)
{
    if (spec == nullptr) return statusNullPointer;
    if (spec->id != realFftSpecId) return statusBadFftSpec;
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    return statusOk;
}

// The flag selects the member to call while the caller has already used it to compute the index,
// so both must come from the same flag.
inline void runKernel (const FftKernelSlot* table, int index, bool scaled, const float* src, float* dst, float scale)
{
    if (scaled)
        table[index].scaled (src, dst, scale);
    else
        table[index].plain (src, dst);
}

template <typename B, bool Inverse>
const FftKernelSlot* kernelTable()
{
    return Inverse ? B::inverseKernels() : B::forwardKernels();
}

/// The complex transform of the n = N/2 points by the order's size class, scaled when asked.
template <typename B, bool Inverse>
void complexTransform (const RealFftSpec* rec, const float* src, float* dst, bool scaled, const TransformWork& work)
{
    using Rules = typename B::Rules;
    const int order = rec->order;
    const int m = order - 1;
    // The order is at most 29, so n is at most 2^28 and the float count 2 * n still fits an int.
    const int n = 1 << m;
    if (order <= Rules::tableClassLast)
    {
        // Complex kernels share the table with the real ones, the plain group starting at 12:
        // order 5 has m = 4 and uses slot 16, or scaledComplexBase + 4 when scaled.
        runKernel (kernelTable<B, Inverse>(), scaled ? Rules::scaledComplexBase + m : 12 + m, scaled, src, dst, rec->scale);
    }
    else if (order <= Rules::radixClassLast)
    {
        if constexpr (Inverse)
            B::complexInverse (src, dst, n, rec, work.floats());
        else
            B::complexForward (src, dst, n, rec, work.floats());
        // The radix transform takes no scale, so the 2 * n = N output floats are multiplied in a
        // pass of their own.
        if (scaled) B::multiplyConstInPlace (rec->scale, dst, 2 * n);
    }
    else if constexpr (Inverse)
    {
        // No scaled flag is passed to the large transforms; the record they receive carries the
        // flags and the scale.
        B::complexFftInverseLarge (rec, src, dst, m, work.bytes());
    }
    else
    {
        B::complexFftForwardLarge (rec, src, dst, m, work.bytes());
    }
}

/// What both directions share: the checks, the real kernels of orders 0..4 and the work area;
/// `larger` (scaled, work) does the rest of an order from 5 on.
template <typename B, bool Inverse, typename Larger>
Status realTransform (const float* src, float* dst, const RealFftSpec* rec, uint8* workBuffer, Larger larger)
{
    // Nothing in the record may be read before this check has passed.
    if (const Status s = checkTransform (src, dst, rec); s != statusOk) return s;
    const int order = rec->order;
    const bool scaled = (Inverse ? rec->scaleInverse : rec->scaleForward) != 0;
    if (order <= 4)
    {
        // Plain real kernels occupy slots 0 to 4 and scaled ones 6 to 10, so order 3 uses slot 3
        // or slot 9.
        runKernel (kernelTable<B, Inverse>(), scaled ? 6 + order : order, scaled, src, dst, rec->scale);
        return statusOk;
    }
    TransformWork work (rec, workBuffer);
    // Returning here, before larger runs, leaves dst untouched. The work object lives until the
    // function ends, so its memory outlasts the whole transform.
    if (work.failed (rec)) return statusOutOfMemory;
    larger (scaled, work);
    return statusOk;
}

/// Forward: the complex transform, the element-0 step, then the split pass in place.
template <typename B>
Status realFftForwardFor (const float* src, float* dst, const RealFftSpec* rec, uint8* workBuffer)
{
    return realTransform<B, false> (src, dst, rec, workBuffer, [&] (bool scaled, const TransformWork& work) {
        // Any scaling happens inside this step; the steps after it are linear, so the finished
        // spectrum carries the same factor.
        complexTransform<B, false> (rec, src, dst, scaled, work);
        // a is the sum of the even samples and b that of the odd ones, so a + b is X[0] and a - b
        // is X[N/2]. For 32 samples of 1, a = b = 16 gives 32 and 0. Both are read before dst is
        // overwritten.
        const float a = dst[0], b = dst[1];
        dst[0] = a + b;
        dst[1] = a - b;
        B::realFftForwardSplit (reinterpret_cast<pair*> (dst), 1 << (rec->order - 1), rec->forwardSplitTable);
    });
}

/// Inverse: the element-0 step and the inverse split into dst, then the complex transform in place.
template <typename B>
Status realFftInverseFor (const float* src, float* dst, const RealFftSpec* rec, uint8* workBuffer)
{
    return realTransform<B, true> (src, dst, rec, workBuffer, [&] (bool scaled, const TransformWork& work) {
        // Undoes the forward step up to a factor of 2, which together with the N/2 of the unscaled
        // complex inverse makes N. A spectrum with X[0] = 32 and zeros elsewhere gives the pair
        // 32, 32, and so 32 samples of 32. Reading both values first keeps this step correct when
        // src and dst are the same array.
        const float s0 = src[0], s1 = src[1];
        dst[0] = s0 + s1;
        dst[1] = s0 - s1;
        B::realFftInverseSplit (reinterpret_cast<const pair*> (src), reinterpret_cast<pair*> (dst), 1 << (rec->order - 1),
                                rec->inverseSplitTable);
        // Source and destination are both dst here, so every inverse kernel and transform of a
        // build must be able to work in place.
        complexTransform<B, true> (rec, dst, dst, scaled, work);
    });
}
} // namespace
} // namespace simd::fftdetail
