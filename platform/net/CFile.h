#pragma once
// The MFC file classes the programs build on: CFile over a kernel file
// handle, CFileFind over a folder listing with one entry of look-ahead,
// and CFileException. The internet classes derive from both.

#include "platform/base/CString.h"
#include "platform/kernel/Files.h"
#include "platform/ui/CException.h"

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)

public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr);
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext = nullptr) const override;

    static int OsErrorToException(LONG osError);

    int m_cause { none };
    LONG m_lOsError { -1 };
    CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCWSTR fileName = nullptr);

// What CFile::GetStatus tells of a file: its attributes (the file
// attribute bits, in MFC's byte), size, last write time (seconds since 1970,
// UTC) and full path.
struct CFileStatus {
    LONGLONG m_mtime { 0 };
    ULONGLONG m_size { 0 };
    BYTE m_attribute { 0 };
    char16_t m_szFullName[260] {};
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)

public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(LPCWSTR fileName, UINT openFlags); // throws CFileException
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    // FALSE when nothing exists under the name (a folder counts, as it
    // does for the framework), or the name does not fit in 260 characters.
    static BOOL GetStatus(LPCWSTR fileName, CFileStatus& status);
    virtual void SetFilePath(LPCWSTR newName);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetLength() const;
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual void Abort();
    virtual void Close();

    ULONGLONG GetPosition() const;
    CString GetFilePath() const { return m_strFileName; }
    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile { INVALID_HANDLE_VALUE };
    CString m_strFileName;
};

class CFileFind : public CObject {
    DECLARE_DYNAMIC(CFileFind)

public:
    CFileFind() = default;
    ~CFileFind() override;
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a listing; the first FindNextFile moves onto its first entry.
    virtual BOOL FindFile(LPCWSTR name = nullptr, DWORD flags = 0);
    // Moves onto the next entry; FALSE when the entry it moved onto is the
    // last (it is still readable), or when there is none.
    virtual BOOL FindNextFile();
    virtual CString GetFileName() const;
    void Close();

    BOOL MatchesMask(DWORD mask) const;
    ULONGLONG GetLength() const;
    BOOL GetLastWriteTime(FILETIME* time) const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    BOOL IsDots() const;
    CString GetRoot() const { return m_strRoot; }

protected:
    virtual void CloseContext();

    // What every listing record has in common, of the entry moved onto.
    struct FoundEntry {
        DWORD attributes { 0 };
        FILETIME lastWrite;
        ULONGLONG size { 0 };
        bool valid { false };
    };
    void SetFoundEntry(DWORD attributes, const FILETIME& lastWrite, DWORD sizeHigh, DWORD sizeLow);

    HANDLE m_hContext { nullptr };
    CString m_strRoot;
    FoundEntry m_found;

private:
    WIN32_FIND_DATAW* m_pFoundInfo { nullptr };
    WIN32_FIND_DATAW* m_pNextInfo { nullptr };
};
