/*
 * Edits two parallel deques and one index into them. A push drops the entries after the index,
 * appends, then drops the oldest above the limit; both cuts go through Trim, which also corrects
 * the index. Undo and redo move only the index, so an undone entry can be redone until a push cuts
 * it.
 */
#include "discwright/menu/CUndoHistory.h"

void DeleteBlobStream(CBlobStream* stream)
{
    if (stream == nullptr)
        return;
    stream->Free();
    stream->SetStoring(FALSE);
    delete stream;
}

CUndoHistory::~CUndoHistory() { Trim(0, FALSE); }

int CUndoHistory::Push(CBlobStream* snapshot, int action)
{
    // Owned from the start, so the early return and an exception both delete the snapshot.
    CBlobStreamPtr owned(snapshot);
    // 1. The model did not change since the current snapshot.
    if (m_nCurrent >= 0 && m_Snapshots[static_cast<size_t>(m_nCurrent)]->IsEqual(owned.get()))
        return 1;
    // 2. The redo branch goes.
    if (GetCount() > m_nCurrent + 1)
        Trim(m_nCurrent + 1, FALSE);
    // 3. Both lists grow, or neither does.
    m_Snapshots.push_back(std::move(owned));
    try {
        m_Actions.push_back(action);
    } catch (...) {
        m_Snapshots.pop_back();
        throw;
    }
    ++m_nCurrent;
    // 4.
    if (static_cast<DWORD>(GetCount()) > m_nLimit)
        Trim(static_cast<int>(m_nLimit), TRUE);
    return 1;
}

int CUndoHistory::Trim(int keep, BOOL fromHead)
{
    if (keep < 0)
        keep = 0;
    // Counted before the loop, as GetCount shrinks with each pop.
    const int removed = GetCount() > keep ? GetCount() - keep : 0;
    while (GetCount() > keep) {
        if (fromHead) {
            m_Snapshots.pop_front();
            m_Actions.pop_front();
        } else {
            m_Snapshots.pop_back();
            m_Actions.pop_back();
        }
    }
    if (fromHead) {
        // Entries move down when the head goes: with 21 entries, position 20 and keep 20, the
        // position becomes 19.
        m_nCurrent -= removed;
        if (m_nCurrent < 0)
            m_nCurrent = -1;
    } else if (m_nCurrent > GetCount() - 1) {
        m_nCurrent = GetCount() - 1;
    }
    return 1;
}

CBlobStream* CUndoHistory::GetSnapshot(int index) const
{
    // The history still owns the result; a later Trim may delete it.
    return index >= 0 && index < GetCount() ? m_Snapshots[static_cast<size_t>(index)].get() : nullptr;
}

int CUndoHistory::GetAction(int index) const
{
    return index >= 0 && index < GetCount() ? m_Actions[static_cast<size_t>(index)] : -1;
}

CBlobStream* CUndoHistory::StepBack()
{
    // Covers the oldest entry (0) and an empty history (-1).
    if (m_nCurrent < 1)
        return nullptr;
    CBlobStream* snapshot = GetSnapshot(m_nCurrent - 1);
    if (snapshot != nullptr)
        --m_nCurrent;
    return snapshot;
}

CBlobStream* CUndoHistory::StepForward()
{
    if (m_nCurrent + 1 >= GetCount())
        return nullptr;
    CBlobStream* snapshot = GetSnapshot(m_nCurrent + 1);
    if (snapshot != nullptr)
        ++m_nCurrent;
    return snapshot;
}
