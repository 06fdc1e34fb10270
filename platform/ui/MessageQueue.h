#pragma once
// The message queue of one thread: its posted messages, the messages other
// threads sent it and are waiting on, its timers, its quit request and its
// input state (focus, active window). Made on the thread's first window or
// first message call; when the thread ends, its waiting senders get 0 and
// its windows are dropped without messages (their thread is gone).
// Internal to the window layer; every member is used under WindowLock.

#include "platform/ui/WindowTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

class CMessageQueue;

// A message another thread sent, with the sender waiting for its result.
struct CSentMessage {
    HWND hwnd { nullptr };
    UINT message { 0 };
    WPARAM wParam { 0 };
    LPARAM lParam { 0 };
    std::weak_ptr<CMessageQueue> sender;
    LRESULT result { 0 };
    bool replied { false };
    // A message that came over the bus from another process: its sender, and
    // what to run on the window's thread in place of the window procedure.
    DWORD busSenderPid { 0 };
    DWORD busSenderUid { 0 };
    std::function<LRESULT()> call;
};

struct CTimer {
    HWND hwnd { nullptr };
    UINT_PTR id { 0 };
    UINT elapse { 0 };
    TIMERPROC proc { nullptr };
    std::chrono::steady_clock::time_point due {};
    std::uint64_t order { 0 };    // breaks ties between timers due together
};

// Which messages a retrieval takes: a window (null: any; (HWND)-1: thread
// messages only; else the window and its descendants) and a range (0, 0:
// all).
struct CMessageFilter {
    HWND hwnd { nullptr };
    UINT first { 0 };
    UINT last { 0 };

    bool MatchesMessage(UINT message) const
    {
        return (first == 0 && last == 0) || (message >= first && message <= last);
    }
    bool MatchesWindow(HWND target) const;
};

class CMessageQueue {
public:
    explicit CMessageQueue(DWORD threadId);
    ~CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    DWORD ThreadId() const { return m_threadId; }
    // Auto-reset event set whenever something arrives, for
    // MsgWaitForMultipleObjects.
    HANDLE WakeEvent() const { return m_wakeEvent; }
    bool IsAlive() const { return m_alive; }

    // Wakes the thread's waits: something arrived.
    void Wake();
    // Sleeps on the queue (WindowLock released meanwhile) until woken or
    // `until`.
    void Sleep(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::steady_clock::time_point> until);

    // False when the queue holds its limit of posted messages.
    bool Post(const MSG& msg);
    // Mouse and keyboard messages wait apart from posted ones and come after
    // them, so that a WM_CHAR TranslateMessage posts is taken before the next
    // key.
    bool PostInput(const MSG& msg);
    // Input from the display, whose routing (to the capture, the window
    // under the pointer, the focus) waits until the input before it has
    // been taken: a release that ends a capture is handled before the next
    // press is routed. `kind` holds the QS_ bits it stands for.
    void PostRawInput(UINT kind, std::function<void()> route);
    // The next raw input to route, when no queued input the filter takes
    // is waiting and the filter takes input at all; else empty.
    std::function<void()> TakeRawInput(const CMessageFilter& filter);
    void PostQuit(int exitCode);
    // Drops what is queued for a window that is going.
    void ForgetWindow(HWND hwnd);
    // The thread ends: waiting senders are answered 0.
    void Close();

    std::optional<MSG> TakePosted(const CMessageFilter& filter, bool remove);
    // Removes the first posted or input message equal to `msg`.
    void Discard(const MSG& msg);
    std::optional<MSG> TakeQuit(const CMessageFilter& filter, bool remove);
    std::shared_ptr<CSentMessage> TakeSent();
    bool HasSent() const { return !m_sent.empty(); }
    void QueueSent(std::shared_ptr<CSentMessage> message);
    // Gives a sent message back unless it has already been taken.
    bool WithdrawSent(const std::shared_ptr<CSentMessage>& message);

    // Timers. A due timer gives one WM_TIMER at a time; taking it restarts
    // its period, so a slow thread never finds a pile of them.
    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    std::optional<MSG> TakeTimer(const CMessageFilter& filter, bool remove);
    // The next moment a timer the filter takes falls due.
    std::optional<std::chrono::steady_clock::time_point> NextTimerDue(const CMessageFilter& filter) const;

    // QS_ bits for what is waiting now.
    UINT Status() const;
    // The thread looked at its queue (for SMTO_ABORTIFHUNG).
    void Touched() { m_lastTouch = std::chrono::steady_clock::now(); }
    bool LooksHung() const;

    // Sent messages this thread is handling, innermost last.
    std::vector<std::shared_ptr<CSentMessage>> handling;
    // The thread is inside a message call (a wait that handles sent messages).
    int waitingInMessageCall { 0 };
    HWND focus { nullptr };
    HWND active { nullptr };

private:
    DWORD m_threadId { 0 };
    HANDLE m_wakeEvent { nullptr };
    bool m_alive { true };
    std::condition_variable m_changed;
    std::deque<MSG> m_posted;
    std::deque<MSG> m_input;
    struct CRawInput {
        UINT kind { 0 };
        std::function<void()> route;
    };
    std::deque<CRawInput> m_rawInput;
    std::deque<std::shared_ptr<CSentMessage>> m_sent;
    std::vector<CTimer> m_timers;
    std::uint64_t m_timerOrder { 0 };
    UINT_PTR m_nextThreadTimerId { 1 };
    bool m_quit { false };
    int m_quitCode { 0 };
    std::chrono::steady_clock::time_point m_lastTouch { std::chrono::steady_clock::now() };
};

// Under WindowLock: the calling thread's queue, made on first use.
std::shared_ptr<CMessageQueue> CurrentThreadQueue();
// Under WindowLock: the queue of a thread of this process, or null.
std::shared_ptr<CMessageQueue> FindThreadQueue(DWORD threadId);
// Replies to a sent message and wakes its sender; later replies are dropped.
void ReplyToSender(CSentMessage& message, LRESULT result);
// Under WindowLock, on the sending thread: waits until `message` is replied
// (true) or `timeout` ms pass (false), handling messages sent to the caller
// meanwhile unless `flags` has SMTO_BLOCK.
bool WaitForReply(std::unique_lock<std::mutex>& lock, const CSentMessage& message, UINT flags, DWORD timeout);
