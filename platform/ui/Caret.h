#pragma once
// The caret: one per thread, owned by one window of it. It is made hidden
// (CreateCaret), shown once ShowCaret balances every HideCaret, and blinks
// at GetCaretBlinkTime (INFINITE: it stays on). Whatever changes it
// invalidates the rectangle it covers, and EndPaint inverts that rectangle
// while the caret is on, so it is drawn over whatever the window paints.

#include "platform/ui/WindowTypes.h"

// `bitmap` null: a solid caret; any other bitmap is drawn solid too. A
// width or height of 0 takes the border's (SM_CXBORDER / SM_CYBORDER).
// Destroys the thread's caret first.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
// `hwnd` null: whatever window owns the caret. FALSE when the caret is
// another window's or there is none.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
// In the owner's client coordinates; moving it starts the blink over.
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT milliseconds);

// Internal to the window layer: the caret goes with its window (at its
// WM_NCDESTROY).
void DropCaretOf(HWND hwnd);
// EndPaint's part, inverting the caret in
// `dc` when it is `hwnd`'s and on.
void DrawCaret(HWND hwnd, HDC dc);
