#pragma once

struct VectorKernelTable;

/// Every entry from the portable implementation, with the generic FFT object.
void fillGenericEntries (VectorKernelTable& table);

/// The per-level fillers run after fillGenericEntries and overwrite the entries that level
/// has kernels for (every entry but freeAndNull, packFromSplit, unpackToSplit,
/// complexAddInPlace, spareNoOp, conjugatePacked, realIndex and imagIndex). Wrappers around
/// the kernels (VectorKernelAdapters.h has them; wrapPhase and complexMultiplyAccumulate
/// come from VectorisedPhaseOps.h) must keep the table's contract at every level:
///  - magnitude and phase never write into src: run the kernel from pair 1 and set dst[0]
///    directly (|src[0]|, or pi);
///  - reductions with n < 1 (stdDev with n < 2) write 0, also when the kernel refuses;
///  - magnitude, phase, multiplyPackedInPlace and complexMultiplyAccumulate do nothing
///    for pairs < 1.
void fillSse2Entries (VectorKernelTable& table);
void fillSse3Entries (VectorKernelTable& table);
void fillSse42Entries (VectorKernelTable& table);
void fillAvxEntries (VectorKernelTable& table);

/// The highest level whose kernels are connected to the table. initVectorLibrary never
/// goes above it, whatever the processor offers; raise it as the fillers are completed.
constexpr int kHighestConnectedVectorLevel = 6;
