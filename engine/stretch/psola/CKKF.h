#pragma once
// Cross-correlation object of the pitch-mark search: correlates two windows of the mono
// signal and lays the lags out around the middle of its result vector.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

class CtvkfCcf_If;

namespace tvkSPAdapter
{

class CKKF : public CEngineAllocated
{
public:
    virtual ~CKKF();
    virtual void init (int n);

    int size() const { return length; }
    float* inputA() { return a; }
    float* inputB() { return b; }

    /// Correlates a[0, w) with b[0, w) (w <= size / 2), scales by size() and writes lag L
    /// at result[size / 2 + L] for |L| < w; every other entry is 0. Returns the result.
    const float* correlate (int w);

private:
    int length = 0;
    CtvkfCcf_If* ccf = nullptr;
    float* a = nullptr;
    float* b = nullptr;
    float* result = nullptr;
    float* scratch = nullptr;
};

} // namespace tvkSPAdapter

EngineStatus createKKF (tvkSPAdapter::CKKF** out, int n);
