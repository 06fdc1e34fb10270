// The undo history on small snapshots: the limit, the redo branch, equal
// snapshots, and its invariant over random runs of push, undo and redo.

#include "discwright/menu/CUndoHistory.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A snapshot whose four bytes hold `value`.
CBlobStream* Snapshot(DWORD value)
{
    // The tests that push hand this stream to Push and do not free it afterwards; the
    // DeleteBlobStream test is the one that frees its own.
    auto* stream = new CBlobStream(TRUE);
    EXPECT_TRUE(stream->Allocate(4));
    stream->WriteUInt(value);
    return stream;
}

DWORD ValueOf(const CBlobStream* stream)
{
    // Puts the bytes together lowest first: 05 00 00 00 reads as 5. There is no null check, so the
    // stream must exist and hold at least four bytes.
    const BYTE* p = stream->GetData();
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16
        | static_cast<DWORD>(p[3]) << 24;
}

// Holds for an empty history too: position -1 is below count 0, and the loop does not run.
void ExpectInvariant(const CUndoHistory& history)
{
    EXPECT_LE(history.GetCount(), 20);
    EXPECT_GE(history.GetCurrent(), -1);
    EXPECT_LT(history.GetCurrent(), history.GetCount());
    // Position -1 means "no snapshots" and nothing else here; a filled history must stand on one
    // of its entries.
    EXPECT_EQ(history.GetCurrent() == -1, history.GetCount() == 0);
    for (int i = 0; i < history.GetCount(); ++i) {
        EXPECT_NE(history.GetSnapshot(i), nullptr);
        EXPECT_GE(history.GetAction(i), 0) << "the action list is shorter at " << i;
    }
    // One past the end must answer null and -1. Together with the loop this shows that the
    // snapshot list and the action list have the same length.
    EXPECT_EQ(history.GetSnapshot(history.GetCount()), nullptr);
    EXPECT_EQ(history.GetAction(history.GetCount()), -1);
}

TEST(UndoHistory, StartsEmptyAndNeitherEndMoves)
{
    CUndoHistory history;
    EXPECT_EQ(history.m_nLimit, 20u);
    EXPECT_EQ(history.GetCurrent(), -1);
    EXPECT_EQ(history.StepBack(), nullptr);
    EXPECT_EQ(history.StepForward(), nullptr);
    // With one entry, position 0 is both the first and the last, so neither direction has a
    // neighbour to move to.
    history.Push(Snapshot(1), UNDO_INITIAL);
    EXPECT_EQ(history.StepBack(), nullptr) << "undo at the first snapshot";
    EXPECT_EQ(history.StepForward(), nullptr) << "redo at the last snapshot";
    EXPECT_EQ(history.GetCurrent(), 0);
}

TEST(UndoHistory, TwentyFiveSnapshotsLeaveTheLastTwenty)
{
    CUndoHistory history;
    // The limit of 20 drops values 0 to 4, so index 0 holds 5 and index 19 holds 24. The action of
    // value 5 is 5 % 7 = 5; an action list that was not shortened along with the snapshots would
    // still give 0 there.
    for (DWORD i = 0; i < 25; ++i)
        EXPECT_EQ(history.Push(Snapshot(i), static_cast<int>(i % 7)), 1);
    EXPECT_EQ(history.GetCount(), 20);
    EXPECT_EQ(history.GetCurrent(), 19);
    EXPECT_EQ(ValueOf(history.GetSnapshot(0)), 5u);
    EXPECT_EQ(history.GetAction(0), 5);
    EXPECT_EQ(ValueOf(history.GetSnapshot(19)), 24u);
    ExpectInvariant(history);
}

TEST(UndoHistory, ANewSnapshotAfterTwoUndosDiscardsTheRedoBranch)
{
    CUndoHistory history;
    // Values 0 1 2 3 with the position on 3. The steps below go to 2, 1, 2 and 1, so pushing 9
    // drops 2 and 3 and leaves 0 1 9.
    for (DWORD i = 0; i < 4; ++i)
        history.Push(Snapshot(i), UNDO_ITEM_MOVED);
    ASSERT_EQ(ValueOf(history.StepBack()), 2u);
    ASSERT_EQ(ValueOf(history.StepBack()), 1u);
    ASSERT_EQ(ValueOf(history.StepForward()), 2u);
    ASSERT_EQ(ValueOf(history.StepBack()), 1u);
    history.Push(Snapshot(9), UNDO_ITEM_EDITED);
    EXPECT_EQ(history.GetCount(), 3);
    EXPECT_EQ(history.GetCurrent(), 2);
    EXPECT_EQ(ValueOf(history.GetSnapshot(2)), 9u);
    EXPECT_EQ(history.GetAction(2), UNDO_ITEM_EDITED);
    EXPECT_EQ(history.StepForward(), nullptr);
}

TEST(UndoHistory, ASnapshotEqualToTheCurrentOneIsNotRecorded)
{
    CUndoHistory history;
    history.Push(Snapshot(1), UNDO_INITIAL);
    history.Push(Snapshot(2), UNDO_ITEM_MOVED);
    history.StepBack();
    // Equal to the current snapshot (1): the redo entry stays too.
    EXPECT_EQ(history.Push(Snapshot(1), UNDO_ITEM_RESIZED), 1);
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(history.GetCurrent(), 0);
    EXPECT_EQ(history.GetAction(1), UNDO_ITEM_MOVED);
    // Equal to another than the current one: recorded.
    history.Push(Snapshot(2), UNDO_ITEM_RESIZED);
    // The 2 matched the redo entry, not the current 1, so that entry was replaced. The count stays
    // 2 either way; the changed action is what proves it.
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(history.GetAction(1), UNDO_ITEM_RESIZED);
}

TEST(UndoHistory, TrimFollowsTheCurrentPosition)
{
    struct Case {
        int pushes, undos, keep;
        BOOL fromHead;
        int count, current;
    };
    // FALSE cuts the tail, so the position stays unless its entry went: 4 becomes 2 when three are
    // kept, 1 stays 1. TRUE cuts the head, so the position falls by the number removed: with two
    // gone, 4 becomes 2 and 1 becomes -1. That last row has entries but position -1, which
    // ExpectInvariant does not accept, so it is not called here.
    const Case cases[] = {
        { 5, 0, 0, FALSE, 0, -1 },
        { 5, 0, 3, FALSE, 3, 2 },
        { 5, 3, 3, FALSE, 3, 1 }, // the current one is kept
        { 5, 0, 3, TRUE, 3, 2 },
        { 5, 3, 3, TRUE, 3, -1 }, // the current one went with the head
        { 5, 2, 3, TRUE, 3, 0 },
        { 5, 0, 9, TRUE, 5, 4 },
    };
    for (const Case& c : cases) {
        CUndoHistory history;
        for (int i = 0; i < c.pushes; ++i)
            history.Push(Snapshot(static_cast<DWORD>(i)), UNDO_ITEM_MOVED);
        for (int i = 0; i < c.undos; ++i)
            history.StepBack();
        EXPECT_EQ(history.Trim(c.keep, c.fromHead), 1);
        EXPECT_EQ(history.GetCount(), c.count) << c.keep << " " << c.fromHead;
        EXPECT_EQ(history.GetCurrent(), c.current) << c.undos << " undos, keep " << c.keep << " " << c.fromHead;
    }
}

TEST(UndoHistory, KeepsItsInvariantOverRandomRuns)
{
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(68);
    for (int run = 0; run < 50; ++run) {
        CUndoHistory history;
        DWORD next = 0;
        for (int step = 0; step < 200; ++step) {
            // Taken before the step, these two predict whether undo or redo has somewhere to go.
            const int before = history.GetCurrent();
            const int count = history.GetCount();
            switch (random() % 4) {
            // Two of the four draws push, so the history tends to grow. About one push in five
            // repeats the current value; the test of `before` keeps ValueOf from a null snapshot
            // while the history is empty.
            case 0:
            case 1:
                // Now and then the model did not change.
                history.Push(Snapshot(random() % 5 == 0 && before >= 0 ? ValueOf(history.GetSnapshot(before)) : ++next),
                    static_cast<int>(random() % 10));
                break;
            case 2:
                EXPECT_EQ(history.StepBack() != nullptr, before >= 1);
                break;
            default:
                EXPECT_EQ(history.StepForward() != nullptr, before + 1 < count);
                break;
            }
            ExpectInvariant(history);
            // Stops at the first broken step, as later ones would only repeat the failure.
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(DeleteBlobStream, FreesAndDeletesAndTakesNull)
{
    DeleteBlobStream(nullptr);
    CBlobStream* stream = Snapshot(7);
    DeleteBlobStream(stream); // ASan tells when the buffer or the stream leaks
}

} // namespace
