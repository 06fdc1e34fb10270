/*
 * Holds what is waiting for one thread in separate lists, and leaves it to the retrieval code to
 * choose which list to ask first. CurrentThreadQueue makes the queue and stores it twice: in a
 * thread-local holder, whose destructor closes it as the thread ends, and in a map where other
 * threads find it by thread id. Adding work ends in Wake, which rouses the thread from either kind
 * of wait. The functions expect WindowLock to be held already; the holder's destructor takes it
 * itself.
 */
#include "platform/ui/MessageQueue.h"

#include "platform/kernel/Events.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Input.h"
#include "platform/ui/MenuObject.h"
#include "platform/ui/SessionSources.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

// Windows' limit of posted messages per queue.
constexpr std::size_t kPostedLimit = 10000;
// A thread that has not looked at its queue for this long counts as hung.
constexpr auto kHungAfter = std::chrono::seconds(5);

std::map<DWORD, std::shared_ptr<CMessageQueue>>& Queues()
{
    static std::map<DWORD, std::shared_ptr<CMessageQueue>> queues;
    return queues;
}

// Drops the windows of a thread that ends; their procedures are not called,
// since the thread they belong to is gone.
std::vector<HWND> DropWindowsOfThread(DWORD threadId)
{
    // The windows are gathered first and erased afterwards, so the walk does not run over a table
    // that is changing. The shared pointers keep the objects usable after EraseLocalWindow.
    std::vector<std::shared_ptr<CWindowObject>> dropped;
    ForEachLocalWindow([&](CWindowObject& window) {
        if (window.threadId == threadId)
            dropped.push_back(FindLocalWindowShared(window.hwnd));
    });
    for (const auto& window : dropped) {
        std::vector<HWND>& siblings = SiblingList(*window);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window->hwnd), siblings.end());
        --window->windowClass->windowCount;
    }
    std::vector<HWND> handles;
    for (const auto& window : dropped) {
        handles.push_back(window->hwnd);
        EraseLocalWindow(window->hwnd);
    }
    return handles;
}

// Ends the thread's queue as the thread ends.
struct CQueueHolder {
    std::shared_ptr<CMessageQueue> queue;

    ~CQueueHolder()
    {
        if (!queue)
            return;
        // Carries the handles out of the locked block, so that the display is told after
        // WindowLock is released.
        std::vector<HWND> dropped;
        {
            std::lock_guard lock(WindowLock());
            queue->Close();
            Queues().erase(queue->ThreadId());
            dropped = DropWindowsOfThread(queue->ThreadId());
        }
        // Gone from the display too.
        for (HWND hwnd : dropped) {
            DisplayWindowGone(hwnd);
            DropSystemMenu(hwnd);
        }
        if (!dropped.empty())
            LogindWindowsChanged();
    }
};

thread_local CQueueHolder t_holder;

} // namespace

bool CMessageFilter::MatchesWindow(HWND target) const
{
    if (!hwnd)
        return true;
    if (hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
        return target == nullptr;
    return target == hwnd || IsDescendant(hwnd, target);
}

CMessageQueue::CMessageQueue(DWORD threadId)
    : m_threadId(threadId)
    , m_wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

CMessageQueue::~CMessageQueue()
{
    if (m_wakeEvent)
        CloseHandle(m_wakeEvent);
}

// Sleep waits on the condition variable, MsgWaitForMultipleObjectsEx on the event, so both are
// signalled. The event stays set until a wait takes it, so an arrival just before that wait still
// ends it.
void CMessageQueue::Wake()
{
    m_changed.notify_all();
    if (m_wakeEvent)
        SetEvent(m_wakeEvent);
}

// Can return early, with nothing of use to the caller, so callers look again in a loop.
void CMessageQueue::Sleep(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until)
{
    if (until)
        m_changed.wait_until(lock, *until);
    else
        m_changed.wait(lock);
}

bool CMessageQueue::Post(const MSG& msg)
{
    if (m_posted.size() >= kPostedLimit)
        return false;
    m_posted.push_back(msg);
    Wake();
    return true;
}

bool CMessageQueue::PostInput(const MSG& msg)
{
    if (m_input.size() >= kPostedLimit)
        return false;
    m_input.push_back(msg);
    Wake();
    return true;
}

void CMessageQueue::PostRawInput(UINT kind, std::function<void()> route)
{
    if (!m_alive || m_rawInput.size() >= kPostedLimit)
        return;
    m_rawInput.push_back(CRawInput { kind, std::move(route) });
    Wake();
}

std::function<void()> CMessageQueue::TakeRawInput(const CMessageFilter& filter)
{
    if (m_rawInput.empty())
        return {};
    // Two ranges overlap when each begins no later than the other ends; 0, 0 overlaps everything.
    // A filter of WM_PAINT to WM_PAINT meets none of the three input ranges below, so it routes
    // nothing.
    const auto overlaps = [&](UINT first, UINT last) {
        return (filter.first == 0 && filter.last == 0) || (filter.first <= last && filter.last >= first);
    };
    if (!overlaps(WM_KEYFIRST, WM_KEYLAST) && !overlaps(WM_MOUSEFIRST, WM_MOUSELAST)
        && !overlaps(WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK))
        return {};
    if (std::any_of(m_input.begin(), m_input.end(),
            [&](const MSG& msg) { return filter.MatchesMessage(msg.message) && filter.MatchesWindow(msg.hwnd); }))
        return {};
    // The oldest entry comes out whatever its kind, so a keyboard-only filter can also route a
    // mouse event that arrived before the key.
    std::function<void()> route = std::move(m_rawInput.front().route);
    m_rawInput.pop_front();
    return route;
}

void CMessageQueue::PostQuit(int exitCode)
{
    // A flag and not a list entry: it cannot hit the posted limit, and a second request before the
    // first is taken just replaces the exit code.
    m_quit = true;
    m_quitCode = exitCode;
    Wake();
}

void CMessageQueue::ForgetWindow(HWND hwnd)
{
    std::erase_if(m_posted, [&](const MSG& msg) { return msg.hwnd == hwnd; });
    std::erase_if(m_input, [&](const MSG& msg) { return msg.hwnd == hwnd; });
    std::erase_if(m_timers, [&](const CTimer& timer) { return timer.hwnd == hwnd; });
    if (focus == hwnd)
        focus = nullptr;
    if (active == hwnd)
        active = nullptr;
}

void CMessageQueue::Close()
{
    // From here on QueueSent answers 0 at once to a sender that still holds this queue. Senders
    // already queued must be answered before the list is emptied; one waiting without a time limit
    // would otherwise not return.
    m_alive = false;
    for (const auto& message : m_sent)
        ReplyToSender(*message, 0);
    m_sent.clear();
    m_posted.clear();
    m_rawInput.clear();
    m_timers.clear();
}

std::optional<MSG> CMessageQueue::TakePosted(const CMessageFilter& filter, bool remove)
{
    for (std::deque<MSG>* list : { &m_posted, &m_input }) {
        // Within a list the oldest match is taken, and older messages the filter refuses keep
        // their place.
        const auto it = std::find_if(list->begin(), list->end(),
            [&](const MSG& msg) { return filter.MatchesMessage(msg.message) && filter.MatchesWindow(msg.hwnd); });
        if (it == list->end())
            continue;
        const MSG msg = *it;
        if (remove)
            list->erase(it);
        return msg;
    }
    return std::nullopt;
}

void CMessageQueue::Discard(const MSG& msg)
{
    // A MSG is a copy with no identity of its own, so it is found by comparing its fields. Of two
    // equal messages the later one stays.
    const auto same = [&](const MSG& m) {
        return m.hwnd == msg.hwnd && m.message == msg.message && m.wParam == msg.wParam && m.lParam == msg.lParam
            && m.time == msg.time && m.pt.x == msg.pt.x && m.pt.y == msg.pt.y;
    };
    for (std::deque<MSG>* list : { &m_posted, &m_input }) {
        if (const auto it = std::find_if(list->begin(), list->end(), same); it != list->end()) {
            list->erase(it);
            return;
        }
    }
}

std::optional<MSG> CMessageQueue::TakeQuit(const CMessageFilter& filter, bool remove)
{
    // A filter that leaves out WM_QUIT keeps the request pending, as does a look without removal.
    if (!m_quit || !filter.MatchesMessage(WM_QUIT))
        return std::nullopt;
    if (remove)
        m_quit = false;
    MSG msg;
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM>(m_quitCode);
    msg.time = GetTickCount();
    return msg;
}

std::shared_ptr<CSentMessage> CMessageQueue::TakeSent()
{
    if (m_sent.empty())
        return nullptr;
    // Once off the list the message can no longer be withdrawn, and whoever took it owes the
    // sender a reply.
    std::shared_ptr<CSentMessage> message = m_sent.front();
    m_sent.pop_front();
    return message;
}

void CMessageQueue::QueueSent(std::shared_ptr<CSentMessage> message)
{
    if (!m_alive) {
        ReplyToSender(*message, 0);
        return;
    }
    m_sent.push_back(std::move(message));
    Wake();
}

bool CMessageQueue::WithdrawSent(const std::shared_ptr<CSentMessage>& message)
{
    const auto it = std::find(m_sent.begin(), m_sent.end(), message);
    if (it == m_sent.end())
        return false;
    m_sent.erase(it);
    return true;
}

UINT_PTR CMessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    // The same window and id name the same timer: setting it again replaces its period and
    // procedure and starts it afresh.
    auto it = std::find_if(
        m_timers.begin(), m_timers.end(), [&](const CTimer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_timers.end()) {
        if (!hwnd) {
            // A thread timer with an unknown id gets an id of its own.
            const auto inUse = [&](UINT_PTR candidate) {
                return std::any_of(m_timers.begin(), m_timers.end(),
                    [&](const CTimer& t) { return !t.hwnd && t.id == candidate; });
            };
            // Thread timers get their ids from this counter alone, so a taken id or 0 turns up
            // only after it has wrapped round.
            while (m_nextThreadTimerId == 0 || inUse(m_nextThreadTimerId))
                ++m_nextThreadTimerId;
            id = m_nextThreadTimerId++;
        }
        m_timers.push_back(CTimer { hwnd, id });
        it = std::prev(m_timers.end());
    }
    it->elapse = elapse;
    it->proc = proc;
    it->due = Clock::now() + std::chrono::milliseconds(elapse);
    it->order = m_timerOrder++;
    // A thread asleep on the queue chose its deadline before this timer was set, so it has to wake
    // and work it out again.
    Wake();
    // A window timer with id 0 still reports success.
    return id != 0 ? id : 1;
}

bool CMessageQueue::KillTimer(HWND hwnd, UINT_PTR id)
{
    return std::erase_if(m_timers, [&](const CTimer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

std::optional<MSG> CMessageQueue::TakeTimer(const CMessageFilter& filter, bool remove)
{
    if (!filter.MatchesMessage(WM_TIMER))
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    CTimer* next = nullptr;
    for (CTimer& timer : m_timers) {
        if (timer.due > now || !filter.MatchesWindow(timer.hwnd))
            continue;
        // The earliest due timer wins; equal times go to the lower order number, so timers take
        // turns.
        if (!next || timer.due < next->due || (timer.due == next->due && timer.order < next->order))
            next = &timer;
    }
    if (!next)
        return std::nullopt;
    MSG msg;
    msg.hwnd = next->hwnd;
    msg.message = WM_TIMER;
    msg.wParam = next->id;
    msg.lParam = reinterpret_cast<LPARAM>(next->proc);
    msg.time = GetTickCount();
    if (remove) {
        // The period starts from now, not from the missed moment: a 100 ms timer due at 1000 and
        // taken at 1350 gives one WM_TIMER and is next due at 1450. The new order number puts it
        // behind timers due at the same time.
        next->due = now + std::chrono::milliseconds(next->elapse);
        next->order = m_timerOrder++;
    }
    return msg;
}

// The moment can already be past, in which case a sleep until then returns at once.
std::optional<Clock::time_point> CMessageQueue::NextTimerDue(const CMessageFilter& filter) const
{
    std::optional<Clock::time_point> next;
    if (!filter.MatchesMessage(WM_TIMER))
        return next;
    for (const CTimer& timer : m_timers) {
        if (filter.MatchesWindow(timer.hwnd) && (!next || timer.due < *next))
            next = timer.due;
    }
    return next;
}

UINT CMessageQueue::Status() const
{
    // Reports what is waiting at this moment and clears nothing, so two calls in a row give the
    // same bits if nothing changes.
    UINT status = 0;
    if (!m_posted.empty() || m_quit)
        status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const MSG& msg : m_input)
        status |= msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST ? QS_KEY
            : msg.message == WM_MOUSEMOVE                                   ? QS_MOUSEMOVE
                                                                            : QS_MOUSEBUTTON;
    for (const CRawInput& raw : m_rawInput)
        status |= raw.kind;
    if (!m_sent.empty())
        status |= QS_SENDMESSAGE;
    const Clock::time_point now = Clock::now();
    if (std::any_of(m_timers.begin(), m_timers.end(), [&](const CTimer& t) { return t.due <= now; }))
        status |= QS_TIMER;
    ForEachLocalWindow([&](CWindowObject& window) {
        if (window.threadId == m_threadId && window.invalid && IsShownOnScreen(window))
            status |= QS_PAINT;
    });
    return status;
}

bool CMessageQueue::LooksHung() const
{
    // A thread asleep in GetMessageW does not touch its queue either, so the count keeps it from
    // passing for hung however long it sleeps.
    return waitingInMessageCall == 0 && Clock::now() - m_lastTouch > kHungAfter;
}

std::shared_ptr<CMessageQueue> CurrentThreadQueue()
{
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<CMessageQueue>(GetCurrentThreadId());
        Queues()[t_holder.queue->ThreadId()] = t_holder.queue;
    }
    return t_holder.queue;
}

std::shared_ptr<CMessageQueue> FindThreadQueue(DWORD threadId)
{
    const auto it = Queues().find(threadId);
    return it == Queues().end() ? nullptr : it->second;
}

void ReplyToSender(CSentMessage& message, LRESULT result)
{
    // The first reply wins: after ReplyMessage, the value the window procedure returns is dropped
    // here.
    if (message.replied)
        return;
    message.replied = true;
    message.result = result;
    if (const std::shared_ptr<CMessageQueue> sender = message.sender.lock())
        sender->Wake();
}
