/*
 * Cross-correlates two equally long windows and re-centres the lags in a fixed-length vector.
 * createKKF builds the object and its buffers once; correlate then works on whatever inputA and
 * inputB hold and rewrites the same result vector, so a returned pointer shows only the latest
 * call.
 */
#include "engine/stretch/psola/CKKF.h"
#include "engine/foundation/CtvkfCcf_If.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <new>

namespace tvkSPAdapter
{

CKKF::~CKKF()
{
    if (ccf != nullptr)
        destroyCcf (&ccf);
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&a));
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&b));
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&result));
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&scratch));
}

void CKKF::init (int n)
{
    length = n;
    // Half of n is also the limit correlate clamps w to.
    if (createCcf (&ccf, n / 2, false) != EngineStatus::Ok)
        throw std::bad_alloc();
    const auto& vk = VectorKernelTable::get();
    a = vk.allocZeroed (n);
    b = vk.allocZeroed (n);
    result = vk.allocZeroed (n);
    scratch = vk.allocZeroed (n);
}

const float* CKKF::correlate (int w)
{
    w = std::min (w, length / 2);
    VectorKernelTable::get().zero (result, length);
    if (w < 1 || ccf == nullptr)
        return result;
    const int lengths[2] = { w, w };
    ccf->compute (scratch, a, b, lengths);
    // scratch[w - 1 + L] holds lag L for L = -(w - 1) .. w - 1.
    const int centre = length / 2;
    // Length 8 and w 3 put five lags at 2 to 6, lag 0 at 4; the largest w, 4, fills 1 to 7.
    std::copy_n (scratch, 2 * w - 1, result + centre - (w - 1));
    VectorKernelTable::get().multiplyConstInPlace (result, static_cast<float> (length), length);
    return result;
}

} // namespace tvkSPAdapter

EngineStatus createKKF (tvkSPAdapter::CKKF** out, int n)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    // Below 2, n / 2 would leave no window to correlate.
    if (n < 2)
        return EngineStatus::InvalidArgument;
    tvkSPAdapter::CKKF* k = nullptr;
    try
    {
        initVectorLibrary (-1);
        k = new tvkSPAdapter::CKKF();
        k->init (n);
    }
    catch (const std::bad_alloc&)
    {
        // Still null if the allocation itself threw; otherwise the destructor cleans up after a
        // partial init.
        delete k;
        return EngineStatus::OutOfMemory;
    }
    *out = k;
    return EngineStatus::Ok;
}
