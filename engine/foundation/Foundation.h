#pragma once

// The signal-processing foundation: what the engine and the plug-in include.
//
//  - VectorKernelTable.h: the process-wide vector-operation table and its level selection
//    (VectorKernelTable::get(), initVectorLibrary, getVectorLibraryLevel).
//  - EngineAllocation.h: engineAllocate / engineFree and the replaceable AllocatorHooks.
//  - CBuffSrc.h: the multichannel FIFO with its zero-copy pending block.
//  - CTBuffer.h: the owning multichannel buffer.
//  - CtvkfFFT_If.h: FFT objects (made by the table's createFFT) and their windows.
//  - GenericRealFft.h: the portable real FFT, log2Ceil and nextPowerOfTwo.
//  - CtvkfCcf_If.h: FFT cross-correlation.

#include "engine/foundation/CBuffSrc.h"
#include "engine/foundation/CTBuffer.h"
#include "engine/foundation/CtvkfCcf_If.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/GenericRealFft.h"
#include "engine/foundation/VectorKernelTable.h"
