#pragma once
// Trimwell, the maker's MPEG edit library, as the programs call it. It has
// two parts:
//
// - An elementary pass over demultiplexed packets (MpegDemux...): the
//   program hands it the PES payloads Flowkit cut out of a program stream
//   and gets the video back one picture per unit and the MPEG audio one
//   frame per unit, each unit with its time stamps. The units of a stream,
//   joined, are the stream's bytes exactly.
// - A GOP editor (MpegEdit...): copies whole GOPs of a DVD-Video program
//   stream file from one GOP start to another, handing the program stream
//   it makes to the caller piece by piece. Consecutive requests on one
//   handle are joined: SCR, PTS and DTS run on across the joins.
//
// The entries are exported by name from the module "Trimwell.dll"; the
// callers bind them at run time through the module table (see
// kTrimwellEntryNames). Every callback runs on the caller's thread, inside
// the call that feeds it. See docs/makerlib-trimwell.md.

#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/flowkit/MpegRecords.h"
#include "platform/base/WinTypes.h"

#include <cstddef>

constexpr const char16_t* kTrimwellModuleName = u"Trimwell.dll";

// A unit or packet without this time stamp.
constexpr LONGLONG TRIMWELL_NO_TIME_STAMP = FLOWKIT_NO_TIME_STAMP;

// ---- The elementary pass --------------------------------------------------

// MpegDemuxOpen's argument: 0 passes each packet on as one unit; any other
// value splits video into pictures and MPEG audio into frames.
constexpr DWORD TRIMWELL_DEMUX_PASS = 0;
constexpr DWORD TRIMWELL_DEMUX_ELEMENTARY = 1;

// A unit of one stream: `timeStamp` is the PTS and `secondTime` the DTS
// (90 kHz; the DTS equals the PTS for audio), TRIMWELL_NO_TIME_STAMP when
// the stream gave none. `user` is the packet's user value (MpegDemux) or
// the value given to MpegDemuxFlush. The answer is ignored; give TRUE.
using TrimwellUnitCallback = BOOL (*)(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime,
    void* user);

// -1 (INVALID_HANDLE_VALUE) on failure.
using PfnMpegDemuxOpen = HANDLE (*)(DWORD elementary);
// The description's stream id (byte 4; 0xE0 or 0xC0 when 0) selects the
// packets of that stream; the callback gets its units. A null description
// or callback drops the stream.
using PfnMpegDemuxSetVideoInfo = BOOL (*)(HANDLE demux, const MpegVideoInfo* info, TrimwellUnitCallback callback);
using PfnMpegDemuxSetAudioInfo = BOOL (*)(HANDLE demux, const MpegAudioInfo* info, TrimwellUnitCallback callback);
// One Flowkit packet; units complete in it go out at once. Packets of
// other streams are ignored.
using PfnMpegDemux = BOOL (*)(HANDLE demux, const MpegDemuxPacket* packet);
// Hands out what is still held (the last picture, a partial audio frame)
// and starts afresh.
using PfnMpegDemuxFlush = BOOL (*)(HANDLE demux, void* user);
using PfnMpegDemuxClose = void (*)(HANDLE demux);

// ---- The GOP editor -------------------------------------------------------

constexpr size_t kTrimwellFileNameBytes = 260; // a name of at most 259 bytes and its zero

// One edit request: copy the file's program stream from the GOP the start
// record names to the one the end record names (that GOP not included).
// `inGop` 0 copies from the stream's start, `outGop` 0 to its end. When
// the copy starts inside the stream at an open GOP, the pictures of that
// GOP shown before its I picture (they need the GOP before) are left out
// and the GOP is marked closed.
struct MpegEditRequest {
    DWORD size { sizeof(MpegEditRequest) };
    char fileName[kTrimwellFileNameBytes] {}; // the ANSI code page, zero-ended
    LONG inGop { 0 };
    const MpegSeekRecord* start { nullptr };  // its demuxOffset (offset 32) is used
    LONG outGop { 0 };
    const MpegSeekRecord* end { nullptr };
};

// The ten option words of MpegEdit, by position. Word 3 non-zero joins the
// request to the handle's earlier ones (time stamps run on); 0 starts the
// time line afresh from the request's own stamps. Word 4 carries the
// caller's video word, which the library does not read; the others are 0.
constexpr int kTrimwellOptionWords = 10;
constexpr int TRIMWELL_OPTION_JOIN = 3;
constexpr int TRIMWELL_OPTION_VIDEO_WORD = 4;

// MpegEdit's results.
constexpr LONG TRIMWELL_EDIT_OK = 0;
constexpr LONG TRIMWELL_EDIT_FAILED = 1;  // unreadable file, bad request, not an MPEG-2 program stream
constexpr LONG TRIMWELL_EDIT_STOPPED = 2; // the progress callback answered FALSE

// A piece of the produced program stream (whole packs) and the pictures
// the handle has produced so far; FALSE stops the request.
using TrimwellProgressCallback = BOOL (*)(const BYTE* data, DWORD length, LONG progress, void* user);

using PfnMpegEditOpen = HANDLE (*)(TrimwellProgressCallback callback);
using PfnMpegEdit = LONG (*)(HANDLE edit, const MpegEditRequest* request, DWORD option0, DWORD option1,
    DWORD option2, DWORD option3, DWORD option4, DWORD option5, DWORD option6, DWORD option7, DWORD option8,
    DWORD option9, void* user);
using PfnMpegEditClose = void (*)(HANDLE edit);

// The entries by name, null-ended, in the order of TrimwellEntry.
enum TrimwellEntry : int {
    TRIMWELL_DEMUX_OPEN,
    TRIMWELL_DEMUX_SET_VIDEO_INFO,
    TRIMWELL_DEMUX_SET_AUDIO_INFO,
    TRIMWELL_DEMUX,
    TRIMWELL_DEMUX_FLUSH,
    TRIMWELL_DEMUX_CLOSE,
    TRIMWELL_EDIT_OPEN,
    TRIMWELL_EDIT,
    TRIMWELL_EDIT_CLOSE,
    TRIMWELL_ENTRY_COUNT,
};
constexpr const char* kTrimwellEntryNames[TRIMWELL_ENTRY_COUNT + 1] = {
    "MpegDemuxOpen",
    "MpegDemuxSetVideoInfo",
    "MpegDemuxSetAudioInfo",
    "MpegDemux",
    "MpegDemuxFlush",
    "MpegDemuxClose",
    "MpegEditOpen",
    "MpegEdit",
    "MpegEditClose",
    nullptr,
};

HANDLE MpegDemuxOpen(DWORD elementary);
BOOL MpegDemuxSetVideoInfo(HANDLE demux, const MpegVideoInfo* info, TrimwellUnitCallback callback);
BOOL MpegDemuxSetAudioInfo(HANDLE demux, const MpegAudioInfo* info, TrimwellUnitCallback callback);
BOOL MpegDemux(HANDLE demux, const MpegDemuxPacket* packet);
BOOL MpegDemuxFlush(HANDLE demux, void* user);
void MpegDemuxClose(HANDLE demux);

HANDLE MpegEditOpen(TrimwellProgressCallback callback);
LONG MpegEdit(HANDLE edit, const MpegEditRequest* request, DWORD option0, DWORD option1, DWORD option2,
    DWORD option3, DWORD option4, DWORD option5, DWORD option6, DWORD option7, DWORD option8, DWORD option9,
    void* user);
void MpegEditClose(HANDLE edit);

// Registers "Trimwell.dll" in the program's folder with the nine entries.
HMODULE RegisterTrimwellModule();
