/*
 * Backs a block of shared memory with a file mapping and guards it with a mutex plus a table, one
 * per process, of which thread holds which block. Creating and opening both work out the mapped
 * size, obtain a mapping handle and pass through the same joining step, which maps the view, fills
 * the header or waits for it, and makes the events and the mutex. The memory operations run
 * between a lock and an unlock on raw addresses, which callers derive from the data pointer.
 * Creating or opening closes the previous block first, so one object can serve several blocks in
 * turn.
 */
#include "serverlink/engine/SharedMem.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Interlocked.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The caller's data starts this many bytes into the view, behind the header.
constexpr std::uint64_t kHeaderSize = sizeof(SharedMemHeader);

// Which thread of this process holds which block's lock. The system's
// mutexes let their owner take them again; this lock must not.
struct CLockHolders {
    // Held for table lookups and updates, never while waiting for a block's mutex; otherwise one
    // waiting thread would stop the holder's Unlock.
    std::mutex lock;
    std::map<std::u16string, DWORD> holders;
};

CLockHolders& Holders()
{
    // Built on first use, so a block made during static initialisation finds the table ready.
    static CLockHolders holders;
    return holders;
}

// Starts at 1 because LockKey adds no digits for 0, which would leave a bare NUL as the key.
std::atomic<std::uint64_t> g_nextPrivateKey { 1 };

void CloseIfOpen(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    // Cleared so that a second Close finds nothing left to close.
    handle = nullptr;
}

} // namespace

CSharedMem::CSharedMem()
{
    // Reset only overwrites fields and closes nothing, so an open block must be closed before it
    // is reset.
    Reset();
    m_nPrivateKey = g_nextPrivateKey++;
}

CSharedMem::CSharedMem(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh)
    : CSharedMem()
{
    StoreName(name, sizeLow, sizeHigh);
    Create();
}

CSharedMem::~CSharedMem()
{
    Close();
}

void CSharedMem::Reset()
{
    m_hMapping = nullptr;
    m_pView = nullptr;
    m_bAlreadyExisted = false;
    m_pHeader = nullptr;
    m_hLockEvent = nullptr;
    m_hNotifyEvent = nullptr;
    // With this value CreateFileMappingW backs the block with the paging file instead of a file on
    // disk.
    m_hFile = INVALID_HANDLE_VALUE;
    m_szName.clear();
    m_nSizeLow = 0;
    m_nSizeHigh = 0;
    m_dwProtect = PAGE_READWRITE;
    m_dwAccess = FILE_MAP_ALL_ACCESS;
    m_pSecurity = nullptr;
    m_hLockMutex = nullptr;
}

void CSharedMem::StoreName(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh)
{
    m_szName = name ? std::u16string(name) : std::u16string();
    m_nSizeLow = sizeLow;
    m_nSizeHigh = sizeHigh;
}

std::u16string CSharedMem::LockKey() const
{
    if (!m_szName.empty())
        return m_szName;
    // No name can start with a NUL, so private keys never meet named ones.
    std::u16string key(1, u'\0');
    // Splits the number into 16-bit units, lowest first: 0x10002 gives NUL, 0x0002, 0x0001.
    for (std::uint64_t rest = m_nPrivateKey; rest; rest >>= 16)
        key.push_back(static_cast<char16_t>(rest & 0xFFFF));
    return key;
}

bool CSharedMem::MappingSize(std::uint64_t& total) const
{
    if (m_szName.size() > kMaxName) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // High 1 and low 0 together mean 4 GiB of data.
    const std::uint64_t dataSize = std::uint64_t { m_nSizeHigh } << 32 | m_nSizeLow;
    // The header is subtracted from the limit rather than added to the size, so the test itself
    // cannot wrap round.
    if (dataSize > std::numeric_limits<SIZE_T>::max() - kHeaderSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    total = dataSize + kHeaderSize;
    return true;
}

BOOL CSharedMem::Create()
{
    Close();
    std::uint64_t total = 0;
    if (!MappingSize(total))
        return FALSE;
    const LPCWSTR name = m_szName.empty() ? nullptr : m_szName.c_str();

    m_hMapping = CreateFileMappingW(m_hFile, m_pSecurity, m_dwProtect, static_cast<DWORD>(total >> 32),
        static_cast<DWORD>(total), name);
    if (!m_hMapping)
        return FALSE;
    // The last error must be read straight after the successful call: ERROR_ALREADY_EXISTS there
    // is the sign that the handle belongs to a mapping somebody else made, whose header must not
    // be initialised again.
    return MapAndJoin(total, GetLastError() == ERROR_ALREADY_EXISTS);
}

BOOL CSharedMem::MapAndJoin(std::uint64_t total, bool existed)
{
    const LPCWSTR name = m_szName.empty() ? nullptr : m_szName.c_str();
    // A block made smaller than ours by its creator cannot be mapped whole:
    // it is refused, never read past its end.
    m_pView = MapViewOfFile(m_hMapping, m_dwAccess, 0, 0, static_cast<SIZE_T>(total));
    if (!m_pView) {
        // Kept aside because Close makes further system calls that may replace the error the
        // caller should see.
        const DWORD error = GetLastError();
        Close();
        SetLastError(error);
        return FALSE;
    }
    m_bAlreadyExisted = existed;
    m_pHeader = static_cast<SharedMemHeader*>(m_pView);

    if (!existed) {
        m_pHeader->spin = 0;
        m_pHeader->waiters = 0;
        m_pHeader->count = 1;
        m_pHeader->maxCount = 1;
        // Stored last, and as an interlocked operation, so an opener that reads 1 also sees the
        // four fields written above.
        InterlockedExchange(&m_pHeader->ready, 1);
    } else {
        // A creator that died before finishing leaves the block half made.
        const ULONGLONG until = GetTickCount64() + kReadyWaitMs;
        // Comparing with 0 and storing 0 reads the flag atomically without changing it.
        for (unsigned looks = 0; InterlockedCompareExchange(&m_pHeader->ready, 0, 0) == 0; ++looks) {
            if (GetTickCount64() >= until) {
                Close();
                SetLastError(ERROR_TIMEOUT);
                return FALSE;
            }
            // The first 1000 looks only give up the time slice, as the header is normally finished
            // at once; later ones sleep 1 ms.
            Sleep(looks < 1000 ? 0 : 1);
        }
    }

    const std::u16string lockEvent = u"SHAREDMEM_EVENT_" + m_szName;
    const std::u16string notifyEvent = u"SHAREDMEM_EVENT_NOTIFY_" + m_szName;
    const std::u16string lockMutex = u"SHAREDMEM_MUTEX_" + m_szName;
    m_hLockEvent = CreateEventW(nullptr, FALSE, FALSE, name ? lockEvent.c_str() : nullptr);
    // Manual reset: one Notify releases all current waiters, and the event stays set until it is
    // reset.
    m_hNotifyEvent = CreateEventW(nullptr, TRUE, FALSE, name ? notifyEvent.c_str() : nullptr);
    m_hLockMutex = CreateMutexW(nullptr, FALSE, name ? lockMutex.c_str() : nullptr);
    return m_pView != nullptr;
}

BOOL CSharedMem::CreateNamed(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh)
{
    // Close must precede StoreName: LockKey is built from the name, so a lock held under the old
    // name could not be found after the change.
    Close();
    StoreName(name, sizeLow, sizeHigh);
    return Create();
}

BOOL CSharedMem::OpenNamed(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh)
{
    Close();
    StoreName(name, sizeLow, sizeHigh);
    std::uint64_t total = 0;
    // An unnamed block is private to its creator, so there is nothing to open.
    if (m_szName.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!MappingSize(total))
        return FALSE;
    m_hMapping = OpenFileMappingW(m_dwAccess, FALSE, m_szName.c_str());
    if (!m_hMapping)
        return FALSE;
    // Passing true makes this side wait for the header and never write it.
    return MapAndJoin(total, true);
}

void CSharedMem::Close()
{
    if (m_hLockMutex) {
        // A holder that closes its block gives the lock up.
        std::lock_guard lock(Holders().lock);
        const auto held = Holders().holders.find(LockKey());
        if (held != Holders().holders.end() && held->second == GetCurrentThreadId()) {
            Holders().holders.erase(held);
            // Only the owning thread can release a mutex, hence the thread test above.
            ReleaseMutex(m_hLockMutex);
        }
    }
    if (m_pView)
        UnmapViewOfFile(m_pView);
    m_pView = nullptr;
    m_pHeader = nullptr;
    CloseIfOpen(m_hMapping);
    CloseIfOpen(m_hLockEvent);
    CloseIfOpen(m_hNotifyEvent);
    CloseIfOpen(m_hLockMutex);
    m_bAlreadyExisted = false;
}

bool CSharedMem::AlreadyExisted()
{
    return m_bAlreadyExisted;
}

void* CSharedMem::GetData()
{
    return m_pView ? static_cast<BYTE*>(m_pView) + kHeaderSize : nullptr;
}

DWORD CSharedMem::GetSize()
{
    // The low half of the size this object asked for, without the header; a block made by another
    // process may be larger.
    return m_nSizeLow;
}

HANDLE CSharedMem::GetHandle(void** view)
{
    if (view)
        *view = m_pView;
    return m_hMapping;
}

HRESULT CSharedMem::Lock()
{
    if (!m_hLockMutex)
        return E_FAIL;
    const std::u16string key = LockKey();
    const DWORD thread = GetCurrentThreadId();
    {
        std::lock_guard lock(Holders().lock);
        const auto held = Holders().holders.find(key);
        // Refused here, because the mutex would let its owner in a second time.
        if (held != Holders().holders.end() && held->second == thread)
            return E_FAIL;
    }
    // The mutex of a holder that died is abandoned: the lock is ours then.
    const DWORD wait = WaitForSingleObject(m_hLockMutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0)
        return E_FAIL;
    std::lock_guard lock(Holders().lock);
    // The assignment also replaces an entry left by a thread that ended while holding the lock.
    Holders().holders[key] = thread;
    return S_OK;
}

BOOL CSharedMem::Unlock()
{
    if (!m_hLockMutex)
        return FALSE;
    std::lock_guard lock(Holders().lock);
    const auto held = Holders().holders.find(LockKey());
    if (held == Holders().holders.end() || held->second != GetCurrentThreadId())
        return FALSE;
    // The entry goes and the mutex is released under one table lock, so the next owner cannot
    // record itself before this entry is gone.
    Holders().holders.erase(held);
    return ReleaseMutex(m_hLockMutex);
}

BOOL CSharedMem::Notify()
{
    return m_hNotifyEvent ? SetEvent(m_hNotifyEvent) : FALSE;
}

template <typename Operation>
auto CSharedMem::Locked(Operation operation)
{
    const bool locked = SUCCEEDED(Lock());
    // Unlocks after the result has been formed, and only if this call took the lock, so a nested
    // operation leaves the outer hold in place.
    struct CRelease {
        CSharedMem* self;
        bool locked;
        ~CRelease()
        {
            if (locked)
                self->Unlock();
        }
    } release { this, locked };
    return operation();
}

void CSharedMem::Fill(void* address, BYTE value, SIZE_T length)
{
    Locked([&] { std::memset(address, value, length); });
}

void CSharedMem::Write(void* destination, const void* source, SIZE_T length)
{
    // memmove, since both ranges may lie in the same block and overlap.
    Locked([&] { std::memmove(destination, source, length); });
}

void CSharedMem::Read(const void* source, void* destination, SIZE_T length)
{
    Locked([&] { std::memmove(destination, source, length); });
}

BYTE CSharedMem::ExchangeByte(BYTE* address, BYTE value)
{
    return Locked([&] { return std::exchange(*address, value); });
}

BYTE CSharedMem::ReadByte(const BYTE* address)
{
    return Locked([&] { return *address; });
}

LONG CSharedMem::ExchangeLong(LONG* address, LONG value)
{
    return Locked([&] { return std::exchange(*address, value); });
}

LONG CSharedMem::ReadLong(const LONG* address)
{
    return Locked([&] { return *address; });
}

LONG CSharedMem::ExchangeAddLong(LONG* address, LONG addend)
{
    return Locked([&] {
        // The sum is formed unsigned so that it wraps instead of overflowing: 0x7FFFFFFF plus 1
        // stores 0x80000000. The value before the addition is returned.
        const LONG old = *address;
        *address = static_cast<LONG>(static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(addend));
        return old;
    });
}
