/*
 * Posts, sends, retrieves and waits for messages on top of the per-thread queues. A post goes into
 * the queue of the window's thread; a send calls the window procedure directly on the same thread,
 * or queues a record for another thread and waits in WaitForReply; a handle that is no window of
 * this process goes to the bus. Retrieve gives GetMessageW and PeekMessageW one look at the queue,
 * and GetMessageW sleeps between looks. WindowLock guards the queues and is released around window
 * procedures and bus calls, so what was read before such a call may have changed after it.
 */
#include "platform/ui/Messages.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/Input.h"
#include "platform/ui/KeyboardHookCall.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

std::optional<Clock::time_point> DeadlineAfter(DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

std::optional<Clock::time_point> Earlier(
    std::optional<Clock::time_point> a, std::optional<Clock::time_point> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// Keeps the queue counted as "in a message call" for the hung check.
class CInMessageCall {
public:
    explicit CInMessageCall(CMessageQueue& queue)
        : m_queue(queue)
    {
        ++m_queue.waitingInMessageCall;
    }
    ~CInMessageCall() { --m_queue.waitingInMessageCall; }
    CInMessageCall(const CInMessageCall&) = delete;
    CInMessageCall& operator=(const CInMessageCall&) = delete;

private:
    CMessageQueue& m_queue;
};

// Runs one message another thread sent; the lock is released for the call.
void HandleSent(Lock& lock, CMessageQueue& queue, const std::shared_ptr<CSentMessage>& message)
{
    // The entry goes on before the lock is released, so that InSendMessage and ReplyMessage find
    // it from inside the call. Nested sends push and pop in pairs, which leaves this message last
    // again for pop_back.
    queue.handling.push_back(message);
    lock.unlock();
    const LRESULT result = message->call
        ? message->call()
        : CallWindowProcedure(message->hwnd, message->message, message->wParam, message->lParam);
    lock.lock();
    queue.handling.pop_back();
    ReplyToSender(*message, result);
}

bool HandleAllSent(Lock& lock, CMessageQueue& queue)
{
    bool handled = false;
    while (const std::shared_ptr<CSentMessage> message = queue.TakeSent()) {
        HandleSent(lock, queue, message);
        handled = true;
    }
    return handled;
}

std::optional<MSG> FindPaint(const CMessageQueue& queue, const CMessageFilter& filter)
{
    std::optional<MSG> found;
    if (!filter.MatchesMessage(WM_PAINT))
        return found;
    ForEachLocalWindow([&](CWindowObject& window) {
        // Nothing is taken off a queue here: the message is made from the window's invalid state
        // and comes back at each look until that state is cleared.
        if (!found && window.threadId == queue.ThreadId() && window.invalid && IsShownOnScreen(window)
            && filter.MatchesWindow(window.hwnd)) {
            MSG msg;
            // Parents paint before their children.
            msg.hwnd = window.hwnd;
            // The climb goes to the top and each match overwrites the last, so the outermost one
            // wins. With A holding B holding C, and A and C invalid, finding C gives WM_PAINT for
            // A.
            for (const CWindowObject* p = window.parent ? FindLocalWindow(window.parent) : nullptr; p != nullptr;
                 p = p->parent ? FindLocalWindow(p->parent) : nullptr)
                if (p->threadId == queue.ThreadId() && p->invalid && filter.MatchesWindow(p->hwnd))
                    msg.hwnd = p->hwnd;
            msg.message = WM_PAINT;
            msg.time = GetTickCount();
            found = msg;
        }
    });
    return found;
}

// One look at the queue in retrieval order.
std::optional<MSG> Retrieve(Lock& lock, CMessageQueue& queue, const CMessageFilter& filter, bool remove)
{
    queue.Touched();
    HandleAllSent(lock, queue);
    std::optional<MSG> taken = queue.TakePosted(filter, remove);
    for (;;) {
        // Each discarded message is passed over for the next. When only peeking, the loop relies
        // on KeyboardHooksDiscard to take the message off the queue, or it would meet the same one
        // again.
        while (taken && KeyboardHooksDiscard(lock, queue, *taken, remove))
            taken = queue.TakePosted(filter, remove);
        if (taken)
            break;
        // Input is routed only now, after the input before it was taken
        // and handled (the lock is released, as for a sent call).
        const std::function<void()> route = queue.TakeRawInput(filter);
        if (!route)
            break;
        lock.unlock();
        route();
        lock.lock();
        HandleAllSent(lock, queue);
        taken = queue.TakePosted(filter, remove);
    }
    if (std::optional<MSG> msg = taken) {
        if (remove)
            NoteMessageTaken(*msg);
        return msg;
    }
    // Quit, paint and timers come last, in that order, so a thread whose posted messages never run
    // out sees none of them.
    if (std::optional<MSG> msg = queue.TakeQuit(filter, remove))
        return msg;
    if (std::optional<MSG> msg = FindPaint(queue, filter))
        return msg;
    return queue.TakeTimer(filter, remove);
}

bool IsValidFilter(HWND hwnd)
{
    return !hwnd || hwnd == kThreadMessagesOnly || FindLocalWindow(hwnd);
}

enum class ESendOutcome { Replied, TimedOut, Gone };

// Sends to a window of another thread of this process and waits.
ESendOutcome SendToOtherThread(Lock& lock, const CWindowObject& window, UINT message, WPARAM wParam, LPARAM lParam,
    UINT flags, DWORD timeout, LRESULT& result)
{
    result = 0;
    const std::shared_ptr<CMessageQueue> target = FindThreadQueue(window.threadId);
    if (!target || !target->IsAlive())
        return ESendOutcome::Gone;
    if ((flags & SMTO_ABORTIFHUNG) && target->LooksHung())
        return ESendOutcome::TimedOut;
    const std::shared_ptr<CMessageQueue> self = CurrentThreadQueue();
    auto sent = std::make_shared<CSentMessage>();
    sent->hwnd = window.hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    target->QueueSent(sent);
    if (!WaitForReply(lock, *sent, flags, timeout)) {
        // Keeps the other thread from running a message nobody waits for. If it was already taken
        // it still runs; the shared pointer keeps the record alive and the late reply goes unread.
        target->WithdrawSent(sent);
        return ESendOutcome::TimedOut;
    }
    // Also reached with 0 when the target thread ends before taking the message, since Close
    // answers it.
    result = sent->result;
    return ESendOutcome::Replied;
}

} // namespace

bool WaitForReply(Lock& lock, const CSentMessage& message, UINT flags, DWORD timeout)
{
    const std::shared_ptr<CMessageQueue> self = CurrentThreadQueue();
    const std::optional<Clock::time_point> deadline = DeadlineAfter(timeout);
    // Handling incoming messages is what lets two threads send to each other: if B, while handling
    // A's message, sends one back, A runs it here and both finish. With SMTO_BLOCK A would not run
    // it, and the caller is not counted as being in a message call.
    const bool handleIncoming = !(flags & SMTO_BLOCK);
    std::optional<CInMessageCall> inCall;
    if (handleIncoming)
        inCall.emplace(*self);
    for (;;) {
        // Tested before the time limit, so a reply that arrives at the last moment still counts.
        if (message.replied)
            return true;
        if (handleIncoming && self->HasSent()) {
            self->Touched();
            HandleSent(lock, *self, self->TakeSent());
            continue;
        }
        if (deadline && Clock::now() >= *deadline)
            return false;
        self->Sleep(lock, deadline);
    }
}

namespace {

BOOL PostToQueue(CMessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    if (!queue.Post(msg)) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(threadId);
    // A thread has no queue before its first window or message call, and posting to it then fails.
    if (!queue || !queue->IsAlive()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostToQueue(*queue, nullptr, message, wParam, lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    Lock lock(WindowLock());
    std::vector<HWND> targets;
    if (hwnd == HWND_BROADCAST) {
        targets = TopLevelWindows();
    } else if (!FindLocalWindow(hwnd)) {
        lock.unlock();
        return BusPostMessage(hwnd, message, wParam, lParam);
    } else {
        targets.push_back(hwnd);
    }
    for (HWND target : targets) {
        const CWindowObject* window = FindLocalWindow(target);
        const std::shared_ptr<CMessageQueue> queue = window ? FindThreadQueue(window->threadId) : nullptr;
        if (!queue) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!PostToQueue(*queue, target, message, wParam, lParam))
            return FALSE;
    }
    if (hwnd == HWND_BROADCAST) {
        lock.unlock();
        BusPostMessage(hwnd, message, wParam, lParam);
    }
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    std::lock_guard lock(WindowLock());
    CurrentThreadQueue()->PostQuit(exitCode);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Lock lock(WindowLock());
    // Holding the object by shared pointer keeps it alive while the lock is released during the
    // wait.
    const std::shared_ptr<CWindowObject> window = FindLocalWindowShared(hwnd);
    if (!window) {
        lock.unlock();
        return BusSendMessage(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE).value_or(0);
    }
    if (window->threadId == GetCurrentThreadId()) {
        lock.unlock();
        return CallWindowProcedure(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    // The outcome is not looked at: result is 0 unless a reply came, so 0 can also mean a window
    // that has gone.
    SendToOtherThread(lock, *window, message, wParam, lParam, SMTO_NORMAL, INFINITE, result);
    return result;
}

LRESULT SendMessageTimeoutW(
    HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, DWORD_PTR* result)
{
    Lock lock(WindowLock());
    const std::shared_ptr<CWindowObject> window = FindLocalWindowShared(hwnd);
    if (!window) {
        lock.unlock();
        const std::optional<LRESULT> foreign = BusSendMessage(hwnd, message, wParam, lParam, flags, timeout);
        if (!foreign)
            return 0;
        if (result)
            *result = static_cast<DWORD_PTR>(*foreign);
        return TRUE;
    }
    LRESULT answer = 0;
    if (window->threadId == GetCurrentThreadId()) {
        // Time limit and flags have no effect here: the procedure runs to its end on this thread.
        lock.unlock();
        answer = CallWindowProcedure(hwnd, message, wParam, lParam);
    } else {
        switch (SendToOtherThread(lock, *window, message, wParam, lParam, flags, timeout, answer)) {
        case ESendOutcome::Replied:
            break;
        case ESendOutcome::TimedOut:
            SetLastError(ERROR_TIMEOUT);
            return 0;
        case ESendOutcome::Gone:
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    if (result)
        *result = static_cast<DWORD_PTR>(answer);
    return TRUE;
}

BOOL InSendMessage()
{
    std::lock_guard lock(WindowLock());
    return CurrentThreadQueue()->handling.empty() ? FALSE : TRUE;
}

BOOL ReplyMessage(LRESULT result)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
    // The innermost message is the one being handled now, and it can be answered once. The sender
    // goes on from here while the procedure is still running.
    if (queue->handling.empty() || queue->handling.back()->replied)
        return FALSE;
    ReplyToSender(*queue->handling.back(), result);
    return TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    Lock lock(WindowLock());
    if (!IsValidFilter(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
    // Sent messages are run inside Retrieve even when nothing is found. WM_QUIT counts as an
    // ordinary message here and gives TRUE.
    const std::optional<MSG> found =
        Retrieve(lock, *queue, CMessageFilter { hwnd, filterMin, filterMax }, (removeFlags & PM_REMOVE) != 0);
    if (!found)
        return FALSE;
    if (msg)
        *msg = *found;
    return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    Lock lock(WindowLock());
    if (!msg || !IsValidFilter(hwnd)) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
    const CMessageFilter filter { hwnd, filterMin, filterMax };
    CInMessageCall inCall(*queue);
    for (;;) {
        if (const std::optional<MSG> found = Retrieve(lock, *queue, filter, true)) {
            *msg = *found;
            return found->message == WM_QUIT ? FALSE : TRUE;
        }
        // A timer falling due does not wake the queue, so the sleep has to end when the next one
        // the filter takes is due.
        queue->Sleep(lock, queue->NextTimerDue(filter));
    }
}

BOOL WaitMessage()
{
    Lock lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
    const CMessageFilter all;
    CInMessageCall inCall(*queue);
    for (;;) {
        queue->Touched();
        // Running a sent message ends the wait too. If none ran, the lock has been held since the
        // look at the queue, so nothing can arrive unnoticed before Sleep.
        if (HandleAllSent(lock, *queue) || queue->Status() != 0)
            return TRUE;
        queue->Sleep(lock, queue->NextTimerDue(all));
    }
}


LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // Comes before the window test, so thread timers, which have no window, reach their procedure
    // too.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        const auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    if (msg->message == WM_PAINT)
        SendPendingFrame(msg->hwnd);
    {
        // In a block of its own, as the window procedure may call functions that take this lock,
        // and locking a std::mutex twice on one thread is undefined.
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(msg->hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetQueueStatus(UINT flags)
{
    std::lock_guard lock(WindowLock());
    const UINT status = CurrentThreadQueue()->Status() & flags;
    // Both halves carry the same bits, as the queue does not track what is new since the last
    // call: QS_TIMER (0x0010) alone gives 0x00100010.
    return (status << 16) | status;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags)
{
    // One of the wait slots is kept for the queue's own event; with a limit of 64 that leaves 63
    // handles.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (flags & MWMO_WAITALL) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    std::vector<HANDLE> all(handles, handles + count);
    const std::optional<Clock::time_point> deadline = DeadlineAfter(milliseconds);
    const CMessageFilter anyMessage;
    for (;;) {
        std::optional<Clock::time_point> wakeAt;
        {
            std::lock_guard lock(WindowLock());
            const std::shared_ptr<CMessageQueue> queue = CurrentThreadQueue();
            queue->Touched();
            // Messages that were waiting before the call count too. Sent ones are reported but not
            // run; the caller's next PeekMessageW or GetMessageW runs them.
            if (queue->Status() & wakeMask)
                return WAIT_OBJECT_0 + count;
            if (all.size() == count)
                all.push_back(queue->WakeEvent());
            wakeAt = (wakeMask & QS_TIMER) ? queue->NextTimerDue(anyMessage) : std::nullopt;
        }
        const std::optional<Clock::time_point> until = Earlier(deadline, wakeAt);
        DWORD wait = INFINITE;
        if (until) {
            // Rounded up: 0.4 ms left becomes 1, where 0 would spin until the moment came. A
            // moment already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            wait = static_cast<DWORD>(std::max<long long>(left, 0));
        }
        const DWORD result = WaitForMultipleObjects(count + 1, all.data(), FALSE, wait);
        // Failure and the caller's own handles, signalled or abandoned, go straight back; index
        // count is the queue's event and leads to another look.
        if (result == WAIT_FAILED || result < WAIT_OBJECT_0 + count
            || (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count))
            return result;
        // A timeout can also be a timer falling due, so the real limit is tested. One last look
        // lets a message that came just in time win over WAIT_TIMEOUT.
        if (result == WAIT_TIMEOUT && deadline && Clock::now() >= *deadline) {
            std::lock_guard lock(WindowLock());
            return (CurrentThreadQueue()->Status() & wakeMask) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
        }
        // The queue's event or a timer falling due: look at the queue again.
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}
