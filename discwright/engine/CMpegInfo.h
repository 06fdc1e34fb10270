#pragma once
// The engine's window on one MPEG source: a file (possibly split into
// continuation parts) or a timeline the editor holds. It classifies the
// stream through Flowkit, probes its GOPs, estimates the real video
// bitrate, and gives single frames as decoded pictures, GDI bitmaps,
// packed DIBs or time stamps. Frames of files are found through the seek
// index and decoded by the Picdec binding; frames of editor timelines come
// over the editor link.
//
// Nothing throws: Open fails, frame calls give null or 0.

#include "discwright/engine/CMPVDecoder.h"
#include "discwright/engine/CMpegSeekInfo.h"
#include "discwright/engine/CSplitFile.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/MpegRecords.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "platform/base/CString.h"
#include "platform/gdi/Bitmaps.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// One GOP as the stream parser knows it, in frame numbers.
struct CMpegGop {
    MpegSeekRecord record {}; // sought at the GOP, its demultiplex offset the reader's
    DWORD first { 0 };        // its first picture in display order
    DWORD pictures { 0 };
    DWORD intra { 0 };        // its first I picture
    bool closed { false };
};

class CMpegInfo {
public:
    static constexpr LONGLONG kIndexNotStarted = -1;

    CMpegInfo();
    virtual ~CMpegInfo();
    CMpegInfo(const CMpegInfo&) = delete;
    CMpegInfo& operator=(const CMpegInfo&) = delete;

    // A file path, or an editor content's record text. `single` opens one
    // reader and one demultiplexer only.
    BOOL Open(const CString& text, BOOL single);
    void Close();

    // A bitmap of `width` x `height` compatible with `dc` (the caller owns
    // it), stretched with HALFTONE when the size differs from the video's.
    HBITMAP GetFrameBitmap(HDC dc, DWORD frame, int width, int height, LONGLONG* timeStamp);
    // A packed DIB: 24 bits (files) or 32 bits top-down (editor contents).
    std::unique_ptr<BYTE[]> GetFrameDib(DWORD frame);
    // Lets the picture decoder and its decoded pictures go (several MiB a
    // stream); the next picture asked for opens them again.
    void ReleaseDecoding();
    // The frame's 90 kHz time stamp as Flowkit delivers it; 0 when it
    // cannot be decoded.
    LONGLONG GetFramePts(DWORD frame);
    // The first frame after `frame` where a new GOP starts in display order
    // (the frame count when there is none), with that GOP's seek record.
    DWORD NextGopStart(DWORD frame, MpegSeekRecord* record);
    // The GOP `frame` decodes from: the last whose I picture shows at or
    // before it (a leading B picture belongs to the GOP before).
    bool DecodingGop(DWORD frame, CMpegGop& gop);
    // The GOP that shows `frame`: the one whose pictures in display order
    // hold it (a leading B picture belongs to its own GOP).
    bool DisplayingGop(DWORD frame, CMpegGop& gop);
    // A fresh record sought at the frame's time.
    bool SeekFrame(DWORD frame, MpegSeekRecord& record);
    // The frame a sought record's GOP starts at.
    DWORD GopStartFrame(const MpegSeekRecord& record) const;
    // The time of the last frame: what a record at the frame count holds.
    LONGLONG EndTime() const;

    // The seek index: Seek asks it first and adds what Flowkit answers.
    // Caller kind -1 is the background build.
    BOOL Seek(MpegSeekRecord& record, int callerKind);
    // Makes the GOP table whole (when the open read only the start and the
    // end), then walks the stream backwards, one GOP per 300 ms, until it
    // is indexed (TRUE) or `stopEvent` is signalled (FALSE).
    BOOL BuildSeekIndex(HANDLE stopEvent);
    // The same with another pacing (0: none, for measuring the walk).
    BOOL BuildSeekIndex(HANDLE stopEvent, DWORD pacing);
    // With an open that read only the start and the end, a cache of an
    // unfinished build is loaded once the GOP table is whole (FALSE until
    // then).
    BOOL LoadSeekCache();
    void SaveSeekCache();

    // The GOP table whole: at once when it is, else after the pass over the
    // file (the background build's when one runs, else this caller's).
    // FALSE when `stopEvent` was signalled, or SetTableStop's test held,
    // first (the calls that need the table make the pass with the test
    // only; a stopped pass gives them no answer).
    BOOL CompleteGopTable(HANDLE stopEvent);
    void SetTableStop(std::function<bool()> stopped) { m_tableStopped = std::move(stopped); }
    bool IsGopTableComplete();
    // How far a running pass has read, 0 to 100.
    int GopTableProgress() const;
    // Called after each GOP the build's walk indexed, with the cursor.
    std::function<void(LONGLONG cursor)> m_onIndexStep;

    // YUY2 pixels (Y0 U Y1 V) to 32-bit B, G, R, 0; BT.601 for colour
    // selector 0, else BT.709. `pixels` is one row of `width` pixels.
    // The video's real bitrate from the stream's size and duration, less
    // the multiplex overhead and the audio; the header's rate unless the
    // estimate, rounded to the format's step, lies clearly below it.
    static LONG EstimateVideoBitrate(LONG streamType, ULONGLONG streamSize, LONGLONG duration, LONG audioBitrate,
        LONG headerBitrate, LONG mpegVersion);
    static LONG RoundEstimatedBitrate(LONGLONG estimate, LONG headerBitrate, LONG mpegVersion);

    static void Yuy2RowToRgb32(const BYTE* yuy2, BYTE* rgb, LONG width, DWORD selector);

    BYTE m_bOpen { 0 };
    BYTE m_bHasVideo { 0 };
    BYTE m_bHasAudio { 0 };
    LONG m_nStreamType { -1 };
    LONGLONG m_llDuration { 0 };
    DWORD m_dwFrameCount { 0 };
    LONG m_nGopLength { 1 };
    MpegAudioInfo m_audio {};
    MpegVideoInfo m_video {};
    ULONGLONG m_ullStreamSize { 0 };
    LONG m_nEffectiveBitrate { 0 };
    LONGLONG m_llFirstTimeStamp { -1 };
    LONG m_nAnchorDistance { 0 };
    CHostContent m_host;
    CMpegSeekInfo m_seekInfo;
    LONGLONG m_llIndexCursor { kIndexNotStarted };

private:
    struct CDemuxCloser {
        void operator()(HANDLE handle) const;
    };

    bool OpenFile(const CString& path);
    bool Parse();
    void ResetStreamFacts();
    bool TakeStreamFacts(HANDLE parser);
    // A source past the whole-parse limit opens from its start and its end:
    // with a finished seek cache, the start, the cache and the end; without
    // one, the start and the end, the GOP table made whole later by one
    // pass (see the engine's page).
    HANDLE ParseHead(std::vector<BYTE>& head, DWORD gopsWanted);
    bool OpenFromCache(std::vector<BYTE>& head);
    bool OpenFromEnds(std::vector<BYTE>& head);
    bool CountTail(HANDLE demux, ULONGLONG first, DWORD& frames, CMpegGop& end);
    HANDLE CreateProbeDemux() const;
    // The GOP whose header the video at `offset` begins with, placed by the
    // time stamp of its first picture that begins a PES.
    bool PlaceGop(HANDLE demux, ULONGLONG offset, CMpegGop& gop);
    bool ProbeGop(HANDLE demux, const tagSEEK_INFO& entry, CMpegGop& gop);
    HANDLE ParseWhole(HANDLE stopEvent, bool& failed);
    void TakeFinishedPass();
    bool TableSeek(MpegSeekRecord& record) const;
    // The GOP a record's target decodes from: the cache's GOP table when
    // the open took one, else the parser's (the start's while it knows the
    // frame, else the whole pass's, made or waited for).
    bool ParserSeek(MpegSeekRecord& record);
    static ULONGLONG WholeParseLimit();
    bool CreateDemuxers();
    void ProbeGops();
    void EstimateBitrate();

    // The decode run of slot 0 behind the frame calls: continues a running
    // run for the next frame or the one after, else seeks.
    bool DecodeFrame(DWORD frame, MpvDecodeContext& context);
    // A plain run from the frame's GOP with the caller's callback.
    bool DecodeFromGop(DWORD frame, PicdecPictureCallback callback, MpvDecodeContext& context);
    bool StartRun(DWORD frame, MpvDecodeContext& context, PicdecPictureCallback callback);
    void RunUntilFound();
    void StopRun();
    // Decodes `frame`, else the nearest earlier frame that decodes.
    bool DecodeWithStepBack(DWORD& frame, MpvDecodeContext& context);

    // Where demultiplexing starts for a record Flowkit filled, by stream type.
    ULONGLONG DemuxOffsetOf(const MpegSeekRecord& record) const;
    LONGLONG LeadingPicturesTime() const;

    std::unique_ptr<BYTE[]> HostFrameDib(DWORD frame);
    std::unique_ptr<BYTE[]> FileFrameDib(DWORD frame, LONGLONG* timeStamp);

    BOOL m_bSingle { FALSE };
    CString m_strPath;
    std::unique_ptr<CSplitFile> m_readers[3];
    std::unique_ptr<CSplitFile> m_separateParseReader;
    CSplitFile* m_parseReader { nullptr };
    HANDLE m_hParser { nullptr };
    bool m_bWholeParse { false }; // m_hParser read the whole stream
    bool m_bCacheTaken { false }; // the open took the seek cache and its GOP table
    bool m_bHeadOnly { false };   // m_hParser read the start: exact below m_dwHeadFrontier
    DWORD m_dwHeadFrontier { 0 };
    bool m_bCacheLoadWanted { false };
    std::function<bool()> m_tableStopped;
    // The pass over the whole file: one at a time; its parser waits in
    // m_hPassResult until a holder of m_lock takes it.
    std::mutex m_passLock;
    std::condition_variable m_passChanged;
    bool m_bPassRunning { false };
    bool m_bPassFailed { false };
    bool m_bPassTaken { false }; // a pass's parser took the start's place
    HANDLE m_hPassResult { nullptr };
    std::atomic<ULONGLONG> m_ullPassBytes { 0 };
    std::vector<CMpegGop> m_gops; // the cache's GOPs, each confirmed at its offset
    LONGLONG m_llFirstPts { 0 };  // PTS of the first picture in display order
    HANDLE m_hDemux[3] { nullptr, nullptr, nullptr };
    std::vector<BYTE> m_sequenceHeader;
    // The I picture time of each GOP start Flowkit answered (not kept in
    // the cache file).
    std::map<LONGLONG, LONGLONG> m_intraTimes;

    // Decoding: the slots' decoders and the pictures of the current run.
    // Each object keeps its own, so objects decode on different threads.
    std::unique_ptr<CMpvDecodeState> m_decode;
    LONG m_nSlotState[kMpvDecodeSlots] { -1, -1, -1 };
    MpvDecodeContext m_runContext; // what slot 0's decoder hands its pictures
    std::recursive_mutex m_lock;
};
