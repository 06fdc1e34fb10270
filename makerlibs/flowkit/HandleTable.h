#pragma once
// The handles a maker's library gives out for its objects: the objects'
// addresses, valid while the table holds them, so that a stale or foreign
// handle is refused instead of followed. A call that found an object keeps
// it alive until it returns, even when another thread removes it meanwhile.

#include "platform/base/WinTypes.h"

#include <map>
#include <memory>
#include <mutex>

template <typename T>
class CHandleTable {
public:
    HANDLE Add(std::unique_ptr<T> object)
    {
        const std::lock_guard lock(m_mutex);
        HANDLE handle = object.get();
        m_objects.emplace(handle, std::move(object));
        return handle;
    }
    std::shared_ptr<T> Find(HANDLE handle)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_objects.find(handle);
        return found != m_objects.end() ? found->second : nullptr;
    }
    // The object goes after the lock is released, so that its destructor
    // may call back into the library.
    void Remove(HANDLE handle)
    {
        std::shared_ptr<T> doomed;
        const std::lock_guard lock(m_mutex);
        const auto found = m_objects.find(handle);
        if (found != m_objects.end()) {
            doomed = std::move(found->second);
            m_objects.erase(found);
        }
    }

private:
    std::mutex m_mutex;
    std::map<HANDLE, std::shared_ptr<T>> m_objects;
};
