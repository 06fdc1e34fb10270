#pragma once
// The storage object's own thread for events: the connection's reader
// queues them, this thread calls the callback with each, its texts alive
// for the call. Events belong to the connection they came on (a
// generation): Silence drops the queued ones and those still to come from
// that connection, and returns only when no callback runs any more (unless
// a callback itself asks, on this very thread). Events that come while no
// callback is set are dropped.

#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "makerlibs/q7storage/SanWire.h"

#include <memory>
#include <thread>

class CSanEventQueue {
public:
    CSanEventQueue();
    // Stops the thread, waiting for a callback that runs, except when the
    // queue is destroyed from inside one: the thread then ends by itself.
    ~CSanEventQueue();
    CSanEventQueue(const CSanEventQueue&) = delete;
    CSanEventQueue& operator=(const CSanEventQueue&) = delete;

    // The generation events of a new connection carry.
    unsigned Generation() const;
    void Post(unsigned generation, CSanEvent&& event);
    void SetCallback(SanEventCallback callback, void* context);
    // Starts a new generation (see above).
    void Silence();

private:
    struct CState;
    std::shared_ptr<CState> m_state;
    std::thread m_thread;
};
