/*
 * Moves, sizes, shows and hides the windows of this process, and converts between client and
 * screen coordinates. A show command is turned into a placement, the placement into a rectangle,
 * and SetWindowPos then writes that rectangle, updates z-order and visibility, and tells the
 * window and the display. Window objects are shared state read and changed under WindowLock.
 * Messages are sent with the lock released, so a window is looked up again by its handle after a
 * send instead of keeping the earlier pointer. Functions that take a CWindowObject lock nothing
 * themselves and rely on their caller for it.
 */
#include "platform/ui/WindowPlacement.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowHandles.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>

namespace {

// Both the left and the top of a minimized window. With the size below, its rectangle is (-32000,
// -32000) to (-31840, -31972), far from any normal position.
constexpr LONG kMinimizedAt = -32000;
constexpr SIZE kMinimizedSize { 160, 28 };

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// Mirrors the style bits: Minimized is WS_MINIMIZE, Maximized is WS_MAXIMIZE, and Normal is
// neither of them.
enum class EPlacement { Normal, Minimized, Maximized };

// Under WindowLock: the rectangle and style bits for a placement; a
// maximized one is `maximized`.
RECT PlacementRect(CWindowObject& window, EPlacement placement, const RECT& maximized)
{
    // The rectangle is saved only on the way out of the normal state. From maximized to minimized,
    // window.rect is the maximized rectangle, and saving it would lose the place to restore to.
    const bool wasNormal = !(window.style & (WS_MINIMIZE | WS_MAXIMIZE));
    if (wasNormal)
        window.normalRect = window.rect;
    // Both bits go first, so that at most one is set after the switch.
    window.style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    switch (placement) {
    case EPlacement::Minimized:
        window.style |= WS_MINIMIZE;
        return RECT { kMinimizedAt, kMinimizedAt, kMinimizedAt + kMinimizedSize.cx, kMinimizedAt + kMinimizedSize.cy };
    case EPlacement::Maximized:
        window.style |= WS_MAXIMIZE;
        return maximized;
    case EPlacement::Normal:
        break;
    }
    return window.normalRect;
}

// Changes the placement; false when the window is gone.
bool Place(HWND hwnd, EPlacement placement)
{
    // The maximized rectangle is worked out before the lock is taken, because QueryMinMaxInfo
    // sends the window a message and takes the lock itself.
    RECT maximized {};
    if (placement == EPlacement::Maximized) {
        const MINMAXINFO info = QueryMinMaxInfo(hwnd);
        // The window's answer is held to its own tracking limits: a maximized size of 1920 x 1040
        // with a largest tracking size of 1000 x 800 gives 1000 x 800, still at ptMaxPosition.
        const SIZE size = ClampToTracking(info, SIZE { info.ptMaxSize.x, info.ptMaxSize.y });
        maximized = RECT { info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + size.cx,
            info.ptMaxPosition.y + size.cy };
    }
    RECT rect {};
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        if (!window)
            return false;
        // A window already in the asked placement is left alone: no message goes out and a
        // maximized window is not measured anew.
        const bool already = placement == EPlacement::Normal
            ? !(window->style & (WS_MINIMIZE | WS_MAXIMIZE))
            : (window->style & (placement == EPlacement::Minimized ? WS_MINIMIZE : WS_MAXIMIZE)) != 0;
        if (already)
            return true;
        // Style bits and normalRect change here, ahead of the move, so a WM_WINDOWPOSCHANGING
        // handler already sees the new style.
        rect = PlacementRect(*window, placement, maximized);
    }
    // SWP_FRAMECHANGED has the frame drawn for the new style. Activation is left to ShowWindow,
    // which makes a second SetWindowPos call for it.
    return SetWindowPos(hwnd, nullptr, rect.left, rect.top, Width(rect), Height(rect),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED)
        != FALSE;
}

// Takes WindowLock itself and finds the window anew, so SetWindowPos can ask after its own locked
// block, right before activating.
bool IsTopLevelOfThisThread(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return window && !(window->style & WS_CHILD) && !window->parent
        && window->threadId == GetCurrentThreadId();
}

// A top-level window of the process (not one of SetWindowPos's places).
bool IsTopLevelWindow(HWND hwnd)
{
    // These four values name a position in the z-order, not a window, so they are turned away
    // before the lookup.
    if (hwnd == HWND_TOP || hwnd == HWND_BOTTOM || hwnd == HWND_TOPMOST || hwnd == HWND_NOTOPMOST)
        return false;
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return window && !(window->style & WS_CHILD) && !window->parent;
}

} // namespace

// Adds the client origin of the parent, which ClientOriginOnScreen gets by calling this function
// for that parent; the recursion ends at a window without one. A child at (10, 20) in a parent
// whose client area starts at (104, 123) is at (114, 143) on the screen. The parents are looked up
// without locking, so the caller holds WindowLock.
RECT WindowRectOnScreen(const CWindowObject& window)
{
    RECT rect = window.rect;
    if (const CWindowObject* parent = window.parent ? FindLocalWindow(window.parent) : nullptr) {
        const POINT origin = ClientOriginOnScreen(*parent);
        rect.left += origin.x;
        rect.right += origin.x;
        rect.top += origin.y;
        rect.bottom += origin.y;
    }
    return rect;
}

// A top-level window at (100, 100) with a left inset of 4 and a top inset of 23 has its client
// origin at (104, 123).
POINT ClientOriginOnScreen(const CWindowObject& window)
{
    const RECT rect = WindowRectOnScreen(window);
    const RECT insets = FrameInsets(window.style, window.exStyle);
    return POINT { rect.left + insets.left, rect.top + insets.top };
}

RECT ClientRectOf(const CWindowObject& window)
{
    // The small rectangle a minimized window keeps must not be measured, as it is only a parking
    // place.
    if (window.style & WS_MINIMIZE)
        return RECT {};
    // A window's own scroll bars lie inside its frame at the right and the bottom.
    const RECT insets = FrameInsets(window.style, window.exStyle);
    const LONG bars = (window.style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    const LONG barsBelow = (window.style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0;
    // Held at zero, so a window smaller than its frame gets an empty client area and not a
    // negative one: a width of 20 less insets of 4 and 4 and a bar of 17 would be -5.
    return RECT { 0, 0, std::max<LONG>(Width(window.rect) - insets.left - insets.right - bars, 0),
        std::max<LONG>(Height(window.rect) - insets.top - insets.bottom - barsBelow, 0) };
}

bool TakesTrackingLimits(DWORD style) { return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)); }

// Call it without WindowLock held: it takes the lock for the parent lookup and then sends a
// message whose handler may use other window functions.
MINMAXINFO QueryMinMaxInfo(HWND hwnd)
{
    MINMAXINFO info;
    RECT maximized = WorkArea();
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        // A child's rectangle counts from its parent's client corner, and ClientRectOf starts at
        // (0, 0), so the result serves as position and size without conversion.
        if (const CWindowObject* parent = window && window->parent ? FindLocalWindow(window->parent) : nullptr)
            maximized = ClientRectOf(*parent);
    }
    info.ptMaxPosition = POINT { maximized.left, maximized.top };
    info.ptMaxSize = POINT { Width(maximized), Height(maximized) };
    info.ptMinTrackSize = POINT { GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK) };
    info.ptMaxTrackSize = POINT { GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK) };
    // The defaults must be in place before this: the handler edits the structure through the
    // pointer, and what it leaves untouched stays as the default.
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

// With a minimum of 900 and a maximum of 800, a width of 500 passes the upper limit as 500 and is
// then raised to 900.
SIZE ClampToTracking(const MINMAXINFO& info, SIZE size)
{
    // The smallest size wins over the largest, as on Windows.
    size.cx = std::max<LONG>(std::min<LONG>(size.cx, info.ptMaxTrackSize.x), info.ptMinTrackSize.x);
    size.cy = std::max<LONG>(std::min<LONG>(size.cy, info.ptMaxTrackSize.y), info.ptMinTrackSize.y);
    return size;
}

// Runs in four steps: check the call and complete the WINDOWPOS, let the window change it, apply
// it under the lock, then activate, tell the display and notify with the lock released.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WINDOWPOS pos { hwnd, insertAfter, x, y, cx, cy, flags };
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if ((flags & SWP_SHOWWINDOW) && (flags & SWP_HIDEWINDOW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The current place and size are filled in so that the handler sees real numbers, and
        // because the write below uses pos as it stands without looking at SWP_NOMOVE or
        // SWP_NOSIZE.
        if (flags & SWP_NOMOVE) {
            pos.x = window->rect.left;
            pos.y = window->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = Width(window->rect);
            pos.cy = Height(window->rect);
        }
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The handler may have changed the flags as well as the numbers, so pos.flags, not the flags
    // parameter, decides from here on. Focus and activation are given up while the window is still
    // visible.
    if (pos.flags & SWP_HIDEWINDOW)
        ForgetFocusAndActivation(hwnd);
    bool shown = false;
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        // The lock was released for the message, and the handler may have destroyed the window, so
        // the pointer from the first block cannot be reused.
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Kept for the comparisons below and for InvalidateUncovered, which needs the place the
        // window is leaving.
        const RECT before = window->rect;
        // A negative width or height counts as zero, so right is never left of left and bottom
        // never above top.
        window->rect = RECT { pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0) };
        const bool resized = Width(before) != Width(window->rect) || Height(before) != Height(window->rect);
        const bool moved = before.left != window->rect.left || before.top != window->rect.top;
        // Must come before WS_VISIBLE is cleared further down, since the test relies on it.
        // SWP_NOREDRAW holds this back for a move or resize, but not for hiding.
        if ((window->style & WS_VISIBLE)
            && ((pos.flags & SWP_HIDEWINDOW) || ((moved || resized) && !(pos.flags & SWP_NOREDRAW))))
            InvalidateUncovered(*window, before);
        if (!(pos.flags & SWP_NOZORDER)) {
            // Only a window without a parent gains or loses WS_EX_TOPMOST, and the bit is settled
            // before PlaceInZOrder runs.
            if (!window->parent && pos.hwndInsertAfter == HWND_TOPMOST)
                window->exStyle |= WS_EX_TOPMOST;
            else if (!window->parent && pos.hwndInsertAfter == HWND_NOTOPMOST)
                window->exStyle &= ~WS_EX_TOPMOST;
            PlaceInZOrder(*window, pos.hwndInsertAfter);
        }
        // Showing a visible window or hiding a hidden one changes no bit and falls through to the
        // redraw test. A top-level window that only moved is not redrawn.
        if ((pos.flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE)) {
            window->style |= WS_VISIBLE;
            InvalidateShownTree(*window);
        } else if ((pos.flags & SWP_HIDEWINDOW) && (window->style & WS_VISIBLE)) {
            window->style &= ~WS_VISIBLE;
            ValidateTree(*window);
        } else if ((resized || (moved && window->parent)) && !(pos.flags & SWP_NOREDRAW) && IsShownOnScreen(*window)) {
            // A child draws into its top-level window's pixels: moved, it is
            // drawn again where it is now.
            InvalidateShownTree(*window);
        }
        // Remembered under the lock for the activation test, which runs after the lock is
        // released.
        shown = (window->style & WS_VISIBLE) != 0;
    }
    if (!(pos.flags & SWP_NOACTIVATE) && shown && IsTopLevelOfThisThread(hwnd))
        ActivateWindow(hwnd);
    DisplayWindowChanged(hwnd);
    // Placed right behind another top-level window: the display's stacking
    // follows (a raise it already follows through activation).
    if (!(pos.flags & SWP_NOZORDER) && pos.hwndInsertAfter != hwnd && IsTopLevelWindow(hwnd)
        && IsTopLevelWindow(pos.hwndInsertAfter))
        DisplayPlaceBehind(hwnd, pos.hwndInsertAfter);
    // A changed frame (an edge style taken off) changes the client area:
    // the window hears its client size again.
    if (pos.flags & SWP_FRAMECHANGED) {
        // The flag is cleared in the structure that goes out with WM_WINDOWPOSCHANGED, so the
        // receiver takes it as a resize. If the caller passed SWP_NOSIZE, cx and cy were filled
        // with the current size above.
        pos.flags &= ~SWP_NOSIZE;
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
    }
    // Sent last, when rectangle, styles, z-order and activation are settled, and also when
    // SWP_NOSENDCHANGING suppressed the first message.
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The zeros are ignored because of the two flags. SWP_NOACTIVATE is absent, so a shown top-level
// window of the calling thread is activated as well.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {

// A rectangle of a window of this process; the desktop's is the screen.
BOOL WindowRectangle(HWND hwnd, RECT* rect, RECT (*of)(const CWindowObject&))
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The desktop has no window object to look up here, so it is answered first; the null test
    // keeps a null handle from being taken for it.
    if (hwnd && hwnd == DesktopWindowHandle()) {
        *rect = ScreenRect();
        return TRUE;
    }
    // Held while `of` runs, because WindowRectOnScreen follows the parent chain.
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = of(*window);
    return TRUE;
}

} // namespace

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    return WindowRectangle(hwnd, rect, [](const CWindowObject& w) { return WindowRectOnScreen(w); });
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    return WindowRectangle(hwnd, rect, [](const CWindowObject& w) { return ClientRectOf(w); });
}

namespace {

bool ClientOrigin(HWND hwnd, POINT& origin)
{
    // Client and screen coordinates are the same for the desktop, so converting leaves a point
    // unchanged.
    if (hwnd && hwnd == DesktopWindowHandle()) {
        origin = POINT {};
        return true;
    }
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    origin = ClientOriginOnScreen(*window);
    return true;
}

} // namespace

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    POINT origin;
    // The origin is read only after ClientOrigin has succeeded and set it. With an origin of (104,
    // 123), client point (5, 5) becomes (109, 128), and ScreenToClient turns that back into (5,
    // 5).
    if (!point || !ClientOrigin(hwnd, origin))
        return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    POINT origin;
    if (!point || !ClientOrigin(hwnd, origin))
        return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// The result tells the earlier state of the window's own WS_VISIBLE bit, not success, and takes no
// account of hidden ancestors.
BOOL ShowWindow(HWND hwnd, int command)
{
    bool wasVisible = false;
    {
        std::unique_lock lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            // Released first, so the lock is not held across a call to another process.
            lock.unlock();
            // Another process's window: its own thread shows it.
            if (const std::optional<BOOL> foreign = BusShowWindow(hwnd, command))
                return *foreign;
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (window->style & WS_VISIBLE) != 0;
    }
    if (command == SW_HIDE) {
        // Hiding a hidden window sends nothing and changes nothing.
        if (wasVisible) {
            SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return wasVisible ? TRUE : FALSE;
    }
    EPlacement placement = EPlacement::Normal;
    // Set for SW_SHOW and SW_SHOWNA, which change visibility only: a minimized window shown this
    // way stays minimized.
    bool keepPlacement = false;
    bool activate = true;
    switch (command) {
    // These end at the normal rectangle, also for a window that was maximized before it was
    // minimized.
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        break;
    case SW_SHOWNOACTIVATE:
        activate = false;
        break;
    case SW_SHOW:
        keepPlacement = true;
        break;
    case SW_SHOWNA:
        keepPlacement = true;
        activate = false;
        break;
    case SW_SHOWMAXIMIZED:
        placement = EPlacement::Maximized;
        break;
    case SW_SHOWMINIMIZED:
        placement = EPlacement::Minimized;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        placement = EPlacement::Minimized;
        activate = false;
        break;
    default:
        // An unknown command is refused here, before any message is sent or state changed.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!wasVisible)
        SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    // SWP_NOACTIVATE only keeps the window from gaining activation; giving up what it has needs
    // this call. SW_SHOWMINNOACTIVE leaves activation as it is.
    if (command == SW_MINIMIZE)
        ForgetFocusAndActivation(hwnd);
    // Placed before it is shown, so a hidden window appears at its new rectangle at once.
    if (!keepPlacement)
        Place(hwnd, placement);
    // Needed for a visible window too: no visibility changes then, but this is the call that
    // activates it.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
        SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (activate ? 0 : SWP_NOACTIVATE));
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        if (const CWindowObject* window = FindLocalWindow(hwnd))
            return IsShownOnScreen(*window) ? TRUE : FALSE;
    }
    // For a window of another process only its own WS_VISIBLE bit is tested, without a walk
    // through ancestors.
    const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
    return foreign && (foreign->style & WS_VISIBLE) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        if (const CWindowObject* window = FindLocalWindow(hwnd))
            return (window->style & WS_MINIMIZE) ? TRUE : FALSE;
    }
    const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
    return foreign && (foreign->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return window && (window->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT work = WorkArea();
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool minimized = (window->style & WS_MINIMIZE) != 0;
    const bool maximized = (window->style & WS_MAXIMIZE) != 0;
    placement->flags = 0;
    // Minimized is tested first, so it wins if both bits are set.
    placement->showCmd = minimized ? SW_SHOWMINIMIZED : maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT { kMinimizedAt, kMinimizedAt };
    placement->ptMaxPosition = window->parent ? POINT {} : POINT { work.left, work.top };
    // normalRect is refreshed only when a window leaves the normal state, so it may be out of date
    // for a normal window that has moved since; there the current rectangle is the answer.
    placement->rcNormalPosition = minimized || maximized ? window->normalRect : window->rect;
    return TRUE;
}
