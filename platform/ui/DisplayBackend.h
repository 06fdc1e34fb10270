#pragma once
// The display back end, chosen once per process on first use:
// - SUITE_DISPLAY=headless: windows exist only in the process (what the unit
//   tests use; the test helper sets it);
// - SUITE_DISPLAY=x11: the X server DISPLAY names; without one the program
//   says so on stderr and exits with status 1;
// - unset: X11 when DISPLAY names a server that accepts us, else headless.
// Any other value is refused the same way. The headless back end is the
// absence of one: every hook below does nothing then.
// Internal to the window layer.

#include "platform/ui/WindowTypes.h"

#include <string>
#include <vector>

class CDisplayBackend {
public:
    virtual ~CDisplayBackend() = default;
    // The screen less what the desktop keeps (panels), in screen coordinates.
    virtual RECT WorkArea() = 0;
    // A window was created, moved, sized, shown, hidden or retitled.
    virtual void WindowChanged(HWND hwnd) = 0;
    // A window is being destroyed.
    virtual void WindowGone(HWND hwnd) = 0;
    // SetForegroundWindow chose this top-level window.
    virtual void Foreground(HWND top) = 0;
    // The mouse capture moved to this window (null: released).
    virtual void Capture(HWND hwnd) = 0;
    // SetCursorPos: the pointer goes there on the screen.
    virtual void WarpPointer(POINT screen) = 0;
    // SetCursor changed the cursor shown: a standard cursor's IDC_ number,
    // or 0 and a program's cursor (GetCursorPicture), `hidden` for none.
    virtual void CursorChanged(HCURSOR cursor, WORD id, bool hidden) = 0;
    // The user pressed on the caption (HTCAPTION) or a sizing edge and still
    // holds the button: TRUE when the display's window manager moves or
    // sizes the window itself; FALSE leaves it to the layer's own loop.
    virtual bool MoveOrSize(HWND hwnd, LRESULT hit) = 0;
    // SetWindowPos put the top-level window right behind `above` (another
    // top-level window): the display stacks it so too.
    virtual void PlaceBehind(HWND hwnd, HWND above)
    {
        (void)hwnd;
        (void)above;
    }
};

// Null for the headless back end. The first call chooses.
CDisplayBackend* DisplayBackend();

// Hooks for the window layer: each does nothing headless.
void DisplayWindowChanged(HWND hwnd);
void DisplayWindowGone(HWND hwnd);
void DisplayForeground(HWND top);
void DisplayCapture(HWND hwnd);
void DisplayWarpPointer(POINT screen);
void DisplayCursorChanged(HCURSOR cursor, WORD id, bool hidden);
bool DisplayMoveOrSize(HWND hwnd, LRESULT hit);
void DisplayPlaceBehind(HWND hwnd, HWND above);

// The display gave this top-level window the focus: it is the foreground
// and its thread's active window, with nothing asked of the display again
// (a late report would otherwise take the focus back from another program).
// Called by a back end on the window's thread.
void DisplayFocusTaken(HWND top);

// The display's focus left this top-level window for a window that is not
// one of its own: when it is still the foreground window, there is none in
// this process from now on (another program's window is in front), and the
// thread's active window is none while it was this one. Called by a back end
// on the window's thread.
void DisplayFocusLeft(HWND top);

// Where a back end's drag-and-drop protocol hands a drag of files (steps:
// 0 enter, 1 over, 2 leave, 3 drop; screen point; native paths). The file
// drop layer above sets it when a window first accepts files; TRUE when a
// window at the point takes them.
using FileDropHandler = BOOL (*)(int step, POINT screen, const std::vector<std::u16string>& files);
void SetFileDropHandler(FileDropHandler handler);
FileDropHandler GetFileDropHandler();

// Windows drawn into are put on the screen soon after, the changes of a
// moment merged: this puts what is pending now and returns when the
// display has it (for benchmarks and tests that read the screen). Nothing
// headless.
void FlushX11Display();

// The X11 back end (X11Display.cpp): null when no server accepts us,
// with the reason in `failure`.
CDisplayBackend* OpenX11Display(const char* name, std::string& failure);
