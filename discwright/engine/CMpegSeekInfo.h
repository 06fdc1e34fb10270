#pragma once
// The seek index of one source: every GOP the stream parser found, as the
// span of presentation times (90 kHz) that decode from the same GOP start,
// sorted by start, so that later seeks inside a known span cost nothing.

#include "platform/base/WinTypes.h"

#include <memory>
#include <span>
#include <vector>

// One entry; also the 24 bytes of an entry in the seek cache file.
struct tagSEEK_INFO {
    LONGLONG start { 0 };   // presentation time of the GOP start
    LONGLONG end { 0 };     // the latest target time known to decode from it
    ULONGLONG offset { 0 }; // where demultiplexing for the GOP starts
};

class CMpegSeekInfo {
public:
    static constexpr size_t kEntryBytes = 24;

    CMpegSeekInfo() = default;
    virtual ~CMpegSeekInfo() = default;

    void Clear();
    // Where a scan for `key` starts: interpolated over the keys known.
    size_t FindNearest(LONGLONG key) const;
    // The entry whose span holds `target`: its GOP start and byte offset.
    bool Lookup(LONGLONG target, LONGLONG& gopStart, ULONGLONG& offset) const;
    // A parser's answer: target `end` decodes from the GOP at `start`.
    void Add(LONGLONG start, LONGLONG end, ULONGLONG offset);

    // The stored form: u32 count, then the entries (little-endian).
    std::vector<BYTE> Store() const;
    // Once the stored form is safely on disk: nothing is left to save.
    void MarkSaved() { m_bModified = false; }
    // Takes entries already checked (see EseSeekCache) in file order;
    // clears the modified flag.
    void Load(std::vector<tagSEEK_INFO> entries);

    const std::vector<std::unique_ptr<tagSEEK_INFO>>& Entries() const { return m_entries; }
    bool IsModified() const { return m_bModified; }
    LONGLONG GetSmallestKey() const { return m_llSmallest; }
    LONGLONG GetLargestKey() const { return m_llLargest; }

private:
    void Insert(size_t at, LONGLONG start, LONGLONG end, ULONGLONG offset);

    std::vector<std::unique_ptr<tagSEEK_INFO>> m_entries;
    LONGLONG m_llSmallest { 0 };
    LONGLONG m_llLargest { 0 };
    bool m_bModified { false };
};
