#pragma once
// File mappings backed by the page file (file handle INVALID_HANDLE_VALUE;
// mappings of real files are not offered). A new mapping's memory is zeroed.
//
// Named mappings are shared with other processes of the same user, like
// named events (NamedObjects.h): Create on a name in use gives that mapping
// (its size stays) with ERROR_ALREADY_EXISTS, otherwise last error 0; Open
// on an unknown name fails with ERROR_FILE_NOT_FOUND; a name held by another
// kind of object with ERROR_INVALID_HANDLE. An unnamed mapping is private to
// the process. A mapping lives while a handle or a view of it exists in any
// process.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_WRITE = 0x2;
constexpr DWORD FILE_MAP_READ = 0x4;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

// `protect` is PAGE_READONLY or PAGE_READWRITE (section flags in the upper
// bits are ignored); the size must not be 0.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
    DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inheritHandle, LPCWSTR name);
// A name that is not UTF-8: null with ERROR_NO_UNICODE_TRANSLATION.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
    DWORD maximumSizeLow, LPCSTR name);

// A view of `bytes` (0: to the end) from the offset, which must be a
// multiple of 64 KiB (ERROR_MAPPED_ALIGNMENT). A view reaching past the
// mapping, or asking to write through a read-only handle, fails with
// ERROR_ACCESS_DENIED. The view keeps the mapping alive after its handle is
// closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// Takes the address MapViewOfFile gave; anything else is ERROR_INVALID_ADDRESS.
BOOL UnmapViewOfFile(LPCVOID address);
