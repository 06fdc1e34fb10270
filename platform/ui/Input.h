#pragma once
// Mouse and keyboard input: one path for SendInput and for a display back
// end's events (a back end turns its events into INPUT records and hands
// them to SendInput).
//
// The pointer goes to the window under it: from the topmost visible
// top-level window down to the deepest visible child whose area holds the
// point, skipping disabled children (their parent takes the input), then
// WM_NCHITTEST decides (HTTRANSPARENT passes it to the siblings beneath,
// then to the parent, or at top level to the next window below). With the capture set, every mouse
// message goes to the capture window as a client-area message.
//
// For each event, on the calling thread: WM_SETCURSOR to the target (when
// the capture is not set), for a button press WM_MOUSEACTIVATE and the
// activation of its top-level window, and WM_MOUSELEAVE to a tracked window
// the pointer left. The mouse and key messages themselves are queued on the
// target window's thread as input, which comes after posted messages (so a
// WM_CHAR that TranslateMessage posts is taken before the next key).
//
// Keys go to the focus window of the foreground window's thread (with no
// focus, to its active window as WM_SYSKEY*), WM_SYSKEYDOWN / WM_SYSKEYUP
// while Alt is down without Ctrl. GetKeyState answers as of the last input
// message the calling thread took from its queue; GetAsyncKeyState as of the
// last event.
//
// Input reaches only windows of this process.

#include "platform/ui/WindowTypes.h"

constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;

// WM_SIZING: the edge being dragged.
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;
constexpr UINT WM_NCMOUSELEAVE = 0x02A2;
constexpr UINT WM_MOUSELEAVE = 0x02A3;

// Mouse message wParam bits.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// WM_NCHITTEST answers.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTMAXBUTTON = 9;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;

// WM_MOUSEACTIVATE answers.
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_ACTIVATEANDEAT = 2;
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

struct MOUSEINPUT {
    LONG dx { 0 };
    LONG dy { 0 };
    DWORD mouseData { 0 };
    DWORD dwFlags { 0 };
    DWORD time { 0 };
    ULONG_PTR dwExtraInfo { 0 };
};
struct KEYBDINPUT {
    WORD wVk { 0 };
    WORD wScan { 0 };
    DWORD dwFlags { 0 };
    DWORD time { 0 };
    ULONG_PTR dwExtraInfo { 0 };
};
struct HARDWAREINPUT {
    DWORD uMsg { 0 };
    WORD wParamL { 0 };
    WORD wParamH { 0 };
};
struct INPUT {
    DWORD type { 0 };
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
    INPUT() : mi() { }
};
using LPINPUT = INPUT*;

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;
constexpr DWORD INPUT_HARDWARE = 2;

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
constexpr DWORD MOUSEEVENTF_HWHEEL = 0x1000;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

// Handles each record in order; returns how many were handled. A null
// array, a `size` other than sizeof(INPUT), an unknown type or flag, or a
// key record without a key is ERROR_INVALID_PARAMETER and nothing of the
// call is handled. MOUSEEVENTF_ABSOLUTE maps 0..65535 onto the screen;
// without it dx, dy move the pointer by that many pixels. A record's time 0
// means now (tests give their own times to check double clicks).
UINT SendInput(UINT count, LPINPUT inputs, int size);

BOOL GetCursorPos(POINT* point);
// Moves the pointer (held to the screen), with the mouse messages a move
// brings.
BOOL SetCursorPos(int x, int y);

// The window that takes the pointer at a point on the screen (the hit test
// above), null where no window of this process lies.
HWND WindowFromPoint(POINT point);

// The capture belongs to one window of the calling thread. Setting it sends
// WM_CAPTURECHANGED to the window that had it.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

struct TRACKMOUSEEVENT {
    DWORD cbSize { sizeof(TRACKMOUSEEVENT) };
    DWORD dwFlags { 0 };
    HWND hwndTrack { nullptr };
    DWORD dwHoverTime { 0 };
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
// TME_LEAVE: one WM_MOUSELEAVE (WM_NCMOUSELEAVE with TME_NONCLIENT) when the
// pointer leaves the window's client area (its frame), then the tracking
// ends. Posted at once when the pointer is not there now. TME_HOVER is kept
// for TME_QUERY only.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);

// Double clicks: a second press of the same button on the same window of a
// CS_DBLCLKS class within this time (ms) and the SM_CXDOUBLECLK x
// SM_CYDOUBLECLK rectangle around the first.
UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT milliseconds);

// Cursors. LoadCursorW(nullptr, IDC_*) gives the standard cursors, the same
// handle every time. LoadCursorW(module, number) gives the module's CURSOR
// resource, also the same handle every time; ERROR_RESOURCE_NAME_NOT_FOUND
// for any other name.
inline LPCWSTR MakeCursorId(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline LPCWSTR const IDC_ARROW = MakeCursorId(32512);
inline LPCWSTR const IDC_IBEAM = MakeCursorId(32513);
inline LPCWSTR const IDC_WAIT = MakeCursorId(32514);
inline LPCWSTR const IDC_CROSS = MakeCursorId(32515);
inline LPCWSTR const IDC_UPARROW = MakeCursorId(32516);
inline LPCWSTR const IDC_SIZENWSE = MakeCursorId(32642);
inline LPCWSTR const IDC_SIZENESW = MakeCursorId(32643);
inline LPCWSTR const IDC_SIZEWE = MakeCursorId(32644);
inline LPCWSTR const IDC_SIZENS = MakeCursorId(32645);
inline LPCWSTR const IDC_SIZEALL = MakeCursorId(32646);
inline LPCWSTR const IDC_NO = MakeCursorId(32648);
inline LPCWSTR const IDC_HAND = MakeCursorId(32649);
inline LPCWSTR const IDC_APPSTARTING = MakeCursorId(32650);
inline LPCWSTR const IDC_HELP = MakeCursorId(32651);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The IDC_ number of a standard cursor, 0 for anything else (for a back end
// that shows the cursor, and for tests).
WORD StandardCursorId(HCURSOR cursor);
// The picture and hot spot of a program's cursor (for a back end that shows
// it, and for tests); FALSE for a standard cursor or none.
BOOL GetCursorPicture(HCURSOR cursor, HICON* picture, POINT* hotSpot);
// The cursor's display count (0 to begin with): TRUE adds one, FALSE takes
// one away; below 0 no cursor is shown over the program's windows, whatever
// SetCursor chose, until the count is 0 again. Returns the new count.
int ShowCursor(BOOL show);

// Key state: the high bit while down, the low bit toggled by each press.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetKeyboardState(BYTE* keys);

// The window procedure's defaults for input (DefWindowProc hands them on):
// WM_NCHITTEST from the window's frame, WM_SETCURSOR (the parent first,
// then the class cursor in the client area, sizing arrows on the frame, the
// arrow elsewhere), WM_MOUSEACTIVATE (the parent first, then MA_ACTIVATE),
// WM_MOUSEWHEEL passed to the parent. False for other messages.
bool DefaultInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer);

// DefWindowProc's SC_MOVE and SC_SIZE (the low bits the WMSZ_ edge): the
// window follows the pointer until the left button is released (Escape puts
// it back), with WM_ENTERSIZEMOVE, WM_MOVING / WM_SIZING (whose changes
// to the rectangle are taken) and WM_EXITSIZEMOVE; sizes keep to the
// window's WM_GETMINMAXINFO answer, the edge opposite the dragged one
// staying put. The pointer's moves are the mouse messages the thread takes
// from its queue, whichever window they were queued for, so a test queues
// the press, the moves and the release before the press is dispatched.
// `from` is the press's screen point (0: the pointer's place now).
void TrackMoveOrSize(HWND hwnd, WPARAM command, LPARAM from);

// Internal to the window layer, under WindowLock: a message the calling
// thread took from its queue; input messages move its GetKeyState.
void NoteMessageTaken(const MSG& msg);
