#pragma once
// The two-pass binary record of the program's snapshots: a sizing pass that
// only counts bytes, one allocation of exactly that size, then a writing
// pass over the same serialising code. Records nest as length-prefixed
// blocks; all integers are little-endian 32-bit words.
//
// Records come back from outside the program too (the editor's resume state,
// cache files), so every read is checked against the record's end: a read
// past it throws CPinoException 11502 and leaves the stream as it was.
// Reads without a buffer give 0 or "" and do not move.
//
// A write that cannot keep the two passes in step (a nested record whose
// buffer could not be allocated, a missing source with a length) marks the
// stream failed, and SaveRecord gives 0 for the whole record.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <memory>

constexpr UINT IDS_NOT_DVD_MENU_PROJECT = 11502;
constexpr UINT IDS_DVD_MENU_PROJECT_VERSION = 11503;

class CBlobStream {
public:
    explicit CBlobStream(BOOL storing = FALSE)
        : m_bStoring(storing)
    {
    }
    CBlobStream(const CBlobStream&) = delete;
    CBlobStream& operator=(const CBlobStream&) = delete;
    ~CBlobStream() = default;

    BOOL IsStoring() const { return m_bStoring; }
    void SetStoring(BOOL storing) { m_bStoring = storing; }
    const BYTE* GetData() const { return m_data.get(); }
    bool HasFailed() const { return m_bFailed; }

    // A zero-filled buffer of n bytes with the cursor at its start; FALSE
    // (and no buffer) when it cannot be had.
    BOOL Allocate(DWORD bytes);
    void Free();
    // The buffer's size when storing, else the bytes counted so far.
    DWORD GetSize() const;
    void Rewind() { m_offset = 0; }
    // Bytes after the cursor; 0 without a buffer.
    DWORD GetRemaining() const { return m_data != nullptr && m_offset < m_dwSize ? m_dwSize - m_offset : 0; }

    void WriteUInt(DWORD value);
    void WriteInt(LONG value) { WriteUInt(static_cast<DWORD>(value)); }
    void WriteBytes(const void* source, DWORD bytes);
    void WriteString(const CString& text);
    void WriteRect(const RECT& rect);
    void WriteBlock(const CBlobStream& child);
    // Tag, then version (major << 8 | minor).
    void WriteHeader(DWORD tag, DWORD version);

    DWORD ReadUInt();
    LONG ReadInt() { return static_cast<LONG>(ReadUInt()); }
    CString ReadString();
    RECT ReadRect();
    // The next block of `source` becomes this stream's buffer.
    void ReadBlock(CBlobStream& source);
    // Reads the header; 11502 for another tag, 11503 for a major version
    // other than 1 or 2. Returns the version word.
    DWORD ReadHeader(DWORD expectedTag);

    // A copy of the n bytes after the length word at `record`, of which
    // `available` bytes may be read; 11502 when the length word asks for more.
    void Attach(const BYTE* record, DWORD available);
    // Moves `source`'s buffer into this (storing) stream.
    void Take(CBlobStream& source);
    // FALSE for null or another size; TRUE when either has no buffer;
    // else whether the bytes are equal.
    BOOL IsEqual(const CBlobStream* other) const;

    // The serialiser convention: `writes` (a callable taking the stream) is
    // run as the sizing pass, and with `write` TRUE then again into a buffer
    // of the counted size. Returns the record's bytes, or 0 (null stream,
    // failed allocation, failed record).
    template <class Writes>
    static DWORD SaveRecord(CBlobStream* p, BOOL write, Writes&& writes)
    {
        if (p == nullptr)
            return 0;
        p->m_bFailed = false;
        p->m_bStoring = FALSE;
        p->m_offset = 0;
        writes(*p);
        const DWORD bytes = p->m_bFailed ? 0 : p->m_offset;
        if (!write || bytes == 0)
            return bytes;
        p->m_bStoring = TRUE;
        if (!p->Allocate(bytes))
            return 0;
        writes(*p);
        if (p->m_bFailed || p->m_offset != bytes) {
            p->Free();
            return 0;
        }
        p->m_offset = 0;
        return bytes;
    }

private:
    bool CanWrite() const { return m_bStoring && m_data != nullptr; }
    // Throws 11502 unless `bytes` more can be read at the cursor.
    void Require(ULONGLONG bytes) const;
    ULONGLONG BlockLength(DWORD n) const;

    BOOL m_bStoring { FALSE };
    DWORD m_dwSize { 0 };
    std::unique_ptr<BYTE[]> m_data;
    DWORD m_offset { 0 }; // the cursor: bytes from the buffer's start (or counted)
    bool m_bFailed { false };
};
