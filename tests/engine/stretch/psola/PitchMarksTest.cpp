/*
 * Checks a list of pitch marks through its interface: pushing, trimming, searching and bulk
 * copying, and the answers for an empty list or an index out of range. Each test builds its own
 * list through the fixture, so no state passes from one to the next. Failed position lookups
 * answer -1 and a missing span 0.0, while refused calls return an EngineStatus as an int.
 */
#include "engine/stretch/psola/CPitchMarks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Marks
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and cannot
    // be used in a constructor.
    Marks() { EXPECT_EQ (createPitchMarks (&list), EngineStatus::Ok); }
    // The struct owns the list, so it must not be copied: both copies would delete it.
    ~Marks() { delete list; }
    CPitchMarksIf* list = nullptr;
};
} // namespace

TEST (PitchMarks, EmptyListReportsNothing)
{
    Marks m;
    EXPECT_EQ (m.list->getCount(), 0);
    EXPECT_EQ (m.list->getLastPosition(), -1);
    EXPECT_EQ (m.list->pop(), 0);
    EXPECT_EQ (m.list->getCount(), 0);
    EXPECT_EQ (m.list->findNearest (0, 10), -1);
    EXPECT_EQ (m.list->getPosition (0), -1);
    EXPECT_FLOAT_EQ (m.list->getEnergy (0), -1.0f);
}

TEST (PitchMarks, PushesBeyondCapacityGrowOneRecordAndKeepData)
{
    Marks m;
    ASSERT_EQ (m.list->allocate (2), 0);
    // Room was made for two marks, so the last three pushes go past it.
    for (int i = 0; i < 5; ++i)
        m.list->push6 (i * 100, 12.0f, 0.5f * i, 0.1f, 0.0f, 99.9f);
    EXPECT_EQ (m.list->getCount(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (m.list->getPosition (i), i * 100);
        EXPECT_FLOAT_EQ (m.list->getEnergy (i), 0.5f * i);  // energy is the first float field
        EXPECT_FLOAT_EQ (m.list->getVoicing (i), 12.0f);
    }
    // The pushed 99.9 is cut to 99, not rounded.
    EXPECT_EQ (m.list->getLocalPeriod (0), 99);
    // Mark 3 to mark 4 is 400 - 300; mark 4 has no next one.
    EXPECT_EQ (m.list->getPeriod (3), 100);
    EXPECT_EQ (m.list->getPeriod (4), -1);
}

TEST (PitchMarks, KeepLastMovesTheNewestToTheFront)
{
    Marks m;
    ASSERT_EQ (m.list->allocate (2048), 0);
    for (int i = 0; i < 300; ++i)
        m.list->push5 (i, 0.0f, 0.0f, 0.0f, 0.0f);
    // Positions equal push order, so 128 at the front proves that the oldest 128 were dropped.
    EXPECT_EQ (m.list->keepLast (300 - 128), 0);
    ASSERT_EQ (m.list->getCount(), 172);
    for (int i = 0; i < 172; ++i)
        ASSERT_EQ (m.list->getPosition (i), 128 + i);
    EXPECT_EQ (m.list->keepLast (173), toInt (EngineStatus::InvalidArgument));
    EXPECT_EQ (m.list->keepLast (-1), toInt (EngineStatus::InvalidArgument));
    EXPECT_EQ (m.list->getCount(), 172);
}

// A placed mark's span runs to the next one's exact position; only the newest mark, whose next
// is not placed yet, answers the span measured ahead of it, and a measure that is no span
// leaves none.
TEST (PitchMarks, ExactSpanComesFromTheNextMarkOrTheMeasureAhead)
{
    Marks m;
    m.list->push5 (100, 1.0f, 0.1f, 0.0f, 0.0f);
    m.list->setLastSubframe (0.25f);
    m.list->setLastSpanAhead (777.0);
    m.list->push5 (350, 1.0f, 0.1f, 0.0f, 0.0f);
    m.list->setLastSubframe (-0.5f);
    // (350 - 0.5) - (100 + 0.25) = 249.25; the 777 measured ahead no longer counts.
    EXPECT_DOUBLE_EQ (m.list->getExactSpan (0), 249.25);
    EXPECT_DOUBLE_EQ (m.list->getExactSpan (1), 0.0);
    m.list->setLastSpanAhead (251.5);
    EXPECT_DOUBLE_EQ (m.list->getExactSpan (1), 251.5);
    for (double refused : { std::nan (""), -3.0, 0.0, HUGE_VAL })
    {
        // 251.5 was stored before the first refusal, so 0.0 shows that a refused value also clears
        // the old one.
        m.list->setLastSpanAhead (refused);
        EXPECT_DOUBLE_EQ (m.list->getExactSpan (1), 0.0) << refused;
    }
    EXPECT_DOUBLE_EQ (m.list->getExactSpan (2), 0.0);
    EXPECT_DOUBLE_EQ (m.list->getExactSpan (-1), 0.0);
}

TEST (PitchMarks, FindNearestPrefersTheEarlierOfEqualDistancesAndChecksItsStart)
{
    Marks m;
    for (int p : { 0, 100, 200, 300 })
        m.list->push5 (p, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (m.list->findNearest (0, 150), 1);
    EXPECT_EQ (m.list->findNearest (0, 260), 3);
    EXPECT_EQ (m.list->findNearest (0, 1000), 3);
    // Marks before the start are not considered, even the exact match at index 0.
    EXPECT_EQ (m.list->findNearest (2, 0), 2);
    EXPECT_EQ (m.list->findNearest (-1, 0), -1);
    // Index 3 holds the last mark, yet is refused as a start.
    EXPECT_EQ (m.list->findNearest (3, 0), -1);
}

TEST (PitchMarks, FindNextBeyondMovesTheIndex)
{
    Marks m;
    for (int p : { 0, 100, 200, 300 })
        m.list->push5 (p, 0.0f, 0.0f, 0.0f, 0.0f);
    int index = 0;
    EXPECT_EQ (m.list->findNextBeyond (index, 150), 200);
    EXPECT_EQ (index, 2);
    // A failed search leaves the index where it was.
    EXPECT_EQ (m.list->findNextBeyond (index, 500), -1);
    EXPECT_EQ (index, 2);
    index = 9;
    EXPECT_EQ (m.list->findNextBeyond (index, 0), -1);
}

TEST (PitchMarks, AllocateTwiceAndCopyFromMismatch)
{
    Marks m;
    EXPECT_EQ (m.list->allocate (8), 0);
    EXPECT_EQ (m.list->allocate (8), toInt (EngineStatus::WrongState));

    Marks grown;
    for (int i = 0; i < 3; ++i)
        grown.list->push5 (i, 0.0f, 0.0f, 0.0f, 0.0f);
    PitchMark records[3] = {};
    records[2].position = 42;
    // The list holds three marks, so two records do not fit its size.
    EXPECT_EQ (grown.list->copyFrom (records, 2), toInt (EngineStatus::InvalidArgument));
    EXPECT_EQ (grown.list->copyFrom (records, 3), 0);  // same size: the old array is replaced
    EXPECT_EQ (grown.list->getPosition (2), 42);
}
