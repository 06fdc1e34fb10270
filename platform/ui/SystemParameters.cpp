/*
 * Serves a few desktop settings through one switch: the work area is asked for at each call, while
 * the time-out sits in an atomic that threads may read and set without a lock.
 */
#include "platform/ui/SystemParameters.h"

#include "platform/base/WinError.h"
#include "platform/ui/WindowMetrics.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_foregroundLockTimeout { 200'000 };

BOOL InvalidParameter()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

BOOL SystemParametersInfoW(UINT action, UINT /*uiParam*/, LPVOID pvParam, UINT /*winIni*/)
{
    switch (action) {
    case SPI_GETWORKAREA:
        if (pvParam == nullptr)
            return InvalidParameter();
        *static_cast<RECT*>(pvParam) = WorkArea();
        return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (pvParam == nullptr)
            return InvalidParameter();
        *static_cast<DWORD*>(pvParam) = g_foregroundLockTimeout.load();
        return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
        // The pointer is itself the number, so null means a time-out of 0 and is no error.
        g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pvParam));
        return TRUE;
    default:
        return InvalidParameter();
    }
}
