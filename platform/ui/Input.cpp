/*
 * Turns mouse and keyboard events into window messages, and keeps the state behind the cursor,
 * capture, key and double-click calls. SendInput checks a whole batch, then each event updates the
 * process-wide state, finds its window by hit test, capture or focus, and is queued on that
 * window's thread. A second key table, one for each thread, follows the messages that thread
 * takes, through NoteMessageTaken. DefaultInputMessage holds the default answers to the questions
 * the routing sends to windows. TrackMoveOrSize runs a message loop of its own for the length of a
 * drag.
 */
#include "platform/ui/Input.h"

#include "platform/gdi/Icons.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/CaptionButtons.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowScrollBars.h"
#include "platform/ui/WindowTree.h"

#include "platform/base/Rects.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Lock = std::unique_lock<std::mutex>;

// The pointer, the buttons and keys as of the last event, the capture and
// leave tracking: one of each for the process, as the pointer and the
// keyboard are one. Guarded by InputLock, never held while a procedure runs.
struct CInputState {
    // In screen coordinates; HandleMouse keeps it inside ScreenRect.
    POINT cursor {};
    // Indexed by virtual key, mouse buttons included: 0x80 is down, 0x01 the toggle that flips on
    // each new press.
    std::array<BYTE, 256> keys {};
    // May still name a window that has since been destroyed, so GetCapture and SetCapture check it
    // before using it.
    HWND capture { nullptr };
    // The one window waiting for a leave message; cleared when that message is posted, so each
    // request gives one at most.
    HWND tracked { nullptr };
    // Which part of the tracked window is watched: true for the frame, false for the client area.
    bool trackedNonClient { false };
    // Kept while the display count hides the cursor, so ShowCursor can bring the same one back.
    HCURSOR cursorShown { nullptr };
    int cursorCount { 0 }; // ShowCursor's display count
    // In milliseconds.
    UINT doubleClickTime { 500 };
    // The last press, for double clicks.
    UINT lastDownMessage { 0 };
    HWND lastDownWindow { nullptr };
    DWORD lastDownTime { 0 };
    POINT lastDownPoint {};
};

// Not recursive: GetCursorPos, GetCapture and the like take it themselves and must not be called
// with it held.
std::mutex& InputLock()
{
    static std::mutex lock;
    return lock;
}

// Built on first use; read and write it only with InputLock held.
CInputState& State()
{
    static CInputState state;
    return state;
}

// GetKeyState: the keys as of the last input message the thread took.
thread_local std::array<BYTE, 256> t_threadKeys {};

// The toggle bit flips only when an up key goes down, so auto-repeat leaves it alone. From 0x00, a
// press gives 0x81, a repeat stays 0x81, the release gives 0x01 and the next press 0x80.
void SetKey(std::array<BYTE, 256>& keys, int vk, bool down)
{
    BYTE& key = keys[static_cast<std::size_t>(vk) & 0xFF];
    if (down && !(key & 0x80))
        key ^= 0x01;
    key = static_cast<BYTE>(down ? (key | 0x80) : (key & ~0x80));
}

// The generic key of a sided modifier and the sided keys of a generic one.
void SetKeyWithSides(std::array<BYTE, 256>& keys, int vk, bool down, bool right)
{
    // From here on `vk` names a side. `right` matters only for the three generic codes; a code
    // that is already sided, or any other key, passes through.
    switch (vk) {
    case VK_SHIFT: vk = right ? VK_RSHIFT : VK_LSHIFT; break;
    case VK_CONTROL: vk = right ? VK_RCONTROL : VK_LCONTROL; break;
    case VK_MENU: vk = right ? VK_RMENU : VK_LMENU; break;
    default: break;
    }
    SetKey(keys, vk, down);
    // The generic key is down while either side is. With both Shift keys held, letting go of the
    // left one leaves VK_SHIFT down until the right one is released too.
    const auto both = [&](int generic, int left, int rightKey) {
        if (vk == left || vk == rightKey) {
            const bool any = (keys[static_cast<std::size_t>(left)] | keys[static_cast<std::size_t>(rightKey)]) & 0x80;
            SetKey(keys, generic, any);
        }
    };
    both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    both(VK_MENU, VK_LMENU, VK_RMENU);
}

// Does not mask the index as SetKey does, so `vk` must lie in 0 to 255.
bool Down(const std::array<BYTE, 256>& keys, int vk) { return (keys[static_cast<std::size_t>(vk)] & 0x80) != 0; }

// The button and modifier flags that client mouse messages carry in wParam and wheel messages in
// its low word.
WPARAM MouseKeys(const std::array<BYTE, 256>& keys)
{
    return (Down(keys, VK_LBUTTON) ? MK_LBUTTON : 0) | (Down(keys, VK_RBUTTON) ? MK_RBUTTON : 0)
        | (Down(keys, VK_MBUTTON) ? MK_MBUTTON : 0) | (Down(keys, VK_SHIFT) ? MK_SHIFT : 0)
        | (Down(keys, VK_CONTROL) ? MK_CONTROL : 0);
}

// Each coordinate is cut to 16 bits. An x of -5 travels as 0xFFFB, so a reader must widen it
// through SHORT to get the sign back, as DefaultInputMessage does.
LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// The right and bottom edges lie outside, so a point on the border of two adjoining windows
// belongs to one of them only.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Queues an input message on the window's thread. False for a window that
// is gone.
bool QueueInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT pt, DWORD time)
{
    // The window is looked up and the message posted under one hold of the lock; the shared
    // pointer keeps the queue alive meanwhile.
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    const std::shared_ptr<CMessageQueue> queue = window ? FindThreadQueue(window->threadId) : nullptr;
    if (!queue)
        return false;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = time;
    msg.pt = pt;
    return queue->PostInput(msg);
}

// The visible, enabled children of `hwnd` whose windows hold `pt`, top
// first, when the point lies in its client area. Disabled children are
// passed over (their parent takes the input). Under WindowLock.
std::vector<HWND> ChildrenAt(HWND hwnd, POINT pt)
{
    std::vector<HWND> found;
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window)
        return found;
    // `pt` is in screen coordinates, so the client rectangle is moved there before the test.
    const POINT origin = ClientOriginOnScreen(*window);
    RECT client = ClientRectOf(*window);
    OffsetRect(&client, origin.x, origin.y);
    // Children are clipped to the client area: a part of a child that hangs outside it cannot be
    // hit.
    if (!Contains(client, pt))
        return found;
    for (HWND child : window->children) {
        const CWindowObject* c = FindLocalWindow(child);
        if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && Contains(WindowRectOnScreen(*c), pt))
            found.push_back(child);
    }
    return found;
}

struct CHit {
    HWND hwnd { nullptr };
    LRESULT code { HTNOWHERE };
};

// The window under the point at or below `hwnd` and its WM_NCHITTEST
// answer: the deepest child that does not answer HTTRANSPARENT. A
// transparent one hands the point to the siblings beneath it (a group box
// lets the controls under it take their clicks), and only then to its
// parent.
CHit HitBelow(HWND hwnd, POINT pt, LPARAM where)
{
    // The list is copied so that the lock is free before any message is sent. The recursion takes
    // WindowLock again, and so does the default WM_SETCURSOR answer.
    std::vector<HWND> children;
    {
        std::lock_guard lock(WindowLock());
        children = ChildrenAt(hwnd, pt);
    }
    for (HWND child : children) {
        const CHit hit = HitBelow(child, pt, where);
        if (hit.code != HTTRANSPARENT)
            return hit;
    }
    // Reached when no child claimed the point. The answer may itself be HTTRANSPARENT, which sends
    // the caller on to the next sibling or top-level window.
    return { hwnd, SendMessageW(hwnd, WM_NCHITTEST, 0, where) };
}

// The window under the pointer and its WM_NCHITTEST answer.
CHit HitTest(POINT pt)
{
    std::vector<HWND> tops;
    {
        std::lock_guard lock(WindowLock());
        for (HWND top : TopLevelWindows()) {
            const CWindowObject* window = FindLocalWindow(top);
            if (window && (window->style & WS_VISIBLE) && Contains(WindowRectOnScreen(*window), pt))
                tops.push_back(top);
        }
    }
    const LPARAM where = PointParam(pt);
    for (HWND top : tops) {
        // A disabled top-level window stops the search with an empty hit, so clicks do not fall
        // through to a window behind it. A disabled child, in contrast, is skipped in favour of
        // its parent.
        if (!IsWindowEnabled(top))
            return {}; // a disabled window's area takes nothing
        const CHit hit = HitBelow(top, pt, where);
        // A transparent top-level window lets the next one beneath it answer.
        if (hit.code != HTTRANSPARENT)
            return hit;
    }
    return {};
}

// Posted, not sent, so the window hears of it when its thread next takes messages.
void PostLeave(HWND hwnd, bool nonClient)
{
    PostMessageW(hwnd, nonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

// A tracked window the pointer is no longer in gets its leave message.
void CheckLeave(const CHit& hit)
{
    HWND leave = nullptr;
    bool nonClient = false;
    {
        std::lock_guard lock(InputLock());
        CInputState& state = State();
        if (!state.tracked)
            return;
        // Still inside only if both the window and the watched part match. With the client area
        // tracked, HTCLIENT on the same window keeps waiting, while HTCAPTION on it counts as a
        // leave.
        const bool inPart = hit.hwnd == state.tracked && ((hit.code == HTCLIENT) != state.trackedNonClient);
        if (inPart)
            return;
        // Cleared before the message goes out: a window that wants another leave message must call
        // TrackMouseEvent again.
        leave = std::exchange(state.tracked, nullptr);
        nonClient = state.trackedNonClient;
    }
    PostLeave(leave, nonClient);
}

// The distance between the client and non-client message ids, the same for moves and buttons:
// 0x0201 - 0x00A1 = 0x0160, so WM_MOUSEMOVE 0x0200 becomes WM_NCMOUSEMOVE 0x00A0.
constexpr UINT kNonClientOffset = WM_LBUTTONDOWN - WM_NCLBUTTONDOWN;

// One mouse message (a client message id) to the window under the pointer
// or the capture.
void DeliverMouse(UINT message, WPARAM extra, DWORD time)
{
    // Copied out under the lock, because the hit test below runs window procedures.
    POINT pt {};
    HWND capture = nullptr;
    {
        std::lock_guard lock(InputLock());
        pt = State().cursor;
        capture = State().capture;
    }
    CHit hit;
    // A captured window takes the event without a hit test and as client input, wherever the
    // pointer is. In CheckLeave this means that another tracked window gets its leave message on
    // the next move.
    if (capture && IsWindow(capture))
        hit = { capture, HTCLIENT };
    else
        hit = HitTest(pt);
    if (message == WM_MOUSEMOVE)
        CheckLeave(hit);
    // The wheel follows the keyboard and not the pointer: the capture first, then the focus window
    // of the foreground window's thread, then the foreground window itself.
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        HWND target = capture;
        if (!target) {
            HWND top = GetForegroundWindow();
            std::lock_guard lock(WindowLock());
            const CWindowObject* window = FindLocalWindow(top);
            const std::shared_ptr<CMessageQueue> queue = window ? FindThreadQueue(window->threadId) : nullptr;
            target = queue && queue->focus ? queue->focus : top;
        }
        WPARAM keys = 0;
        {
            std::lock_guard lock(InputLock());
            keys = MouseKeys(State().keys);
        }
        // The held keys go in the low word and the wheel delta in the high word, so a delta of
        // -120 arrives there as 0xFF88. The point stays in screen coordinates, unlike that of
        // other client mouse messages.
        if (target)
            QueueInput(target, message, MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(extra)), PointParam(pt),
                pt, time);
        return;
    }
    // Nothing is queued for such a hit, but a window that gave the answer is still asked about the
    // cursor.
    if (!hit.hwnd || hit.code == HTERROR || hit.code == HTNOWHERE) {
        if (hit.hwnd)
            SendMessageW(hit.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hit.hwnd),
                MAKELPARAM(static_cast<WORD>(hit.code), static_cast<WORD>(message)));
        return;
    }
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
    // Activation is settled before the press is queued, and only for a top-level window of the
    // thread that runs this code. A captured press activates nothing.
    if (press && !capture) {
        HWND top = TopLevelAncestor(hit.hwnd);
        if (top && top != GetActiveWindow() && GetWindowThreadProcessId(top, nullptr) == GetCurrentThreadId()) {
            const LRESULT answer = SendMessageW(hit.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                MAKELPARAM(static_cast<WORD>(hit.code), static_cast<WORD>(message)));
            if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
                SetActiveWindow(top);
            // An eaten press is dropped here, before it is recorded, so it cannot become the first
            // half of a double click. The key table already shows the button as down.
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT)
                return;
        }
    }
    // The cursor question comes ahead of each mouse message and is left out during capture, so the
    // window that holds the capture keeps the cursor it chose.
    if (!capture)
        SendMessageW(hit.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hit.hwnd),
            MAKELPARAM(static_cast<WORD>(hit.code), static_cast<WORD>(message)));
    // The procedures called above may have destroyed the window.
    if (!IsWindow(hit.hwnd))
        return;

    const bool client = hit.code == HTCLIENT;
    UINT sent = message;
    if (press) {
        std::lock_guard lock(InputLock());
        CInputState& state = State();
        // The frame takes double clicks whatever the class; the client area takes them only if the
        // class has CS_DBLCLKS.
        bool dblClkClass = !client;
        if (client) {
            // Both locks are held here, InputLock first. Code that took them in the other order
            // could deadlock with this.
            std::lock_guard windowLock(WindowLock());
            const CWindowObject* window = FindLocalWindow(hit.hwnd);
            dblClkClass = window && window->windowClass && (window->windowClass->info.style & CS_DBLCLKS);
        }
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is
        // 0x20, or 32 ms. The metrics give the full width and height of the area, so a width of 4
        // allows 2 pixels either way.
        const bool twice = state.lastDownMessage == message && state.lastDownWindow == hit.hwnd
            && time - state.lastDownTime <= state.doubleClickTime
            && std::abs(pt.x - state.lastDownPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2
            && std::abs(pt.y - state.lastDownPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        if (twice && dblClkClass) {
            // The ids of a button run down, up, double click: 0x0201 + 2 = 0x0203 for the left
            // one.
            sent = message + 2; // the button's DBLCLK message
            // Forgets the pair, so a third quick press is a plain press and starts a new count.
            state.lastDownMessage = 0;
        } else {
            // A press that completes no double click becomes the first press of the next one.
            state.lastDownMessage = message;
            state.lastDownWindow = hit.hwnd;
            state.lastDownTime = time;
            state.lastDownPoint = pt;
        }
    }
    // HandleMouse changes the key table before it delivers, so a press message shows its own
    // button as held and a release does not.
    WPARAM keys = 0;
    {
        std::lock_guard lock(InputLock());
        keys = MouseKeys(State().keys);
    }
    // Client messages carry client coordinates and the held keys. Non-client ones carry screen
    // coordinates and the hit code. MSG.pt is in screen coordinates for both.
    if (client) {
        POINT local = pt;
        ScreenToClient(hit.hwnd, &local);
        QueueInput(hit.hwnd, sent, keys, PointParam(local), pt, time);
    } else {
        QueueInput(hit.hwnd, sent - kNonClientOffset, static_cast<WPARAM>(hit.code), PointParam(pt), pt, time);
    }
}

// The address of an entry serves as its HCURSOR, so entries must not move.
struct CCursor {
    WORD id;
};
// The numbers LoadCursorW accepts when no module is given.
constexpr std::array<WORD, 14> kCursorIds { 32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644, 32645, 32646,
    32648, 32649, 32650, 32651 };
// A fixed array filled once on first use and not changed later, which is why it is searched
// without a lock and its handles last for the whole run.
std::array<CCursor, kCursorIds.size()>& Cursors()
{
    static std::array<CCursor, kCursorIds.size()> cursors = [] {
        std::array<CCursor, kCursorIds.size()> made {};
        for (std::size_t i = 0; i < kCursorIds.size(); ++i)
            made[i].id = kCursorIds[i];
        return made;
    }();
    return cursors;
}

HCURSOR StandardCursor(LPCWSTR id) { return LoadCursorW(nullptr, id); }

// A program's CURSOR resource: its picture and hot spot, one for each
// module and number for the whole run.
struct CProgramCursor {
    // Module and number together are the key LoadCursorW looks up before it loads anything.
    HINSTANCE module;
    UINT id;
    HICON picture;
    POINT hotSpot;
};
// A deque, because push_back leaves its existing elements in place. Handles are the addresses of
// elements, and a growing vector would invalidate them. Guarded by InputLock.
std::deque<CProgramCursor>& ProgramCursors()
{
    static std::deque<CProgramCursor> cursors;
    return cursors;
}

bool ValidInput(const INPUT& input)
{
    constexpr DWORD mouseFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN
        | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP | MOUSEEVENTF_WHEEL
        | MOUSEEVENTF_HWHEEL | MOUSEEVENTF_ABSOLUTE;
    constexpr DWORD keyFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP | KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE;
    switch (input.type) {
    case INPUT_MOUSE:
        // Unknown flags are refused. The two wheel flags exclude each other because both read
        // their delta from mouseData.
        return !(input.mi.dwFlags & ~mouseFlags)
            && !((input.mi.dwFlags & MOUSEEVENTF_WHEEL) && (input.mi.dwFlags & MOUSEEVENTF_HWHEEL));
    case INPUT_KEYBOARD:
        if (input.ki.dwFlags & ~keyFlags)
            return false;
        // For typed text the character sits in wScan, so it must be present and the virtual key
        // must be zero.
        if (input.ki.dwFlags & KEYEVENTF_UNICODE)
            return input.ki.wVk == 0 && input.ki.wScan != 0;
        // A virtual key from 1 to 0xFE is required even with KEYEVENTF_SCANCODE; no key is worked
        // out from the scan code.
        return input.ki.wVk != 0 && input.ki.wVk < 0xFF;
    default:
        return false;
    }
}

// A time of zero means now.
DWORD EventTime(DWORD given) { return given ? given : GetTickCount(); }

void HandleMouse(const MOUSEINPUT& mi)
{
    const DWORD time = EventTime(mi.time);
    bool moved = false;
    // The move is applied before the buttons and the wheel, so one input that moves and presses
    // does its press at the new place.
    if (mi.dwFlags & MOUSEEVENTF_MOVE) {
        const RECT screen = ScreenRect();
        std::lock_guard lock(InputLock());
        POINT& cursor = State().cursor;
        POINT next = cursor;
        if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
            // Absolute coordinates run over 65536 steps across the screen: 32768 on a width of
            // 1920 gives 32768 * 1920 / 65536 = 960. The 64-bit product keeps large values from
            // overflowing.
            next.x = static_cast<LONG>((static_cast<long long>(mi.dx) * (screen.right - screen.left)) / 65536);
            next.y = static_cast<LONG>((static_cast<long long>(mi.dy) * (screen.bottom - screen.top)) / 65536);
        } else {
            next.x += mi.dx;
            next.y += mi.dy;
        }
        // Right and bottom are exclusive, hence the last pixel is one less.
        next.x = std::clamp<LONG>(next.x, screen.left, screen.right - 1);
        next.y = std::clamp<LONG>(next.y, screen.top, screen.bottom - 1);
        // Compared after clamping, so pushing against the screen's edge yields no further
        // WM_MOUSEMOVE.
        moved = next.x != cursor.x || next.y != cursor.y;
        cursor = next;
    }
    // Outside the block above, since DeliverMouse takes InputLock itself.
    if (moved)
        DeliverMouse(WM_MOUSEMOVE, 0, time);
    struct CButton {
        DWORD flag;
        int vk;
        bool down;
        UINT message;
    };
    static constexpr CButton buttons[] {
        { MOUSEEVENTF_LEFTDOWN, VK_LBUTTON, true, WM_LBUTTONDOWN },
        { MOUSEEVENTF_LEFTUP, VK_LBUTTON, false, WM_LBUTTONUP },
        { MOUSEEVENTF_RIGHTDOWN, VK_RBUTTON, true, WM_RBUTTONDOWN },
        { MOUSEEVENTF_RIGHTUP, VK_RBUTTON, false, WM_RBUTTONUP },
        { MOUSEEVENTF_MIDDLEDOWN, VK_MBUTTON, true, WM_MBUTTONDOWN },
        { MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, false, WM_MBUTTONUP },
    };
    // The table lists each button's press before its release, so one input with both flags makes a
    // complete click.
    for (const CButton& button : buttons) {
        if (!(mi.dwFlags & button.flag))
            continue;
        {
            // The state changes first, because DeliverMouse builds the message's key flags from
            // it.
            std::lock_guard lock(InputLock());
            SetKey(State().keys, button.vk, button.down);
        }
        DeliverMouse(button.message, 0, time);
    }
    if (mi.dwFlags & MOUSEEVENTF_WHEEL)
        DeliverMouse(WM_MOUSEWHEEL, mi.mouseData, time);
    if (mi.dwFlags & MOUSEEVENTF_HWHEEL)
        DeliverMouse(WM_MOUSEHWHEEL, mi.mouseData, time);
}

void HandleKey(const KEYBDINPUT& ki)
{
    const DWORD time = EventTime(ki.time);
    const bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
    const bool unicode = (ki.dwFlags & KEYEVENTF_UNICODE) != 0;
    // Typed text has no key of its own and travels as VK_PACKET.
    const int vk = unicode ? VK_PACKET : ki.wVk;
    const bool extended = (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    bool wasDown = false;
    bool alt = false;
    bool ctrl = false;
    {
        std::lock_guard lock(InputLock());
        std::array<BYTE, 256>& keys = State().keys;
        // Read before the table changes, as it becomes the previous-state bit of lParam. A generic
        // Shift is looked up by its side, told by scan code 0x36 for the right one.
        wasDown = Down(keys, vk == VK_SHIFT ? (ki.wScan == 0x36 ? VK_RSHIFT : VK_LSHIFT) : vk);
        // Typed characters leave the key table alone. For Control and Alt the extended flag marks
        // the right-hand key, for Shift the scan code does.
        if (!unicode)
            SetKeyWithSides(keys, vk, !up, extended || ki.wScan == 0x36);
        // The release of Alt has already cleared it in the table, yet it must still count as held
        // so that the message is WM_SYSKEYUP.
        alt = Down(keys, VK_MENU) || (vk == VK_MENU && up);
        ctrl = Down(keys, VK_CONTROL);
    }
    HWND target = nullptr;
    bool noFocus = false;
    {
        HWND top = GetForegroundWindow();
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(top);
        const std::shared_ptr<CMessageQueue> queue = window ? FindThreadQueue(window->threadId) : nullptr;
        // Keys go to the focus window of the foreground window's thread. With no focus there, the
        // active window gets them as system keys.
        if (queue && queue->focus) {
            target = queue->focus;
        } else if (queue && queue->active) {
            target = queue->active;
            noFocus = true;
        }
    }
    // The key is dropped without a window to take it, but the key table has already been updated.
    if (!target)
        return;
    // Ctrl with Alt does not make a system key, as many layouts send AltGr that way.
    const bool sys = (alt && !ctrl) || vk == VK_F10 || noFocus;
    UINT message = up ? WM_KEYUP : WM_KEYDOWN;
    if (sys)
        message = up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
    // A missing scan code is filled in from the virtual key.
    const WORD scan = unicode ? 0 : (ki.wScan ? ki.wScan : ScanCodeOfKey(vk));
    // Repeat count 1, scan code in bits 16 to 23, then extended, Alt, previous state and release.
    // Scan code 0x1E gives 0x001E0001 on a first press and 0xC01E0001 on release. A system key
    // sent for want of a focus does not set the Alt bit.
    const DWORD lParam = 1u | (static_cast<DWORD>(scan & 0xFF) << 16) | (extended ? 1u << 24 : 0)
        | (alt && !ctrl ? 1u << 29 : 0) | (up || wasDown ? 1u << 30 : 0) | (up ? 1u << 31 : 0);
    // A character typed as text carries it in the high word for TranslateMessage.
    const WPARAM wParam = unicode ? MAKEWPARAM(VK_PACKET, ki.wScan) : static_cast<WPARAM>(vk);
    POINT pt {};
    {
        std::lock_guard lock(InputLock());
        pt = State().cursor;
    }
    QueueInput(target, message, wParam, static_cast<LPARAM>(lParam), pt, time);
}

} // namespace

// Brings the calling thread's key table up to the message it has just taken, so GetKeyState
// matches the message being handled and not the keys as they are now.
void NoteMessageTaken(const MSG& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // The low word only: for VK_PACKET the high word holds the character.
        const int vk = LOWORD(msg.wParam);
        if (vk == VK_PACKET)
            return;
        const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        const BYTE scan = static_cast<BYTE>((msg.lParam >> 16) & 0xFF);
        // Picks the side from lParam by the same rule HandleKey used, so both tables agree on left
        // and right.
        SetKeyWithSides(t_threadKeys, vk, down, ((msg.lParam >> 24) & 1) != 0 || scan == 0x36);
        return;
    }
    default:
        break;
    }
    // Only these client messages have button flags in wParam. Wheel messages are left out, and
    // non-client ones, whose wParam is a hit code, fall outside the range.
    if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST || msg.message == WM_MOUSEWHEEL
        || msg.message == WM_MOUSEHWHEEL)
        return;
    const WPARAM keys = msg.wParam;
    // All three buttons are set from the flags, whichever message came, so a press or release that
    // this thread did not see is made up for here.
    SetKey(t_threadKeys, VK_LBUTTON, (keys & MK_LBUTTON) != 0);
    SetKey(t_threadKeys, VK_RBUTTON, (keys & MK_RBUTTON) != 0);
    SetKey(t_threadKeys, VK_MBUTTON, (keys & MK_MBUTTON) != 0);
}

UINT SendInput(UINT count, LPINPUT inputs, int size)
{
    // The whole batch is checked before the first event is handled, so one bad entry means that
    // nothing is sent.
    if (!inputs || size != static_cast<int>(sizeof(INPUT))
        || !std::all_of(inputs, inputs + count, [](const INPUT& input) { return ValidInput(input); })) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Handled in order on the caller's thread. Hit tests, activation and cursor questions run
    // window procedures before this returns; the input messages themselves are only queued.
    for (UINT i = 0; i < count; ++i) {
        if (inputs[i].type == INPUT_MOUSE)
            HandleMouse(inputs[i].mi);
        else
            HandleKey(inputs[i].ki);
    }
    return count;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(InputLock());
    *point = State().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    POINT now {};
    GetCursorPos(&now);
    INPUT move;
    // Goes through SendInput as a relative move, so clamping, leave tracking and WM_MOUSEMOVE work
    // as for a real one. From (100, 100) to (150, 80) it sends dx 50 and dy -20.
    move.type = INPUT_MOUSE;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    move.mi.dx = x - now.x;
    move.mi.dy = y - now.y;
    // The display gets the position as asked for, before HandleMouse clamps it.
    DisplayWarpPointer(POINT { x, y });
    return SendInput(1, &move, sizeof(INPUT)) == 1;
}

// Sends WM_NCHITTEST, so window procedures run. A point on a disabled child yields its parent, and
// one on a disabled top-level window yields null.
HWND WindowFromPoint(POINT point) { return HitTest(point).hwnd; }

HWND SetCapture(HWND hwnd)
{
    // Null is allowed and ends the capture; any other window must belong to the calling thread.
    if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        SetLastError(hwnd && IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old = nullptr;
    {
        std::lock_guard lock(InputLock());
        old = std::exchange(State().capture, hwnd);
    }
    if (old != hwnd)
        DisplayCapture(hwnd);
    // Sent after the new capture is in place and the lock is free, so a handler that calls
    // GetCapture sees the new state.
    if (old && old != hwnd && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    // A previous holder from another thread is reported as null, in line with GetCapture.
    return old && GetWindowThreadProcessId(old, nullptr) == GetCurrentThreadId() ? old : nullptr;
}

BOOL ReleaseCapture()
{
    // GetCapture is null for another thread's capture, so a thread can end only its own. The
    // result is TRUE even when there was nothing to release.
    if (GetCapture())
        SetCapture(nullptr);
    return TRUE;
}

HWND GetCapture()
{
    HWND capture = nullptr;
    {
        std::lock_guard lock(InputLock());
        capture = State().capture;
    }
    // A destroyed holder and one of another thread both read as no capture.
    if (capture && (!IsWindow(capture) || GetWindowThreadProcessId(capture, nullptr) != GetCurrentThreadId()))
        return nullptr;
    return capture;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track)
{
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A query fills in the caller's structure and changes nothing; flags of zero mean that nothing
    // is tracked.
    if (track->dwFlags & TME_QUERY) {
        std::lock_guard lock(InputLock());
        const CInputState& state = State();
        track->dwFlags = state.tracked ? TME_LEAVE | (state.trackedNonClient ? TME_NONCLIENT : 0) : 0;
        track->hwndTrack = state.tracked;
        return TRUE;
    }
    if (!IsWindow(track->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Requests without TME_LEAVE succeed with no effect.
    if (!(track->dwFlags & TME_LEAVE))
        return TRUE;
    const bool nonClient = (track->dwFlags & TME_NONCLIENT) != 0;
    if (track->dwFlags & TME_CANCEL) {
        std::lock_guard lock(InputLock());
        // A cancel counts only when both the window and its part match the request that is
        // waiting.
        if (State().tracked == track->hwndTrack && State().trackedNonClient == nonClient)
            State().tracked = nullptr;
        return TRUE;
    }
    POINT pt {};
    GetCursorPos(&pt);
    // Done before the lock is taken, as the hit test sends messages.
    const CHit hit = HitTest(pt);
    const bool there = hit.hwnd == track->hwndTrack && ((hit.code == HTCLIENT) != nonClient);
    // The pointer is already elsewhere, so the leave message is posted at once and nothing is
    // recorded.
    if (!there) {
        PostLeave(track->hwndTrack, nonClient);
        return TRUE;
    }
    std::lock_guard lock(InputLock());
    // There is one slot: a new request replaces the one before it, whose window then gets no leave
    // message.
    State().tracked = track->hwndTrack;
    State().trackedNonClient = nonClient;
    return TRUE;
}

UINT GetDoubleClickTime()
{
    std::lock_guard lock(InputLock());
    return State().doubleClickTime;
}

BOOL SetDoubleClickTime(UINT milliseconds)
{
    std::lock_guard lock(InputLock());
    // Zero restores the default of 500 ms.
    State().doubleClickTime = milliseconds ? milliseconds : 500;
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    // Without a module only the standard cursors can be found, and only by number.
    if (!instance && IsIntAtom(name)) {
        const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        for (CCursor& cursor : Cursors()) {
            if (cursor.id == id)
                return reinterpret_cast<HCURSOR>(&cursor);
        }
    }
    UINT id = 0;
    if (instance != nullptr && ResourceIdOf(name, id)) {
        // Held from the search to the insertion, so two threads cannot add the same cursor twice.
        // Nothing called in between may take InputLock.
        std::lock_guard lock(InputLock());
        for (CProgramCursor& cursor : ProgramCursors()) {
            if (cursor.module == instance && cursor.id == id)
                return reinterpret_cast<HCURSOR>(&cursor);
        }
        const auto spot = FindCursorHotSpot(instance, id);
        const HICON picture = spot != nullptr
            ? static_cast<HICON>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_SHARED))
            : nullptr;
        // Only a cursor with both a hot spot and a picture is kept. A failure is not remembered,
        // so a later call tries again.
        if (picture != nullptr) {
            ProgramCursors().push_back(CProgramCursor { instance, id, picture, *spot });
            return reinterpret_cast<HCURSOR>(&ProgramCursors().back());
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// Knows only cursors loaded from a module; a standard or unknown handle gives FALSE. Handles are
// compared by address and not followed, and either output may be null.
BOOL GetCursorPicture(HCURSOR cursor, HICON* picture, POINT* hotSpot)
{
    std::lock_guard lock(InputLock());
    for (const CProgramCursor& c : ProgramCursors()) {
        if (reinterpret_cast<HCURSOR>(const_cast<CProgramCursor*>(&c)) != cursor)
            continue;
        if (picture != nullptr)
            *picture = c.picture;
        if (hotSpot != nullptr)
            *hotSpot = c.hotSpot;
        return TRUE;
    }
    return FALSE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = nullptr;
    bool hidden = false;
    {
        std::lock_guard lock(InputLock());
        old = std::exchange(State().cursorShown, cursor);
        hidden = State().cursorCount < 0;
    }
    // Called with the lock free, since a display that asks GetCursorPicture for the picture needs
    // it. The last argument says whether the pointer is to be hidden.
    if (old != cursor)
        DisplayCursorChanged(cursor, StandardCursorId(cursor), cursor == nullptr || hidden);
    return old;
}

int ShowCursor(BOOL show)
{
    int count = 0;
    bool crossed = false;
    HCURSOR cursor = nullptr;
    {
        std::lock_guard lock(InputLock());
        const int before = State().cursorCount;
        count = State().cursorCount += show ? 1 : -1;
        // The display is told only when the count passes between -1 and 0. Going from 0 to -1
        // hides the cursor, -1 to -2 changes nothing, and -1 to 0 shows it again.
        crossed = (before < 0) != (count < 0);
        cursor = State().cursorShown;
    }
    if (crossed)
        DisplayCursorChanged(cursor, StandardCursorId(cursor), cursor == nullptr || count < 0);
    return count;
}

HCURSOR GetCursor()
{
    std::lock_guard lock(InputLock());
    return State().cursorShown;
}

// Zero for null and for cursors that come from a module.
WORD StandardCursorId(HCURSOR cursor)
{
    for (const CCursor& c : Cursors()) {
        if (reinterpret_cast<HCURSOR>(const_cast<CCursor*>(&c)) == cursor)
            return c.id;
    }
    return 0;
}

SHORT GetKeyState(int virtualKey)
{
    const BYTE key = t_threadKeys[static_cast<std::size_t>(virtualKey) & 0xFF];
    // A held key sets the sign bit, so callers can test for a negative result: 0xFF80 when down,
    // 0xFF81 when down and toggled, 1 when only toggled.
    return static_cast<SHORT>(((key & 0x80) ? 0xFF80 : 0) | (key & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    std::lock_guard lock(InputLock());
    // The state as of the last event, whether or not a thread has taken its message. Only the top
    // bit is reported; the toggle is not.
    return static_cast<SHORT>((State().keys[static_cast<std::size_t>(virtualKey) & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* keys)
{
    if (!keys) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's buffer must hold 256 bytes.
    std::copy(t_threadKeys.begin(), t_threadKeys.end(), keys);
    return TRUE;
}

namespace {

LRESULT DefaultHitTest(HWND hwnd, POINT pt)
{
    RECT window {};
    GetWindowRect(hwnd, &window);
    if (!Contains(window, pt))
        return HTNOWHERE;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    RECT client {};
    GetClientRect(hwnd, &client);
    POINT origin {};
    ClientToScreen(hwnd, &origin);
    OffsetRect(&client, origin.x, origin.y);
    // The client area is tested first, then scroll bars, sizing frame and caption, so an earlier
    // part wins where two overlap.
    if (Contains(client, pt))
        return HTCLIENT;
    if (const LRESULT bar = WindowScrollBarHit(hwnd, pt))
        return bar;
    // WS_CAPTION is masked out so that the caption strip counts as inside `inner`, where the
    // caption test below looks for it.
    const RECT insets = FrameInsets(style & ~WS_CAPTION, exStyle);
    RECT inner = window;
    inner.left += insets.left;
    inner.top += insets.top;
    inner.right -= insets.right;
    inner.bottom -= insets.bottom;
    if (!Contains(inner, pt)) {
        // Without a sizing frame no edge can be dragged.
        if (!(style & WS_THICKFRAME))
            return HTBORDER;
        // A corner reaches one caption height along each edge. With a height of 20, the first 20
        // pixels of the top edge answer HTTOPLEFT, which makes the thin frame's corners easier to
        // catch.
        const int corner = GetSystemMetrics(SM_CYCAPTION);
        const bool left = pt.x < window.left + corner;
        const bool right = pt.x >= window.right - corner;
        const bool top = pt.y < window.top + corner;
        const bool bottom = pt.y >= window.bottom - corner;
        if (pt.y < inner.top)
            return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (pt.y >= inner.bottom)
            return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (pt.x < inner.left)
            return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
        return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
    }
    // WS_CAPTION is two style bits, one of them WS_BORDER, so the whole value is compared; a
    // window with a plain border has no caption.
    if ((style & WS_CAPTION) == WS_CAPTION && pt.y < client.top && pt.y < inner.top + GetSystemMetrics(SM_CYCAPTION)) {
        // The buttons lie on the caption and so are asked first.
        if (const LRESULT button = CaptionButtonAt(hwnd, pt))
            return button;
        return HTCAPTION;
    }
    return HTBORDER;
}

LPCWSTR CursorForHit(LRESULT hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
    default: return IDC_ARROW;
    }
}

} // namespace

// True means the message was handled and `answer` is set; false leaves `answer` untouched for the
// caller.
bool DefaultInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer)
{
    switch (message) {
    case WM_NCHITTEST: {
        // Widened through SHORT to keep negative screen coordinates negative.
        const POINT pt { static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)) };
        answer = DefaultHitTest(hwnd, pt);
        return true;
    }
    case WM_SETCURSOR: {
        answer = FALSE;
        const bool child = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
        // The parent is asked first and a nonzero answer ends the matter. A parent that uses this
        // default asks its own parent in turn, so the question climbs to the top and the outermost
        // window decides first.
        if (HWND parent = child ? GetParent(hwnd) : nullptr; parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) {
            answer = TRUE;
            return true;
        }
        // Through SHORT because HTERROR is negative and would not compare equal as a 16-bit word.
        const LRESULT hit = static_cast<SHORT>(LOWORD(lParam));
        if (hit == HTCLIENT) {
            WNDCLASSEXW info {};
            bool found = false;
            {
                // The class data is copied so that SetCursor runs without the lock.
                std::lock_guard lock(WindowLock());
                if (const CWindowObject* window = FindLocalWindow(hwnd); window && window->windowClass) {
                    info = window->windowClass->info;
                    found = true;
                }
            }
            // A class without a cursor leaves the present one showing.
            if (found && info.hCursor)
                SetCursor(info.hCursor);
        } else if (hit != HTERROR && hit != HTNOWHERE) {
            SetCursor(StandardCursor(CursorForHit(hit)));
        }
        return true;
    }
    case WM_MOUSEACTIVATE: {
        answer = MA_ACTIVATE;
        const bool child = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
        if (HWND parent = child ? GetParent(hwnd) : nullptr) {
            // Any nonzero answer of the parent replaces MA_ACTIVATE, so a parent can refuse
            // activation for its children.
            if (const LRESULT fromParent = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam))
                answer = fromParent;
        }
        return true;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        // The caption moves the window, a sizing edge or corner sizes it, a
        // scroll bar scrolls it (a second quick press too).
        answer = 0;
        const auto hit = static_cast<LRESULT>(wParam);
        const bool press = message == WM_NCLBUTTONDOWN;
        // The low bits of the command carry the detail: the hit code, or for sizing the edge.
        // HTTOP gives 12 - 10 + 1 = 3, which is WMSZ_TOP. Scroll bars and caption buttons react to
        // a double click as well, so rapid clicking loses none.
        if (hit == HTVSCROLL || hit == HTHSCROLL)
            SendMessageW(hwnd, WM_SYSCOMMAND, (hit == HTVSCROLL ? SC_VSCROLL : SC_HSCROLL) | static_cast<WPARAM>(hit), lParam);
        else if (press && hit == HTCAPTION)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        else if (press && hit == HTSYSMENU)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, lParam);
        else if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON)
            TrackCaptionButton(hwnd, hit);
        else if (!press && hit == HTCAPTION && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            // A second quick press on the caption maximises or restores.
            SendMessageW(hwnd, WM_SYSCOMMAND, (IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE) | HTCAPTION, lParam);
        else if (press && hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT), lParam);
        return true;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        answer = 0;
        const bool child = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
        // An unhandled wheel message climbs from child to parent until a window handles it or one
        // without WS_CHILD is reached.
        if (HWND parent = child ? GetParent(hwnd) : nullptr)
            answer = SendMessageW(parent, message, wParam, lParam);
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Covers the client and the non-client range; TrackMoveOrSize keeps these messages from being
// dispatched during a drag.
bool IsMouseMessage(UINT message)
{
    return (message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL) || (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

// The rectangle `start` with its dragged edges moved by `delta`, the size
// held to the tracking limits with the opposite edges staying put.
RECT SizedRect(const RECT& start, WPARAM edge, POINT delta, const MINMAXINFO& limits)
{
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    RECT r = start;
    if (left)
        r.left += delta.x;
    if (right)
        r.right += delta.x;
    if (top)
        r.top += delta.y;
    if (bottom)
        r.bottom += delta.y;
    // Limits are applied to the size after the move, and the dragged edge is then set back from
    // the fixed one. With left 100 and right 300, dragging the left edge by 150 leaves 50; a
    // minimum of 120 puts left at 300 - 120 = 180.
    const SIZE size = ClampToTracking(limits, SIZE { r.right - r.left, r.bottom - r.top });
    if (left)
        r.left = r.right - size.cx;
    else
        r.right = r.left + size.cx;
    if (top)
        r.top = r.bottom - size.cy;
    else
        r.bottom = r.top + size.cy;
    return r;
}

} // namespace

void TrackMoveOrSize(HWND hwnd, WPARAM command, LPARAM pressedAt)
{
    // A maximised or minimised window stays where it is.
    if (IsZoomed(hwnd) || IsIconic(hwnd))
        return;
    // The low four bits of the command hold the edge, so they are masked off before the
    // comparison.
    const bool sizing = (command & 0xFFF0) == SC_SIZE;
    const WPARAM edge = command & 0x000F;
    // A size command that names no edge does nothing.
    if (sizing && (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT))
        return;
    // A desktop's window manager moves and sizes its windows itself.
    if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)
        && DisplayMoveOrSize(hwnd, sizing ? static_cast<LRESULT>(HTLEFT + edge - WMSZ_LEFT) : HTCAPTION))
        return;
    // The rectangle in the parent's client coordinates, as SetWindowPos takes it.
    RECT start {};
    GetWindowRect(hwnd, &start);
    if (HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr) {
        POINT corners[2] { { start.left, start.top }, { start.right, start.bottom } };
        for (POINT& p : corners)
            ScreenToClient(parent, &p);
        start = RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }
    POINT from { static_cast<SHORT>(LOWORD(pressedAt)), static_cast<SHORT>(HIWORD(pressedAt)) };
    // Zero stands for no press position, so the drag starts from where the pointer is now.
    if (pressedAt == 0)
        GetCursorPos(&from);
    const MINMAXINFO limits = QueryMinMaxInfo(hwnd);
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // With the capture, moves and the release reach this window even when the pointer is outside
    // it. Losing the capture ends the loop below.
    SetCapture(hwnd);
    RECT now = start;
    const auto place = [&](RECT r) {
        // The procedure gets a pointer to the rectangle and may change it, so it is compared and
        // applied only afterwards.
        SendMessageW(hwnd, sizing ? WM_SIZING : WM_MOVING, sizing ? edge : 0, reinterpret_cast<LPARAM>(&r));
        if (r == now)
            return;
        now = r;
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
            SWP_NOZORDER | SWP_NOACTIVATE | (sizing ? 0 : SWP_NOSIZE));
    };
    const auto follow = [&](POINT at) {
        // Measured from the press and the starting rectangle, not from the last step. Rounding or
        // limits thus do not add up, and moving the pointer back brings the window back.
        const POINT delta { at.x - from.x, at.y - from.y };
        RECT r = start;
        if (sizing)
            r = SizedRect(start, edge, delta, limits);
        else
            OffsetRect(&r, delta.x, delta.y);
        place(r);
    };
    // Checked on each round, as any message handled below may destroy the window or take the
    // capture away.
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Moves over no window of ours were queued nowhere: the
            // pointer's place and the button's state say where it ended.
            POINT at {};
            GetCursorPos(&at);
            follow(at);
            // A result without the sign bit means the button is up, which ends a drag whose
            // release message never came here.
            if (GetAsyncKeyState(VK_LBUTTON) >= 0)
                break;
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Posted again so that the program's own message loop sees it and ends too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            // Escape puts the window back at its starting rectangle.
            place(start);
            break;
        }
        // Timers, painting and other keys carry on during the drag; mouse messages are swallowed
        // so that nothing else reacts to them.
        if (!IsMouseMessage(msg.message)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        // MSG.pt is in screen coordinates for client and non-client messages alike. The release is
        // followed as well, so the window ends where the button was let go.
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE || msg.message == WM_LBUTTONUP
            || msg.message == WM_NCLBUTTONUP)
            follow(msg.pt);
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP)
            break;
    }
    // Released only if still held here, so a capture taken by another window in the meantime is
    // kept.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (IsWindow(hwnd))
        SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}
