/*
 * Serves bytes, numbers and short texts from a pair of buffers filled block by block from a shared
 * CFile. The typed readers and ReadString all go through Read, which points into the current
 * buffer and refills by way of the spare one. m_position is the stream's logical place, while the
 * file stands ahead of it by the unread bytes, so a move outside the buffer has to seek the file
 * and drop the buffer together. The FTP variant replaces such seeks with reads whose bytes are
 * discarded.
 */
#include "serverlink/engine/ByteStream.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Threads.h"
#include "serverlink/engine/FtpLib.h"

#include <algorithm>
#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(CByteStreamException, CSimpleException)

void ThrowByteStreamException() { throw new CByteStreamException(); }

CByteStream::CByteStream(std::shared_ptr<CFile> file)
    : m_file(std::move(file))
{
}

CByteStream::~CByteStream() { Detach(); }

int CByteStream::Detach()
{
    m_file.reset();
    m_position = 0;
    DropBuffer();
    for (Buffer& buffer : m_buffers) {
        // The capacity has to go to 0 with the bytes: Read goes by the capacity alone when it
        // decides whether to allocate.
        buffer.bytes.reset();
        buffer.capacity = 0;
    }
    m_aborted = false;
    return 0;
}

ULONGLONG CByteStream::GetLength() const { return m_file ? m_file->GetLength() : 0; }

HRESULT CByteStream::WaitForData(ULONGLONG)
{
    // Nothing waits for a file that grows: a read ends where the data end,
    // and a clip still being written is found short by its converter.
    return m_aborted ? E_FAIL : S_OK;
}

void CByteStream::SeekFile(ULONGLONG position)
{
    if (!m_file || m_file->Seek(static_cast<LONGLONG>(position), CFile::begin) != position)
        ThrowByteStreamException();
}

UINT CByteStream::FillFromFile(BYTE* into, UINT count)
{
    UINT got = 0;
    // A file may give less than asked, so one short read is not yet the end. Without a file the
    // count is 0.
    while (got < count && m_file) {
        const UINT piece = m_file->Read(into + got, count - got);
        if (piece == 0)
            break;
        got += piece;
    }
    return got;
}

UINT CByteStream::Read(UINT n, const BYTE** data)
{
    if (FAILED(WaitForData(m_position + n)))
        ThrowByteStreamException();
    const UINT unread = static_cast<UINT>(m_valid - m_offset);
    if (unread >= n) {
        *data = m_current->bytes.get() + m_offset;
        m_offset += static_cast<int32_t>(n);
        m_position += n;
        return n;
    }
    // The valid count is 32-bit signed: larger requests are not served.
    if (n > static_cast<UINT>(INT32_MAX) - m_blockSize)
        ThrowByteStreamException();
    const UINT size = std::max(n, m_blockSize);
    if (m_spare->capacity < size) {
        BYTE* grown = new (std::nothrow) BYTE[size];
        if (grown == nullptr)
            ThrowByteStreamException();
        if (m_spare->bytes)
            std::memcpy(grown, m_spare->bytes.get(), m_spare->capacity);
        m_spare->bytes.reset(grown);
        m_spare->capacity = size;
    }
    BYTE* spare = m_spare->bytes.get();
    if (unread > 0)
        std::memmove(spare, m_current->bytes.get() + m_offset, unread);
    // With a block of 1024, 3 bytes unread and n = 4, this asks for max(1021, 1) = 1021 bytes
    // behind the 3 moved ones; the call then hands out 4 and leaves up to 1020 for later.
    const UINT want = std::max(m_blockSize - std::min(unread, m_blockSize), n - unread);
    const UINT got = FillFromFile(spare + unread, want);
    const UINT valid = unread + got;
    // Typed reads at the end of the data see zeros, never older bytes.
    std::memset(spare + valid, 0, size - valid);
    // The members change only after the file was read, so an exception from it leaves the unread
    // bytes of the current buffer in place.
    std::swap(m_current, m_spare);
    m_valid = static_cast<int32_t>(valid);
    const UINT count = std::min(n, valid);
    m_offset = static_cast<int32_t>(count);
    m_position += count;
    *data = spare;
    return count;
}

UINT CByteStream::ReadAt(ULONGLONG position, UINT n, const BYTE** data)
{
    if (FAILED(WaitForData(position + n)))
        ThrowByteStreamException();
    SeekFile(position);
    // Without the drop, Read would first serve bytes left over from the old place.
    DropBuffer();
    m_position = position;
    return Read(n, data);
}

void CByteStream::Seek(ULONGLONG position)
{
    if (FAILED(WaitForData(position)))
        ThrowByteStreamException();
    SeekFile(position);
    DropBuffer();
    m_position = position;
}

LONGLONG CByteStream::Skip(LONGLONG n)
{
    if (FAILED(WaitForData(m_position + n)))
        ThrowByteStreamException();
    const LONGLONG offset = m_offset + n;
    m_position += n;
    // An offset equal to m_valid still counts as inside: the buffer is used up and the file
    // already stands at m_position, so no seek is needed.
    if (offset >= 0 && offset <= m_valid) {
        m_offset = static_cast<int32_t>(offset);
        return n;
    }
    SeekFile(m_position);
    DropBuffer();
    return n;
}

void CByteStream::ReadString(CString& text)
{
    char collected[256];
    int length = 0;
    for (;;) {
        const BYTE* p = nullptr;
        if (Read(1, &p) < 1 || *p == 0)
            break;
        // The last element is kept for the closing 0.
        if (length == 255)
            ThrowByteStreamException();
        collected[length++] = static_cast<char>(*p);
    }
    collected[length] = 0;
    // The length leaves out the NUL, so chars counts text only; an empty text gives 0 and skips
    // the conversion.
    const int chars = MultiByteToWideChar(CP_ACP, 0, collected, length, nullptr, 0);
    CString wide;
    if (chars > 0) {
        LPWSTR into = wide.GetBuffer(chars);
        MultiByteToWideChar(CP_ACP, 0, collected, length, into, chars);
        wide.ReleaseBuffer(chars);
    }
    text = wide;
}

namespace {

// Takes the most significant byte first in either order: the bytes 12 34 give 0x1234 big-endian
// and 0x3412 little-endian.
template <typename T> T Assemble(const BYTE* p, BOOL bigEndian)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const size_t at = bigEndian ? i : sizeof(T) - 1 - i;
        value = static_cast<T>((value << 8) | p[at]);
    }
    return value;
}

} // namespace

BYTE CByteStream::ReadByte()
{
    const BYTE* p = nullptr;
    Read(1, &p);
    return *p;
}

// The count is not looked at: a number cut off by the end of the data is completed with Read's
// zeros, so a last lone byte 12 reads as 0x1200 big-endian.
WORD CByteStream::ReadU16(BOOL bigEndian)
{
    const BYTE* p = nullptr;
    Read(2, &p);
    return Assemble<WORD>(p, bigEndian);
}

DWORD CByteStream::ReadU32(BOOL bigEndian)
{
    const BYTE* p = nullptr;
    Read(4, &p);
    return Assemble<DWORD>(p, bigEndian);
}

ULONGLONG CByteStream::ReadU64(BOOL bigEndian)
{
    const BYTE* p = nullptr;
    Read(8, &p);
    return Assemble<ULONGLONG>(p, bigEndian);
}

CFtpByteStream::CFtpByteStream(std::shared_ptr<CFtpLibInternetFile> file)
    : CByteStream(std::move(file))
{
}

HRESULT CFtpByteStream::WaitForData(ULONGLONG) { return S_OK; }

LONGLONG CFtpByteStream::Skip(LONGLONG n)
{
    const LONGLONG offset = m_offset + n;
    if (offset >= 0 && offset < m_valid) {
        m_offset = static_cast<int32_t>(offset);
        m_position += n;
        return n;
    }
    if (n < 0)
        ThrowByteStreamException();
    // A skip of 2,500,000 bytes reads two chunks of 1,048,576 and then 402,848. A short chunk
    // means the data ended; m_position then tells how far the stream came.
    const BYTE* p = nullptr;
    for (LONGLONG chunks = n / kSkipChunk; chunks > 0; --chunks) {
        if (Read(kSkipChunk, &p) < kSkipChunk)
            return n;
    }
    if (n % kSkipChunk != 0)
        Read(static_cast<UINT>(n % kSkipChunk), &p);
    return n;
}

void CFtpByteStream::Seek(ULONGLONG position)
{
    if (position > m_position) {
        Skip(static_cast<LONGLONG>(position - m_position));
        return;
    }
    const ULONGLONG back = m_position - position;
    // A Read that refilled the buffer left m_offset at its own count, so only the bytes of that
    // read and later ones can be reached again.
    if (back > static_cast<ULONGLONG>(m_offset))
        ThrowByteStreamException();
    m_offset -= static_cast<int32_t>(back);
    m_position = position;
}

UINT CFtpByteStream::ReadAt(ULONGLONG position, UINT n, const BYTE** data)
{
    Seek(position);
    return Read(n, data);
}
