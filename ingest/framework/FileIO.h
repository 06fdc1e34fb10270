#pragma once
// The copy engine's file: reads and writes of up to 1 MiB a call, through
// sector-aligned blocks without the system's cache (FILE_FLAG_NO_BUFFERING)
// whenever the volume's sector size allows it, ordinary calls otherwise. A
// file written in blocks is trimmed to its true length when it closes.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <memory>

namespace FileLib {

constexpr DWORD kFileIOBlockSize = 1048576;

class CFileIO {
public:
    CFileIO() = default;
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;
    virtual ~CFileIO() { Close(); }

    // E_ACCESSDENIED while a file is open; a file opened for reading alone
    // is shared for reading, any other not at all.
    HRESULT Open(DWORD desiredAccess, const CString& path, DWORD creationDisposition);
    // 0 or the system's error code.
    DWORD OpenFile(const CString& path, DWORD desiredAccess, DWORD creationDisposition, DWORD shareMode);
    // `buffer` holds kFileIOBlockSize bytes; a read at the end gives 0.
    HRESULT Read(void* buffer, DWORD* bytesRead);
    HRESULT Write(DWORD bytes, const void* buffer, DWORD* bytesWritten);
    // Writes what is left, closes and trims a block-written file to its
    // length; a failure of any of it is returned (the copy then fails).
    HRESULT Close();

    // 0 keeps every file on ordinary calls; the copy keeps 1 MiB.
    void SetRequestedBlockSize(DWORD bytes) { m_requestedBlockSize = bytes; }
    bool IsOpen() const { return m_file != nullptr; }
    bool IsAligned() const { return m_aligned; }
    DWORD BlockSize() const { return m_blockSize; }

private:
    bool SetUpBlock(DWORD sector);
    HRESULT LoadBlock(const DWORD* toWrite);
    HRESULT WriteBlock();
    HRESULT BlockRead(BYTE* out, DWORD* bytesRead);
    HRESULT BlockWrite(DWORD bytes, const BYTE* in, DWORD* bytesWritten);

    CString m_path;
    HANDLE m_file { nullptr };
    DWORD m_access { 0 };
    DWORD m_share { 0 };
    std::unique_ptr<BYTE[]> m_rawBlock;
    BYTE* m_block { nullptr };
    bool m_aligned { false };
    DWORD m_requestedBlockSize { kFileIOBlockSize };
    DWORD m_blockSize { kFileIOBlockSize };
    LONGLONG m_fileSize { 0 };
    LONGLONG m_position { 0 };
    LONGLONG m_blockOffset { -1 };
    bool m_dirty { false };
    DWORD m_valid { 0 };
};

} // namespace FileLib
