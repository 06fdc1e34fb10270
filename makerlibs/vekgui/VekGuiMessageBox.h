#pragma once
// The skinned message box of the dialog library: the system's message box
// with the same flags and answers, drawn with the skin (frame, caption,
// background, text and buttons) while one is applied.
//
// It works from any thread: the box and its loop belong to the calling
// thread, also when the owner is a window of another thread (which keeps
// handling its messages, disabled until the box ends). Without an owner the
// box stays unowned, as the system's does.

#include "platform/base/WinTypes.h"

int VekGuiMessageBox(LPCWSTR text, UINT flags, UINT helpId, LPCWSTR caption, HICON icon, HWND owner);
