/*
 * Keeps a status bar's parts and their texts per window, fits the bar to its parent and paints it.
 * The messages change the state and invalidate what changed; painting, SB_GETRECT and the redraw
 * of a single text all take their boxes from the same function, so they agree on where a part
 * lies. Forwarded WM_SIZE messages and the creating functions lead to the fitting step, whose own
 * resize comes back as WM_SIZE and is stopped by a flag in the state.
 */
#include "platform/ui/StatusBar.h"

#include "platform/base/TextConv.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Text.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DefaultPaint.h"
#include "platform/ui/Paint.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxParts = 256;
constexpr LONG kGap = 2;     // between the parts
constexpr LONG kGrip = 14;   // the size grip's square

// Both vectors have the same length and are never empty: painting indexes texts by the position in
// edges. A new bar has one part reaching to its end, with no text.
struct CStatusBarState {
    std::vector<int> edges { -1 };
    std::vector<std::u16string> texts { std::u16string() };
    bool fitting { false }; // the bar's own move, whose WM_SIZE changes nothing more
};

CControlStates<CStatusBarState>& States()
{
    static CControlStates<CStatusBarState> states;
    return states;
}

// The font's line height plus 7, so the stand-by line of 13 gives a bar of 20. The window's font
// must be selected before measuring, and the old one put back before the DC is released.
LONG BarHeight(HWND hwnd)
{
    LONG line = 13;
    if (const HDC dc = GetDC(hwnd)) {
        const HGDIOBJ old = SelectObject(dc, WindowFont(hwnd));
        TEXTMETRICW metrics;
        if (GetTextMetricsW(dc, &metrics))
            line = metrics.tmHeight;
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
    return line + 7;
}

// A maximised parent can't be sized by dragging, so its bar shows no grip and the last part gets
// that room back.
bool ShowsGrip(HWND hwnd)
{
    const HWND parent = GetParent(hwnd);
    return (StyleOf(hwnd) & SBARS_SIZEGRIP) && !(parent && IsZoomed(parent));
}

// The caller must pass an index below the number of parts. With edges 100, 200, -1 in a client 300
// wide, part 1 runs from 102 to 200 and part 2 from 202 to 300, or to 286 with the grip. A part
// whose edge lies left of its start comes out with no width, never a negative one.
RECT PartRect(HWND hwnd, const CStatusBarState& state, std::size_t index)
{
    RECT client {};
    GetClientRect(hwnd, &client);
    const LONG left = index == 0 ? 0 : std::max<LONG>(state.edges[index - 1], 0) + kGap;
    const int edge = state.edges[index];
    LONG right = edge < 0 ? client.right : std::min<LONG>(edge, client.right);
    if (index + 1 == state.edges.size() && ShowsGrip(hwnd))
        right = std::min<LONG>(right, client.right - kGrip);
    return RECT { left, client.top + kGap, std::max(left, right), client.bottom };
}

// The face colour is laid over the whole client area first, which is why WM_ERASEBKGND does
// nothing and the invalidations ask for no erasing.
void Paint(HWND hwnd, const CStatusBarState& state)
{
    CPaintScope paint(hwnd);
    const HDC dc = paint.Dc();
    RECT client = paint.Client();
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (std::size_t i = 0; i < state.edges.size(); ++i) {
        RECT r = PartRect(hwnd, state, i);
        // Parts squeezed out by a narrow window or by their edges are left out, so no edge is
        // drawn for an empty box.
        if (r.right <= r.left)
            continue;
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        RECT text { r.left + 3, r.top + 1, r.right - 2, r.bottom - 1 };
        const std::u16string& t = state.texts[i];
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (ShowsGrip(hwnd)) {
        // Three diagonal ridges in the corner.
        const HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        const HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        const HGDIOBJ old = SelectObject(dc, dark);
        // k takes 3, 7 and 11, each a dark line with a light one beside it, running from the
        // bottom edge up to the right edge.
        for (LONG k = 3; k < kGrip; k += 4) {
            for (LONG d = 0; d < 2; ++d) {
                SelectObject(dc, d == 0 ? dark : light);
                MoveToEx(dc, client.right - k + d, client.bottom - 1, nullptr);
                LineTo(dc, client.right, client.bottom - k - 1 + d);
            }
        }
        // The old pen goes back first: a pen still selected into a DC must not be deleted.
        SelectObject(dc, old);
        DeleteObject(light);
        DeleteObject(dark);
    }
}

void FitParent(HWND hwnd)
{
    const auto state = States().Get(hwnd);
    if (state->fitting)
        return;
    const HWND parent = GetParent(hwnd);
    RECT area {};
    if (parent == nullptr || !GetClientRect(parent, &area))
        return;
    const DWORD style = StyleOf(hwnd);
    if (style & CCS_NORESIZE)
        return;
    const LONG height = BarHeight(hwnd);
    // CCS_BOTTOM serves as the mask here, so a style with neither position set compares unequal to
    // CCS_TOP and lands at the bottom.
    const bool top = (style & CCS_BOTTOM) == CCS_TOP;
    // SetWindowPos sends WM_SIZE to this same window while it runs; without the flag that would
    // start another fitting from within this one.
    state->fitting = true;
    SetWindowPos(hwnd, nullptr, 0, top ? 0 : area.bottom - height, area.right - area.left, height,
        SWP_NOZORDER | SWP_NOACTIVATE);
    state->fitting = false;
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT SetText(HWND hwnd, WPARAM wParam, std::u16string text)
{
    const auto state = States().Get(hwnd);
    // Only the low byte names the part, 0 to 255, which matches the limit of 256 parts; the higher
    // bits are ignored.
    const std::size_t part = wParam & 0xFF;
    if (part >= state->texts.size())
        return FALSE;
    // An unchanged text causes no repaint, so a program may set the same text over and over
    // without flicker.
    if (state->texts[part] != text) {
        state->texts[part] = std::move(text);
        const RECT r = PartRect(hwnd, *state, part);
        InvalidateRect(hwnd, &r, FALSE);
    }
    return TRUE;
}

} // namespace

LRESULT StatusBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case WM_SIZE:
        FitParent(hwnd);
        return 0;
    case SB_SETPARTS: {
        const int count = static_cast<int>(wParam);
        if (count <= 0 || count > kMaxParts || lParam == 0)
            return FALSE;
        const auto state = States().Get(hwnd);
        const int* edges = reinterpret_cast<const int*>(lParam);
        // The edges are copied, so the caller's array need not outlive the message. Parts that
        // remain keep their texts and new ones start empty.
        state->edges.assign(edges, edges + count);
        state->texts.resize(static_cast<std::size_t>(count));
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case SB_GETPARTS: {
        const auto state = States().Get(hwnd);
        if (lParam != 0) {
            // At most wParam edges are written, but the full count is returned: with room for 2 of
            // 3 parts, two are copied and the answer is 3.
            const std::size_t n = std::min<std::size_t>(wParam, state->edges.size());
            std::copy_n(state->edges.begin(), n, reinterpret_cast<int*>(lParam));
        }
        return static_cast<LRESULT>(state->edges.size());
    }
    case SB_GETRECT: {
        const auto state = States().Get(hwnd);
        if (wParam >= state->edges.size() || lParam == 0)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = PartRect(hwnd, *state, wParam);
        return TRUE;
    }
    case SB_SETTEXTW:
        return SetText(hwnd, wParam, lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string());
    case SB_SETTEXTA: {
        // Also posted (a program's own buffer): converted here.
        std::u16string text;
        if (lParam != 0 && !Utf8ToUtf16(reinterpret_cast<LPCSTR>(lParam), text)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return FALSE;
        }
        return SetText(hwnd, wParam, std::move(text));
    }
    case SB_GETTEXTLENGTHW:
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHA:
    case SB_GETTEXTA: {
        const auto state = States().Get(hwnd);
        if (wParam >= state->texts.size())
            return 0;
        const std::u16string& text = state->texts[wParam];
        if (message == SB_GETTEXTW || message == SB_GETTEXTLENGTHW) {
            // The message carries no buffer size, so the caller's buffer must hold the whole text
            // and its null; the length messages give the size beforehand.
            if (message == SB_GETTEXTW && lParam != 0)
                std::memcpy(reinterpret_cast<char16_t*>(lParam), text.c_str(), (text.size() + 1) * sizeof(char16_t));
            return MAKELONG(static_cast<WORD>(text.size()), 0);
        }
        // The A forms count UTF-8 bytes, not characters: "é" has length 1 for the W form and 2
        // here.
        std::string utf8;
        Utf16ToUtf8(text, utf8);
        if (message == SB_GETTEXTA && lParam != 0)
            std::memcpy(reinterpret_cast<char*>(lParam), utf8.c_str(), utf8.size() + 1);
        return MAKELONG(static_cast<WORD>(utf8.size()), 0);
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id)
{
    InitCommonControls();
    const HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, u"", static_cast<DWORD>(style) | WS_CHILD, 0, 0, 0, 0,
        parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    if (bar == nullptr)
        return nullptr;
    if (text != nullptr)
        SetText(bar, 0, text);
    // The window was created with no size; this gives it its place and height without waiting for
    // the parent's next WM_SIZE.
    FitParent(bar);
    return bar;
}

HWND CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id)
{
    std::u16string wide;
    // Converted before any window exists, so a text that fails leaves no bar behind.
    if (text != nullptr && !Utf8ToUtf16(text, wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return nullptr;
    }
    return CreateStatusWindowW(style, text ? wide.c_str() : nullptr, parent, id);
}
