/*
 * Sets and stops timers by looking up the message queue that holds them and handing it the call,
 * with WindowLock held from the lookup until the queue has answered.
 */
#include "platform/ui/Timers.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowObject.h"

namespace {

// Under WindowLock: the queue a timer of `hwnd` lives in, or null with the
// error set.
std::shared_ptr<CMessageQueue> TimerQueue(HWND hwnd)
{
    if (!hwnd)
        return CurrentThreadQueue();
    const CWindowObject* window = FindLocalWindow(hwnd);
    std::shared_ptr<CMessageQueue> queue = window ? FindThreadQueue(window->threadId) : nullptr;
    if (!queue)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return queue;
}

} // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = TimerQueue(hwnd);
    return queue ? queue->SetTimer(hwnd, id, elapse, timerProc) : 0;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = TimerQueue(hwnd);
    if (!queue)
        return FALSE;
    if (!queue->KillTimer(hwnd, id)) {
        // The queue was found but had no such timer to stop, so the error differs from the one
        // TimerQueue sets for a missing window.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
