#pragma once
// The pictures decoded during the current decode run, so that stepping to
// a frame nearby needs no second decode. At most 15 are kept; buffers are
// reused, and a full cache gives up a free entry first, else the picture
// farthest from the one added last, so pictures around the current
// position survive.

#include "makerlibs/picdec/Picdec.h"
#include "platform/base/WinTypes.h"

#include <cstddef>
#include <memory>
#include <vector>

struct tagMvdCacheData {
    BOOL inUse { FALSE };
    std::unique_ptr<BYTE[]> buffer; // Y, U and V one after another
    DWORD capacity { 0 };
    DWORD frame { 0 };
    PicdecPicture picture;          // pitches and row counts describe `buffer`
};

class CDecodedFrameCache {
public:
    static constexpr size_t kCapacity = 15;

    // Every entry free; the buffers stay for reuse.
    void Invalidate();
    // The first entry in use with that frame, else null.
    tagMvdCacheData* Find(DWORD frame);
    // Copies the picture's planes; nothing when the frame is cached already
    // or the picture's sizes are not sane.
    void Add(DWORD frame, const PicdecPicture& picture, const PicdecPlanes& planes);
    void FreeAll();

    // The planes of a cached picture, as a picture callback receives them.
    static PicdecPlanes PlanesOf(const tagMvdCacheData& entry);

    DWORD ReferenceFrame() const { return m_referenceFrame; }
    const std::vector<tagMvdCacheData>& Entries() const { return m_entries; }

private:
    tagMvdCacheData& EntryForNewFrame();

    DWORD m_referenceFrame { 0 }; // the frame added last
    std::vector<tagMvdCacheData> m_entries;
};
