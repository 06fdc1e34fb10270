#pragma once
// The menu editor's undo history: snapshots of the whole model, newest
// last, and the position of the snapshot the model shows. The document
// holds one from its construction; the application records and steps
// through it.

#include "discwright/engine/CBlobStream.h"

#include <memory>
#include <vector>

class CUndoHistory {
public:
    static constexpr int kMaxSnapshots = 20;

    CUndoHistory() = default;
    ~CUndoHistory() = default;
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    int GetCount() const { return static_cast<int>(m_snapshots.size()); }
    // -1 while there is none.
    int GetIndex() const { return m_nIndex; }

private:
    std::vector<std::unique_ptr<CBlobStream>> m_snapshots;
    int m_nIndex { -1 };
};
