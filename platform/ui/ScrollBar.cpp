/*
 * Keeps the range, page and position of scroll bars, draws them and turns presses into WM_HSCROLL
 * and WM_VSCROLL. A bar is either a control, whose input arrives in ScrollBarWindowProc, or one of
 * a window's own two, whose press runs in the loop of TrackWindowScrollBar. Both describe
 * themselves with a CBarSite and share the same steps: BeginPress, then DragThumb or RepeatPress,
 * then FinishPress. A press does not move pos; the receiver of the messages does that through the
 * setters, which all end in CScrollState::Apply.
 */
#include "platform/ui/ScrollBar.h"

#include "platform/ui/ControlPaint.h"
#include "platform/base/Rects.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Paint.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowScrollBars.h"
#include "platform/ui/SystemMetrics.h"

#include <algorithm>
#include <utility>
#include <array>
#include <atomic>

namespace {

// Which part of a bar a press holds.
enum class EPart { None, LineUp, LineDown, PageUp, PageDown, Thumb };

// Both ends of the range belong to it. After Apply, min <= max, page is at most max - min + 1, and
// pos lies between min and the last position that still shows a full page.
struct CScrollState {
    int min { 0 };
    int max { 100 };
    UINT page { 0 };
    int pos { 0 };
    // Where a drag has got to, while pos waits for the owner to set it. It keeps its value after
    // the press, so a handler of SB_THUMBPOSITION can still read it.
    int trackPos { 0 };
    UINT disabled { ESB_ENABLE_BOTH }; // the arrows EnableScrollBar turned off
    EPart pressed { EPart::None };
    LONG grab { 0 }; // where along the thumb it was taken

    // Takes the fields the mask names, then limits page and pos again whatever was set, so a new
    // range alone can shrink the page and move the position.
    void Apply(const SCROLLINFO& info)
    {
        if (info.fMask & SIF_RANGE) {
            min = info.nMin;
            max = std::max(info.nMin, info.nMax);
        }
        if (info.fMask & SIF_PAGE)
            page = info.nPage;
        if (info.fMask & SIF_POS)
            pos = info.nPos;
        // Counted in 64 bits, since a range over all of int holds 2^32 positions, more than int or
        // UINT can.
        const long long size = static_cast<long long>(max) - min + 1;
        page = static_cast<UINT>(std::min<long long>(page, size));
        // The last page must end at max: with 0..100 and a page of 10 the top is 100 - 9 = 91, so
        // setting 95 gives 91. A page of 0 counts as 1 here and lets pos reach max.
        const int top = static_cast<int>(std::max<long long>(min, max - std::max<long long>(static_cast<long long>(page) - 1, 0)));
        pos = std::clamp(pos, min, top);
    }
    // Writes only the fields the mask asks for; the others keep what the caller had in them.
    void Fill(SCROLLINFO& info) const
    {
        if (info.fMask & SIF_RANGE) {
            info.nMin = min;
            info.nMax = max;
        }
        if (info.fMask & SIF_PAGE)
            info.nPage = page;
        if (info.fMask & SIF_POS)
            info.nPos = pos;
        if (info.fMask & SIF_TRACKPOS)
            info.nTrackPos = trackPos;
    }
    // Whether the range holds more than a page: a bar that scrolls nothing
    // is hidden (or disabled, when asked to stay).
    bool Scrolls() const { return max > min && static_cast<long long>(page) <= static_cast<long long>(max) - min; }
    // Drawn where a dragged thumb is held.
    int DrawnPos() const { return pressed == EPart::Thumb ? trackPos : pos; }
};

// A window's own bars start with an empty range, the control with 0..100.
struct CWindowBars {
    std::array<CScrollState, 2> bars { CScrollState { 0, 0 }, CScrollState { 0, 0 } };
};

CControlStates<CScrollState>& ControlStates()
{
    static CControlStates<CScrollState> states;
    return states;
}

CControlStates<CWindowBars>& WindowStates()
{
    static CControlStates<CWindowBars> states;
    return states;
}

// Any window can have bars, and no message tells this file when one goes;
// handles are never given twice in a session, so a gone window's bars are
// only left behind until the next sweep.
void ForgetGoneWindows()
{
    static std::atomic<unsigned> calls { 0 };
    // Sweeps once in 256 lookups, so that most calls don't pay for a walk over the stored windows.
    if (++calls % 256 == 0)
        WindowStates().DropGone();
}

// Finds the state of a window's own bar, or null with the last error set. The pointer points into
// the object that `keep` holds, so the caller must let `keep` live as long as it uses the pointer:
// a handler may destroy the window meanwhile and a sweep drop its entry.
CScrollState* BarOf(HWND hwnd, int bar, std::shared_ptr<void>& keep)
{
    if (!IsWindow(hwnd) || bar < SB_HORZ || bar > SB_VERT) {
        SetLastError(IsWindow(hwnd) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ForgetGoneWindows();
    const auto bars = WindowStates().Get(hwnd);
    keep = bars;
    return &bars->bars[static_cast<std::size_t>(bar)];
}

// Where a bar lies and who hears it: the control fills its client area and
// tells its parent; a window's own bar lies in its non-client area (window
// coordinates) and tells the window itself.
struct CBarSite {
    HWND hwnd { nullptr };
    int bar { SB_CTL };
    RECT area {};
    bool vertical { false };
};

CBarSite ControlSite(HWND control)
{
    CBarSite site { control, SB_CTL, {}, (StyleOf(control) & SBS_VERT) != 0 };
    GetClientRect(control, &site.area);
    return site;
}

// False when the window does not show that bar; the site's area must not be used then.
bool WindowSite(HWND hwnd, int bar, CBarSite& site)
{
    site = CBarSite { hwnd, bar, {}, bar == SB_VERT };
    return WindowScrollBarRect(hwnd, bar, site.area);
}

// WM_HSCROLL / WM_VSCROLL: the code, the position for the thumb's codes,
// the control (a window's own bar: 0).
void NotifyScroll(const CBarSite& site, WORD code, int pos)
{
    const HWND target = site.bar == SB_CTL ? GetParent(site.hwnd) : site.hwnd;
    if (!target)
        return;
    const UINT message = site.vertical ? WM_VSCROLL : WM_HSCROLL;
    // The message has only 16 bits for the position: 70000 arrives as 4464. A receiver with a
    // larger range reads the full value with SIF_TRACKPOS.
    const WORD at = code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? static_cast<WORD>(pos) : 0;
    // Sent, not posted: the receiver may set the bar, or even destroy its window, before this
    // returns.
    SendMessageW(target, message, MAKEWPARAM(code, at),
        site.bar == SB_CTL ? reinterpret_cast<LPARAM>(site.hwnd) : 0);
}

CScrollBarGeometry GeometryOf(const CBarSite& site, const CScrollState& state, int pos)
{
    // Moved to the origin, so that the geometry is measured from the bar's start, as AlongAt
    // measures the pointer.
    const RECT r { 0, 0, site.area.right - site.area.left, site.area.bottom - site.area.top };
    return ScrollBarGeometryIn(r, site.vertical, state.min, state.max, static_cast<int>(state.page), pos);
}

// How far along the bar a screen point lies.
LONG AlongAt(const CBarSite& site, POINT p)
{
    if (site.bar == SB_CTL) {
        ScreenToClient(site.hwnd, &p);
    } else {
        // The area of a window's own bar is in window coordinates, so the point is taken relative
        // to the window's corner rather than its client area.
        RECT window {};
        GetWindowRect(site.hwnd, &window);
        p.x -= window.left;
        p.y -= window.top;
    }
    return site.vertical ? p.y - site.area.top : p.x - site.area.left;
}

// Tests the arrows before the thumb, so they answer even on a bar too small for a thumb. With
// length 200, arrows of 17 and a thumb of 30 at 50, the offset 10 is LineUp, 40 PageUp, 60 Thumb,
// 100 PageDown and 190 LineDown.
EPart PartAt(const CBarSite& site, const CScrollState& state, LONG along)
{
    // Measured with pos, not trackPos, so the parts follow what the owner has set.
    const CScrollBarGeometry g = GeometryOf(site, state, state.pos);
    if (along < 0 || along >= g.length || state.disabled == ESB_DISABLE_BOTH)
        return EPart::None;
    if (along < g.arrow)
        return (state.disabled & ESB_DISABLE_LTUP) ? EPart::None : EPart::LineUp;
    if (along >= g.length - g.arrow)
        return (state.disabled & ESB_DISABLE_RTDN) ? EPart::None : EPart::LineDown;
    if (g.thumbLength <= 0)
        return EPart::None;
    if (along < g.thumbAt)
        return EPart::PageUp;
    return along < g.thumbAt + g.thumbLength ? EPart::Thumb : EPart::PageDown;
}

WORD CodeOf(EPart part)
{
    switch (part) {
    case EPart::LineUp: return SB_LINEUP;
    case EPart::LineDown: return SB_LINEDOWN;
    case EPart::PageUp: return SB_PAGEUP;
    case EPart::PageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}

// The thumb dragged to `along`: the position its place stands for.
int PositionAt(const CScrollBarGeometry& g, const CScrollState& state, LONG along)
{
    // The pixels the thumb can move between the arrows. When there are none, min is the answer and
    // the division below is not reached.
    const LONG travel = g.length - 2 * g.arrow - g.thumbLength;
    if (travel <= 0)
        return state.min;
    // Taking off the grab keeps the same spot of the thumb under the pointer. The clamp lets the
    // pointer run past the ends of the bar.
    const LONG at = std::clamp<LONG>(along - state.grab - g.arrow, 0, travel);
    // Half the travel is added to round to the nearest position. With min 0, range 91 and travel
    // 120, at = 60 gives (5460 + 60) / 120 = 46. The product is made in 64 bits because it can
    // outgrow an int.
    return state.min + static_cast<int>((static_cast<long long>(at) * g.range + travel / 2) / travel);
}

// The dc must be one for the whole window, since the area is in window coordinates.
void DrawWindowBar(const CBarSite& site, const CScrollState& state, HDC dc)
{
    const bool enabled = IsWindowEnabled(site.hwnd) && state.disabled != ESB_DISABLE_BOTH;
    DrawScrollBar(dc, site.area, site.vertical, enabled, state.min, state.max, static_cast<int>(state.page), state.DrawnPos(),
        site.hwnd);
}

// Shows the bar's new state: the control paints with its next WM_PAINT,
// a window's own bar at once.
void RedrawBar(const CBarSite& site, const CScrollState& state)
{
    if (site.bar == SB_CTL) {
        InvalidateRect(site.hwnd, nullptr, FALSE);
        return;
    }
    const HDC dc = GetWindowDC(site.hwnd);
    DrawWindowBar(site, state, dc);
    ReleaseDC(site.hwnd, dc);
}

// A press on the bar, the same for the control and a window's own bars.
// The arrows and page areas send their code at once and again while held
// over them; the thumb follows the pointer with SB_THUMBTRACK. The end
// sends SB_THUMBPOSITION (the thumb) and SB_ENDSCROLL.
EPart BeginPress(const CBarSite& site, CScrollState& state, LONG along)
{
    const EPart part = PartAt(site, state, along);
    if (part == EPart::None)
        return part;
    // Set before any message goes out: a handler that runs other messages meanwhile finds the bar
    // already pressed, and a second press is turned away.
    state.pressed = part;
    if (part == EPart::Thumb) {
        // A press at 62 on a thumb that starts at 50 gives a grab of 12; with the pointer at 72
        // the thumb then starts at 60. The thumb sends nothing until it moves.
        state.grab = along - GeometryOf(site, state, state.pos).thumbAt;
        state.trackPos = state.pos;
    } else {
        NotifyScroll(site, CodeOf(part), 0);
    }
    return part;
}

void DragThumb(const CBarSite& site, CScrollState& state, LONG along)
{
    if (state.pressed != EPart::Thumb)
        return;
    const int at = PositionAt(GeometryOf(site, state, state.pos), state, along);
    // Several pixels can stand for one position; a move that stays on it sends and draws nothing.
    if (at == state.trackPos)
        return;
    // Stored before the message, so that a handler asking for SIF_TRACKPOS gets this position.
    state.trackPos = at;
    RedrawBar(site, state);
    NotifyScroll(site, SB_THUMBTRACK, at);
}

// The part under the pointer is worked out anew each time. Once paging has brought the thumb under
// the pointer, the part is Thumb and no longer the one pressed, so the paging stops there.
void RepeatPress(const CBarSite& site, const CScrollState& state, LONG along)
{
    if (state.pressed != EPart::Thumb && PartAt(site, state, along) == state.pressed)
        NotifyScroll(site, CodeOf(state.pressed), 0);
}

void FinishPress(const CBarSite& site, CScrollState& state)
{
    // Cleared first: a second call for the same press then does nothing, and the redraw shows the
    // thumb at pos again. An owner that does not take over the dragged position sees it spring
    // back.
    const EPart pressed = std::exchange(state.pressed, EPart::None);
    if (pressed == EPart::None)
        return;
    RedrawBar(site, state);
    if (pressed == EPart::Thumb)
        NotifyScroll(site, SB_THUMBPOSITION, state.trackPos);
    NotifyScroll(site, SB_ENDSCROLL, 0);
}

POINT ScreenPointOf(HWND hwnd, LPARAM lParam)
{
    POINT p = MousePoint(lParam);
    ClientToScreen(hwnd, &p);
    return p;
}

// Ends a control's press, whether by release or by loss of the capture. The capture is given up
// before the last messages, so a handler is free to take it for itself. If giving it up brings
// WM_CAPTURECHANGED back here at once, that inner call finishes the press and the outer
// FinishPress finds nothing left to do.
void EndControlPress(HWND bar, CScrollState& state)
{
    if (state.pressed == EPart::None)
        return;
    KillTimer(bar, kRepeatTimer);
    if (GetCapture() == bar)
        ReleaseCapture();
    FinishPress(ControlSite(bar), state);
}

} // namespace

// Runs a control's press across separate messages, with the capture and a timer in place of the
// loop a window's own bar uses. The state is held through the shared pointer while messages go
// out, so it outlasts a control destroyed by its parent's handler.
LRESULT ScrollBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // A dragged thumb is drawn where it is held.
        const auto state = ControlStates().Get(hwnd);
        PaintScrollBar(hwnd, state->min, state->max, static_cast<int>(state->page), state->DrawnPos());
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const auto state = ControlStates().Get(hwnd);
        // A press already under way goes on; a second button message must not start it over.
        if (state->pressed != EPart::None)
            return 0;
        const CBarSite site = ControlSite(hwnd);
        // Tested before focus and capture are touched, so a press on a disabled part leaves both
        // alone.
        if (PartAt(site, *state, AlongAt(site, ScreenPointOf(hwnd, lParam))) == EPart::None)
            return 0;
        if (StyleOf(hwnd) & WS_TABSTOP)
            SetFocus(hwnd);
        SetCapture(hwnd);
        // The first code has gone out by now; the timer only brings the repeats, and a thumb needs
        // none.
        if (BeginPress(site, *state, AlongAt(site, ScreenPointOf(hwnd, lParam))) != EPart::Thumb)
            SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const auto state = ControlStates().Get(hwnd);
        if (GetCapture() == hwnd) {
            const CBarSite site = ControlSite(hwnd);
            DragThumb(site, *state, AlongAt(site, ScreenPointOf(hwnd, lParam)));
        }
        return 0;
    }
    case WM_LBUTTONUP:
        EndControlPress(hwnd, *ControlStates().Get(hwnd));
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the capture: the button's release may not arrive here, so the press
        // ends now.
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            EndControlPress(hwnd, *ControlStates().Get(hwnd));
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer) {
            const auto state = ControlStates().Get(hwnd);
            // A timer message can still be waiting when the press is over; it only stops the
            // timer.
            if (state->pressed == EPart::None || state->pressed == EPart::Thumb) {
                KillTimer(hwnd, kRepeatTimer);
            } else {
                POINT p {};
                // WM_TIMER carries no pointer position, so it is read here.
                GetCursorPos(&p);
                const CBarSite site = ControlSite(hwnd);
                RepeatPress(site, *state, AlongAt(site, p));
                // The same timer id again replaces the longer or shorter first delay with the
                // steady one.
                SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
            }
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        // The keys scroll as the parts do; the key's release ends it.
        WORD code = SB_ENDSCROLL;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
        }
        // Only the owner is told; the bar does not move itself. A held key repeats WM_KEYDOWN and
        // so its code, and the release sends SB_ENDSCROLL once.
        NotifyScroll(ControlSite(hwnd), message == WM_KEYDOWN ? code : SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_GETDLGCODE:
        // Makes a dialog leave the arrow keys to the bar instead of moving the focus with them.
        return DLGC_WANTARROWS;
    case WM_NCDESTROY:
        // The state goes with the last message the window gets; a later lookup for it would have
        // no one to drop it.
        ControlStates().Drop(hwnd);
        break;
    case SBM_SETSCROLLINFO: {
        const auto state = ControlStates().Get(hwnd);
        if (lParam)
            state->Apply(*reinterpret_cast<const SCROLLINFO*>(lParam));
        if (wParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        // The position after limiting, which may differ from the one asked for. Without a
        // SCROLLINFO this just reads it.
        return state->pos;
    }
    case SBM_GETSCROLLINFO:
        if (!lParam)
            return FALSE;
        ControlStates().Get(hwnd)->Fill(*reinterpret_cast<SCROLLINFO*>(lParam));
        return (reinterpret_cast<SCROLLINFO*>(lParam)->fMask & SIF_ALL) != 0;
    case SBM_SETPOS: {
        const auto state = ControlStates().Get(hwnd);
        const int old = state->pos;
        SCROLLINFO info;
        info.fMask = SIF_POS;
        info.nPos = static_cast<int>(wParam);
        state->Apply(info);
        if (lParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETPOS:
        return ControlStates().Get(hwnd)->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        const auto state = ControlStates().Get(hwnd);
        // The answer is the previous position, not the previous range; it is read first because
        // the new range may move it.
        const int old = state->pos;
        SCROLLINFO info;
        info.fMask = SIF_RANGE;
        info.nMin = static_cast<int>(wParam);
        info.nMax = static_cast<int>(lParam);
        state->Apply(info);
        if (message == SBM_SETRANGEREDRAW)
            InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETRANGE: {
        const auto state = ControlStates().Get(hwnd);
        if (wParam)
            *reinterpret_cast<int*>(wParam) = state->min;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = state->max;
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A control is reached by message, a window's own bar directly. Returns the position after
// limiting, and 0 for an own bar when the window, the bar or the info is not valid.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (bar == SB_CTL)
        return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    std::shared_ptr<void> keep;
    CScrollState* state = BarOf(hwnd, bar, keep);
    if (!state || !info)
        return 0;
    state->Apply(*info);
    // Copied before ShowScrollBar, whose WM_SIZE may lead the window to set the bar again.
    const int pos = state->pos;
    // A new range or page shows the bar when there is something to scroll
    // and hides it when not; SIF_DISABLENOSCROLL keeps it, disabled.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        // With 0..9, a page of 10 shows everything and the bar goes; a page of 9 brings it back.
        // Either branch below also overrides the arrows EnableScrollBar had turned off.
        const bool scrolls = state->Scrolls();
        if (info->fMask & SIF_DISABLENOSCROLL) {
            state->disabled = scrolls ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
        } else {
            state->disabled = ESB_ENABLE_BOTH;
            const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
            // The style bit tells whether the bar shows. ShowScrollBar runs only on a change and
            // redraws the frame, so nothing is drawn after it.
            if (((StyleOf(hwnd) & bit) != 0) != scrolls) {
                ShowScrollBar(hwnd, bar, scrolls);
                return pos;
            }
        }
    }
    CBarSite site;
    if (redraw && WindowSite(hwnd, bar, site))
        RedrawBar(site, *state);
    return pos;
}

// For a window's own bars the style bits are what shows them: setting one makes the client area
// smaller. Bits already as wanted end the call early, which also lets a window that sets its bars
// in WM_SIZE come to rest.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    if (bar == SB_CTL)
        return IsWindow(hwnd) ? (ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE) : FALSE;
    if (!IsWindow(hwnd) || bar < SB_HORZ || bar > SB_BOTH) {
        SetLastError(IsWindow(hwnd) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL;
    const DWORD style = StyleOf(hwnd);
    const DWORD changed = show ? style | bits : style & ~bits;
    if (changed == style)
        return TRUE;
    RECT before {};
    // Measured before and after the style changes, as only a real change of size sends WM_SIZE.
    GetClientRect(hwnd, &before);
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    RECT after {};
    GetClientRect(hwnd, &after);
    // The client area changed size: the window hears it as a resize, and
    // its frame and client are drawn again.
    if (after.right != before.right || after.bottom != before.bottom)
        SendMessageW(hwnd, WM_SIZE, IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED,
            MAKELPARAM(static_cast<WORD>(after.right), static_cast<WORD>(after.bottom)));
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    return TRUE;
}

// The flags name the arrows to turn off. A control with both off is disabled as a window too, and
// enabled otherwise.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    if (bar == SB_CTL) {
        if (!IsWindow(hwnd))
            return FALSE;
        const auto state = ControlStates().Get(hwnd);
        const bool changed = state->disabled != arrows;
        state->disabled = arrows & ESB_DISABLE_BOTH;
        EnableWindow(hwnd, arrows != ESB_DISABLE_BOTH);
        InvalidateRect(hwnd, nullptr, FALSE);
        return changed;
    }
    if (bar != SB_BOTH && bar != SB_HORZ && bar != SB_VERT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool changed = false;
    for (int one : { SB_HORZ, SB_VERT }) {
        if (bar != SB_BOTH && static_cast<int>(bar) != one)
            continue;
        std::shared_ptr<void> keep;
        CScrollState* state = BarOf(hwnd, one, keep);
        if (!state)
            return FALSE;
        changed = changed || state->disabled != (arrows & ESB_DISABLE_BOTH);
        // Kept even for a bar that is not showing; only the drawing needs a place.
        state->disabled = arrows & ESB_DISABLE_BOTH;
        if (CBarSite site; WindowSite(hwnd, one, site))
            RedrawBar(site, *state);
    }
    return changed;
}

// Works out the place from the client area: bars lie just right of it and below it, and SB_BOTH
// means the corner between them, which exists only when both show. False leaves rect unset.
bool WindowScrollBarRect(HWND hwnd, int bar, RECT& rect)
{
    const DWORD style = StyleOf(hwnd);
    const bool vertical = (style & WS_VSCROLL) != 0, horizontal = (style & WS_HSCROLL) != 0;
    if ((bar == SB_VERT && !vertical) || (bar == SB_HORZ && !horizontal) || (bar == SB_BOTH && !(vertical && horizontal))
        || bar < SB_HORZ || bar > SB_BOTH)
        return false;
    RECT window {}, client {};
    if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client))
        return false;
    POINT origin {};
    ClientToScreen(hwnd, &origin);
    // Client to window coordinates. With the window at (100, 100), the client origin at (104, 130)
    // and a client of 300 by 200, it becomes (4, 30)-(304, 230); a bar 17 wide then spans 304 to
    // 321.
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    const LONG width = GetSystemMetrics(SM_CXVSCROLL), height = GetSystemMetrics(SM_CYHSCROLL);
    switch (bar) {
    case SB_VERT: rect = RECT { client.right, client.top, client.right + width, client.bottom }; break;
    case SB_HORZ: rect = RECT { client.left, client.bottom, client.right, client.bottom + height }; break;
    default: rect = RECT { client.right, client.bottom, client.right + width, client.bottom + height }; break;
    }
    return true;
}

// The dc must cover the whole window. Bars that don't show are skipped, and the corner is filled
// because neither bar draws it.
void PaintWindowScrollBars(HWND hwnd, HDC windowDc)
{
    for (int bar : { SB_HORZ, SB_VERT }) {
        CBarSite site;
        std::shared_ptr<void> keep;
        if (!WindowSite(hwnd, bar, site))
            continue;
        if (const CScrollState* state = BarOf(hwnd, bar, keep))
            DrawWindowBar(site, *state, windowDc);
    }
    if (RECT corner {}; WindowScrollBarRect(hwnd, SB_BOTH, corner))
        FillRect(windowDc, &corner, GetSysColorBrush(COLOR_BTNFACE));
}

// Returns 0 for a point on neither bar, the corner included.
LRESULT WindowScrollBarHit(HWND hwnd, POINT screen)
{
    RECT window {};
    GetWindowRect(hwnd, &window);
    const POINT at { screen.x - window.left, screen.y - window.top };
    RECT r {};
    if (WindowScrollBarRect(hwnd, SB_VERT, r) && PtInRect(&r, at))
        return HTVSCROLL;
    if (WindowScrollBarRect(hwnd, SB_HORZ, r) && PtInRect(&r, at))
        return HTHSCROLL;
    return 0;
}

// Returns only when the press is over. Messages other than the mouse's are still dispatched
// meanwhile, so the window can paint, set its bar, or be destroyed while this runs.
void TrackWindowScrollBar(HWND hwnd, int bar, POINT screen)
{
    std::shared_ptr<void> keep;
    CScrollState* state = BarOf(hwnd, bar, keep);
    CBarSite site;
    // A dispatched message can lead back here; the pressed test keeps a second loop off the same
    // bar.
    if (!state || state->pressed != EPart::None || !IsWindowEnabled(hwnd) || !WindowSite(hwnd, bar, site))
        return;
    const EPart part = BeginPress(site, *state, AlongAt(site, screen));
    if (part == EPart::None)
        return;
    if (part == EPart::Thumb)
        RedrawBar(site, *state);
    // The press runs here with the capture, reading the pointer from the
    // thread's mouse messages (and, when none wait, from its place and the
    // button's state); a held arrow or page area repeats on a timeout.
    SetCapture(hwnd);
    DWORD wait = kFirstRepeat;
    // Ends as well when a handler destroys the window or takes the capture away.
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            POINT p {};
            GetCursorPos(&p);
            DragThumb(site, *state, AlongAt(site, p));
            // The top bit, seen as a negative value, means the button is down. This ends the press
            // even if its release message never came to this loop.
            if (GetAsyncKeyState(VK_LBUTTON) >= 0)
                break;
            // A thumb waits for input alone; an arrow or page area also wakes by timeout, first
            // after kFirstRepeat and then every kRepeat.
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, part == EPart::Thumb ? INFINITE : wait, QS_ALLINPUT) == WAIT_TIMEOUT) {
                GetCursorPos(&p);
                RepeatPress(site, *state, AlongAt(site, p));
                wait = kRepeat;
            }
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Taken off the queue here, so it is posted again for the loop outside to end on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
            DragThumb(site, *state, AlongAt(site, msg.pt));
            continue;
        }
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) {
            // Follows to the point of release first, so that SB_THUMBPOSITION carries the final
            // place.
            DragThumb(site, *state, AlongAt(site, msg.pt));
            break;
        }
        // Other mouse input is swallowed, so no window acts on clicks or the wheel during the
        // press.
        if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)
            || (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Given up before FinishPress sends the last messages, as with the control.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (IsWindow(hwnd))
        FinishPress(site, *state);
}

// FALSE as well when the mask asks for nothing within SIF_ALL.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (!info)
        return FALSE;
    if (bar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    std::shared_ptr<void> keep;
    const CScrollState* state = BarOf(hwnd, bar, keep);
    if (!state)
        return FALSE;
    state->Fill(*info);
    return (info->fMask & SIF_ALL) != 0;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    // Read before the change, because SetScrollInfo answers with the new position.
    const int old = GetScrollPos(hwnd, bar);
    SCROLLINFO info;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return old;
}

// 0 can be a real position or a failure; GetScrollInfo tells them apart.
int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO info;
    info.fMask = SIF_POS;
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    // Checked here because SetScrollInfo's result, a position, cannot report a failure. The new
    // range may also show or hide a window's own bar.
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    info.nMin = minPos;
    info.nMax = maxPos;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

// Either pointer may be null; on FALSE neither is written.
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    if (!GetScrollInfo(hwnd, bar, &info))
        return FALSE;
    if (minPos)
        *minPos = info.nMin;
    if (maxPos)
        *maxPos = info.nMax;
    return TRUE;
}
