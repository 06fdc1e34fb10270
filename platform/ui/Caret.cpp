/*
 * Keeps one caret per thread in thread-local state and leaves the drawing to painting: a change
 * only invalidates the covered rectangle, and DrawCaret inverts it in the window's next paint.
 * Erasing is a repaint too, one that finds Drawn() false or the rectangle elsewhere. Code that
 * hides, moves or destroys the caret therefore invalidates the old rectangle before it changes the
 * state. The timer belongs to no window, so Blink runs from the thread's message loop.
 */
#include "platform/ui/Caret.h"

#include "platform/gdi/Drawing.h"
#include "platform/ui/Paint.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"

#include <atomic>

namespace {

// Shared by all threads, unlike the caret; another thread's running timer keeps its old interval
// until that thread's next Restart.
std::atomic<UINT> g_blinkTime { 530 };

struct CCaret {
    HWND hwnd { nullptr };
    SIZE size {};
    POINT pos {};
    int hidden { 1 }; // made hidden: one ShowCaret shows it
    bool on { true }; // the blink's phase
    UINT_PTR timer { 0 };

    RECT Rect() const { return RECT { pos.x, pos.y, pos.x + size.cx, pos.y + size.cy }; }
    bool Drawn() const { return hwnd && hidden == 0 && on; }
};

thread_local CCaret t_caret;

void Invalidate()
{
    if (t_caret.hwnd && IsWindow(t_caret.hwnd)) {
        const RECT r = t_caret.Rect();
        InvalidateRect(t_caret.hwnd, &r, FALSE);
    }
}

void Blink(HWND, UINT, UINT_PTR, DWORD)
{
    if (t_caret.hwnd && !IsWindow(t_caret.hwnd))
        DestroyCaret(); // its window went without destroying it
    // Also ends the tick after the DestroyCaret above, which has reset hwnd.
    if (!t_caret.hwnd)
        return;
    t_caret.on = !t_caret.on;
    if (t_caret.hidden == 0)
        Invalidate();
}

// The phase starts over, on; the timer follows the blink time.
void Restart()
{
    t_caret.on = true;
    if (t_caret.timer != 0)
        KillTimer(nullptr, t_caret.timer);
    t_caret.timer = 0;
    // Read once, so the test and SetTimer agree even if another thread stores a new value in
    // between.
    const UINT time = g_blinkTime;
    if (t_caret.hwnd && time != INFINITE)
        t_caret.timer = SetTimer(nullptr, 0, time, &Blink);
}

bool Owns(HWND hwnd) { return t_caret.hwnd && (hwnd == nullptr || hwnd == t_caret.hwnd); }

} // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DestroyCaret();
    t_caret.hwnd = hwnd;
    t_caret.size = SIZE { width > 0 ? width : GetSystemMetrics(SM_CXBORDER), height > 0 ? height : GetSystemMetrics(SM_CYBORDER) };
    t_caret.pos = POINT {};
    t_caret.hidden = 1;
    Restart();
    return TRUE;
}

BOOL DestroyCaret()
{
    if (!t_caret.hwnd)
        return FALSE;
    if (t_caret.Drawn())
        Invalidate();
    if (t_caret.timer != 0)
        KillTimer(nullptr, t_caret.timer);
    t_caret = CCaret {};
    return TRUE;
}

BOOL ShowCaret(HWND hwnd)
{
    if (!Owns(hwnd) || t_caret.hidden == 0)
        return FALSE;
    // Hides add up: after CreateCaret and one HideCaret the count is 2, so the first ShowCaret
    // leaves 1 and returns TRUE with nothing shown, and the second reaches 0.
    if (--t_caret.hidden == 0) {
        Restart();
        Invalidate();
    }
    return TRUE;
}

BOOL HideCaret(HWND hwnd)
{
    if (!Owns(hwnd))
        return FALSE;
    if (t_caret.Drawn())
        Invalidate();
    ++t_caret.hidden;
    return TRUE;
}

BOOL SetCaretPos(int x, int y)
{
    if (!t_caret.hwnd)
        return FALSE;
    if (t_caret.pos.x == x && t_caret.pos.y == y)
        return TRUE;
    if (t_caret.Drawn())
        Invalidate();
    t_caret.pos = POINT { x, y };
    // Turns the phase on, so a caret moved during its off phase shows at the new place at once.
    Restart();
    if (t_caret.Drawn())
        Invalidate();
    return TRUE;
}

BOOL GetCaretPos(POINT* point)
{
    if (!point || !t_caret.hwnd)
        return FALSE;
    *point = t_caret.pos;
    return TRUE;
}

UINT GetCaretBlinkTime() { return g_blinkTime; }

BOOL SetCaretBlinkTime(UINT milliseconds)
{
    g_blinkTime = milliseconds;
    if (t_caret.hwnd)
        Restart();
    return TRUE;
}

void DropCaretOf(HWND hwnd)
{
    if (hwnd && t_caret.hwnd == hwnd)
        DestroyCaret();
}

void DrawCaret(HWND hwnd, HDC dc)
{
    if (dc && hwnd == t_caret.hwnd && t_caret.Drawn()) {
        const RECT r = t_caret.Rect();
        InvertRect(dc, &r);
    }
}
