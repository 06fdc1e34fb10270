#include "platform/ui/Monitors.h"

#include "platform/base/WinError.h"
#include "platform/ui/WindowMetrics.h"

namespace {

// The one monitor's handle: a fixed value, the same in every process.
HMONITOR const kPrimaryMonitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x00010001));

bool Touches(const RECT& r, const RECT& screen)
{
    if (r.left >= r.right || r.top >= r.bottom)
        return r.left >= screen.left && r.left < screen.right && r.top >= screen.top && r.top < screen.bottom;
    return r.left < screen.right && r.right > screen.left && r.top < screen.bottom && r.bottom > screen.top;
}

} // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (Touches(*rect, ScreenRect()) || flags == MONITOR_DEFAULTTOPRIMARY || flags == MONITOR_DEFAULTTONEAREST)
        return kPrimaryMonitor;
    return nullptr;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (monitor != kPrimaryMonitor) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    info->rcMonitor = ScreenRect();
    info->rcWork = WorkArea();
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}
