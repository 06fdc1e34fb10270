#pragma once
// Parents, owners, z-order and finding windows. Every list is in z-order,
// topmost first. The top level holds this process's windows for now; the
// message bus will add those of the session's other processes.

#include "platform/ui/WindowTypes.h"

// A child's parent; a WS_POPUP window's owner; null otherwise.
HWND GetParent(HWND hwnd);
// Null or the desktop makes the window top-level, HWND_MESSAGE message-only.
// The rectangle keeps its numbers, now in the new parent's coordinates, and
// the style is left as it is, as on Windows. Returns the old parent (the
// desktop for a top-level window); fails for a new parent inside the window.
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT command);
// `hwnd` lies below `parent` through a chain of WS_CHILD windows.
BOOL IsChild(HWND parent, HWND hwnd);
// The topmost child; for null or the desktop, the topmost top-level window.
HWND GetTopWindow(HWND hwnd);

int GetDlgCtrlID(HWND hwnd);
// The direct child with that id; ERROR_CONTROL_ID_NOT_FOUND.
HWND GetDlgItem(HWND dialog, int id);

// Top-level windows, until the callback returns FALSE (then FALSE).
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// Every descendant, each window before its own children; null parent:
// EnumWindows.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);

// Class names (or atoms) and titles compared without case; null matches
// anything.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Among the children of `parent` (null: top-level windows, HWND_MESSAGE:
// message-only windows) after `childAfter` (null: from the first).
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);

// The top-level windows (owned popups included) that thread `threadId` of
// this process made, in z-order, until the callback returns FALSE (then
// FALSE). FALSE with ERROR_INVALID_PARAMETER when the thread has none.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM lParam);
