/*
 * Walks the local top-level windows under the window lock for the first one that qualifies, and
 * asks the message bus about a handle not found locally, once the lock is released.
 */
#include "platform/ui/LastActivePopup.h"

#include "platform/base/WinError.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/WindowObject.h"

#include <mutex>

HWND GetLastActivePopup(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        if (FindLocalWindow(hwnd) != nullptr) {
            const HWND top = TopLevelAncestor(hwnd);
            for (HWND candidate : TopLevelWindows()) {
                const CWindowObject* window = FindLocalWindow(candidate);
                // A window already being destroyed is passed over even while it is still listed.
                if (window == nullptr || candidate == top || window->owner != top || window->destroying)
                    continue;
                if ((window->style & WS_VISIBLE) != 0 && (window->style & WS_DISABLED) == 0)
                    return candidate;
            }
            return top;
        }
    }
    if (hwnd == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return BusGetLastActivePopup(hwnd).value_or(nullptr);
}
