/*
 * Keeps spans of presentation times in a vector sorted by start, and turns a target time into the
 * GOP start and byte offset it decodes from. Add puts each answer in its sorted place or widens
 * the entry already there, and Lookup reads the spans back. Both begin at the index FindNearest
 * guesses from the smallest and largest keys, then walk to the exact entry, so the order of the
 * vector must hold. Store writes the entries out, and Load replaces them all.
 */
#include "discwright/engine/CMpegSeekInfo.h"

#include <cmath>

namespace {

void PutLittle(std::vector<BYTE>& out, ULONGLONG value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

} // namespace

void CMpegSeekInfo::Clear()
{
    m_entries.clear();
    m_llSmallest = 0;
    m_llLargest = 0;
}

// The result is only a first guess, as if the entries were spread evenly over the span. With 4
// entries and keys from 0 to 36000, key 20000 gives 4 * 20000 / 36000 = 2.2, so index 2; key 36000
// gives 4 and is clamped to 3.
size_t CMpegSeekInfo::FindNearest(LONGLONG key) const
{
    if (m_llLargest == m_llSmallest || m_entries.empty())
        return 0;
    // The span in floating point: keys read from a cache file may lie at
    // both ends of the range, where the difference does not fit.
    const double span = static_cast<double>(m_llLargest) - static_cast<double>(m_llSmallest);
    const double position = std::trunc(static_cast<double>(m_entries.size()) * static_cast<double>(key) / span);
    if (!(position > 0)) // negative, or not a number
        return 0;
    if (position >= static_cast<double>(m_entries.size()))
        return m_entries.size() - 1;
    return static_cast<size_t>(position);
}

bool CMpegSeekInfo::Lookup(LONGLONG target, LONGLONG& gopStart, ULONGLONG& offset) const
{
    if (m_entries.empty())
        return false;
    const size_t nearest = FindNearest(target);
    const tagSEEK_INFO* found = nullptr;
    // The sort order gives each walk its end: forwards no later entry can hold the target once a
    // start lies past it, backwards the walk gives up at the first span that ends before it.
    if (m_entries[nearest]->start <= target) {
        for (size_t i = nearest; i < m_entries.size(); ++i) {
            const tagSEEK_INFO& e = *m_entries[i];
            if (e.start > target)
                break;
            if (e.end >= target) {
                found = &e;
                break;
            }
        }
    } else {
        for (size_t i = nearest + 1; i-- > 0;) {
            const tagSEEK_INFO& e = *m_entries[i];
            if (e.end < target)
                break;
            if (e.start <= target) {
                found = &e;
                break;
            }
        }
    }
    if (found == nullptr)
        return false;
    gopStart = found->start;
    offset = found->offset;
    return true;
}

void CMpegSeekInfo::Insert(size_t at, LONGLONG start, LONGLONG end, ULONGLONG offset)
{
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at),
        std::make_unique<tagSEEK_INFO>(tagSEEK_INFO { start, end, offset }));
}

void CMpegSeekInfo::Add(LONGLONG start, LONGLONG end, ULONGLONG offset)
{
    if (m_entries.empty()) {
        Insert(0, start, end, offset);
    } else {
        const size_t nearest = FindNearest(end);
        if (m_entries[nearest]->start > start) {
            size_t i = nearest + 1;
            bool done = false;
            while (i-- > 0) {
                tagSEEK_INFO& e = *m_entries[i];
                if (e.start > start)
                    continue;
                if (e.start < start) {
                    Insert(i + 1, start, end, offset);
                } else if (e.end < end) {
                    e.end = end; // the same GOP answers further: widen it
                } else {
                    // Returning here also skips the modified flag, so an answer that adds nothing
                    // does not make the cache worth saving again.
                    return; // the entry covers it already; a second one would only repeat it
                }
                done = true;
                break;
            }
            if (!done)
                Insert(0, start, end, offset);
        } else {
            size_t i = nearest;
            bool done = false;
            for (; i < m_entries.size(); ++i) {
                tagSEEK_INFO& e = *m_entries[i];
                if (e.start < start)
                    continue;
                if (e.start > start) {
                    Insert(i, start, end, offset);
                } else if (e.end < end) {
                    e.end = end;
                } else {
                    return;
                }
                done = true;
                break;
            }
            if (!done)
                Insert(m_entries.size(), start, end, offset);
        }
    }
    m_bModified = true;
    // Both bounds follow `end` and start from 0 after Clear, so with positive times the smallest
    // stays 0 and the span is the largest end.
    if (end < m_llSmallest)
        m_llSmallest = end;
    if (end > m_llLargest)
        m_llLargest = end;
}

std::vector<BYTE> CMpegSeekInfo::Store() const
{
    std::vector<BYTE> out;
    out.reserve(4 + m_entries.size() * kEntryBytes);
    PutLittle(out, m_entries.size(), 4);
    for (const auto& e : m_entries) {
        PutLittle(out, static_cast<ULONGLONG>(e->start), 8);
        PutLittle(out, static_cast<ULONGLONG>(e->end), 8);
        PutLittle(out, e->offset, 8);
    }
    return out;
}

void CMpegSeekInfo::Load(std::vector<tagSEEK_INFO> entries)
{
    Clear();
    for (const tagSEEK_INFO& e : entries)
        m_entries.push_back(std::make_unique<tagSEEK_INFO>(e));
    // The bounds come from the first and last entry alone, so the entries must arrive sorted by
    // start.
    if (!m_entries.empty()) {
        m_llSmallest = m_entries.front()->start;
        m_llLargest = m_entries.back()->end;
    }
    m_bModified = false;
}
