/*
 * Keeps pitch marks in one contiguous array, oldest first, of which the first count records are in
 * use and capacity are reserved. Marks are appended with push5 or push6, and the setLast methods
 * then refine the newest one, so they must follow its push and precede the next. Readers go by
 * index and get a fixed fallback value when it is out of range. The searches compare neighbouring
 * marks and rely on positions that rise along the list.
 */
#include "engine/stretch/psola/CPitchMarks.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

CPitchMarks::~CPitchMarks()
{
    releaseArray();
}

void CPitchMarks::releaseArray()
{
    if (marks != nullptr)
        engineFree (marks);
    marks = nullptr;
}

int CPitchMarks::clear()
{
    // Wipes the whole reserved array, not just the marks in use, and keeps it, so later pushes
    // need no new storage until capacity is reached.
    if (marks != nullptr && capacity > 0)
        std::memset (marks, 0, sizeof (PitchMark) * static_cast<size_t> (capacity));
    count = 0;
    return 0;
}

int CPitchMarks::keepLast (int n)
{
    if (n < 0 || n > count)
        return toInt (EngineStatus::InvalidArgument);
    // With 5 marks and n = 2, marks 3 and 4 move to 0 and 1. For n above half the count source and
    // target overlap, which memmove allows and memcpy does not.
    if (n > 0 && n != count)
        std::memmove (marks, marks + (count - n), sizeof (PitchMark) * static_cast<size_t> (n));
    count = n;
    return 0;
}

int CPitchMarks::allocate (int n)
{
    // copyFrom sets this flag too, so a list filled by a copy also refuses to be allocated. One
    // grown only by pushes is accepted, and loses its marks.
    if (allocated)
        return toInt (EngineStatus::WrongState);
    if (n < 0)
        return toInt (EngineStatus::InvalidArgument);
    releaseArray();
    // Emptied before the allocation, so that running out of memory leaves a valid empty list
    // rather than counts for an array already freed.
    capacity = 0;
    count = 0;
    try
    {
        if (n > 0)
            marks = static_cast<PitchMark*> (engineAllocate (static_cast<int> (sizeof (PitchMark)) * n, 8));
    }
    catch (const std::bad_alloc&)
    {
        return toInt (EngineStatus::OutOfMemory);
    }
    capacity = n;
    allocated = true;
    return 0;
}

int CPitchMarks::getArray (PitchMark** out)
{
    if (out != nullptr)
        *out = marks;
    return count;
}

int CPitchMarks::copyFrom (const PitchMark* src, int n)
{
    if (n < 0 || (n > 0 && src == nullptr))
        return toInt (EngineStatus::InvalidArgument);
    // A list grown only by pushes takes a copy of exactly its capacity; one that was allocated or
    // copied into before, or has no storage yet, takes any length.
    if (! allocated && capacity != 0 && n != capacity)
        return toInt (EngineStatus::InvalidArgument);

    // The old array always goes first: a list grown by pushes would otherwise leak it.
    releaseArray();
    // The old array is already freed here, so src must not point into this list's own marks.
    capacity = 0;
    count = 0;
    if (n > 0)
    {
        marks = static_cast<PitchMark*> (engineAllocate (static_cast<int> (sizeof (PitchMark)) * n, 8));
        std::memcpy (marks, src, sizeof (PitchMark) * static_cast<size_t> (n));
    }
    capacity = n;
    count = n;
    allocated = true;
    return 0;
}

int CPitchMarks::push6 (int position, float voicing, float energy, float transientStrength,
                        float pitchUncertainty, float localPeriod)
{
    if (count >= capacity)
    {
        // Grows by a single record, so each push past the reserved capacity reallocates and may
        // move the array: a pointer from getArray must be fetched again afterwards.
        const int grown = count + 1;
        marks = static_cast<PitchMark*> (engineReallocate (marks, sizeof (PitchMark) * static_cast<size_t> (grown), 8));
        capacity = grown;
    }
    // The record's order differs from the parameters': energy and transientStrength come before
    // voicing. The trailing values are the neutral ones (no subframe, coherence 1, no span ahead,
    // no onset) that stand until a setLast call replaces them.
    marks[count] = PitchMark { position, energy, transientStrength, voicing, pitchUncertainty, localPeriod, 0.0f, 1.0f, 0.0f, false, false };
    ++count;
    return 0;
}

int CPitchMarks::push5 (int position, float voicing, float energy, float transientStrength,
                        float pitchUncertainty)
{
    return push6 (position, voicing, energy, transientStrength, pitchUncertainty, 0.0f);
}

int CPitchMarks::pop()
{
    if (count > 0)
        --count;
    return 0;
}

int CPitchMarks::getLastPosition()
{
    return count > 0 ? marks[count - 1].position : -1;
}

int CPitchMarks::getPosition (int i)
{
    return valid (i) ? marks[i].position : -1;
}

int CPitchMarks::getPeriod (int i)
{
    // The newest mark has no successor to measure to, so it gives -1 as well: marks at 100 and 180
    // give 80 for mark 0 and -1 for mark 1.
    if (i < 0 || i >= count - 1)
        return -1;
    return marks[i + 1].position - marks[i].position;
}

int CPitchMarks::getLocalPeriod (int i)
{
    return valid (i) ? static_cast<int> (marks[i].localPeriod) : -1;
}

void CPitchMarks::setLastSubframe (float frames)
{
    if (count > 0)
        marks[count - 1].subframe = frames;
}

double CPitchMarks::getExactPosition (int i)
{
    // Added in double because a float's 24 significant bits would lose the fraction at large
    // positions.
    return valid (i) ? static_cast<double> (marks[i].position) + static_cast<double> (marks[i].subframe) : -1.0;
}

void CPitchMarks::setLastCoherence (float correlation)
{
    if (count > 0)
        marks[count - 1].coherence = correlation;
}

void CPitchMarks::setLastSpanAhead (double frames)
{
    if (count > 0)
        marks[count - 1].spanAhead = std::isfinite (frames) && frames > 0.0 ? static_cast<float> (frames) : 0.0f;
}

double CPitchMarks::getExactSpan (int i)
{
    if (i >= 0 && i + 1 < count)
        return getExactPosition (i + 1) - getExactPosition (i);
    // On an empty list i = -1 also satisfies i + 1 == count; the test of count keeps it from
    // reading marks[-1].
    return i + 1 == count && count > 0 ? static_cast<double> (marks[i].spanAhead) : 0.0;
}

float CPitchMarks::getCoherence (int i) { return valid (i) ? marks[i].coherence : 1.0f; }

void CPitchMarks::setLastOnset (bool gradual)
{
    if (count > 0)
    {
        marks[count - 1].onset = true;
        marks[count - 1].gradual = gradual;
    }
}

bool CPitchMarks::isOnset (int i) { return valid (i) && marks[i].onset; }

bool CPitchMarks::isGradualOnset (int i) { return valid (i) && marks[i].onset && marks[i].gradual; }

float CPitchMarks::getTransientStrength (int i) { return valid (i) ? marks[i].transientStrength : -1.0f; }
float CPitchMarks::getEnergy (int i)            { return valid (i) ? marks[i].energy : -1.0f; }
float CPitchMarks::getVoicing (int i)           { return valid (i) ? marks[i].voicing : -1.0f; }
float CPitchMarks::getPitchUncertainty (int i)  { return valid (i) ? marks[i].pitchUncertainty : -1.0f; }

int CPitchMarks::findNearest (int from, int position)
{
    if (count <= 1 || from < 0 || from >= count - 1)
        return -1;
    long long best = std::llabs (static_cast<long long> (marks[from].position) - position);
    for (int i = from + 1; i < count; ++i)
    {
        const long long d = std::llabs (static_cast<long long> (marks[i].position) - position);
        // Stops at the first mark that is no nearer, so a tie goes to the earlier one: from mark 0
        // of 100, 180 and 260, position 140 gives mark 0 and position 200 gives mark 1.
        if (d >= best)
            return i - 1 > 0 ? i - 1 : 0;
        best = d;
    }
    return count - 1;
}

int CPitchMarks::findNextBeyond (int& index, int distance)
{
    if (index < 0 || index >= count)
        return -1;
    const int origin = marks[index].position;
    for (int i = index; i < count; ++i)
    {
        // Strictly more than distance: from 100 with marks at 180 and 260, a distance of 80 passes
        // over 180 and returns 160 with index 2.
        if (marks[i].position - origin > distance)
        {
            index = i;
            return marks[i].position - origin;
        }
    }
    return -1;
}

EngineStatus createPitchMarks (CPitchMarksIf** out)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    try
    {
        initVectorLibrary (-1);
        *out = new CPitchMarks();
        return EngineStatus::Ok;
    }
    catch (const std::bad_alloc&)
    {
        return EngineStatus::OutOfMemory;
    }
}
