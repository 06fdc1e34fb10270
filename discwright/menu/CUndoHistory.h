#pragma once
// The menu editor's undo history: whole-model snapshots, oldest first, each
// with the action that led to it, and the position of the snapshot the
// model shows. The document holds one from its construction; the main
// dialog pushes, undoes and redoes.
//
// Invariant: both lists have the same length n <= m_nLimit and
// -1 <= m_nCurrent < n (-1 only while the history is empty).

#include "discwright/engine/CBlobStream.h"

#include <deque>
#include <memory>

// What a snapshot records (the wParam of WM_DVDMENU_SNAPSHOT).
enum UndoAction : int {
    UNDO_INITIAL = 0,        // a project made, opened or resumed
    UNDO_ITEM_MOVED = 1,     // on the canvas
    UNDO_ITEM_RESIZED = 2,   // on the canvas
    UNDO_ITEM_EDITED = 3,    // in the item setting dialog
    UNDO_ITEM_ADDED = 4,     // Add Label or Add Picture, kept with OK
    UNDO_ITEMS_REMOVED = 5,  // from the context menu
    UNDO_MENU_CHANGED = 6,   // style, button layout, alignment or a menu switch
    UNDO_TITLE_REMOVED = 8,
    UNDO_TITLES_CHANGED = 9, // titles added or reordered
};

// Frees the stream's buffer, empties it and deletes it; null does nothing.
void DeleteBlobStream(CBlobStream* stream);

struct CBlobStreamDeleter {
    void operator()(CBlobStream* stream) const { DeleteBlobStream(stream); }
};
using CBlobStreamPtr = std::unique_ptr<CBlobStream, CBlobStreamDeleter>;

class CUndoHistory {
public:
    CUndoHistory() = default;
    ~CUndoHistory();
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    // Takes ownership of `snapshot`. One equal to the current snapshot is
    // deleted and nothing recorded; otherwise the redo branch goes, the
    // snapshot becomes the current one and the oldest beyond the limit go.
    // Always 1. When the lists cannot grow (std::bad_alloc) the snapshot is
    // deleted, the history stays as it was and the exception goes on.
    int Push(CBlobStream* snapshot, int action);
    // Keeps `keep` entries, removing from the tail or (fromHead) from the
    // head; the current position follows. Always 1.
    int Trim(int keep, BOOL fromHead);

    int GetCount() const { return static_cast<int>(m_Snapshots.size()); }
    int GetCurrent() const { return m_nCurrent; }
    // Null, and -1, outside the history.
    CBlobStream* GetSnapshot(int index) const;
    int GetAction(int index) const;
    // The snapshot before (undo) or after (redo) the current one, which
    // becomes current; null, nothing moved, at either end.
    CBlobStream* StepBack();
    CBlobStream* StepForward();

    DWORD m_nLimit { 20 };

private:
    std::deque<CBlobStreamPtr> m_Snapshots;
    std::deque<int> m_Actions;
    int m_nCurrent { -1 };
};
