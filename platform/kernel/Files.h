#pragma once
// Files, folders and folder listings under their Windows names. Paths take
// either separator. Failing calls set the last error and return the Windows
// failure value.
//
// Read-only is the absence of the owner's write bit. The layer refuses write
// access to a read-only file itself, so it holds even for root.
//
// Share modes are seen by every opener of the file, in this process or
// another: an open asking for an access another opener does not share, or
// refusing to share an access another opener holds, fails with
// ERROR_SHARING_VIOLATION. A file opened without FILE_SHARE_DELETE cannot be
// deleted or moved meanwhile. An open asking for neither read nor write
// access (for the file's times, say) takes no part in share modes.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Handles.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// CreateFileW honours WRITE_THROUGH (synchronous writes), DELETE_ON_CLOSE
// (the file goes when this handle closes) and BACKUP_SEMANTICS (a folder may
// be opened, for its times), and NO_BUFFERING: reads and writes must then
// start at a multiple of the volume's sector size (GetVolumeSectorSize), be
// whole sectors long and use a buffer aligned to a sector, else they fail
// with ERROR_INVALID_PARAMETER; the system's cache is bypassed (O_DIRECT)
// where the file system allows it and no sector size is forced. The others
// are hints and are ignored; OVERLAPPED is accepted but reads and writes
// stay synchronous.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Files come from folders other programs and users write to: CreateFileW
// opens regular files (and, with BACKUP_SEMANTICS, folders) only, never
// waiting on what it opens. A FIFO, socket or device at the path fails at
// once with ERROR_ACCESS_DENIED. Links are followed; a disposition that may
// create fails on a link whose target is missing (ERROR_PATH_NOT_FOUND)
// rather than make a file wherever the link points.

// The same rule for readers below the Windows layer: a descriptor of the
// regular file at `native` opened O_RDONLY | O_CLOEXEC | `flags`, or -1
// with errno set (EINVAL for anything but a regular file). The open never
// blocks, and the descriptor reads in blocking mode.
int OpenRegularFileForReading(const char* native, int flags = 0);

// Asynchronous I/O is not offered: the OVERLAPPED argument must be null.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using PLARGE_INTEGER = LARGE_INTEGER*;
using PLONG = LONG*;

// Dispositions, results and last errors as on Windows: an existing file
// makes CREATE_NEW fail with ERROR_FILE_EXISTS and CREATE_ALWAYS/OPEN_ALWAYS
// succeed with ERROR_ALREADY_EXISTS; a missing one makes OPEN_EXISTING and
// TRUNCATE_EXISTING fail with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND
// when its folder is missing). A folder is ERROR_ACCESS_DENIED.
// FILE_ATTRIBUTE_READONLY in the flags makes a new file read-only (this
// handle still writes); other attributes are ignored.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
    DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous; `overlapped` must be null. A read at the end succeeds with 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// Without `distanceHigh` the distance is a signed 32-bit value and a result
// beyond 32 bits fails. Success sets the last error to NO_ERROR, which tells
// a low part of 0xFFFFFFFF from INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// Success sets the last error to NO_ERROR, as for SetFilePointer.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Ends the file at the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Whether a file opened with FILE_FLAG_NO_BUFFERING bypasses the system's
// cache (O_DIRECT), or keeps only the alignment rules; for tests.
bool IsDirectFileHandle(HANDLE file);

// Times to the full 100 ns. The creation time is the system's birth time
// where it records one, else the last-write time; setting it is accepted
// and has no effect. A null pointer, or a time of 0, leaves that time alone.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

// DIRECTORY, READONLY, HIDDEN (a name starting with '.'), or NORMAL alone.
DWORD GetFileAttributesW(LPCWSTR path);
// READONLY clears every write bit; without it the owner's write bit is set.
// Other attributes are accepted and ignored.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// The long form of an existing path: the path as it is, since no file
// system here has short names. The buffer contract of the environment
// calls (length without the zero, or the size needed); 0 and the error of
// the lookup when the path is not there. `longPath` may be `shortPath`.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);

// Across file systems only with MOVEFILE_COPY_ALLOWED (files only): the
// file is copied with its last-write time, then the source is deleted.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// MoveFileExW with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Keeps the last-write time and the permission bits (so read-only stays
// read-only). A copy that fails midway leaves no target behind.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes { 0 };
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh { 0 };
    DWORD nFileSizeLow { 0 };
    DWORD dwReserved0 { 0 };
    DWORD dwReserved1 { 0 };
    WCHAR cFileName[MAX_PATH] {};
    WCHAR cAlternateFileName[14] {};
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// `pattern` is a folder path ending in a name pattern: '*' and '?' (one
// character), matched without regard to case; "x.*" also matches "x", so
// "*.*" matches every name. "." and ".." are listed like other names. The
// listing is taken at this call, "." and ".." first, the rest in name order.
// Names that are not valid UTF-8 or do not fit cFileName are skipped; there
// are no short names. A missing folder is ERROR_PATH_NOT_FOUND, no match
// ERROR_FILE_NOT_FOUND.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
// ERROR_NO_MORE_FILES after the last name.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW found);
BOOL FindClose(HANDLE find);
