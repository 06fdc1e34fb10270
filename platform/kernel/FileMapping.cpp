/*
 * Provides shared memory in the style of Windows file mappings, over mmap and plain descriptors.
 * Creating or opening a mapping wraps a descriptor, from a shared named object or a fresh memfd,
 * in a reference-counted memory object that the handle's kernel object holds. Mapping a view
 * checks access, alignment and range against that memory, calls mmap and records the address in a
 * process-wide table with a reference of its own. Unmapping finds the length in that table, so a
 * view can outlive its handle, and the memory object goes with the last reference.
 */
#include "platform/kernel/FileMapping.h"

#include "platform/base/AnsiArgument.h"
#include "platform/base/WinError.h"
#include "platform/kernel/NamedObjects.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr ULONGLONG kViewAlignment = 65536;

// The memory behind a mapping: a named object's file, or for an unnamed
// mapping a memfd of its own.
class CMappingMemory {
public:
    // Borrows the descriptor: it belongs to the shared object, which m_shared keeps alive, and
    // m_privateFd stays -1 so that the destructor does not close it. The later initialisers read
    // m_shared, not the moved-from parameter, which works only because m_shared is declared first.
    explicit CMappingMemory(std::shared_ptr<CSharedObject> shared)
        : m_shared(std::move(shared))
        , m_fd(m_shared->Fd())
        , m_offset(CSharedObject::kDataOffset)
        , m_size(m_shared->DataSize())
    {
    }
    // Takes ownership of the descriptor. The data starts at offset 0 here, whereas a named
    // object's data starts at kDataOffset.
    CMappingMemory(int privateFd, ULONGLONG size)
        : m_fd(privateFd)
        , m_privateFd(privateFd)
        , m_size(size)
    {
    }
    ~CMappingMemory()
    {
        if (m_privateFd >= 0)
            close(m_privateFd);
    }
    CMappingMemory(const CMappingMemory&) = delete;
    CMappingMemory& operator=(const CMappingMemory&) = delete;

    int Fd() const { return m_fd; }
    off_t Offset() const { return m_offset; }
    ULONGLONG Size() const { return m_size; }

private:
    std::shared_ptr<CSharedObject> m_shared;
    int m_fd { -1 };
    int m_privateFd { -1 };
    off_t m_offset { 0 };
    ULONGLONG m_size { 0 };
};

class CFileMappingObject final : public CKernelObject {
public:
    CFileMappingObject(std::shared_ptr<CMappingMemory> memory, bool writable)
        : m_memory(std::move(memory))
        , m_writable(writable)
    {
    }

    const std::shared_ptr<CMappingMemory> m_memory;
    const bool m_writable;
};

struct CView {
    std::size_t length { 0 };
    std::shared_ptr<CMappingMemory> memory; // a view keeps its mapping alive
};

struct CViews {
    std::mutex mutex;
    std::map<const void*, CView> views;
};

CViews& Views()
{
    // Never destroyed: threads still running at exit may unmap views.
    static CViews& views = *std::make_unique<CViews>().release();
    return views;
}

// The last error is set after InsertHandle, so that nothing this call leaves there hides whether
// the name already existed.
HANDLE InsertMapping(std::shared_ptr<CMappingMemory> memory, bool writable, bool existed)
{
    const HANDLE handle = InsertHandle(std::make_shared<CFileMappingObject>(std::move(memory), writable));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
    DWORD maximumSizeLow, LPCSTR name)
{
    const CAnsiArgument wide(name);
    return wide.IsValid() ? CreateFileMappingW(file, security, protect, maximumSizeHigh, maximumSizeLow, wide.Get())
                          : nullptr;
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
    DWORD maximumSizeLow, LPCWSTR name)
{
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const DWORD pageProtection = protect & 0xFF;
    // The cast comes before the shift, as a 32-bit value would lose its high half: high 1 and low
    // 0 give 4 GiB.
    const ULONGLONG size = (static_cast<ULONGLONG>(maximumSizeHigh) << 32) | maximumSizeLow;
    if ((pageProtection != PAGE_READONLY && pageProtection != PAGE_READWRITE) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = pageProtection == PAGE_READWRITE;
    if (name && *name) {
        bool existed = false;
        std::shared_ptr<CSharedObject> shared
            = CSharedObject::Open(name, ESharedKind::FileMapping, true, size, nullptr, existed);
        if (!shared)
            return nullptr;
        return InsertMapping(std::make_shared<CMappingMemory>(std::move(shared)), writable, existed);
    }
    const int fd = memfd_create("winmapping", MFD_CLOEXEC);
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return nullptr;
    }
    // Owns the descriptor from here on, so the failing return below closes it through the
    // destructor.
    auto memory = std::make_shared<CMappingMemory>(fd, size);
    // The range is tested before the cast, since a size above INT64_MAX would turn negative as
    // off_t. ftruncate gives the empty memfd its length, and the new bytes read as zero.
    if (size > static_cast<ULONGLONG>(INT64_MAX) || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return InsertMapping(std::move(memory), writable, false);
}

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name)
{
    if (!name || !*name || !(access & (FILE_MAP_READ | FILE_MAP_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    std::shared_ptr<CSharedObject> shared = CSharedObject::Open(name, ESharedKind::FileMapping, false, 0, nullptr, existed);
    if (!shared)
        return nullptr;
    // The right to write comes from the access asked for here, not from the protection the mapping
    // was created with.
    const HANDLE handle
        = InsertHandle(std::make_shared<CFileMappingObject>(std::make_shared<CMappingMemory>(std::move(shared)),
            (access & FILE_MAP_WRITE) != 0));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    const std::shared_ptr<CFileMappingObject> mapping = LookupHandle<CFileMappingObject>(handle);
    if (!mapping)
        return nullptr;
    if (!(access & (FILE_MAP_READ | FILE_MAP_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !mapping->m_writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
    if (offset % kViewAlignment != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    const ULONGLONG size = mapping->m_memory->Size();
    // Compares with the remainder, because offset + bytes could overflow; testing offset >= size
    // first keeps the subtraction from wrapping. With size 100000 and offset 65536, a request for
    // up to 34464 bytes fits.
    if (offset >= size || bytes > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(size - offset);
    void* view = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
        mapping->m_memory->Fd(), mapping->m_memory->Offset() + static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno));
        return nullptr;
    }
    CViews& views = Views();
    std::lock_guard lock(views.mutex);
    // mmap does not hand out an address that is still mapped, so this assignment cannot replace a
    // live view's entry. That holds because UnmapViewOfFile erases the entry before it unmaps.
    views.views[view] = CView { length, mapping->m_memory };
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address)
{
    CView view;
    {
        CViews& views = Views();
        std::lock_guard lock(views.mutex);
        const auto it = views.views.find(address);
        if (it == views.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        // Must come before munmap: once the range is free, another thread's mmap may return the
        // same address, and erasing afterwards would drop that new view's entry. The local copy
        // keeps the memory referenced until the function returns.
        views.views.erase(it);
    }
    munmap(const_cast<void*>(address), view.length);
    // The mapping may go with the view; outside the lock, as that takes the
    // namespace lock.
    return TRUE;
}
