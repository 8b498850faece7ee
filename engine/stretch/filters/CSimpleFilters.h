#pragma once
// One-coefficient filters of the onset detector. Both carry their state from call to call.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

/// y[n] = (1 - |c|) x[n] + c x[n-1]; with c = -0.5 a gentle high-pass.
class CSimpleFIRFilter : public CEngineAllocated
{
public:
    explicit CSimpleFIRFilter (float c) : coefficient (c) {}
    virtual ~CSimpleFIRFilter() = default;
    void process (const float* in, float* out, int n);
    void reset() { previousInput = 0.0f; }

private:
    float coefficient;
    float previousInput = 0.0f;
};

/// y[n] = (1 + c) x[n] - c y[n-1] + 1e-24; with c = -0.9 a one-pole low-pass.
class CSimpleIIRFilter : public CEngineAllocated
{
public:
    explicit CSimpleIIRFilter (float c) : coefficient (c) {}
    virtual ~CSimpleIIRFilter() = default;
    void process (const float* in, float* out, int n);
    void reset() { previousOutput = 0.0f; }

private:
    float coefficient;
    float previousOutput = 0.0f;
};

EngineStatus createSimpleFIRFilter (CSimpleFIRFilter** out, float c);
EngineStatus createSimpleIIRFilter (CSimpleIIRFilter** out, float c);
