#pragma once
// A named block of shared memory that processes of the user open by name,
// with a lock that works across them and a notify event
// (docs/serverlink-engine.md, "Shared blocks").
//
// Layout: a 20-byte header (ready, spin, waiters, count, maxCount; 32-bit
// little-endian each) and then the data. The mapping is named N, the lock
// event "SHAREDMEM_EVENT_" N, the notify event "SHAREDMEM_EVENT_NOTIFY_" N,
// the lock's mutex "SHAREDMEM_MUTEX_" N; an empty N makes them private.

#include "platform/base/WinTypes.h"

#include <cstdint>
#include <string>

// The block's header as it lies at the start of the mapping.
struct SharedMemHeader {
    LONG ready;
    LONG spin;
    LONG waiters;
    LONG count;
    LONG maxCount;
};
static_assert(sizeof(SharedMemHeader) == 20);

class ISharedMem {
public:
    virtual void Reset() = 0;
    virtual BOOL Create() = 0;
    virtual BOOL CreateNamed(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh) = 0;
    virtual void Close() = 0;
    virtual bool AlreadyExisted() = 0;
    virtual void* GetData() = 0;
    virtual DWORD GetSize() = 0;
    virtual HANDLE GetHandle(void** view) = 0;
    virtual HRESULT Lock() = 0;
    virtual BOOL Unlock() = 0;
    virtual BOOL Notify() = 0;
    virtual void Fill(void* address, BYTE value, SIZE_T length) = 0;
    virtual void Write(void* destination, const void* source, SIZE_T length) = 0;
    virtual void Read(const void* source, void* destination, SIZE_T length) = 0;
    virtual BYTE ExchangeByte(BYTE* address, BYTE value) = 0;
    virtual BYTE ReadByte(const BYTE* address) = 0;
    virtual LONG ExchangeLong(LONG* address, LONG value) = 0;
    virtual LONG ReadLong(const LONG* address) = 0;
    virtual LONG ExchangeAddLong(LONG* address, LONG addend) = 0;
    virtual ~ISharedMem() = default;
};

class CSharedMem : public ISharedMem {
public:
    // The longest name a block takes; a longer one is refused, never cut.
    static constexpr std::size_t kMaxName = 127;
    // How long an opener waits for the creator to finish the header.
    static constexpr DWORD kReadyWaitMs = 2000;

    CSharedMem();
    // Reset, the name and size, then Create; the caller tests GetData or
    // AlreadyExisted.
    CSharedMem(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh);
    ~CSharedMem() override;
    CSharedMem(const CSharedMem&) = delete;
    CSharedMem& operator=(const CSharedMem&) = delete;

    void Reset() override;
    // FALSE when the name is too long, the mapping or its view of data + 20
    // bytes cannot be made (also for a block another process made smaller),
    // or the creator does not finish the header within kReadyWaitMs.
    BOOL Create() override;
    BOOL CreateNamed(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh) override;
    // Opens the block `name` only when it exists: nothing is created. FALSE
    // (ERROR_FILE_NOT_FOUND) for a block nobody made, and for what Create
    // refuses: an empty or over-long name, a block smaller than the size
    // asked for, a header never finished.
    BOOL OpenNamed(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh);
    void Close() override;
    bool AlreadyExisted() override;
    void* GetData() override;
    DWORD GetSize() override;
    HANDLE GetHandle(void** view) override;
    // S_OK once this thread holds the lock (also when its last holder died
    // holding it). E_FAIL without an open block, or when this thread holds
    // it already, through this object or another of the same block.
    HRESULT Lock() override;
    // FALSE when this thread does not hold the lock.
    BOOL Unlock() override;
    BOOL Notify() override;
    // Each of these is Lock, the memory operation, Unlock. On a thread that
    // already holds the lock they run under it and leave it held.
    void Fill(void* address, BYTE value, SIZE_T length) override;
    void Write(void* destination, const void* source, SIZE_T length) override;
    void Read(const void* source, void* destination, SIZE_T length) override;
    BYTE ExchangeByte(BYTE* address, BYTE value) override;
    BYTE ReadByte(const BYTE* address) override;
    LONG ExchangeLong(LONG* address, LONG value) override;
    LONG ReadLong(const LONG* address) override;
    LONG ExchangeAddLong(LONG* address, LONG addend) override;

private:
    void StoreName(LPCWSTR name, DWORD sizeLow, DWORD sizeHigh);
    // The mapping's bytes (data + header); false, with the error set, for a
    // name too long or a size too large.
    bool MappingSize(std::uint64_t& total) const;
    // Maps `total` bytes of m_hMapping and joins the header (waiting for its
    // creator when `existed`), the lock and the events; closes on failure.
    BOOL MapAndJoin(std::uint64_t total, bool existed);
    // Who holds the lock in this process is kept under this key.
    std::u16string LockKey() const;
    template <typename Operation>
    auto Locked(Operation operation);

    HANDLE m_hMapping;
    void* m_pView;
    bool m_bAlreadyExisted;
    SharedMemHeader* m_pHeader;
    HANDLE m_hLockEvent;
    HANDLE m_hNotifyEvent;
    HANDLE m_hFile;
    std::u16string m_szName;
    DWORD m_nSizeLow;
    DWORD m_nSizeHigh;
    DWORD m_dwProtect;
    DWORD m_dwAccess;
    LPSECURITY_ATTRIBUTES m_pSecurity;
    // The lock itself, beside the two events.
    HANDLE m_hLockMutex;
    // Tells this object's private lock from every other's.
    std::uint64_t m_nPrivateKey;
};
