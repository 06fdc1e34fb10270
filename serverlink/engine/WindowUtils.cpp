/*
 * Brings windows to the foreground, fits rectangles into a monitor's work area, centres windows
 * and passes thread names on. The functions share no state and call none of each other, so they
 * need no order among themselves.
 */
#include "serverlink/engine/WindowUtils.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>

BOOL ForceForegroundWindow(HWND window)
{
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    if (foregroundThread == 0 || windowThread == 0)
        return FALSE;
    if (foregroundThread == windowThread) {
        SetForegroundWindow(window);
        return TRUE;
    }
    // Windows limits which threads may change the foreground window; sharing an input queue with
    // the thread that holds it gets round that limit. The matching detach must follow on the same
    // pair.
    AttachThreadInput(windowThread, foregroundThread, TRUE);
    DWORD oldTimeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &oldTimeout, 0);
    // The lock timeout is a system-wide setting, so the old value is read before this sets it to
    // zero and written back afterwards. This action takes the value itself in the pointer
    // argument, hence the cast below.
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
    SetForegroundWindow(window);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
        reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(oldTimeout)), SPIF_SENDCHANGE);
    AttachThreadInput(windowThread, foregroundThread, FALSE);
    return TRUE;
}

void ClampRectToMonitor(RECT* rect)
{
    if (rect == nullptr)
        return;
    RECT work {};
    MONITORINFO info;
    const HMONITOR monitor = MonitorFromRect(rect, MONITOR_DEFAULTTONEAREST);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info))
        work = info.rcWork;
    else
        GetWindowRect(GetDesktopWindow(), &work);
    // Size is limited before position, so the moves below can always fit it. With a work area from
    // 0 to 1920, a rectangle from 1800 to 2100 keeps its width of 300 and moves to 1620.
    const LONG width = std::min(rect->right - rect->left, work.right - work.left);
    const LONG height = std::min(rect->bottom - rect->top, work.bottom - work.top);
    LONG left = rect->left;
    if (left + width > work.right)
        left = work.right - width;
    left = std::max(left, work.left);
    LONG top = rect->top;
    if (top + height > work.bottom)
        top = work.bottom - height;
    top = std::max(top, work.top);
    *rect = RECT { left, top, left + width, top + height };
}

BOOL CenterWindowOnWorkArea(HWND window)
{
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT bounds {};
    GetWindowRect(window, &bounds);
    // A window 800 wide on a work area from 0 to 1920 lands at 560; one 2000 wide gets -40 and
    // overhangs both sides equally.
    const LONG x = work.left + ((work.right - work.left) - (bounds.right - bounds.left)) / 2;
    const LONG y = work.top + ((work.bottom - work.top) - (bounds.bottom - bounds.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void SetThreadNameForDebugger(DWORD threadId, LPCSTR name)
{
    if (name != nullptr)
        SetThreadName(threadId, name);
}
