/*
 * Draws and runs a row of picture buttons, keeping each bar's buttons, bitmap strip and mouse
 * state in a per-window record. CreateToolbarEx loads the strip, makes the window and then fills
 * the record, handing it the strip, which the window procedure deletes at WM_NCDESTROY. ItemRect
 * works out positions afresh from the button list, and painting, hit testing and TB_GETITEMRECT
 * all use it, so they agree. A click runs from button down, which records the index and takes the
 * capture, through moves that update the pressed look, to button up, which sends WM_COMMAND.
 */
#include "platform/ui/ToolBar.h"

#include "platform/gdi/Brushes.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr LONG kSeparatorWidth = 8;
constexpr LONG kPad = 2; // above and below the buttons

// pressed is an index into buttons, and inside has a meaning only while a button is held. The
// default sizes agree with what CreateToolbarEx works out when given zeros: 16 x 15 pictures and 7
// pixels more each way, 23 x 22.
struct CToolBarState {
    std::vector<TBBUTTON> buttons;
    HBITMAP strip { nullptr };
    SIZE picture { 16, 15 };
    SIZE button { 23, 22 };
    int pressed { -1 }; // the button held down by the mouse
    bool inside { false };
    bool fitting { false }; // the bar's own move, whose WM_SIZE changes nothing more
};

CControlStates<CToolBarState>& States()
{
    static CControlStates<CToolBarState> states;
    return states;
}

// With 22-pixel buttons a bar is 22 + 2 * 2 + 2 = 28 pixels high, or 26 without the divider.
// ItemRect leaves the same 2 pixels above the buttons, so the two must change together.
LONG BarHeight(const CToolBarState& state, DWORD style)
{
    return state.button.cy + 2 * kPad + ((style & CCS_NODIVIDER) ? 0 : 2);
}

// Adds up widths from the left; a separator takes 8 pixels and a hidden button still takes its
// full width. With 23-pixel buttons, the one after a button and a separator starts at x = 23 + 8 =
// 31. An index past the end gives an empty rectangle.
RECT ItemRect(HWND hwnd, const CToolBarState& state, std::size_t index)
{
    const LONG top = kPad + ((StyleOf(hwnd) & CCS_NODIVIDER) ? 0 : 2);
    LONG x = 0;
    for (std::size_t i = 0; i < state.buttons.size(); ++i) {
        const LONG width = (state.buttons[i].fsStyle & TBSTYLE_SEP) ? kSeparatorWidth : state.button.cx;
        if (i == index)
            return RECT { x, top, x + width, top + state.button.cy };
        x += width;
    }
    return RECT {};
}

// Separators and hidden buttons never match, though they take up room. Disabled buttons do match,
// so the mouse handlers test TBSTATE_ENABLED themselves.
int ButtonAt(HWND hwnd, const CToolBarState& state, POINT p)
{
    for (std::size_t i = 0; i < state.buttons.size(); ++i) {
        const TBBUTTON& b = state.buttons[i];
        const RECT r = ItemRect(hwnd, state, i);
        if (!(b.fsStyle & TBSTYLE_SEP) && !(b.fsState & TBSTATE_HIDDEN) && p.x >= r.left && p.x < r.right
            && p.y >= r.top && p.y < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

// Separators are passed over because their idCommand could equal a real button's. Where ids
// repeat, the first button wins.
int IndexOf(const CToolBarState& state, WPARAM command)
{
    for (std::size_t i = 0; i < state.buttons.size(); ++i)
        if (!(state.buttons[i].fsStyle & TBSTYLE_SEP) && state.buttons[i].idCommand == static_cast<int>(command))
            return static_cast<int>(i);
    return -1;
}

// A strip's light grey is the button face, whatever colour that is now (as
// the classic toolbar maps its bitmaps).
constexpr COLORREF kStripFace = RGB(192, 192, 192);

// An enabled button's picture: its pixels, the face left as it is. A
// disabled one's: its dark pixels in the highlight colour one pixel down
// and right, and in the shadow colour over them (the embossed look).
void DrawPicture(HDC dc, HDC pictures, int x0, const CToolBarState& state, LONG left, LONG top, bool enabled)
{
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    std::vector<POINT> dark;
    for (int y = 0; y < state.picture.cy; ++y)
        for (int x = 0; x < state.picture.cx; ++x) {
            const COLORREF c = GetPixel(pictures, x0 + x, y);
            // Face pixels are skipped so that the background shows through. GetPixel gives
            // CLR_INVALID outside the strip, so a picture index past its end draws nothing.
            if (c == kStripFace || c == CLR_INVALID)
                continue;
            // A disabled picture keeps just the pixels whose channels add up to less than 576: mid
            // grey, 3 * 128 = 384, is kept, and white, 765, is dropped.
            if (enabled)
                SetPixel(dc, left + x, top + y, c);
            else if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0xC0)
                dark.push_back(POINT { x, y });
        }
    // The highlight goes first so that the shadow wins wherever the two overlap; with the passes
    // swapped, the highlight would cut into the shape.
    for (const POINT& p : dark)
        SetPixel(dc, left + p.x + 1, top + p.y + 1, light);
    for (const POINT& p : dark)
        SetPixel(dc, left + p.x, top + p.y, shadow);
}

void Paint(HWND hwnd, CToolBarState& state)
{
    CPaintScope paint(hwnd);
    const HDC dc = paint.Dc();
    RECT client = paint.Client();
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (!(StyleOf(hwnd) & CCS_NODIVIDER)) {
        RECT line { client.left, client.top, client.right, client.top + 2 };
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    }
    const HDC pictures = CreateCompatibleDC(dc);
    const HGDIOBJ old = state.strip ? SelectObject(pictures, state.strip) : nullptr;
    for (std::size_t i = 0; i < state.buttons.size(); ++i) {
        const TBBUTTON& b = state.buttons[i];
        if ((b.fsStyle & TBSTYLE_SEP) || (b.fsState & TBSTATE_HIDDEN))
            continue;
        RECT r = ItemRect(hwnd, state, i);
        const bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
        const bool down = enabled && static_cast<int>(i) == state.pressed && state.inside;
        if (down)
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        // Centres the picture, 3 pixels in each way for 16 x 15 on a 23 x 22 button, and moves it
        // one pixel down and right while the button is pressed.
        const LONG left = r.left + (state.button.cx - state.picture.cx) / 2 + (down ? 1 : 0);
        const LONG top = r.top + (state.button.cy - state.picture.cy) / 2 + (down ? 1 : 0);
        if (state.strip == nullptr)
            continue;
        DrawPicture(dc, pictures, b.iBitmap * state.picture.cx, state, left, top, enabled);
    }
    // The strip is taken out of the DC before the DC goes, which leaves it free to be selected by
    // the next paint.
    if (old)
        SelectObject(pictures, old);
    DeleteDC(pictures);
}

// The parent's width, at its top or where the toolbar already is.
void FitParent(HWND hwnd, CToolBarState& state)
{
    const HWND parent = GetParent(hwnd);
    RECT area {};
    if (parent == nullptr || !GetClientRect(parent, &area))
        return;
    const DWORD style = StyleOf(hwnd);
    // The fitting flag stops recursion: SetWindowPos below sends this window a WM_SIZE, whose
    // handler calls FitParent again.
    if ((style & CCS_NORESIZE) || state.fitting)
        return;
    RECT mine {};
    GetWindowRect(hwnd, &mine);
    // SetWindowPos places a child in its parent's client coordinates, while GetWindowRect answers
    // in screen coordinates.
    POINT at { mine.left, mine.top };
    ScreenToClient(parent, &at);
    const LONG height = BarHeight(state, style);
    const bool keep = (style & CCS_NOPARENTALIGN) != 0;
    // CCS_BOTTOM is 3, made of the bits of CCS_TOP and CCS_NOMOVEY, so both must be set; a test
    // for non-zero would send a CCS_TOP bar to the bottom.
    const bool bottom = (style & CCS_BOTTOM) == CCS_BOTTOM;
    const LONG x = keep ? at.x : 0;
    const LONG y = keep ? at.y : bottom ? area.bottom - height : 0;
    state.fitting = true;
    SetWindowPos(hwnd, nullptr, x, y, area.right - area.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
    state.fitting = false;
}

} // namespace

LRESULT ToolBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    // Paint fills the whole client area itself, so a separate erase would only add flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_NCDESTROY:
        if (const auto state = States().Find(hwnd); state && state->strip)
            DeleteObject(state->strip);
        States().Drop(hwnd);
        break;
    case WM_SIZE:
        // The parent's WM_SIZE, forwarded: fit it again.
        FitParent(hwnd, *States().Get(hwnd));
        return 0;
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(States().Get(hwnd)->buttons.size());
    case TB_COMMANDTOINDEX:
        return IndexOf(*States().Get(hwnd), wParam);
    case TB_ENABLEBUTTON:
    case TB_ISBUTTONENABLED: {
        const auto state = States().Get(hwnd);
        const int index = IndexOf(*state, wParam);
        if (index < 0)
            return message == TB_ISBUTTONENABLED ? 0 : FALSE;
        BYTE& flags = state->buttons[static_cast<std::size_t>(index)].fsState;
        if (message == TB_ISBUTTONENABLED)
            return (flags & TBSTATE_ENABLED) ? TRUE : FALSE;
        const BYTE before = flags;
        flags = LOWORD(lParam) ? (flags | TBSTATE_ENABLED) : (flags & ~TBSTATE_ENABLED);
        // Only a real change causes a repaint, and then just of this button's rectangle.
        if (flags != before) {
            const RECT r = ItemRect(hwnd, *state, static_cast<std::size_t>(index));
            InvalidateRect(hwnd, &r, FALSE);
        }
        return TRUE;
    }
    case TB_GETITEMRECT: {
        const auto state = States().Get(hwnd);
        if (wParam >= state->buttons.size() || lParam == 0)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, *state, wParam);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const auto state = States().Get(hwnd);
        const int at = ButtonAt(hwnd, *state, MousePoint(lParam));
        if (at < 0 || !(state->buttons[static_cast<std::size_t>(at)].fsState & TBSTATE_ENABLED))
            return 0;
        state->pressed = at;
        state->inside = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const auto state = States().Get(hwnd);
        if (state->pressed < 0)
            return 0;
        const bool inside = ButtonAt(hwnd, *state, MousePoint(lParam)) == state->pressed;
        if (inside != state->inside) {
            state->inside = inside;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    // Losing the capture ends the press as a release does, but without a click.
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
        const auto state = States().Get(hwnd);
        if (state->pressed < 0)
            return 0;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this case; the
        // nested call then finds -1 and returns at once.
        const int pressed = std::exchange(state->pressed, -1);
        // The release must be over the button that was pressed, and that button must still be
        // enabled, since the program can disable it while it is held.
        const bool clicked = message == WM_LBUTTONUP && ButtonAt(hwnd, *state, MousePoint(lParam)) == pressed
            && (state->buttons[static_cast<std::size_t>(pressed)].fsState & TBSTATE_ENABLED);
        if (message == WM_LBUTTONUP && GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        // Sent last, with the press over and the capture released, so the parent's handler meets a
        // bar at rest even if it runs a message loop of its own.
        if (clicked) {
            const int command = state->buttons[static_cast<std::size_t>(pressed)].idCommand;
            if (const HWND parent = GetParent(hwnd))
                SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0),
                    reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateToolbarEx(HWND parent, DWORD style, UINT id, int bitmapCount, HINSTANCE bitmapModule, UINT_PTR bitmapId,
    const TBBUTTON* buttons, int buttonCount, int dxButton, int dyButton, int dxBitmap, int dyBitmap,
    UINT structSize)
{
    // The size check catches a caller with another TBBUTTON layout, whose array would be read at
    // the wrong offsets.
    if (structSize != sizeof(TBBUTTON) || buttonCount < 0 || (buttonCount > 0 && buttons == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    (void)bitmapCount;
    // Comes before CreateWindowExW, which needs the toolbar class to be registered.
    InitCommonControls();
    const HBITMAP strip = LoadBitmapW(bitmapModule, reinterpret_cast<LPCWSTR>(bitmapId));
    if (strip == nullptr)
        return nullptr;
    const HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", style | WS_CHILD, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    if (bar == nullptr) {
        // The strip belongs to this function until the record takes it over.
        DeleteObject(strip);
        return nullptr;
    }
    const auto state = States().Get(bar);
    state->strip = strip;
    state->picture = SIZE { dxBitmap > 0 ? dxBitmap : 16, dyBitmap > 0 ? dyBitmap : 15 };
    // The picture size is settled first because the default button size builds on it: 24 x 24
    // pictures give 31 x 31 buttons.
    state->button = SIZE { dxButton > 0 ? dxButton : state->picture.cx + 7, dyButton > 0 ? dyButton : state->picture.cy + 7 };
    state->buttons.assign(buttons, buttons + buttonCount);
    // BarHeight needs the button size, so the fit comes after it has been set.
    FitParent(bar, *state);
    return bar;
}
