#pragma once
// What a user does, through SendInput, for the common controls' tests: the
// pointer moved onto a point of the screen, clicks, keys; and the queue
// pumped so that the messages reach their windows.

#include "platform/kernel/Threads.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <functional>

namespace user {

inline void Send(INPUT in) { SendInput(1, &in, sizeof(INPUT)); }

// A relative move from where the pointer is, as a mouse sends it.
inline void MoveTo(POINT screen)
{
    POINT now {};
    GetCursorPos(&now);
    INPUT in;
    in.type = INPUT_MOUSE;
    in.mi.dx = screen.x - now.x;
    in.mi.dy = screen.y - now.y;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    Send(in);
}

inline void Button(DWORD flags, DWORD time = 0)
{
    INPUT in;
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.time = time;
    Send(in);
}

inline void Click(POINT screen, DWORD time = 0)
{
    MoveTo(screen);
    Button(MOUSEEVENTF_LEFTDOWN, time);
    Button(MOUSEEVENTF_LEFTUP, time);
}

// One key pressed (or let go) and left so: Ctrl held for a shortcut.
inline void Hold(WORD vk, bool down)
{
    INPUT in;
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    Send(in);
}

inline void Key(WORD vk)
{
    INPUT in;
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    Send(in);
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    Send(in);
}

// A point of a window's client area on the screen.
inline POINT OnScreen(HWND hwnd, POINT client)
{
    ClientToScreen(hwnd, &client);
    return client;
}

inline POINT Centre(const RECT& r) { return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

// Handles everything waiting (each message first shown to `peek`).
inline void Pump(const std::function<void(MSG&)>& peek = {})
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (peek)
            peek(msg);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Handles everything waiting as the program's loops do: each message is
// offered to the windows' objects (PreTranslateMessage) before it is
// dispatched.
inline void PumpAsProgram()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (CWnd::WalkPreTranslateTree(nullptr, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps until `done` or the time is up; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds, const std::function<void(MSG&)>& peek = {})
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump(peek);
        if (done())
            return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(milliseconds - spent, 10), QS_ALLINPUT);
    }
}

// A press at `from` (a point of `hwnd`'s client area), moves in four steps
// to `to`, the release there; the queue pumped on the way.
inline void Drag(HWND hwnd, POINT from, POINT to, DWORD time = 0)
{
    MoveTo(OnScreen(hwnd, from));
    Button(MOUSEEVENTF_LEFTDOWN, time);
    Pump();
    for (int step = 1; step <= 4; ++step) {
        MoveTo(OnScreen(hwnd, POINT { from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4 }));
        Pump();
    }
    Button(MOUSEEVENTF_LEFTUP, time);
    Pump();
}

} // namespace user
