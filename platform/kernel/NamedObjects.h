#pragma once
// The shared memory behind named events, mutexes, semaphores and file
// mappings. Internal to the kernel layer.
//
// Names live in the calling user's own namespace: a leading "Global\" or
// "Local\" is dropped, and the object is the file
// suite-objects/winobj.<name> in the user's private runtime folder
// (RuntimeFolder.h; characters outside [A-Za-z0-9._-] written as %XX), mode
// 0600. A file of that name that belongs to another user is refused with
// ERROR_ACCESS_DENIED. All kinds share one namespace.
//
// Each object records the processes that have it open. The last one to
// close it removes it; an object whose openers have all died is a leftover
// and is started afresh by the next creator. Opening, creating and removing
// are serialised by an flock on suite-objects/lock.

#include "platform/base/WinTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pthread.h>
#include <sys/types.h>

enum class ESharedKind : std::uint32_t { Event = 1, Mutex = 2, Semaphore = 3, FileMapping = 4 };

// The state of a named event, mutex or semaphore.
struct CSharedSyncState {
    pthread_mutex_t guard;       // robust; guards the event and semaphore fields
    std::uint32_t generation;    // moves on (and wakes sleepers) on every change
    std::int32_t manualReset;
    std::int32_t signaled;
    std::int32_t count;
    std::int32_t maximum;
    pthread_mutex_t token;       // robust; held by the thread that owns a mutex
    std::uint32_t recursion;     // the owner's count of waits, touched by it alone
    std::uint32_t abandoned;     // the last owner ended without releasing
};

// Makes a robust mutex that works across processes.
void InitSharedMutex(pthread_mutex_t* mutex);

class CSharedObject {
    struct CKey {
        explicit CKey() = default;
    };

public:
    // Prepares the state of a new object, under the namespace lock and before
    // any other process can see it.
    using CInit = std::function<void(CSharedSyncState&)>;

    // Opens `name` as `kind`, or with `create` makes it (mappings of
    // `dataSize` bytes). Null with the last error set on failure; `existed`
    // tells a new object from an existing one. All handles of a process to
    // one name share one CSharedObject.
    static std::shared_ptr<CSharedObject> Open(
        LPCWSTR name, ESharedKind kind, bool create, ULONGLONG dataSize, const CInit& init, bool& existed);

    explicit CSharedObject(CKey) { }
    ~CSharedObject();
    CSharedObject(const CSharedObject&) = delete;
    CSharedObject& operator=(const CSharedObject&) = delete;

    // The object's file (its whole path); also the order in which waits lock
    // guards.
    const std::string& Key() const { return m_key; }
    ESharedKind Kind() const { return m_kind; }
    CSharedSyncState& Sync();

    // File mappings: the data follow the header at this offset of Fd().
    static constexpr off_t kDataOffset = 65536;
    int Fd() const { return m_fd; }
    ULONGLONG DataSize() const;

    void LockGuard();
    void UnlockGuard();

    std::uint32_t Generation();
    // Moves the generation on and wakes every sleeper, in any process.
    void Changed();
    // Sleeps until the generation is no longer `seen`, or for at most
    // `timeout` (negative: no limit). May return early.
    void WaitChange(std::uint32_t seen, std::chrono::nanoseconds timeout);

private:
    bool Attach(const std::string& key, ESharedKind kind, bool create, ULONGLONG dataSize, const CInit& init,
        bool& existed);
    void Detach();

    std::string m_key;
    ESharedKind m_kind { ESharedKind::Event };
    pid_t m_pid { 0 };
    int m_fd { -1 };
    void* m_header { nullptr };
};
