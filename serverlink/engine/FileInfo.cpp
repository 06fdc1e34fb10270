/*
 * Reads a file's write time and, if wanted, its size through one handle that is closed again
 * before the result is returned.
 */
#include "serverlink/engine/FileInfo.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"

namespace {

HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    // Without this choice a failure with no error code would become HRESULT_FROM_WIN32(0), which
    // is S_OK.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

HRESULT GetFileTimeAndSize(LPCWSTR path, ULONGLONG* size, FILETIME* writeTime)
{
    if (path == nullptr || writeTime == nullptr)
        return E_POINTER;
    const HANDLE file = CreateFileW(path, 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastErrorResult();
    HRESULT hr = S_OK;
    if (!GetFileTime(file, nullptr, nullptr, writeTime)) {
        // Taken before CloseHandle, which could replace the thread's last error.
        hr = LastErrorResult();
    } else if (size != nullptr) {
        LARGE_INTEGER length {};
        if (GetFileSizeEx(file, &length))
            *size = static_cast<ULONGLONG>(length.QuadPart);
        else
            hr = LastErrorResult();
    }
    CloseHandle(file);
    return hr;
}

HRESULT GetFileWriteTime(LPCWSTR path, FILETIME* writeTime) { return GetFileTimeAndSize(path, nullptr, writeTime); }
