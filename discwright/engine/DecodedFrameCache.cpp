/*
 * Keeps copies of decoded pictures, keyed by frame number, in a small list of reusable buffers.
 * Add checks the sizes, picks an entry and packs the three planes into its buffer; Find returns
 * the entry, and PlanesOf works the plane pointers out again from the stored pitches and rows.
 * Those pointers and the entry are good only until a later Add or FreeAll, which may move,
 * overwrite or free them.
 */
#include "discwright/engine/DecodedFrameCache.h"

#include <cstdlib>
#include <cstring>

namespace {

// Far above any MPEG-2 picture; a record claiming more is not a picture.
constexpr ULONGLONG kMaxPictureBytes = 64ull << 20;

bool PlaneSizes(const PicdecPicture& picture, ULONGLONG& luma, ULONGLONG& chroma)
{
    if (picture.lumaPitch <= 0 || picture.lumaRows <= 0 || picture.chromaPitch <= 0 || picture.chromaRows <= 0)
        return false;
    luma = static_cast<ULONGLONG>(picture.lumaRows) * static_cast<ULONGLONG>(picture.lumaPitch);
    chroma = static_cast<ULONGLONG>(picture.chromaRows) * static_cast<ULONGLONG>(picture.chromaPitch);
    // The cap also keeps the total within the DWORD that Add narrows it to. Pitches of 720 and 360
    // with 480 and 240 rows give 345600 + 2 * 86400 = 518400 bytes.
    return luma + 2 * chroma <= kMaxPictureBytes;
}

// Widened before subtracting, because unsigned 5 - 10 would wrap to a huge distance.
LONGLONG Distance(DWORD a, DWORD b) { return std::llabs(static_cast<LONGLONG>(a) - static_cast<LONGLONG>(b)); }

} // namespace

void CDecodedFrameCache::Invalidate()
{
    for (tagMvdCacheData& entry : m_entries)
        entry.inUse = FALSE;
}

tagMvdCacheData* CDecodedFrameCache::Find(DWORD frame)
{
    for (tagMvdCacheData& entry : m_entries) {
        if (entry.inUse && entry.frame == frame)
            return &entry;
    }
    return nullptr;
}

tagMvdCacheData& CDecodedFrameCache::EntryForNewFrame()
{
    if (m_entries.size() < kCapacity)
        return m_entries.emplace_back();
    for (tagMvdCacheData& entry : m_entries) {
        if (!entry.inUse)
            return entry;
    }
    // Still measured from the previous addition, as Add moves the reference last. With reference
    // 100, frame 90 goes before frame 104; on a tie the earlier entry goes.
    tagMvdCacheData* farthest = &m_entries.front();
    for (tagMvdCacheData& entry : m_entries) {
        if (Distance(entry.frame, m_referenceFrame) > Distance(farthest->frame, m_referenceFrame))
            farthest = &entry;
    }
    return *farthest;
}

void CDecodedFrameCache::Add(DWORD frame, const PicdecPicture& picture, const PicdecPlanes& planes)
{
    if (Find(frame) != nullptr)
        return;
    ULONGLONG luma = 0;
    ULONGLONG chroma = 0;
    if (!PlaneSizes(picture, luma, chroma) || planes.y == nullptr || planes.u == nullptr || planes.v == nullptr)
        return;

    tagMvdCacheData& entry = EntryForNewFrame();
    const auto needed = static_cast<DWORD>(luma + 2 * chroma);
    if (entry.capacity < needed) {
        // The entry is emptied and marked free before allocating, so if the allocation throws,
        // Find can't return an entry without a buffer.
        entry.buffer.reset();
        entry.capacity = 0;
        entry.inUse = FALSE;
        entry.buffer = std::make_unique_for_overwrite<BYTE[]>(needed);
        entry.capacity = needed;
    }
    std::memcpy(entry.buffer.get(), planes.y, luma);
    std::memcpy(entry.buffer.get() + luma, planes.u, chroma);
    std::memcpy(entry.buffer.get() + luma + chroma, planes.v, chroma);
    entry.frame = frame;
    entry.picture = picture;
    entry.inUse = TRUE;
    m_referenceFrame = frame;
}

void CDecodedFrameCache::FreeAll()
{
    m_entries.clear();
    m_entries.shrink_to_fit();
}

PicdecPlanes CDecodedFrameCache::PlanesOf(const tagMvdCacheData& entry)
{
    const size_t luma = static_cast<size_t>(entry.picture.lumaRows) * static_cast<size_t>(entry.picture.lumaPitch);
    const size_t chroma = static_cast<size_t>(entry.picture.chromaRows) * static_cast<size_t>(entry.picture.chromaPitch);
    const BYTE* y = entry.buffer.get();
    return PicdecPlanes { y, y + luma, y + luma + chroma };
}
