#pragma once
// The INI profile calls over UTF-8 files, with Windows' rules: section and key
// names match without regard to case; a missing file, section or key gives
// the caller's default; a write replaces the value where it stands, or
// appends the key to its section, the section to the file, or creates the
// file.
//
// Every write goes through to the file before the call returns: the file is
// read again when it changed, the value set, and the whole file written to a
// temporary file beside it and renamed into place, all under a lock that
// keeps the writers of every process out of that folder meanwhile. So a
// write that returned TRUE is in the file for every process at once and
// survives the writer's death; one that cannot be put on disk (a full disk,
// a read-only file, a missing folder) returns FALSE with the last error and
// leaves the file as it was. WritePrivateProfileStringW with null section,
// key and value waits for the disk to hold what was written (fsync), as the
// flush of Windows' profile cache does. Parsed files stay cached and are
// checked against the file on each call.
//
// Section and key must be given to the read call (the section names come
// from GetPrivateProfileSectionNamesW; keys are not enumerated), and a
// write takes no null key or value (no deletion). A section, key or value
// that would read back as other lines, keys or sections is refused.

#include "platform/base/WinTypes.h"

// Copies the value (or the default, without its trailing blanks) into the
// buffer and returns the characters copied. A value that does not fit is cut
// to size - 1 characters (last error ERROR_MORE_DATA).
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
    LPCWSTR fileName);

// An optional sign and decimal digits, or "0x" and hexadecimal digits, read up
// to the first other character and wrapped to 32 bits. A missing key, and a
// key whose value is empty, give the default.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// Writes of one save gathered into one rewrite. While the batch lives, this
// thread's writes to its file change only the batch (reads of that file see
// them); Commit then puts the whole file on disk at once, under the same
// rules as a single write, and reports the result. A batch that is not
// committed changes nothing. Meant for a file the caller has to itself,
// such as a save's temporary file: other processes' changes to it in the
// meantime are replaced. One batch per thread at a time.
struct CProfileBatchState;
class CProfileBatch {
public:
    explicit CProfileBatch(LPCWSTR fileName);
    ~CProfileBatch();
    CProfileBatch(const CProfileBatch&) = delete;
    CProfileBatch& operator=(const CProfileBatch&) = delete;

    // TRUE when the file now holds every write of the batch; FALSE with the
    // last error (the file as it was) otherwise. The batch ends either way.
    BOOL Commit();

private:
    CProfileBatchState* m_state { nullptr };
    DWORD m_error { 0 };
};

// The file's section names, each followed by a zero, and one zero more
// after the last; returns the characters written but the last zero. When
// the names do not all fit, the whole names that do are written and the
// result is size - 2. A missing file has no sections.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);
