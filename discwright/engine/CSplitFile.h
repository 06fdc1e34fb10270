#pragma once
// One MPEG source read as a single byte stream with 64-bit positions. The
// source may lie on disk in pieces: the file named by the path, then
// "<path>.000", "<path>.001", ... as long as they exist. Files may still be
// growing while they are read: the last part's size is looked up again
// whenever the total size or a seek needs it, and continuation parts that
// appear later are picked up.
//
// A source of one file may be read past the system cache (ReadMode in the
// "Output" section of the profile, 1 by default): whole sector-aligned
// blocks go through one locked, page-aligned 32 KB buffer and only the
// asked-for bytes are copied out. Split sources always go through the cache.
//
// A reader belongs to one thread. Nothing here throws: Open gives false,
// Seek gives SPLIT_SEEK_FAILED, Read gives false with what it managed.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <memory>
#include <vector>

constexpr ULONGLONG SPLIT_SEEK_FAILED = 0x7FFFFFFFFFFFFFFF;

// One part of the source; closes what it holds.
struct _tagSplitFile {
    _tagSplitFile() = default;
    _tagSplitFile(const _tagSplitFile&) = delete;
    _tagSplitFile& operator=(const _tagSplitFile&) = delete;
    ~_tagSplitFile();

    // 0 for the path itself, k + 1 for the continuation "<path>.%03d" of k.
    int nIndex { 0 };
    // As last looked up.
    ULONGLONG ullSize { 0 };
    // Only for the parts Open found.
    FILETIME ftLastWrite;
    HANDLE hFile { nullptr };
    // Unbuffered mode reads through a descriptor of its own (O_DIRECT where
    // the file system takes it); -1 otherwise.
    int nDirectFd { -1 };
};

class CSplitFile {
public:
    static constexpr DWORD kBlockBufferSize = 32768;

    // With `allowUnbuffered` and ReadMode non-zero the block buffer is
    // allocated and locked; without it the reader stays buffered.
    explicit CSplitFile(BOOL allowUnbuffered);
    ~CSplitFile();
    CSplitFile(const CSplitFile&) = delete;
    CSplitFile& operator=(const CSplitFile&) = delete;

    // Opens every part that exists now; TRUE when at least the first did.
    BOOL Open(const CString& path);
    // Closes the parts; the buffer and the mode stay.
    void Close();

    // The previous position, or SPLIT_SEEK_FAILED (nothing changed). A seek
    // to or past the end of the data succeeds, and reads deliver nothing
    // until the next seek.
    ULONGLONG Seek(ULONGLONG position);
    // Up to `count` bytes across part boundaries; TRUE when any came.
    BOOL Read(void* buffer, DWORD count, DWORD* bytesRead);
    ULONGLONG GetSize();
    // Part 0's last-write time as Open found it; `time` untouched without it.
    void GetFirstPartTime(FILETIME& time) const;

    // The path and its first continuation "<path>.000" both exist.
    static BOOL IsSplitFile(const CString& path);

    // FILE_ATTRIBUTE_NORMAL, with FILE_FLAG_NO_BUFFERING when unbuffered.
    // Before Open: FILE_FLAG_NO_BUFFERING alone when the buffer is there.
    DWORD GetFlags() const { return m_dwFlags; }
    DWORD GetBlockSize() const { return m_dwBlockSize; }
    BOOL IsBufferLocked() const { return m_bLocked; }

private:
    struct CBlockFree {
        void operator()(BYTE* block) const;
    };

    BOOL IsUnbuffered() const;
    CString PartName(int index) const;
    // Opens part `index`; the record, or null when it cannot be opened.
    std::unique_ptr<_tagSplitFile> OpenPart(int index, DWORD share) const;
    BOOL OpenNextPart();
    void RefreshSize(_tagSplitFile& part) const;
    ULONGLONG PartStart(int index) const;
    BOOL ReadAligned(_tagSplitFile& part, ULONGLONG offset, BYTE* out, DWORD count, DWORD& delivered);

    int m_nCurPart { 0 };
    CString m_strPath;
    CString m_strPattern;
    // In part-index order.
    std::vector<std::unique_ptr<_tagSplitFile>> m_parts;
    // Null before Open and after a seek past the end of the data.
    _tagSplitFile* m_pCurPart { nullptr };
    ULONGLONG m_ullPosition { 0 };
    DWORD m_dwShareMode { 0 };
    DWORD m_dwFlags { 0 };
    BOOL m_bLocked { FALSE };
    DWORD m_dwBlockSize { kBlockBufferSize };
    std::unique_ptr<BYTE, CBlockFree> m_pBlock;
};

// The read function handed to Flowkit; `user` is the CSplitFile. Seeks to
// `offset` and reads `size` bytes into `buffer`, giving the count
// delivered; 0 without a reader. The parser handle is not used.
DWORD SplitFileReadCallback(HANDLE parser, ULONGLONG offset, void* buffer, DWORD size, void* user);
