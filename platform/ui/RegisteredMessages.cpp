/*
 * Gives each message name the number of its slot in a table that processes share through named
 * memory. RegisterWindowMessageW checks the name's length, then hands it to one CSharedNames
 * object per process, which takes the mutex, searches the table and appends the name if it is new.
 * Slots are not removed or reordered here, so a number holds as long as the table exists.
 */
#include "platform/ui/RegisteredMessages.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Mutexes.h"

#include <algorithm>
#include <atomic>
#include <string_view>

namespace {

constexpr UINT kFirstMessage = 0xC000;
// 0x10000 - 0xC000 = 16384 slots, so the last slot stands for 0xFFFF.
constexpr std::size_t kSlots = 0x10000 - kFirstMessage;
constexpr std::size_t kMaxName = 255;
// Long enough for any holder that is alive; a dead one leaves the mutex
// abandoned, which the next wait takes over.
constexpr DWORD kLockTimeout = 5000;

struct CNameSlot {
    WORD length;
    WCHAR name[kMaxName];
};

// Each process maps this same layout, so field sizes and order must agree between them. Nothing
// here sets count at first: a new mapping has to read as zeros.
struct CNameTable {
    std::uint32_t count;    // slots in use; moved on only once a slot is whole
    std::uint32_t reserved;
    CNameSlot slots[kSlots];
};

class CSharedNames {
public:
    CSharedNames()
    {
        m_lock = CreateMutexW(nullptr, FALSE, u"suite.ui.registered-messages.lock");
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CNameTable),
            u"suite.ui.registered-messages");
        if (m_lock && m_mapping)
            m_table = static_cast<CNameTable*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        // Register reports this kept error again on every later call, since the setup is not
        // retried.
        if (!m_table)
            m_error = GetLastError();
    }
    ~CSharedNames()
    {
        if (m_table)
            UnmapViewOfFile(m_table);
        if (m_mapping)
            CloseHandle(m_mapping);
        if (m_lock)
            CloseHandle(m_lock);
    }
    CSharedNames(const CSharedNames&) = delete;
    CSharedNames& operator=(const CSharedNames&) = delete;

    UINT Register(std::u16string_view name)
    {
        if (!m_table) {
            SetLastError(m_error);
            return 0;
        }
        const DWORD wait = WaitForSingleObject(m_lock, kLockTimeout);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) {
            SetLastError(wait == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError());
            return 0;
        }
        const UINT message = FindOrAdd(name);
        ReleaseMutex(m_lock);
        return message;
    }

private:
    // With the mutex held.
    UINT FindOrAdd(std::u16string_view name)
    {
        std::atomic_ref<std::uint32_t> count(m_table->count);
        // Bounds the search to the array even if the shared count reads higher.
        const std::uint32_t used = std::min<std::uint32_t>(count.load(), kSlots);
        for (std::uint32_t i = 0; i < used; ++i) {
            const CNameSlot& slot = m_table->slots[i];
            if (EqualsNoCase(std::u16string_view(slot.name, slot.length), name))
                return kFirstMessage + i;
        }
        if (used == kSlots) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // The slot is filled before count moves. A writer that dies in between leaves count as it
        // was, and the next new name overwrites the slot.
        CNameSlot& slot = m_table->slots[used];
        std::copy(name.begin(), name.end(), slot.name);
        slot.length = static_cast<WORD>(name.size());
        count.store(used + 1);
        return kFirstMessage + used;
    }

    HANDLE m_lock { nullptr };
    HANDLE m_mapping { nullptr };
    CNameTable* m_table { nullptr };
    DWORD m_error { ERROR_SUCCESS };
};

} // namespace

UINT RegisterWindowMessageW(LPCWSTR name)
{
    const std::size_t length = WideLength(name);
    if (length == 0 || length > kMaxName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Built at the first call with a valid name. In an empty table that name gets 0xC000, the next
    // new one 0xC001.
    static CSharedNames names;
    return names.Register(std::u16string_view(name, length));
}
