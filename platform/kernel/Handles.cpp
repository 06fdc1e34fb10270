#include "platform/kernel/Handles.h"

#include <mutex>
#include <unordered_map>

CKernelObject::~CKernelObject() = default;

namespace {

struct CHandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<CKernelObject>> objects;
    // Values only grow, so a stale handle can never reach a newer object.
    std::uintptr_t next { 4 };
};

CHandleTable& Table()
{
    // Never destroyed: threads still running while the process exits may
    // close their handles.
    static CHandleTable& table = *std::make_unique<CHandleTable>().release();
    return table;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<CKernelObject> object)
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CHandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<CKernelObject> object;
    {
        CHandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != table.objects.end()) {
            object = std::move(it->second);
            table.objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The object is released here, outside the lock: closing a file may block.
    return TRUE;
}

std::shared_ptr<CKernelObject> HandlesDetail::Find(HANDLE handle)
{
    CHandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it != table.objects.end() ? it->second : nullptr;
}
