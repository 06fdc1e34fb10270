#pragma once
// The GOP editor of one handle: copies the packs of a program stream file
// between two GOP starts, cutting the video at the GOP headers inside the
// packs at both ends, and keeps one time line over the requests it is
// given, so that the SCR, PTS and DTS of joined stretches run on.
//
// A request takes three passes over its packs: the first reads the video
// stream for where the copy begins and ends, the pictures of the first GOP
// and the pictures kept; the second reads the audio frames of a window a
// little wider than the packs and keeps those that show while the kept
// pictures do; the third writes the packs with the video and audio cut,
// the first GOP's leading pictures left out where needed, and every time
// stamp moved onto the handle's time line. Audio kept from packs outside
// the video's packs goes out in packs of its own, before or after them.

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
    // An audio frame kept: its bytes in its stream and its input PTS.
    struct CKeptFrame {
        ULONGLONG begin { 0 };
        ULONGLONG end { 0 };
        LONGLONG pts { 0 };
    };
    // What the first two passes found.
    struct CPlan {
        ULONGLONG packsFrom { 0 };          // file offset of the first pack
        ULONGLONG packsTo { ~0ULL };        // the last pack copied starts before this
        std::vector<CRange> dropped;        // video stream positions left out, in order
        std::vector<CPatch> patches;        // video bytes rewritten
        std::map<ULONGLONG, ULONGLONG> stampOwner; // video PES offset -> position of the picture its stamps are for
        LONG frames { 0 };                  // pictures kept
        LONGLONG frameTicks { 3003 };
        LONGLONG firstShown { TRIMWELL_NO_TIME_STAMP }; // display time of the first picture kept
        // The input time the kept pictures show in, [from, to); an end
        // left open (the stream's own start or end) is TRIMWELL_NO_TIME_STAMP.
        LONGLONG shownFrom { TRIMWELL_NO_TIME_STAMP };
        LONGLONG shownTo { TRIMWELL_NO_TIME_STAMP };
        ULONGLONG audioFrom { 0 };          // the audio window: file offsets of its first pack
        ULONGLONG audioTo { ~0ULL };        // and of the pack after it
        std::map<WORD, std::vector<CKeptFrame>> audio; // by stream id << 8 | sub-stream id, in stream order
    };

    bool Scan(CPackFile& file, const MpegEditRequest& request, CPlan& plan);
    bool PlanAudio(CPackFile& file, CPlan& plan);
    LONG Write(CPackFile& file, const CPlan& plan, void* user);
    bool Deliver(void* user, bool all, LONG progress);

    LONGLONG Rebased(LONGLONG stamp) const;
    bool IsDropped(const CPlan& plan, ULONGLONG position, size_t& rangeIndex) const;
    // Whether a dropped range or a patch reaches into [from, to); the
    // indexes move on as IsDropped's does.
    bool IsReached(const CPlan& plan, ULONGLONG from, ULONGLONG to, size_t& rangeIndex, size_t& patchIndex) const;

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
    std::map<WORD, LONGLONG> m_audioEnd;
    LONG m_pictures { 0 };
    std::vector<BYTE> m_output;
};
