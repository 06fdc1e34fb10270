/*
 * Lays out a dialog's controls by comparing its present size with a remembered one. Record must
 * run first: it stores the dialog, its size, whether it has a border, and the starting rectangle
 * of each control found from the anchor table. Move then adds each edge's share of the growth to
 * copies of those rectangles, and Redraw paints the controls again. Since the stored rectangles
 * stay as they are, rounding does not build up over many resizes.
 */
#include "discwright/common/CMoveDlgItem.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/Paint.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTree.h"

namespace {

// A window rectangle in `dialog`'s client coordinates.
RECT WindowRectIn(HWND dialog, HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    POINT corners[2] = { { rect.left, rect.top }, { rect.right, rect.bottom } };
    ::ScreenToClient(dialog, &corners[0]);
    ::ScreenToClient(dialog, &corners[1]);
    return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

bool HasBorder(HWND dialog) { return (static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)) & WS_BORDER) != 0; }

// The share of one edge: for each fraction 1/n whose bit is set, the border
// correction and the size change each divided by n on their own.
LONG Share(DWORD flags, DWORD wholeBit, LONG correction, LONG change)
{
    LONG share = 0;
    // The bits of one edge lie four apart, so n = 1, 2, 4, 8 meets the whole, half, quarter and
    // eighth bits in turn. With the half and quarter bits set, a change of 101 and no correction,
    // the edge moves 50 + 25 = 75.
    for (LONG n = 1; n <= 8; n *= 2, wholeBit <<= 4)
        if ((flags & wholeBit) != 0)
            share += correction / n + change / n;
    return share;
}

} // namespace

void CMoveDlgItem::Record(CWnd* dialog, const DLGITEMANCHOR* table)
{
    m_pDialog = dialog;
    const HWND hwnd = dialog != nullptr ? dialog->GetSafeHwnd() : nullptr;
    m_rcDialog = WindowRectIn(hwnd, hwnd);
    std::vector<tagDlgItemData>().swap(m_items);
    for (const DLGITEMANCHOR* line = table; line != nullptr && line->id != 0; ++line) {
        const HWND control = ::GetDlgItem(hwnd, static_cast<int>(line->id));
        if (control == nullptr)
            continue;
        m_items.push_back(tagDlgItemData { line->id, line->flags, WindowRectIn(hwnd, control) });
    }
    m_nBorder = HasBorder(hwnd) ? 1 : 0;
}

BOOL CMoveDlgItem::Move(BOOL redraw)
{
    if (m_pDialog == nullptr)
        return FALSE;
    const HWND hwnd = m_pDialog->GetSafeHwnd();
    LONG bx = 0;
    LONG by = 0;
    const bool border = HasBorder(hwnd);
    // The sizes compared below are whole window sizes, so losing the frame enlarges the client
    // area without showing in dW or dH. bx and by add that gain, or take it away when a border has
    // come since Record. With a frame 4 wide, bx is 8 or -8.
    if (m_nBorder != 0 && !border) {
        bx = 2 * GetSystemMetrics(SM_CXFRAME);
        by = 2 * GetSystemMetrics(SM_CYFRAME) - 1;
    } else if (m_nBorder == 0 && border) {
        bx = -2 * GetSystemMetrics(SM_CXFRAME);
        by = 1 - 2 * GetSystemMetrics(SM_CYFRAME);
    }
    // Only the width and height are used, so the origin, which lies outside the client area when
    // there is a frame, does not matter.
    const RECT now = WindowRectIn(hwnd, hwnd);
    const LONG dW = (now.right - now.left) - (m_rcDialog.right - m_rcDialog.left);
    const LONG dH = (now.bottom - now.top) - (m_rcDialog.bottom - m_rcDialog.top);
    for (const tagDlgItemData& item : m_items) {
        const HWND control = ::GetDlgItem(hwnd, static_cast<int>(item.id));
        if (control == nullptr || !::IsWindow(control))
            return FALSE;
        RECT rect = item.rect;
        rect.right += Share(item.flags, MOVE_RIGHT, bx, dW);
        rect.left += Share(item.flags, MOVE_LEFT, bx, dW);
        rect.top += Share(item.flags, MOVE_TOP, by, dH);
        rect.bottom += Share(item.flags, MOVE_BOTTOM, by, dH);
        if ((item.flags & MOVE_KEEP_SIZE) != 0)
            ::SetWindowPos(control, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE);
        else
            ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }
    if (redraw)
        Redraw();
    return TRUE;
}

void CMoveDlgItem::Redraw()
{
    if (m_pDialog == nullptr)
        return;
    const HWND hwnd = m_pDialog->GetSafeHwnd();
    for (const tagDlgItemData& item : m_items) {
        const HWND control = ::GetDlgItem(hwnd, static_cast<int>(item.id));
        if (control == nullptr)
            continue;
        ::InvalidateRect(control, nullptr, FALSE);
        ::UpdateWindow(control);
    }
}
