/*
 * Keeps the process's keyboard hooks in one locked table and runs them when a thread takes key
 * messages from its queue. New hooks go to the front; KeyboardHooksDiscard calls the calling
 * thread's newest one, and older ones are reached when a procedure passes the call on through
 * CallNextHookEx. Both get the procedure from NextHook, which copies it out under the table's
 * lock, so a running procedure may itself add or remove hooks.
 */
#include "platform/ui/Hooks.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/KeyboardHookCall.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTypes.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

struct CHook {
    HHOOK handle { nullptr };
    DWORD threadId { 0 };
    HOOKPROC proc { nullptr };
};

// Every keyboard hook of the process, newest first. Procedures are never
// called with the lock held.
struct CHookTable {
    std::mutex mutex;
    std::vector<CHook> hooks;
    std::uintptr_t next { 1 };
};

CHookTable& Table()
{
    static CHookTable table;
    return table;
}

// The procedure of the first hook of `threadId` after `after` (null: the
// newest), with its handle.
HOOKPROC NextHook(DWORD threadId, HHOOK after, HHOOK& handle)
{
    CHookTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.hooks.begin();
    if (after != nullptr) {
        it = std::find_if(table.hooks.begin(), table.hooks.end(), [&](const CHook& h) { return h.handle == after; });
        // A hook that removes itself and then passes the call on ends the chain here, because its
        // place in the table is gone.
        if (it == table.hooks.end())
            return nullptr;
        ++it;
    }
    it = std::find_if(it, table.hooks.end(), [&](const CHook& h) { return h.threadId == threadId; });
    if (it == table.hooks.end())
        return nullptr;
    handle = it->handle;
    return it->proc;
}

} // namespace

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE module, DWORD threadId)
{
    if (kind != WH_KEYBOARD || proc == nullptr || module != nullptr || threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CHookTable& table = Table();
    std::lock_guard lock(table.mutex);
    // The counter starts at 1 and only goes up, so a handle is not null and an old one does not
    // name a later hook.
    const HHOOK handle = reinterpret_cast<HHOOK>(table.next++);
    table.hooks.insert(table.hooks.begin(), CHook { handle, threadId, proc });
    return handle;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK next = nullptr;
    const HOOKPROC proc = NextHook(GetCurrentThreadId(), hook, next);
    return proc != nullptr ? proc(code, wParam, lParam) : 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    CHookTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (std::erase_if(table.hooks, [&](const CHook& h) { return h.handle == hook; }) == 0) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    return TRUE;
}

bool KeyboardHooksDiscard(std::unique_lock<std::mutex>& lock, CMessageQueue& queue, const MSG& msg, bool removed)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        break;
    default:
        return false;
    }
    HHOOK first = nullptr;
    const HOOKPROC proc = NextHook(GetCurrentThreadId(), nullptr, first);
    if (proc == nullptr)
        return false;
    // The caller's lock must be held on entry and is held again on return. It is open while the
    // procedure runs, so what the caller read under it before may have changed.
    lock.unlock();
    const bool discard = proc(removed ? HC_ACTION : HC_NOREMOVE, msg.wParam, msg.lParam) != 0;
    lock.lock();
    // A message that was only looked at is still queued, and the next look would find it again.
    if (discard && !removed)
        queue.Discard(msg);
    return discard;
}
