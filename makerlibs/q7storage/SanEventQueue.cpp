/*
 * Delivers storage events to a callback one after another, on a thread of its own. Post,
 * SetCallback and Silence change one shared state under its lock, and Run takes events from the
 * front of the queue. The lock is free while a callback runs, so a callback may call back into the
 * queue; the running flag tells other threads that one is still out.
 */
#include "makerlibs/q7storage/SanEventQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

struct CSanEventQueue::CState {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<unsigned, CSanEvent>> queue;
    SanEventCallback callback { nullptr };
    void* context { nullptr };
    // Goes up by one with each Silence; an event is delivered only while its number equals this.
    unsigned generation { 1 };
    bool running { false }; // a callback runs now
    bool stop { false };
    std::thread::id thread;

    // Until no callback runs, unless this is the thread that runs it.
    void WaitIdle(std::unique_lock<std::mutex>& held)
    {
        // On the event thread this wait would never end, since only that thread clears running.
        if (std::this_thread::get_id() != thread)
            changed.wait(held, [this] { return !running; });
    }

    static void Run(std::shared_ptr<CState> state)
    {
        std::unique_lock held(state->lock);
        for (;;) {
            state->changed.wait(held, [&] { return state->stop || !state->queue.empty(); });
            if (state->stop)
                return;
            // Moved into locals, so the texts the record points to outlive the unlock below, even
            // if the callback calls Silence and empties the queue.
            auto [generation, event] = std::move(state->queue.front());
            state->queue.pop_front();
            // SetCallback with null leaves queued events in place; they are discarded here.
            if (generation != state->generation || state->callback == nullptr)
                continue;
            SanEventRecord record;
            record.context = state->context;
            record.eventKind = event.eventKind;
            record.objectKind = event.objectKind;
            record.text1 = event.texts[0].c_str();
            record.path = event.texts[1].c_str();
            record.text3 = event.texts[2].c_str();
            const SanEventCallback callback = state->callback;
            state->running = true;
            held.unlock();
            callback(&record);
            held.lock();
            state->running = false;
            state->changed.notify_all();
        }
    }
};

CSanEventQueue::CSanEventQueue()
    : m_state(std::make_shared<CState>())
{
    // Held until the id is stored: Run needs this lock first, so no callback can run while
    // WaitIdle would compare against an unset id.
    std::lock_guard held(m_state->lock);
    m_thread = std::thread(&CState::Run, m_state);
    m_state->thread = m_thread.get_id();
}

CSanEventQueue::~CSanEventQueue()
{
    // The thread holds the state itself, so it may end after we are gone;
    // all it does then is leave.
    std::unique_lock held(m_state->lock);
    m_state->stop = true;
    m_state->callback = nullptr;
    m_state->queue.clear();
    m_state->changed.notify_all();
    held.unlock();
    if (std::this_thread::get_id() == m_state->thread)
        m_thread.detach();
    else
        m_thread.join();
}

unsigned CSanEventQueue::Generation() const
{
    std::lock_guard held(m_state->lock);
    return m_state->generation;
}

void CSanEventQueue::Post(unsigned generation, CSanEvent&& event)
{
    std::lock_guard held(m_state->lock);
    // What comes while nobody listens is not kept for a later callback.
    if (generation != m_state->generation || m_state->stop || m_state->callback == nullptr)
        return;
    m_state->queue.emplace_back(generation, std::move(event));
    m_state->changed.notify_all();
}

void CSanEventQueue::SetCallback(SanEventCallback callback, void* context)
{
    std::unique_lock held(m_state->lock);
    // Set together under the lock, so Run never pairs a new callback with the old context.
    m_state->callback = callback;
    m_state->context = context;
    m_state->WaitIdle(held);
}

void CSanEventQueue::Silence()
{
    std::unique_lock held(m_state->lock);
    // With 1 before and 2 now, an event the old reader still posts with 1 no longer matches and
    // Post drops it.
    ++m_state->generation;
    m_state->queue.clear();
    m_state->WaitIdle(held);
}
