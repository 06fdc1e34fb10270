/*
 * Tracks which window has the focus, which is active and which is in the foreground, and sends the
 * messages that announce a change. Focus and active window are kept per thread in its
 * CMessageQueue, the foreground window once for the process, all guarded by WindowLock. Functions
 * decide and store under the lock, then release it before sending, because handlers may call back
 * in here and change the same state. SetFocus activates the top-level window first through
 * ActivateWindow, and anything read before a message was sent has to be read again after it.
 */
#include "platform/ui/Focus.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowObject.h"

namespace {

// Under WindowLock.
HWND& Foreground()
{
    static HWND foreground = nullptr;
    return foreground;
}

// Builds the wParam of WM_ACTIVATE, with 1 in the high word for a minimized window. It takes the
// lock itself, and the lock is free again before the message goes out.
WPARAM ActivateParam(WORD state, HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return MAKEWPARAM(state, window && (window->style & WS_MINIMIZE) ? 1 : 0);
}

// Under WindowLock: the window if it is the calling thread's, else null with
// the error set.
CWindowObject* OwnWindow(HWND hwnd)
{
    CWindowObject* window = FindLocalWindow(hwnd);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    else if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return window;
}

bool IsSelfOrDescendant(HWND ancestor, HWND hwnd)
{
    // A null hwnd is never a match, so a thread without a focus does not seem to lose one.
    return hwnd && (hwnd == ancestor || IsDescendant(ancestor, hwnd));
}

} // namespace

// Makes hwnd the calling thread's active window, or none for null, and returns the one before.
// Called without WindowLock held, as it sends messages. If hwnd is already active, nothing is sent
// and the foreground stays as it is.
HWND ActivateWindow(HWND hwnd)
{
    HWND old = nullptr;
    {
        std::lock_guard lock(WindowLock());
        const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
        old = queue->active;
        if (old == hwnd)
            return old;
        // Stored before the messages, so GetActiveWindow called from their handlers already gives
        // the new window.
        queue->active = hwnd;
        HWND& foreground = Foreground();
        // The foreground is taken only when nobody holds it or this thread does. A window of
        // another thread keeps it, unless the caller set Foreground() beforehand, as
        // SetForegroundWindow does.
        const CWindowObject* holder = FindLocalWindow(foreground);
        if (hwnd && (!holder || holder->threadId == queue->ThreadId()))
            foreground = hwnd;
        else if (!hwnd && foreground == old)
            foreground = nullptr;
        if (CWindowObject* window = FindLocalWindow(hwnd))
            PlaceInZOrder(*window, HWND_TOP);
    }
    // The old window hears of its loss before the new one of its gain. It may have been destroyed
    // since the lock was released, hence the check.
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, ActivateParam(WA_INACTIVE, old), reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, ActivateParam(WA_ACTIVE, hwnd), reinterpret_cast<LPARAM>(old));
    } else if (old) {
        // Without an active window the thread keeps no focus either. SetFocus(nullptr) activates
        // nothing, so this does not come back here.
        SetFocus(nullptr);
    }
    return old;
}

// Takes focus and activation away from a window that can no longer hold them, as EnableWindow does
// on disabling. The focus counts as lost when it is on a descendant too.
void ForgetFocusAndActivation(HWND hwnd)
{
    bool loseFocus = false;
    bool loseActivation = false;
    HWND next = nullptr;
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window)
            return;
        const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(window->threadId);
        if (!queue)
            return;
        if (window->threadId != GetCurrentThreadId()) {
            // No messages across threads here: the state just moves on.
            if (IsSelfOrDescendant(hwnd, queue->focus))
                queue->focus = nullptr;
            if (queue->active == hwnd)
                queue->active = nullptr;
            return;
        }
        // Only noted here and acted on after the lock is released, since both steps send messages
        // and the window pointer must not be used by then.
        loseFocus = IsSelfOrDescendant(hwnd, queue->focus);
        loseActivation = queue->active == hwnd;
        // Activation falls back to the owner when it can take it.
        if (const CWindowObject* owner = FindLocalWindow(window->owner)) {
            if ((owner->style & WS_VISIBLE) && !(owner->style & WS_DISABLED) && !owner->destroying)
                next = owner->hwnd;
        }
    }
    // The focus goes first and separately, because ActivateWindow clears it only when there is no
    // next window.
    if (loseFocus)
        SetFocus(nullptr);
    if (loseActivation)
        ActivateWindow(next);
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled = false;
    bool loseFocus = false;
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (window->style & WS_DISABLED) != 0;
        // `enable` may be any nonzero value, so it is compared through `!`. Enabling an enabled
        // window compares false with false and returns FALSE without a WM_ENABLE.
        if (wasDisabled == !enable)
            return wasDisabled ? TRUE : FALSE;
        if (enable) {
            window->style &= ~WS_DISABLED;
        } else {
            window->style |= WS_DISABLED;
            const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(window->threadId);
            loseFocus = queue && IsSelfOrDescendant(hwnd, queue->focus);
        }
    }
    // WS_DISABLED is already set and the lock released. WM_KILLFOCUS therefore arrives before
    // WM_ENABLE.
    if (loseFocus)
        ForgetFocusAndActivation(hwnd);
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        if (const CWindowObject* window = FindLocalWindow(hwnd))
            return !(window->style & WS_DISABLED) ? TRUE : FALSE;
    }
    // Another process's top-level window, as its owner lists it.
    const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
    return foreign && !(foreign->style & WS_DISABLED) ? TRUE : FALSE;
}

// Works in two rounds under the lock, with the activation between them. A null result means either
// a refusal or that nothing had the focus before.
HWND SetFocus(HWND hwnd)
{
    HWND previous = nullptr;
    HWND top = nullptr;
    bool activate = false;
    {
        std::lock_guard lock(WindowLock());
        const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
        previous = queue->focus;
        if (hwnd) {
            if (!OwnWindow(hwnd))
                return nullptr;
            top = TopLevelAncestor(hwnd);
            activate = queue->active != top;
            // A window under a modal dialog (its top level disabled) is
            // not activated by a focus asked for it, as on Windows: the
            // dialog keeps the activation and its focus.
            if (activate) {
                const CWindowObject* topWindow = FindLocalWindow(top);
                if (topWindow && (topWindow->style & WS_DISABLED))
                    return nullptr;
            }
        }
    }
    if (activate)
        ActivateWindow(top);
    HWND old = nullptr;
    {
        std::lock_guard lock(WindowLock());
        const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
        // Read again, because handlers run by ActivateWindow may have moved the focus, even to
        // hwnd itself, or destroyed hwnd. The messages go by this value, while the caller gets the
        // focus from before the activation.
        old = queue->focus;
        if (old == hwnd)
            return previous;
        if (hwnd && !FindLocalWindow(hwnd))
            return previous;
        // Set before the messages, so GetFocus in a WM_SETFOCUS handler gives hwnd. The edit
        // control places its caret on that condition, and WM_KILLFOCUS going first lets it destroy
        // the old caret before another is made.
        queue->focus = hwnd;
    }
    if (old && IsWindow(old))
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return previous;
}

HWND GetFocus()
{
    std::lock_guard lock(WindowLock());
    return CurrentThreadQueue()->focus;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND top = nullptr;
    {
        std::lock_guard lock(WindowLock());
        if (!OwnWindow(hwnd))
            return nullptr;
        // A child's handle is accepted too, and its top-level window is the one activated.
        top = TopLevelAncestor(hwnd);
    }
    return ActivateWindow(top);
}

HWND GetActiveWindow()
{
    std::lock_guard lock(WindowLock());
    return CurrentThreadQueue()->active;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    HWND top = nullptr;
    {
        std::unique_lock lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            lock.unlock();
            // Another process's window activates itself on its own thread.
            if (BusSetForegroundWindow(hwnd))
                return TRUE;
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        top = TopLevelAncestor(hwnd);
        // Written before ActivateWindow, which would otherwise leave the foreground with another
        // thread's window, and would not touch it at all if top is already active.
        Foreground() = top;
        if (window->threadId != GetCurrentThreadId()) {
            // For another thread only the state changes, with no messages. The lock is released
            // before DisplayForeground.
            if (const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(window->threadId))
                queue->active = top;
            lock.unlock();
            DisplayForeground(top);
            return TRUE;
        }
    }
    ActivateWindow(top);
    DisplayForeground(top);
    return TRUE;
}

void DisplayFocusTaken(HWND top)
{
    {
        std::lock_guard lock(WindowLock());
        if (!OwnWindow(top))
            return;
        top = TopLevelAncestor(top);
        // Set ahead of ActivateWindow for the same reason as in SetForegroundWindow. Only the
        // window's own thread gets this far, because OwnWindow turns others away.
        Foreground() = top;
    }
    ActivateWindow(top);
}

void DisplayFocusLeft(HWND top)
{
    std::lock_guard lock(WindowLock());
    HWND& foreground = Foreground();
    if (foreground == top)
        foreground = nullptr;
    // The thread is no longer the one in front: it has no active window
    // until one of its windows takes the focus again.
    const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
    // Clearing it also lets a later DisplayFocusTaken work, as ActivateWindow returns at once for
    // a window that is still active. The queue's focus is left in place and no messages are sent.
    if (queue->active == top)
        queue->active = nullptr;
}

HWND GetForegroundWindow()
{
    std::lock_guard lock(WindowLock());
    HWND& foreground = Foreground();
    // The handle may outlive its window, so one that is no longer found is cleared here, at the
    // time of asking.
    if (!FindLocalWindow(foreground))
        foreground = nullptr;
    return foreground;
}

BOOL AttachThreadInput(DWORD attachThread, DWORD toThread, BOOL /*attach*/)
{
    std::lock_guard lock(WindowLock());
    if (attachThread == toThread || !FindThreadQueue(attachThread) || !FindThreadQueue(toThread)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
