#pragma once
// Icons in the desktop's notification area (Shell_NotifyIconW).
//
// One area serves the process: headless it only records the icons and
// answers as a test tells it (CHeadlessNotifyArea); on the X11 display it is
// the freedesktop system tray with XEmbed (ShellNotifyIconX11.cpp). The area
// tells the owner of an icon about the mouse through the icon's callback
// message (wParam the icon's ID, lParam the mouse message: WM_LBUTTONUP,
// WM_RBUTTONUP, WM_LBUTTONDBLCLK and the others), posted to its window. A
// new area ("the shell restarted") holds no icons and posts the registered
// message "TaskbarCreated" to every top-level window of the process.

#include "platform/base/CString.h"
#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;

constexpr UINT NIF_MESSAGE = 0x0001;
constexpr UINT NIF_ICON = 0x0002;
constexpr UINT NIF_TIP = 0x0004;

// The record with the tip of 128 characters and the balloon's fields up to
// the item's GUID: on 32-bit Windows these are its 952 bytes; here, with
// handles of 8 bytes, sizeof. Only this size is taken.
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
};
constexpr DWORD NOTIFYICONDATAW_SIZE = sizeof(NOTIFYICONDATAW);

// Adds, changes or removes the icon the record's window and ID name.
// NIM_ADD takes what the flags name (a second add of the same icon fails);
// NIM_MODIFY changes what they name; NIM_DELETE removes it. FALSE with the
// last error set: ERROR_INVALID_PARAMETER (no record, another size, another
// action, an icon that is not there or already is), ERROR_INVALID_WINDOW_HANDLE
// (no such window; NIM_DELETE still removes the icon of a window that went),
// ERROR_TIMEOUT (the area did not take the icon in time;
// it may still have), or the area's own error (no area at all:
// ERROR_FILE_NOT_FOUND).
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

// One icon as the area holds it.
struct CNotifyIconRecord {
    HWND window { nullptr };
    UINT id { 0 };
    UINT callbackMessage { 0 };
    HICON icon { nullptr };
    std::u16string tip;
};

// One call as the area received it (after the size check).
struct CNotifyIconCall {
    DWORD message { 0 };
    NOTIFYICONDATAW data {};
    BOOL result { FALSE };
    DWORD error { 0 };
};

// Test access to the headless area.
class CHeadlessNotifyArea {
public:
    // The next add answers `error` (0: success); on an error the icon is
    // still taken when `taken`. With nothing queued an add succeeds.
    static void QueueAddAnswer(DWORD error, bool taken);
    // The icons held, in the order added.
    static std::vector<CNotifyIconRecord> Icons();
    // Every call since the last Take, oldest first.
    static std::vector<CNotifyIconCall> TakeCalls();
    // The user pressed on the icon: its callback message is posted with
    // `mouseMessage`. FALSE when no such icon is held.
    static BOOL Click(HWND window, UINT id, UINT mouseMessage);
    // The area restarted: every icon goes and "TaskbarCreated" is posted to
    // every top-level window of the process.
    static void Restart();
    // No icons, no calls, no queued answers.
    static void Reset();
};

// The back end of an area other than the headless one (the X11 tray). Each
// call comes on the caller's thread with the record checked; they answer a
// Win32 error (0 for success).
class INotifyAreaBackend {
public:
    virtual ~INotifyAreaBackend() = default;
    virtual DWORD Add(const CNotifyIconRecord& icon) = 0;
    virtual DWORD Modify(const CNotifyIconRecord& icon) = 0;
    virtual DWORD Remove(HWND window, UINT id) = 0;
};
