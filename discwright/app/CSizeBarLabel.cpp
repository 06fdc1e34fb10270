/*
 * Paints a label's text over a picture of the bar that lies beneath it. OnPaint first asks the
 * parent for the label's colours. Only a hollow brush with a transparent background, a live bar
 * window and a skin lead to the bar being drawn before the text. Any other case goes to the plain
 * coloured static painter.
 */
#include "discwright/app/CSizeBarLabel.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/Windows.h"

#include <vector>

BEGIN_MESSAGE_MAP(CSizeBarLabel, CVekGuiColorStaticCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CSizeBarLabel::OnPaint()
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(m_hWnd, &ps);
    const HWND parent = ::GetParent(m_hWnd);
    // Asked before GetBkMode is read below, because the parent's handler sets the background mode
    // and text colour on this same DC.
    const auto brush = parent != nullptr
        ? reinterpret_cast<HGDIOBJ>(::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
              reinterpret_cast<LPARAM>(m_hWnd)))
        : nullptr;
    CVekGuiColors colors;
    if (brush != GetStockObject(NULL_BRUSH) || GetBkMode(dc) != TRANSPARENT || m_bar == nullptr || !::IsWindow(m_bar)
        || !VekGuiSkinColors(colors)) {
        VekGuiPaintColorStatic(m_hWnd, dc, GetBackColor(), GetTextColor());
        EndPaint(m_hWnd, &ps);
        return;
    }
    // The bar in its own client coordinates, moved to where it lies under
    // the label.
    POINT bar { 0, 0 };
    POINT label { 0, 0 };
    ::ClientToScreen(m_bar, &bar);
    ::ClientToScreen(m_hWnd, &label);
    POINT previous {};
    // A bar at screen (100, 50) under a label at (130, 52) gives the origin (-30, -2), so the
    // bar's pixel (30, 2) lands on the label's top left corner.
    SetViewportOrgEx(dc, bar.x - label.x, bar.y - label.y, &previous);
    VekGuiPaintProgress(m_bar, dc, colors);
    SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
    // The text in the colour the dialog chose, left-aligned as LTEXT is.
    const int length = GetWindowTextLengthW(m_hWnd);
    // One element more than the length, for the terminator that GetWindowTextW writes.
    std::vector<char16_t> text(static_cast<size_t>(length) + 1, 0);
    GetWindowTextW(m_hWnd, text.data(), length + 1);
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    const HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    DrawTextW(dc, text.data(), length, &client, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    if (oldFont != nullptr)
        SelectObject(dc, oldFont);
    EndPaint(m_hWnd, &ps);
}
