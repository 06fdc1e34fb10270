#pragma once
// Buffered input of a transfer's source, with big- and little-endian
// number readers. CByteStream reads a local file; CFtpByteStream reads a
// file of the video server, which only goes forward. Stream errors are thrown as CByteStreamException
// pointers (auto-delete; the catcher calls Delete); exceptions of the file
// itself pass through.
//
// The stream shares the ownership of its file: the task that opened it may
// close it (later reads then fail), but the object stays valid for as long
// as a stream reads it.

#include "platform/base/CString.h"
#include "platform/net/CFile.h"
#include "platform/ui/CSimpleException.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CFtpLibInternetFile;

class CByteStreamException : public CSimpleException {
    DECLARE_DYNAMIC(CByteStreamException)

public:
    CByteStreamException()
        : CSimpleException(TRUE)
    {
    }
};

[[noreturn]] void ThrowByteStreamException();

class CByteStream {
public:
    explicit CByteStream(std::shared_ptr<CFile> file);
    virtual ~CByteStream();
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;

    // Read at `position`: the file is moved there and the buffer dropped.
    virtual UINT ReadAt(ULONGLONG position, UINT n, const BYTE** data);
    // A pointer into the stream's own buffer, valid until the next call, to
    // at least n bytes; the count of them that are data. A count below n is
    // the end of the data, and the bytes behind the data are zeros.
    virtual UINT Read(UINT n, const BYTE** data);
    virtual LONGLONG Skip(LONGLONG n);
    // Bytes up to and including a NUL (or the end of the data), from the
    // ANSI code page. At most 255 bytes before the NUL: a longer text throws.
    virtual void ReadString(CString& text);
    virtual BYTE ReadByte();
    virtual WORD ReadU16(BOOL bigEndian);
    virtual DWORD ReadU32(BOOL bigEndian);
    virtual ULONGLONG ReadU64(BOOL bigEndian);
    WORD ReadU16BE() { return ReadU16(TRUE); }
    DWORD ReadU32BE() { return ReadU32(TRUE); }
    ULONGLONG ReadU64BE() { return ReadU64(TRUE); }
    // Lets the file go and frees the buffers; clears the abort flag.
    virtual int Detach();
    virtual void Seek(ULONGLONG position);
    ULONGLONG GetPosition() const { return m_position; }
    // The file's length; 0 without a file.
    ULONGLONG GetLength() const;
    // A flag only: no read waits for a file that grows.
    void SetGrowing(BOOL growing) { m_growing = growing != FALSE; }
    BOOL IsGrowing() const { return m_growing ? TRUE : FALSE; }
    // E_FAIL once the stream is aborted (until Detach), else S_OK at once.
    virtual HRESULT WaitForData(ULONGLONG position);
    void Abort() { m_aborted = true; }
    void SetBlockSize(UINT size) { m_blockSize = size; }
    CFile* GetFile() const { return m_file.get(); }
    virtual BOOL CanSeek() const { return TRUE; }

protected:
    struct Buffer {
        std::unique_ptr<BYTE[]> bytes;
        UINT capacity { 0 };
    };

    // Moves the file to `position` (absolute); elsewhere throws.
    void SeekFile(ULONGLONG position);
    void DropBuffer() { m_offset = m_valid = 0; }
    // Asks the file until it has `count` bytes or a read gives 0.
    UINT FillFromFile(BYTE* into, UINT count);

    std::shared_ptr<CFile> m_file;
    Buffer m_buffers[2];
    Buffer* m_current { &m_buffers[0] };
    Buffer* m_spare { &m_buffers[1] };
    int32_t m_offset { 0 };
    int32_t m_valid { 0 };
    ULONGLONG m_position { 0 };
    std::atomic<bool> m_growing { false };
    std::atomic<bool> m_aborted { false };
    UINT m_blockSize { 1024 };
};

// Over a file of the server: never seeks the connection. Forward moves
// read and drop, 1 MiB at a time; backward ones reach only the bytes of the
// current buffer already read.
class CFtpByteStream : public CByteStream {
public:
    explicit CFtpByteStream(std::shared_ptr<CFtpLibInternetFile> file);

    UINT ReadAt(ULONGLONG position, UINT n, const BYTE** data) override;
    LONGLONG Skip(LONGLONG n) override;
    void Seek(ULONGLONG position) override;
    HRESULT WaitForData(ULONGLONG position) override;
    BOOL CanSeek() const override { return FALSE; }

    static constexpr UINT kSkipChunk = 1048576;
};
