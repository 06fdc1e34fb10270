#pragma once
// The process-wide table behind HANDLE values: each open kernel object
// (file, find, and later events, mutexes, threads) is kept here under a
// handle until CloseHandle. All calls are thread-safe.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <memory>

class CKernelObject {
public:
    virtual ~CKernelObject();
};

// A new handle for `object`: a multiple of 4 starting at 4, never 0 or
// INVALID_HANDLE_VALUE, never given out twice. Null object: null handle and
// ERROR_INVALID_PARAMETER.
HANDLE InsertHandle(std::shared_ptr<CKernelObject> object);

// Drops the table's reference; the object goes when its last user lets go.
BOOL CloseHandle(HANDLE handle);

namespace HandlesDetail {
std::shared_ptr<CKernelObject> Find(HANDLE handle);
}

// The object behind `handle` if it is a T; otherwise null with
// ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookupHandle(HANDLE handle)
{
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(HandlesDetail::Find(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}
