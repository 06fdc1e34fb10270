/*
 * Implements window creation and destruction, the default message handling, and access to window
 * words and text, in the Win32 manner. Window objects sit in a table keyed by handle and guarded
 * by WindowLock. Functions here look a window up, copy what they need under the lock, and release
 * it before sending a message, because that mutex is not recursive and window procedures call back
 * into this code. Any message may destroy its window, so code that continues afterwards goes by
 * handle and looks the window up again. Creation runs from MakeWindow through WM_NCCREATE and
 * WM_CREATE to ShowWindow; destruction runs from HideForDestruction through SendDestroy to
 * SendNcDestroy, which unlinks the object last.
 */
#include "platform/ui/Window.h"

#include "platform/ui/ScrollBar.h"
#include "platform/ui/WindowScrollBars.h"

#include "platform/ui/DefaultPaint.h"
#include "platform/ui/DisplayBackend.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Caret.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Imm.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuObject.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/SessionSources.h"
#include "platform/ui/WindowHandles.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

using Lock = std::unique_lock<std::mutex>;

// Result of MakeWindow: either window is set and error stays ERROR_SUCCESS, or window is null and
// error holds the code for SetLastError.
struct CCreation {
    std::shared_ptr<CWindowObject> window;
    DWORD error { ERROR_SUCCESS };
};

// Turns the creation arguments into a rectangle. A default x replaces y as well, and a default
// width replaces height, so the second value of each pair is ignored in that case.
RECT InitialRect(DWORD style, int x, int y, int width, int height)
{
    // CW_USEDEFAULT only means something for top-level windows.
    if (!(style & WS_CHILD)) {
        if (x == CW_USEDEFAULT) {
            const POINT at = DefaultWindowPosition();
            x = at.x;
            y = at.y;
        }
        if (width == CW_USEDEFAULT) {
            const SIZE size = DefaultWindowSize();
            width = size.cx;
            height = size.cy;
        }
    }
    // Still a default here means a child window: its position becomes 0,0 and its size 0 by 0.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
        width = height = 0;
    // Negative sizes become zero, so right and bottom do not fall before left and top: x 10 with
    // width -5 gives the range 10 to 10.
    width = std::max(width, 0);
    height = std::max(height, 0);
    return RECT { x, y, x + width, y + height };
}

// Builds the object and links it into the tree, under WindowLock.
CCreation MakeWindow(HWND hwnd, DWORD exStyle, LPCWSTR className, DWORD style, const RECT& rect, HWND parent,
    HMENU menu, HINSTANCE instance)
{
    CCreation made;
    // The checks that can fail come before the window is inserted and the class count is raised,
    // so an error return has nothing to undo.
    const std::shared_ptr<CWindowClass> windowClass = FindWindowClass(className);
    if (!windowClass) {
        made.error = ERROR_CANNOT_FIND_WND_CLASS;
        return made;
    }
    auto window = std::make_shared<CWindowObject>();
    if (style & WS_CHILD) {
        // A child needs a real window above it; no parent, the message-only marker and the desktop
        // are all refused.
        if (!parent || parent == HWND_MESSAGE || parent == DesktopWindowHandle()) {
            made.error = ERROR_TLW_WITH_WSCHILD;
            return made;
        }
        if (!FindLocalWindow(parent)) {
            made.error = ERROR_INVALID_WINDOW_HANDLE;
            return made;
        }
        window->parent = parent;
    } else if (parent == HWND_MESSAGE) {
        window->messageOnly = true;
    } else if (parent && parent != DesktopWindowHandle()) {
        // The owner is a top-level window even if the caller named a control: passing a button
        // makes the dialog that holds it the owner.
        window->owner = TopLevelAncestor(parent);
        if (!window->owner) {
            made.error = ERROR_INVALID_WINDOW_HANDLE;
            return made;
        }
    }
    // WS_OVERLAPPED is zero and can't be tested as a bit, so an overlapped window is recognised by
    // having neither WS_CHILD nor WS_POPUP.
    if (!(style & (WS_CHILD | WS_POPUP))) {
        style |= WS_CLIPSIBLINGS | WS_CAPTION;
        exStyle |= WS_EX_WINDOWEDGE;
    }
    window->hwnd = hwnd;
    window->threadId = GetCurrentThreadId();
    window->windowClass = windowClass;
    // The procedure is copied per window, so that subclassing through GWLP_WNDPROC changes this
    // window and not its class.
    window->proc = windowClass->info.lpfnWndProc;
    // Visibility and the minimized / maximized state come after WM_CREATE.
    window->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    window->exStyle = exStyle;
    window->id = reinterpret_cast<LONG_PTR>(menu);
    window->instance = instance;
    window->extra.assign(static_cast<std::size_t>(windowClass->info.cbWndExtra), 0);
    window->rect = rect;
    window->normalRect = rect;
    CurrentThreadQueue();
    InsertLocalWindow(window);
    PlaceInZOrder(*window, HWND_TOP);
    // Counts the live windows of the class; Unlink takes this one off again.
    ++windowClass->windowCount;
    made.window = window;
    return made;
}

// The last step of destruction: the object leaves the tree and the table.
void Unlink(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    // The shared pointer keeps the object alive past EraseLocalWindow. It is declared after the
    // lock, so it is released before the lock is.
    const std::shared_ptr<CWindowObject> window = FindLocalWindowShared(hwnd);
    if (!window)
        return;
    std::erase(SiblingList(*window), hwnd);
    if (const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(window->threadId))
        queue->ForgetWindow(hwnd);
    --window->windowClass->windowCount;
    EraseLocalWindow(hwnd);
}

// Returns a copy, so callers can walk it without the lock while handlers add or remove children. A
// handle in it may be stale by the time it is used.
std::vector<HWND> ChildrenOf(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return window ? window->children : std::vector<HWND> {};
}

// Sends WM_DESTROY to the parent first, then down the tree. A handle whose window has gone in the
// meantime is skipped.
void SendDestroy(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        if (!window)
            return;
        // Set before the message goes out, so a DestroyWindow call from inside the handler returns
        // TRUE at once instead of starting a second destruction.
        window->destroying = true;
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // The children are listed after the parent's handler has run, so those it destroyed itself are
    // no longer in the list.
    for (HWND child : ChildrenOf(hwnd))
        SendDestroy(child);
}

// Works from the leaves upward, the reverse of SendDestroy. Unlink comes last because the window
// must still be found by its handle while it handles WM_NCDESTROY.
void SendNcDestroy(HWND hwnd)
{
    for (HWND child : ChildrenOf(hwnd))
        SendNcDestroy(child);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    DropCaretOf(hwnd); // the caret goes with its window
    DropSystemMenu(hwnd);
    Unlink(hwnd);
}

// Leaves out windows already being destroyed and those of other threads, which DestroyWindow would
// refuse with ERROR_ACCESS_DENIED.
std::vector<HWND> OwnedWindowsOf(HWND owner)
{
    std::lock_guard lock(WindowLock());
    std::vector<HWND> owned;
    ForEachLocalWindow([&](CWindowObject& window) {
        if (window.owner == owner && !window.destroying && window.threadId == GetCurrentThreadId())
            owned.push_back(window.hwnd);
    });
    return owned;
}

// Clears WS_VISIBLE directly rather than through ShowWindow, before the first WM_DESTROY is sent.
void HideForDestruction(HWND hwnd)
{
    ForgetFocusAndActivation(hwnd);
    std::lock_guard lock(WindowLock());
    if (CWindowObject* window = FindLocalWindow(hwnd)) {
        window->style &= ~WS_VISIBLE;
        ValidateTree(*window);
    }
}

// Copies the window's text the WM_GETTEXT way: cut to fit, terminated.
LRESULT CopyText(const CString& text, WPARAM capacity, LPWSTR buffer)
{
    // The zero test also protects the subtraction below, where capacity - 1 would wrap to a huge
    // count.
    if (!buffer || capacity == 0)
        return 0;
    // One place is kept for the terminator: a text of 6 characters with capacity 5 copies 4,
    // writes the zero at index 4 and returns 4.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), capacity - 1);
    std::copy_n(text.Str().data(), count, buffer);
    buffer[count] = 0;
    return static_cast<LRESULT>(count);
}

// The window's system menu below its caption's left end; the chosen item
// comes back as WM_SYSCOMMAND.
void OpenSystemMenu(HWND hwnd)
{
    if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_SYSMENU))
        return;
    const HMENU menu = GetSystemMenu(hwnd, FALSE);
    RECT window {};
    GetWindowRect(hwnd, &window);
    POINT client {};
    ClientToScreen(hwnd, &client);
    // TPM_RETURNCMD makes the call return the chosen item's identifier, or 0 if the menu was
    // dismissed, instead of posting a command.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON,
        window.left, client.y, 0, hwnd, nullptr));
    // Messages are handled while the menu is open, so the window may be gone by now. The choice is
    // sent as a message so that the window's own procedure sees it before the default does.
    if (chosen != 0 && IsWindow(hwnd))
        SendMessageW(hwnd, WM_SYSCOMMAND, chosen, 0);
}

LRESULT DefaultSysCommand(HWND hwnd, WPARAM command, LPARAM lParam)
{
    // The low four bits of a system command carry extra detail and are masked off to choose the
    // case: 0xF002 is handled as SC_SIZE, 0xF000. TrackMoveOrSize gets the unmasked command, so
    // that detail reaches it.
    switch (command & 0xFFF0) {
    case SC_KEYMENU:
        if (lParam == ' ')
            OpenSystemMenu(hwnd);
        break;
    case SC_MOUSEMENU:
        OpenSystemMenu(hwnd);
        break;
    case SC_CLOSE:
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        break;
    case SC_MINIMIZE:
        ShowWindow(hwnd, SW_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        ShowWindow(hwnd, SW_MAXIMIZE);
        break;
    case SC_RESTORE:
        ShowWindow(hwnd, SW_RESTORE);
        break;
    case SC_MOVE:
    case SC_SIZE:
        TrackMoveOrSize(hwnd, command, lParam);
        break;
    case SC_VSCROLL:
    case SC_HSCROLL:
        // The cast to SHORT keeps the sign of the coordinates: a low word of 0xFFF6 is x = -10, as
        // on a monitor left of the primary one.
        TrackWindowScrollBar(hwnd, (command & 0xFFF0) == SC_VSCROLL ? SB_VERT : SB_HORZ,
            POINT { static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)) });
        break;
    default:
        break;
    }
    return 0;
}

bool IsLocalWindow(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    return FindLocalWindow(hwnd) != nullptr;
}

// Sends WM_SIZE and then WM_MOVE, leaving out the one that SWP_NOSIZE or SWP_NOMOVE rules out.
// Both use values gathered before the first send, so a WM_SIZE handler that moves the window does
// not alter the WM_MOVE that follows.
void SendMoveAndSize(HWND hwnd, UINT flags)
{
    RECT client {};
    POINT origin {};
    WPARAM state = SIZE_RESTORED;
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window)
            return;
        client = ClientRectOf(*window);
        origin = ClientOriginOnScreen(*window);
        // A child reports its position relative to its parent's client area: a client origin at
        // 130,90 on screen with the parent's at 100,50 gives 30,40. Other windows report screen
        // coordinates.
        if (window->parent) {
            if (const CWindowObject* parent = FindLocalWindow(window->parent)) {
                const POINT parentOrigin = ClientOriginOnScreen(*parent);
                origin.x -= parentOrigin.x;
                origin.y -= parentOrigin.y;
            }
        }
        if (window->style & WS_MINIMIZE)
            state = SIZE_MINIMIZED;
        else if (window->style & WS_MAXIMIZE)
            state = SIZE_MAXIMIZED;
    }
    if (!(flags & SWP_NOSIZE))
        SendMessageW(hwnd, WM_SIZE, state,
            MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    if (!(flags & SWP_NOMOVE))
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
}

// Atomic because the hook is shared by the whole process and windows may be created on several
// threads.
std::atomic<WindowCreationHook> g_creationHook { nullptr };

} // namespace

void SetWindowCreationHook(WindowCreationHook hook) { g_creationHook.store(hook); }

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    const HWND hwnd = AllocateWindowHandle();
    if (!hwnd)
        return nullptr;
    RECT rect = InitialRect(style, x, y, width, height);
    // Held across the size query below, whose handler runs foreign code: the object stays valid
    // for the write to its rectangles even if it has left the table by then.
    std::shared_ptr<CWindowObject> object;
    {
        std::lock_guard lock(WindowLock());
        const CCreation made = MakeWindow(hwnd, exStyle, className, style, rect, parent, menu, instance);
        if (!made.window) {
            SetLastError(made.error);
            return nullptr;
        }
        object = made.window;
    }
    // The first message: the sizes the window may take bound its first size.
    if (TakesTrackingLimits(style)) {
        const SIZE size = ClampToTracking(QueryMinMaxInfo(hwnd), SIZE { rect.right - rect.left, rect.bottom - rect.top });
        rect.right = rect.left + size.cx;
        rect.bottom = rect.top + size.cy;
        std::lock_guard lock(WindowLock());
        object->rect = object->normalRect = rect;
    }
    // Gives up this reference before the creation messages, so that a window destroyed by one of
    // them can be freed then and not only when this function returns.
    object.reset();
    // Top-level windows are what the user's other processes look for.
    if (!(style & WS_CHILD) && parent != HWND_MESSAGE) {
        BusStartListening();
        SessionTopLevelWindowsChanged();
    }
    // The hook is read once into a local, so that clearing it on another thread between the test
    // and the call can't lead to a null call.
    if (const WindowCreationHook hook = g_creationHook.load())
        hook(hwnd);
    // Lives on this stack frame, so a handler must copy what it wants to keep. It carries the size
    // after clamping, not the one the caller asked for.
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = static_cast<int>(rect.bottom - rect.top);
    cs.cx = static_cast<int>(rect.right - rect.left);
    cs.y = static_cast<int>(rect.top);
    cs.x = static_cast<int>(rect.left);
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // A refused WM_NCCREATE skips WM_DESTROY: the window was never fully made, so it gets
        // WM_NCDESTROY alone. The session was already told about a top-level window and has to be
        // told again.
        SendNcDestroy(hwnd);
        if (!(style & WS_CHILD) && parent != HWND_MESSAGE)
            SessionTopLevelWindowsChanged();
        // Set after the teardown, because handlers that run during it may change the last error
        // themselves.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A WM_CREATE handler may destroy its own window and still return something other than -1.
    if (!IsWindow(hwnd))
        return nullptr;
    SendMoveAndSize(hwnd, 0);
    // Tests the caller's style, since MakeWindow left the visible, minimized and maximized bits
    // out of the stored one. Maximized wins if both states are given, and a plain child is shown
    // without being activated.
    if (style & WS_VISIBLE) {
        int show = (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW;
        if (style & WS_MAXIMIZE)
            show = SW_SHOWMAXIMIZED;
        else if (style & WS_MINIMIZE)
            show = SW_SHOWMINNOACTIVE;
        ShowWindow(hwnd, show);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    // Noted while the object still exists; it is needed after SendNcDestroy has removed it from
    // the table.
    bool topLevel = false;
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Asked again while it is going (from its own WM_DESTROY, say).
        if (window->destroying)
            return TRUE;
        topLevel = !window->parent && !window->messageOnly;
    }
    // Each owned window goes through the full destruction, including the windows it owns in turn,
    // before this one is hidden.
    for (HWND owned : OwnedWindowsOf(hwnd))
        DestroyWindow(owned);
    HideForDestruction(hwnd);
    DisplayWindowGone(hwnd);
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
    if (topLevel)
        SessionTopLevelWindowsChanged();
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The paint, input, IME and context menu defaults are asked in this order. The first to return
    // true has handled the message and its answer is final, so such a message does not reach the
    // switch below.
    if (LRESULT answer = 0; DefaultPaintMessage(hwnd, message, wParam, lParam, answer))
        return answer;
    if (LRESULT answer = 0; DefaultInputMessage(hwnd, message, wParam, lParam, answer))
        return answer;
    if (LRESULT answer = 0; DefaultImeMessage(hwnd, message, wParam, lParam, answer))
        return answer;
    if (LRESULT answer = 0; DefaultContextMenuMessage(hwnd, message, wParam, lParam, answer))
        return answer;
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // An atom is a small integer in the place of a pointer and must not be read as a string.
        if (cs && cs->lpszName && !IsIntAtom(cs->lpszName)) {
            std::lock_guard lock(WindowLock());
            if (CWindowObject* window = FindLocalWindow(hwnd))
                window->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT: {
        {
            std::lock_guard lock(WindowLock());
            CWindowObject* window = FindLocalWindow(hwnd);
            if (!window)
                return FALSE;
            // A null pointer is accepted and stored as an empty text.
            window->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        }
        DisplayWindowChanged(hwnd);
        return TRUE;
    }
    case WM_SETICON: {
        // Kept for WM_GETICON and shown by the display (a desktop's task
        // list and window switcher).
        if (wParam != ICON_SMALL && wParam != ICON_BIG)
            return 0;
        HICON previous = nullptr;
        {
            std::lock_guard lock(WindowLock());
            CWindowObject* window = FindLocalWindow(hwnd);
            if (!window)
                return 0;
            // The previous icon goes back to the caller, as WM_SETICON promises; nothing is
            // destroyed here.
            previous = std::exchange(window->icons[wParam], reinterpret_cast<HICON>(lParam));
        }
        DisplayWindowChanged(hwnd);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window || wParam > ICON_SMALL2)
            return 0;
        // ICON_SMALL2 is a request, not a slot of its own: it gives the small icon, or the big one
        // if no small one is set.
        if (wParam == ICON_SMALL2)
            return reinterpret_cast<LRESULT>(window->icons[ICON_SMALL] ? window->icons[ICON_SMALL] : window->icons[ICON_BIG]);
        return reinterpret_cast<LRESULT>(window->icons[wParam]);
    }
    case WM_GETTEXT: {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        return window ? CopyText(window->text, wParam, reinterpret_cast<LPWSTR>(lParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        return window ? window->text.GetLength() : 0;
    }
    case WM_PAINT: {
        // An empty paint cycle validates the window; without it the area would stay invalid and
        // WM_PAINT would keep coming.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which is activated without being given
        // the focus.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0)
            SetFocus(hwnd);
        return 0;
    case WM_WINDOWPOSCHANGING: {
        // A new size keeps to the window's tracking limits.
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        // The new size is corrected in the caller's structure. Moves without a size change are
        // left alone, and so are minimized windows, whose small size would otherwise be forced up
        // to the minimum.
        if (pos && !(pos->flags & SWP_NOSIZE) && !(style & WS_MINIMIZE) && TakesTrackingLimits(style)) {
            const SIZE size = ClampToTracking(QueryMinMaxInfo(hwnd), SIZE { pos->cx, pos->cy });
            pos->cx = size.cx;
            pos->cy = size.cy;
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // WM_SIZE and WM_MOVE come from here, so a procedure that handles WM_WINDOWPOSCHANGED
        // without passing it on does not receive them for that change.
        if (pos)
            SendMoveAndSize(hwnd, pos->flags);
        return 0;
    }
    case WM_SYSCOMMAND:
        return DefaultSysCommand(hwnd, wParam, lParam);
    case WM_SYSCHAR: {
        // Alt+Space opens the top-level window's system menu.
        if (wParam != ' ')
            return 0;
        HWND top = hwnd;
        // The WS_CHILD test ends the climb at the top-level window; GetParent on a popup can give
        // its owner, which would lead to the wrong menu.
        while ((GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) && GetParent(top) != nullptr)
            top = GetParent(top);
        SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Zero is both a possible value and the failure result, so a caller that must tell them apart
// clears the last error beforehand.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((window->style & WS_CHILD) ? window->parent : window->owner);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        break;
    }
    // The whole value must fit in the extra bytes: with 16 bytes and an 8-byte LONG_PTR, index 8
    // is the last one accepted. Unknown negative indexes fail here too.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value = 0;
    // Copied with memcpy because an offset need not be aligned for a LONG_PTR.
    std::memcpy(&value, window->extra.data() + index, sizeof value);
    return value;
}

namespace {

// Does the exchange under the lock and returns the old value. The found flag tells the caller that
// the window existed, which a result of 0 can't show.
LONG_PTR SetWindowLongLocked(HWND hwnd, int index, LONG_PTR value, bool& found)
{
    std::lock_guard lock(WindowLock());
    CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    found = true;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        // A child's parent is not changed this way; the call just returns the current one.
        if (window->style & WS_CHILD)
            return reinterpret_cast<LONG_PTR>(window->parent);
        old = reinterpret_cast<LONG_PTR>(window->owner);
        window->owner = TopLevelAncestor(reinterpret_cast<HWND>(value));
        return old;
    case GWLP_ID:
        old = window->id;
        window->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(window->style);
        window->style = static_cast<DWORD>(value);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = window->userData;
        window->userData = value;
        return old;
    default:
        break;
    }
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    std::memcpy(&old, window->extra.data() + index, sizeof old);
    std::memcpy(window->extra.data() + index, &value, sizeof value);
    return old;
}

} // namespace

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    bool found = false;
    const LONG_PTR old = SetWindowLongLocked(hwnd, index, value, found);
    // A window whose style changed is told, outside the lock, so that it
    // lays itself out again (a list view changing its view, say).
    if (found && (index == GWL_STYLE || index == GWL_EXSTYLE) && static_cast<DWORD>(old) != static_cast<DWORD>(value)) {
        STYLESTRUCT styles { static_cast<DWORD>(old), static_cast<DWORD>(value) };
        SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(static_cast<INT_PTR>(index)), reinterpret_cast<LPARAM>(&styles));
    }
    return old;
}

// Negative indexes share the LONG_PTR version and are cut to 32 bits, so pointers and handles
// should be read with that version. Extra bytes are read here directly, since a LONG needs only 4:
// index 0 is valid in a class with 4 extra bytes.
LONG GetWindowLongW(HWND hwnd, int index)
{
    if (index < 0)
        return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window || static_cast<std::size_t>(index) + sizeof(LONG) > window->extra.size()) {
        SetLastError(window ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG value = 0;
    std::memcpy(&value, window->extra.data() + index, sizeof value);
    return value;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    if (index < 0)
        return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
    std::lock_guard lock(WindowLock());
    CWindowObject* window = FindLocalWindow(hwnd);
    if (!window || static_cast<std::size_t>(index) + sizeof(LONG) > window->extra.size()) {
        SetLastError(window ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Just the 4 bytes at the offset are exchanged; going through the LONG_PTR version would
    // overwrite the neighbouring ones as well.
    LONG old = 0;
    std::memcpy(&old, window->extra.data() + index, sizeof old);
    std::memcpy(window->extra.data() + index, &value, sizeof value);
    return old;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    if (!IsWindow(hwnd) || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result is the window procedure's own answer, so a window that rejects WM_SETTEXT makes
    // this return FALSE.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount)
{
    if (!text || maxCount <= 0)
        return 0;
    // Terminated at once, so the caller holds an empty string on the failure paths below.
    text[0] = 0;
    if (!IsLocalWindow(hwnd)) {
        // A window of another process is not sent a message; its title comes from the bus and is
        // cut with the same rule as in CopyText.
        const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
        if (!foreign) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        const std::size_t count = std::min<std::size_t>(foreign->title.size(), static_cast<std::size_t>(maxCount) - 1);
        std::copy_n(foreign->title.data(), count, text);
        text[count] = 0;
        return static_cast<int>(count);
    }
    if (!IsWindow(hwnd) || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd)
{
    if (!IsLocalWindow(hwnd)) {
        const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
        if (!foreign)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Counts the title as the bus reports it, without the terminator, to match
        // WM_GETTEXTLENGTH.
        return foreign ? static_cast<int>(foreign->title.size()) : 0;
    }
    if (!IsWindow(hwnd) || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Asks in order of cost: the desktop, this process's table, then the bus. The answer can go out of
// date at once for a window of another thread; one of the calling thread stays until that thread
// destroys it.
BOOL IsWindow(HWND hwnd)
{
    if (hwnd && hwnd == DesktopWindowHandle())
        return TRUE;
    if (!hwnd || IsLocalWindow(hwnd))
        return hwnd ? TRUE : FALSE;
    return BusFindWindow(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    // A unique_lock, because the lock must be dropped before the bus is asked, yet held to the end
    // for a local window, whose raw pointer is valid only under it.
    Lock lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        lock.unlock();
        const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
        if (!foreign) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (processId)
            *processId = foreign->processId;
        return foreign->threadId;
    }
    if (processId)
        *processId = GetCurrentProcessId();
    return window->threadId;
}

HWND GetDesktopWindow() { return DesktopWindowHandle(); }
