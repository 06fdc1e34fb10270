/*
 * Serialises words, strings, rectangles and nested blocks into one little-endian byte buffer and
 * reads them back. While m_bStoring is false the write calls only advance m_offset, so a first
 * pass measures the size; Allocate then takes that size, and the same writes in the same order
 * fill the buffer. Variable-length data goes in as a length word followed by bytes padded to a
 * multiple of four. Writes that do not fit set m_bFailed and store nothing, while reads that would
 * pass the end throw.
 */
#include "discwright/engine/CBlobStream.h"

#include "discwright/engine/EngineExceptions.h"

#include <cstring>
#include <new>

namespace {

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8. The 64-bit type keeps a length near
// the top of the DWORD range from wrapping to 0.
constexpr ULONGLONG Padded(ULONGLONG n) { return (n + 3) & ~ULONGLONG { 3 }; }

// Going byte by byte fixes the stored order whatever the host's, and lets the address be
// unaligned.
void PutWord(BYTE* at, DWORD value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
    at[2] = static_cast<BYTE>(value >> 16);
    at[3] = static_cast<BYTE>(value >> 24);
}

DWORD GetWord(const BYTE* at)
{
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16)
        | (static_cast<DWORD>(at[3]) << 24);
}

// Returns null when memory runs out. A length of 0 still gets one byte, because a null m_data
// means "no data" to the readers, which differs from an empty block.
std::unique_ptr<BYTE[]> NewBuffer(DWORD bytes)
{
    // Zero-filled, so that padding and anything left unwritten compare equal.
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[bytes != 0 ? bytes : 1]());
}

} // namespace

BOOL CBlobStream::Allocate(DWORD bytes)
{
    Free();
    m_data = NewBuffer(bytes);
    if (m_data == nullptr)
        return FALSE;
    m_dwSize = bytes;
    return TRUE;
}

void CBlobStream::Free()
{
    m_data.reset();
    m_dwSize = 0;
    m_offset = 0;
}

// When storing, this is the size of the whole buffer, not how much of it has been written.
DWORD CBlobStream::GetSize() const { return m_bStoring ? m_dwSize : m_offset; }

void CBlobStream::WriteUInt(DWORD value)
{
    if (!m_bStoring) {
        m_offset += 4;
        return;
    }
    if (!CanWrite())
        return;
    // The sum is made in 64 bits, so an offset near the DWORD limit cannot wrap and pass the
    // check.
    if (ULONGLONG { m_offset } + 4 > m_dwSize) {
        m_bFailed = true;
        return;
    }
    PutWord(m_data.get() + m_offset, value);
    m_offset += 4;
}

void CBlobStream::WriteBytes(const void* source, DWORD bytes)
{
    if (source == nullptr) {
        // An absent source is the word 0 alone; one that claims a length
        // cannot be written as the sizing pass counted it.
        if (bytes != 0)
            m_bFailed = true;
        WriteUInt(0);
        return;
    }
    // Five bytes take 4 + 8 = 12.
    const ULONGLONG total = 4 + Padded(bytes);
    if (!m_bStoring) {
        m_offset = static_cast<DWORD>(m_offset + total);
        return;
    }
    if (!CanWrite())
        return;
    if (m_offset + total > m_dwSize) {
        m_bFailed = true;
        return;
    }
    BYTE* at = m_data.get() + m_offset;
    PutWord(at, bytes);
    std::memcpy(at + 4, source, bytes);
    std::memset(at + 4 + bytes, 0, static_cast<size_t>(Padded(bytes) - bytes));
    m_offset = static_cast<DWORD>(m_offset + total);
}

void CBlobStream::WriteString(const CString& text)
{
    // UTF-16LE with its NUL; our units are already little-endian UTF-16.
    static_assert(sizeof(char16_t) == 2);
    // The length counts the NUL: "ab" is 3 units, so 6 bytes, padded to 8, and 12 with the length
    // word.
    WriteBytes(text.GetString(), static_cast<DWORD>((text.GetLength() + 1) * 2));
}

void CBlobStream::WriteRect(const RECT& rect)
{
    WriteInt(rect.left);
    WriteInt(rect.top);
    WriteInt(rect.right);
    WriteInt(rect.bottom);
}

void CBlobStream::WriteBlock(const CBlobStream& child)
{
    // A child's failure passes to its parent, so it is not lost when blocks are nested.
    if (child.m_bFailed || (m_bStoring && child.m_bStoring && child.m_data == nullptr))
        m_bFailed = true;
    const DWORD bytes = child.GetSize();
    if (!m_bStoring) {
        m_offset = static_cast<DWORD>(m_offset + 4 + Padded(bytes));
        return;
    }
    if (child.m_data == nullptr) {
        WriteUInt(0);
        return;
    }
    WriteBytes(child.m_data.get(), bytes);
}

void CBlobStream::WriteHeader(DWORD tag, DWORD version)
{
    WriteUInt(tag);
    WriteUInt(version);
}

void CBlobStream::Require(ULONGLONG bytes) const
{
    if (ULONGLONG { m_offset } + bytes > m_dwSize)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
}

ULONGLONG CBlobStream::BlockLength(DWORD n) const { return 4 + Padded(n); }

DWORD CBlobStream::ReadUInt()
{
    if (m_data == nullptr)
        return 0;
    Require(4);
    const DWORD value = GetWord(m_data.get() + m_offset);
    m_offset += 4;
    return value;
}

CString CBlobStream::ReadString()
{
    if (m_data == nullptr)
        return CString();
    Require(4);
    const DWORD n = GetWord(m_data.get() + m_offset);
    // The offset still stands at the length word, which BlockLength includes.
    Require(BlockLength(n));
    const BYTE* text = m_data.get() + m_offset + 4;
    std::u16string value;
    bool terminated = false;
    // An odd last byte is ignored: a length of 5 gives units at 0 and 2 only.
    for (DWORD i = 0; i + 1 < n; i += 2) {
        const char16_t unit = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
        if (unit == 0) {
            terminated = true;
            break;
        }
        value.push_back(unit);
    }
    // Lengths 0 and 1 hold no unit and so end here too.
    if (!terminated)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    // Advances by the stored length, not to the NUL, so the next read starts at the following
    // item.
    m_offset = static_cast<DWORD>(m_offset + BlockLength(n));
    return CString(std::move(value));
}

RECT CBlobStream::ReadRect()
{
    RECT rect;
    if (m_data == nullptr)
        return rect;
    Require(16);
    rect.left = ReadInt();
    rect.top = ReadInt();
    rect.right = ReadInt();
    rect.bottom = ReadInt();
    return rect;
}

void CBlobStream::ReadBlock(CBlobStream& source)
{
    if (source.m_data == nullptr)
        return;
    source.Require(4);
    const DWORD n = GetWord(source.m_data.get() + source.m_offset);
    source.Require(BlockLength(n));
    std::unique_ptr<BYTE[]> copy = NewBuffer(n);
    if (copy == nullptr)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    // The copy is complete before any member changes, so a throw above leaves both streams as they
    // were.
    std::memcpy(copy.get(), source.m_data.get() + source.m_offset + 4, n);
    m_data = std::move(copy);
    m_dwSize = n;
    m_offset = 0;
    source.m_offset = static_cast<DWORD>(source.m_offset + BlockLength(n));
}

DWORD CBlobStream::ReadHeader(DWORD expectedTag)
{
    if (m_data != nullptr)
        Require(8);
    if (ReadUInt() != expectedTag)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    // The major number is everything above the low byte: 0x0205 gives 2 and is accepted, 0x0300
    // gives 3 and is refused. A stream without data reads as version 0 and is refused as well.
    const DWORD version = ReadUInt();
    const DWORD major = version >> 8;
    if (major != 1 && major != 2)
        ThrowPinoException(IDS_DVD_MENU_PROJECT_VERSION);
    return version;
}

void CBlobStream::Attach(const BYTE* record, DWORD available)
{
    // The length is read once: the record may lie in memory another process
    // writes.
    const DWORD n = record != nullptr && available >= 4 ? GetWord(record) : 0;
    // Testing for four bytes first keeps available - 4 from wrapping. With 12 available, n may be
    // at most 8.
    if (record == nullptr || available < 4 || n > available - 4)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    std::unique_ptr<BYTE[]> copy = NewBuffer(n);
    if (copy == nullptr)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    std::memcpy(copy.get(), record + 4, n);
    m_data = std::move(copy);
    m_dwSize = n;
    m_offset = 0;
    m_bStoring = TRUE;
}

void CBlobStream::Take(CBlobStream& source)
{
    // Read before the move, which resets the source's size.
    const DWORD bytes = source.GetSize();
    std::unique_ptr<BYTE[]> moved;
    if (source.m_bStoring) {
        moved = std::move(source.m_data);
        source.m_dwSize = 0;
        source.m_offset = 0;
    }
    if (m_bStoring) {
        m_data = std::move(moved);
        m_dwSize = m_data != nullptr ? bytes : 0;
        m_offset = 0;
    }
}

BOOL CBlobStream::IsEqual(const CBlobStream* other) const
{
    if (other == nullptr || GetSize() != other->GetSize())
        return FALSE;
    // Without a buffer on both sides there are only the sizes to compare, and those already match.
    if (m_data == nullptr || other->m_data == nullptr)
        return TRUE;
    return std::memcmp(m_data.get(), other->m_data.get(), GetSize()) == 0 ? TRUE : FALSE;
}
