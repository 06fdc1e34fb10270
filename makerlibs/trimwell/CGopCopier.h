#pragma once
// The GOP editor of one handle: copies the packs of a program stream file
// between two GOP starts, cutting the video at the GOP headers inside the
// packs at both ends, and keeps one time line over the requests it is
// given, so that the SCR, PTS and DTS of joined stretches run on.
//
// A request takes two passes over its packs: the first reads the video
// stream for where the copy begins and ends, the pictures of the first GOP
// and the pictures kept; the second writes the packs with the video cut,
// the first GOP's leading pictures left out where needed, and every time
// stamp moved onto the handle's time line.

#include "makerlibs/trimwell/Trimwell.h"

#include <map>
#include <vector>

class CPackFile;

class CGopCopier {
public:
    explicit CGopCopier(TrimwellProgressCallback callback) : m_callback(callback) { }

    LONG Edit(const MpegEditRequest& request, bool join, void* user);

private:
    struct CRange {
        ULONGLONG begin { 0 };
        ULONGLONG end { 0 };
    };
    // A video byte rewritten: the bits of `mask` take those of `value`.
    struct CPatch {
        ULONGLONG position { 0 };
        BYTE mask { 0 };
        BYTE value { 0 };
    };
    // What the first pass found.
    struct CPlan {
        ULONGLONG packsFrom { 0 };          // file offset of the first pack
        ULONGLONG packsTo { ~0ULL };        // the last pack copied starts before this
        std::vector<CRange> dropped;        // video stream positions left out, in order
        std::vector<CPatch> patches;        // video bytes rewritten
        std::map<ULONGLONG, ULONGLONG> stampOwner; // video PES offset -> position of the picture its stamps are for
        LONG frames { 0 };                  // pictures kept
        LONGLONG frameTicks { 3003 };
        LONGLONG firstShown { TRIMWELL_NO_TIME_STAMP }; // display time of the first picture kept
    };

    bool Scan(CPackFile& file, const MpegEditRequest& request, CPlan& plan);
    LONG Write(CPackFile& file, const CPlan& plan, void* user);
    bool Deliver(void* user, bool all, LONG progress);

    LONGLONG Rebased(LONGLONG stamp) const;
    bool IsDropped(const CPlan& plan, ULONGLONG position, size_t& rangeIndex) const;

    TrimwellProgressCallback m_callback { nullptr };
    // The time line: where the next request's first picture shows, and
    // what went out last, so that nothing steps back across a join.
    bool m_haveTimeLine { false };
    LONGLONG m_cursor { 0 };
    LONGLONG m_offset { 0 };       // of the request being written: input - output
    LONGLONG m_lastScr { -1 };     // 27 MHz
    LONGLONG m_lastVideoDts { -1 };
    // Where the sound of each audio stream written so far ends (output
    // time), by stream id << 8 | sub-stream id.
    struct CAudioTrack {
        LONGLONG end { -1 };
        double ticksPerByte { 0.0 };
        LONGLONG lastPts { -1 };
        ULONGLONG bytesSincePts { 0 };
    };
    std::map<WORD, CAudioTrack> m_audio;
    LONG m_pictures { 0 };
    std::vector<BYTE> m_output;
};
