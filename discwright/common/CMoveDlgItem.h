#pragma once
// Keeps the controls of a resizable dialog or page in place as it is sized:
// where each control stood at the starting size is recorded, and on every
// resize each one is moved and stretched from there by its anchor flags.
//
// Anchor flags: each bit lets one edge follow a share of the dialog's size
// change (the window's whole size, frame included); the bits of one edge add
// up, each share computed on its own and truncated toward zero.

#include "platform/base/WinTypes.h"

#include <vector>

class CWnd;

// Whole change: right, left, top, bottom.
constexpr DWORD MOVE_RIGHT = 0x1;
constexpr DWORD MOVE_LEFT = 0x2;
constexpr DWORD MOVE_TOP = 0x4;
constexpr DWORD MOVE_BOTTOM = 0x8;
// Half, quarter and eighth of it: the same edges, four bits further each.
constexpr DWORD MOVE_RIGHT_HALF = 0x10;
constexpr DWORD MOVE_LEFT_HALF = 0x20;
constexpr DWORD MOVE_TOP_HALF = 0x40;
constexpr DWORD MOVE_BOTTOM_HALF = 0x80;
// The control keeps its size: only its new left and top are applied, and it
// comes to the top of its siblings.
constexpr DWORD MOVE_KEEP_SIZE = 0x10000;

// One line of a dialog's anchor table; the table ends with an id of 0.
struct DLGITEMANCHOR {
    UINT id;
    DWORD flags;
};

class CMoveDlgItem {
public:
    struct tagDlgItemData {
        UINT id { 0 };
        DWORD flags { 0 };
        RECT rect {}; // the control's window rectangle, in the dialog's client coordinates
    };

    CMoveDlgItem() = default;
    CMoveDlgItem(const CMoveDlgItem&) = delete;
    CMoveDlgItem& operator=(const CMoveDlgItem&) = delete;

    // Once the controls stand at their starting places. Controls the dialog
    // does not have are left out. Calling it again starts over.
    void Record(CWnd* dialog, const DLGITEMANCHOR* table);
    // From the dialog's WM_SIZE handling. FALSE when nothing was recorded, or
    // at the first recorded control that no longer exists: those before it
    // are placed, the rest stay, nothing is repainted. TRUE repaints every
    // control at once afterwards.
    BOOL Move(BOOL redraw);
    // Repaints every recorded control at once (without erasing).
    void Redraw();

    const std::vector<tagDlgItemData>& Records() const { return m_items; }

private:
    CWnd* m_pDialog { nullptr };
    RECT m_rcDialog {};
    std::vector<tagDlgItemData> m_items;
    int m_nBorder { 0 };
};
