/*
 * Shows a text window when the pointer rests on a registered tool, and hides it on a click, after
 * a time or when the pointer leaves. Mouse messages arrive through TTM_RELAYEVENT, sent by the
 * program or by SubclassProc for windows it has hooked; Relay turns them into a tool index and
 * PointerAt moves the phase from Idle to Waiting. Three timers do the rest: one shows the tip, one
 * takes it away, one polls the pointer. Each tooltip has its own tools and phase; the table of
 * hooked windows is shared and guarded by a mutex.
 */
#include "platform/ui/ToolTip.h"

#include "platform/base/CString.h"
#include "platform/gdi/Brushes.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Ids of timers on the tooltip window itself. Window timers repeat, so Show and Hide kill the
// first two to make them fire once.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kTrackTimer = 3;
constexpr UINT kTrackPeriod = 50;   // how often a pending or shown tip checks the pointer
constexpr LONG kBelowPointer = 20;  // the tip's top under the pointer's hot spot
constexpr LONG kMarginX = 3;
constexpr LONG kMarginY = 1;

// A copy of what the program registered, so its TTTOOLINFOW need not outlive the call. hwnd and id
// together identify a tool; with TTF_IDISHWND, id is itself a window handle and hit testing
// ignores rect.
struct CTool {
    UINT flags { 0 };
    HWND hwnd { nullptr };
    UINT_PTR id { 0 };
    RECT rect {};
    HINSTANCE hinst { nullptr };
    CString text;
    bool callback { false };
    LPARAM data { 0 };

    bool Is(const TTTOOLINFOW& info) const { return hwnd == info.hwnd && id == info.uId; }
};

// Idle: no tool under the pointer. Waiting: the show timer runs. Shown: the tip is up. Popped: it
// was taken away or had no text, and stays away while the pointer remains on the tool.
enum class CPhase { Idle, Waiting, Shown, Popped };

// current is an index into tools, or -1, and has to be corrected when a tool is removed. A
// maxWidth of -1 means a single line. shown is the text last fetched for display, which Paint
// draws.
struct CToolTipState {
    std::vector<CTool> tools;
    bool active { true };
    int maxWidth { -1 };
    UINT initial { 500 };
    UINT autoPop { 5000 };
    UINT reshow { 100 };
    int current { -1 };
    CPhase phase { CPhase::Idle };
    POINT lastPoint { -1, -1 };
    CString shown;

    int Find(const TTTOOLINFOW& info) const
    {
        for (size_t i = 0; i < tools.size(); ++i)
            if (tools[i].Is(info))
                return static_cast<int>(i);
        return -1;
    }
};

CControlStates<CToolTipState>& States()
{
    static CControlStates<CToolTipState> states;
    return states;
}

// Tool windows whose procedure a tooltip has taken over (TTF_SUBCLASS):
// their mouse messages go to each tooltip, then to their own procedure.
struct CSubclass {
    WNDPROC original { nullptr };
    std::vector<HWND> tips;
};

// Tool windows can belong to different threads, so the map is read and changed only with lock
// held.
struct CSubclasses {
    std::mutex lock;
    std::unordered_map<HWND, CSubclass> windows;
};

CSubclasses& Subclasses()
{
    static CSubclasses subclasses;
    return subclasses;
}

bool IsMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The entry is copied and the mutex released before any message goes out: a handler may end up
    // in Subclass or Unsubclass, which take the same non-recursive mutex and would deadlock.
    CSubclass entry;
    {
        std::lock_guard lock(Subclasses().lock);
        const auto it = Subclasses().windows.find(hwnd);
        if (it == Subclasses().windows.end())
            return DefWindowProcW(hwnd, message, wParam, lParam);
        entry = it->second;
        // This is the last message a window gets. The entry goes now so that a later window with
        // the same handle value starts afresh; the copy still carries this message to the original
        // procedure.
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.original));
            Subclasses().windows.erase(it);
        }
    }
    if (IsMouseMessage(message)) {
        MSG msg { hwnd, message, wParam, lParam, GetTickCount(), {} };
        GetCursorPos(&msg.pt);
        // Sent rather than posted, because msg lives on this stack frame.
        for (HWND tip : entry.tips)
            SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    return CallWindowProcW(entry.original, hwnd, message, wParam, lParam);
}

// The procedure is swapped once per window; a second swap would record SubclassProc as the
// original, and it would then call itself without end. Holding the lock across the swap makes a
// message on another thread wait until original is stored. A tip is listed once, so two of its
// tools in one window do not get a message relayed twice.
void Subclass(HWND tip, HWND tool)
{
    std::lock_guard lock(Subclasses().lock);
    auto [it, added] = Subclasses().windows.try_emplace(tool);
    if (added)
        it->second.original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
        it->second.tips.push_back(tip);
}

// The tooltip lets go of the window; the window gets its own procedure back
// when no tooltip is left on it and nobody subclassed it after us.
void Unsubclass(HWND tip, HWND tool)
{
    std::lock_guard lock(Subclasses().lock);
    const auto it = Subclasses().windows.find(tool);
    if (it == Subclasses().windows.end())
        return;
    std::erase(it->second.tips, tip);
    // Someone who hooked the window later has saved SubclassProc as the procedure to call, so the
    // entry must then stay; with no tips left it just passes messages on to original.
    if (it->second.tips.empty()
        && GetWindowLongPtrW(tool, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubclassProc)) {
        SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
        Subclasses().windows.erase(it);
    }
}

// The window the subclassing hooks: the tool window itself, or the window
// that holds the tool's rectangle.
HWND ToolWindow(const CTool& tool)
{
    return (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.hwnd;
}

// The tool under a point of `window`'s client area, or -1.
int ToolAt(const CToolTipState& state, HWND window, POINT pt)
{
    // The first tool added wins where rectangles overlap. Right and bottom edges lie outside, so
    // adjoining rectangles share no pixel.
    for (size_t i = 0; i < state.tools.size(); ++i) {
        const CTool& tool = state.tools[i];
        if (tool.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(tool.id) == window)
                return static_cast<int>(i);
        } else if (tool.hwnd == window && pt.x >= tool.rect.left && pt.x < tool.rect.right && pt.y >= tool.rect.top
            && pt.y < tool.rect.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Asks the system where the pointer is instead of relying on a message, so it also works once the
// pointer has left the tool's window.
int ToolUnderPointer(const CToolTipState& state)
{
    POINT screen {};
    GetCursorPos(&screen);
    const HWND window = WindowFromPoint(screen);
    if (window == nullptr)
        return -1;
    POINT client = screen;
    ScreenToClient(window, &client);
    return ToolAt(state, window, client);
}

// Takes at most 1023 characters. A string that cannot be loaded gives empty text, for which Show
// puts up no tip.
CString LoadText(HINSTANCE module, UINT id)
{
    WCHAR buffer[1024] {};
    const int length = LoadStringW(module, id, buffer, static_cast<int>(std::size(buffer)));
    return CString(buffer, std::max(length, 0));
}

// The tool's text now: its own, or the tool window's answer.
CString TextOf(HWND tip, const CTool& tool)
{
    if (!tool.callback)
        return tool.text;
    NMTTDISPINFOW info;
    info.uFlags = tool.flags;
    info.lParam = tool.data;
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    // Null is tested first because IS_INTRESOURCE is true for it too. The owner can answer in
    // szText, with a resource id or with a pointer; each way the text is copied before info goes.
    if (info.lpszText == nullptr || info.lpszText == LPSTR_TEXTCALLBACKW)
        return CString(info.szText);
    if (IS_INTRESOURCE(info.lpszText))
        return LoadText(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)));
    return CString(info.lpszText);
}

// Measuring and painting share these flags, so that the text breaks in the window where it broke
// when its size was worked out.
UINT TextFormat(HWND tip, const CToolTipState& state)
{
    const UINT prefix = (StyleOf(tip) & TTS_NOPREFIX) ? DT_NOPREFIX : DT_HIDEPREFIX;
    return prefix | (state.maxWidth >= 0 ? DT_WORDBREAK : DT_SINGLELINE);
}

// The text's extent: one line, or broken at the maximum width and at line
// feeds, as wide as its widest line.
SIZE MeasureText(HWND tip, const CToolTipState& state, const CString& text)
{
    const HDC dc = GetDC(tip);
    const HGDIOBJ old = SelectObject(dc, WindowFont(tip));
    LONG width = 0;
    if (state.maxWidth >= 0) {
        // Each paragraph's own width, or the maximum where it will break.
        const std::u16string all(text.GetString(), static_cast<size_t>(text.GetLength()));
        size_t start = 0;
        // With <=, an empty piece after a final line break still counts, and start can pass the
        // end to finish. For six units, "ab", CR, LF, "cd", the pieces are 0 to 2 and 4 to 6: CR
        // LF is one break, then start becomes 7 and the loop ends.
        while (start <= all.size()) {
            size_t end = all.find_first_of(u"\r\n", start);
            if (end == std::u16string::npos)
                end = all.size();
            SIZE line {};
            GetTextExtentPoint32W(dc, all.c_str() + start, static_cast<int>(end - start), &line);
            // With a maximum of 200, a paragraph 300 pixels wide counts as 200, even if its broken
            // lines turn out narrower.
            width = std::max(width, std::min<LONG>(line.cx, state.maxWidth));
            if (end < all.size() && all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n')
                ++end;
            start = end + 1;
        }
    }
    // DT_CALCRECT measures without drawing. Wrapped text takes only its height from this box and
    // keeps the width found above; a single line takes both from it.
    RECT box { 0, 0, state.maxWidth >= 0 ? std::max<LONG>(width, 1) : 0x7FFF, 0 };
    DrawTextW(dc, text.GetString(), text.GetLength(), &box, TextFormat(tip, state) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(tip, dc);
    return SIZE { state.maxWidth >= 0 ? width : box.right - box.left, box.bottom - box.top };
}

// Leaves phase, current and the tracking timer alone: callers set the phase, and tracking has to
// go on after a pop so that the pointer's leaving is noticed.
void Hide(HWND tip)
{
    KillTimer(tip, kShowTimer);
    KillTimer(tip, kPopTimer);
    if (IsWindowVisible(tip))
        ShowWindow(tip, SW_HIDE);
}

// The full reset: with current at -1 and the phase Idle, the next tool the pointer meets waits for
// the initial delay.
void Leave(HWND tip, CToolTipState& state)
{
    Hide(tip);
    KillTimer(tip, kTrackTimer);
    state.current = -1;
    state.phase = CPhase::Idle;
}

// Goes on only from Waiting, so a late WM_TIMER, after a click or after the pointer has left,
// shows nothing.
void Show(HWND tip, CToolTipState& state)
{
    KillTimer(tip, kShowTimer);
    if (state.phase != CPhase::Waiting || state.current < 0)
        return;
    state.shown = TextOf(tip, state.tools[static_cast<size_t>(state.current)]);
    if (state.shown.IsEmpty()) {
        // Popped rather than Waiting, so a tool without text is not asked again while the pointer
        // stays on it.
        state.phase = CPhase::Popped;
        return;
    }
    const SIZE text = MeasureText(tip, state, state.shown);
    // Text of 100 x 16 gives a window of 108 x 20: margins of 3 and 1 on each side and a one-pixel
    // border all round.
    const LONG width = text.cx + 2 * kMarginX + 2; // and the border
    const LONG height = text.cy + 2 * kMarginY + 2;
    POINT at {};
    GetCursorPos(&at);
    at.y += kBelowPointer;
    const LONG screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const LONG screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (at.x + width > screenWidth)
        at.x = screenWidth - width;
    // On a screen 600 high with the pointer at 590 and a height of 20, the top of 610 does not fit
    // and becomes 610 - 20 - 20 - 2 = 568, so the tip ends 2 pixels above the pointer.
    if (at.y + height > screenHeight)
        at.y = at.y - kBelowPointer - height - 2; // above the pointer instead
    // Done last, so that a tip too large for the screen loses its right or bottom part and not the
    // start of its text.
    at.x = std::max<LONG>(at.x, 0);
    at.y = std::max<LONG>(at.y, 0);
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(tip, nullptr, TRUE);
    state.phase = CPhase::Shown;
    SetTimer(tip, kPopTimer, state.autoPop, nullptr);
}

// Where the pointer is now: on tool `hit` (or none) at `pt`.
void PointerAt(HWND tip, CToolTipState& state, int hit, POINT pt)
{
    if (hit == -1) {
        if (state.current != -1)
            Leave(tip, state);
        return;
    }
    if (!state.active)
        return;
    // On the same tool Shown and Popped stay as they are, so a tip clicked away does not return
    // until the pointer has been elsewhere.
    if (hit == state.current) {
        // Resting means not moving: a move while pending starts the wait again.
        if (state.phase == CPhase::Waiting && (pt.x != state.lastPoint.x || pt.y != state.lastPoint.y))
            SetTimer(tip, kShowTimer, state.initial, nullptr);
        state.lastPoint = pt;
        return;
    }
    // Read before the phase is overwritten. Going straight from a visible tip to another tool uses
    // the shorter reshow delay; crossing a gap goes through Leave, and the initial delay applies
    // again.
    const bool wasShown = state.phase == CPhase::Shown;
    Hide(tip);
    state.current = hit;
    state.phase = CPhase::Waiting;
    state.lastPoint = pt;
    SetTimer(tip, kShowTimer, wasShown ? state.reshow : state.initial, nullptr);
    // Polling is needed because a window gets no ordinary mouse messages once the pointer has left
    // it.
    SetTimer(tip, kTrackTimer, kTrackPeriod, nullptr);
}

void Relay(HWND tip, CToolTipState& state, const MSG& msg)
{
    if (!IsMouseMessage(msg.message) || msg.message == WM_MOUSEWHEEL)
        return;
    // The coordinates are signed 16-bit values: with the mouse captured, a point left of the
    // window has a negative x, and 0xFFFF must read as -1.
    const POINT pt { static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam)) };
    if (msg.message != WM_MOUSEMOVE) {
        // Any button: the tip goes and stays away while the pointer is on the tool.
        if (msg.message != WM_LBUTTONUP && msg.message != WM_RBUTTONUP && state.current != -1) {
            Hide(tip);
            state.phase = CPhase::Popped;
        }
        return;
    }
    PointerAt(tip, state, ToolAt(state, msg.hwnd, pt), pt);
}

// The delay is the low word read as signed, so it reaches 32767 at most, and a negative value asks
// for defaults built on the double-click time. With 500 ms, TTDT_AUTOMATIC gives 500 initial, 5000
// until the pop and 100 for reshow; an explicit 300 gives 300, 3000 and 60.
void SetDelay(CToolTipState& state, WPARAM which, LPARAM value)
{
    const int ms = static_cast<short>(LOWORD(static_cast<DWORD>(value)));
    const UINT base = GetDoubleClickTime();
    switch (which) {
    case TTDT_AUTOMATIC: {
        const UINT t = ms < 0 ? base : static_cast<UINT>(ms);
        state.initial = t;
        state.autoPop = 10 * t;
        state.reshow = t / 5;
        break;
    }
    case TTDT_INITIAL: state.initial = ms < 0 ? base : static_cast<UINT>(ms); break;
    case TTDT_AUTOPOP: state.autoPop = ms < 0 ? 10 * base : static_cast<UINT>(ms); break;
    case TTDT_RESHOW: state.reshow = ms < 0 ? base / 5 : static_cast<UINT>(ms); break;
    default: break;
    }
}

// A resource string is loaded here, once, while callback text is fetched each time TextOf runs.
// Null must be ruled out before IS_INTRESOURCE, which would take it for id 0.
void SetToolText(CTool& tool, const TTTOOLINFOW& info)
{
    tool.callback = info.lpszText == LPSTR_TEXTCALLBACKW;
    tool.hinst = info.hinst;
    if (tool.callback || info.lpszText == nullptr)
        tool.text.Empty();
    else if (IS_INTRESOURCE(info.lpszText))
        tool.text = LoadText(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)));
    else
        tool.text = CString(info.lpszText);
}

// Draws the text Show stored instead of calling TextOf, so a repaint sends no notification and the
// text is the one that was measured.
void Paint(HWND tip, const CToolTipState& state)
{
    CPaintScope painter(tip);
    const HDC dc = painter.Dc();
    RECT r = painter.Client();
    FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    InflateRect(&r, -kMarginX, -kMarginY);
    DrawTextW(dc, state.shown.GetString(), state.shown.GetLength(), &r, TextFormat(tip, state));
}

} // namespace

LRESULT ToolTipWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        // Always a topmost tool popup with a border, whatever it was made with.
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>((StyleOf(hwnd) & ~(WS_CHILD | WS_VISIBLE | WS_CAPTION)) | WS_POPUP | WS_BORDER));
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
        // Replaces the record's fixed delays with ones based on the double-click time.
        SetDelay(*States().Get(hwnd), TTDT_AUTOMATIC, -1);
        return 0;
    }
    case WM_PAINT:
        Paint(hwnd, *States().Get(hwnd));
        return 0;
    // Hit tests pass through to the window beneath, so a tip lying over its tool does not take the
    // pointer from it.
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_DESTROY:
        // Has to happen while the tool list still exists, since WM_NCDESTROY drops it. A hook left
        // behind would go on relaying messages to a destroyed tooltip.
        for (const CTool& tool : States().Get(hwnd)->tools)
            if (tool.flags & TTF_SUBCLASS)
                Unsubclass(hwnd, ToolWindow(tool));
        break;
    case WM_NCDESTROY:
        States().Drop(hwnd);
        break;
    case WM_TIMER: {
        const auto state = States().Get(hwnd);
        if (wParam == kShowTimer) {
            Show(hwnd, *state);
        } else if (wParam == kPopTimer) {
            Hide(hwnd);
            state->phase = CPhase::Popped;
        } else if (wParam == kTrackTimer) {
            POINT pt {};
            GetCursorPos(&pt);
            const int hit = ToolUnderPointer(*state);
            // Polling reports only a change of tool; the wait is started again just by relayed
            // moves.
            if (hit != state->current)
                PointerAt(hwnd, *state, hit, pt);
        }
        return 0;
    }
    case TTM_ADDTOOLW: {
        const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        // Shorter records that end before lParam are accepted, and lParam is then taken as 0
        // instead of being read past the record's end.
        if (info == nullptr || info->cbSize < offsetof(TTTOOLINFOW, lParam))
            return FALSE;
        const auto state = States().Get(hwnd);
        if (state->Find(*info) != -1)
            return FALSE;
        CTool tool;
        tool.flags = info->uFlags;
        tool.hwnd = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        tool.data = info->cbSize >= offsetof(TTTOOLINFOW, lpReserved) ? info->lParam : 0;
        SetToolText(tool, *info);
        if (tool.flags & TTF_SUBCLASS)
            Subclass(hwnd, ToolWindow(tool));
        state->tools.push_back(tool);
        return TRUE;
    }
    case TTM_DELTOOLW: {
        const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        const auto state = States().Get(hwnd);
        const int at = info != nullptr ? state->Find(*info) : -1;
        if (at == -1)
            return 0;
        // Tools after the removed one move down by one: removing tool 1 while current is 3 makes
        // it 2. Removing the current tool resets everything first.
        if (state->current == at)
            Leave(hwnd, *state);
        else if (state->current > at)
            --state->current;
        // Copied because erase destroys the element, while ToolWindow needs its flags and handles
        // afterwards.
        const CTool gone = state->tools[static_cast<size_t>(at)];
        state->tools.erase(state->tools.begin() + at);
        if (gone.flags & TTF_SUBCLASS)
            Unsubclass(hwnd, ToolWindow(gone));
        return 0;
    }
    case TTM_NEWTOOLRECTW:
    case TTM_UPDATETIPTEXTW: {
        const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        const auto state = States().Get(hwnd);
        const int at = info != nullptr ? state->Find(*info) : -1;
        if (at == -1)
            return 0;
        CTool& tool = state->tools[static_cast<size_t>(at)];
        if (message == TTM_NEWTOOLRECTW) {
            tool.rect = info->rect;
        } else {
            SetToolText(tool, *info);
            if (state->current == at && state->phase == CPhase::Shown) {
                // Show acts only in Waiting, so the phase is set back to make it fetch, measure
                // and place the tip anew.
                state->phase = CPhase::Waiting;
                Show(hwnd, *state);
            }
        }
        return 0;
    }
    case TTM_GETTEXTW: {
        // The text as the tip would show it now, cut to wParam units.
        auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
        const auto state = States().Get(hwnd);
        const int at = info != nullptr ? state->Find(*info) : -1;
        if (at == -1 || info->lpszText == nullptr || wParam == 0)
            return 0;
        const CString text = TextOf(hwnd, state->tools[static_cast<size_t>(at)]);
        // wParam counts the terminator: with 5, a text of 7 units gives 4 and a null. The test for
        // 0 above keeps n from becoming negative.
        const int n = std::min(text.GetLength(), static_cast<int>(wParam) - 1);
        std::copy_n(text.GetString(), n, info->lpszText);
        info->lpszText[n] = u'\0';
        return n;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(States().Get(hwnd)->tools.size());
    case TTM_ACTIVATE: {
        const auto state = States().Get(hwnd);
        state->active = wParam != 0;
        if (!state->active)
            Leave(hwnd, *state);
        return 0;
    }
    case TTM_SETMAXTIPWIDTH: {
        const auto state = States().Get(hwnd);
        const int previous = state->maxWidth;
        state->maxWidth = static_cast<int>(lParam) < 0 ? -1 : static_cast<int>(lParam);
        return previous;
    }
    case TTM_GETMAXTIPWIDTH:
        return States().Get(hwnd)->maxWidth;
    case TTM_SETDELAYTIME:
        SetDelay(*States().Get(hwnd), wParam, lParam);
        return 0;
    case TTM_GETDELAYTIME: {
        const auto state = States().Get(hwnd);
        switch (wParam) {
        case TTDT_INITIAL:
        case TTDT_AUTOMATIC: return state->initial;
        case TTDT_AUTOPOP: return state->autoPop;
        case TTDT_RESHOW: return state->reshow;
        default: return 0;
        }
    }
    case TTM_POP: {
        const auto state = States().Get(hwnd);
        Hide(hwnd);
        // With no tool under the pointer the phase stays Idle.
        if (state->current != -1)
            state->phase = CPhase::Popped;
        return 0;
    }
    case TTM_RELAYEVENT:
        if (const auto* msg = reinterpret_cast<const MSG*>(lParam))
            Relay(hwnd, *States().Get(hwnd), *msg);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
