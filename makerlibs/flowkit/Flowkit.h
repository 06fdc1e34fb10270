#pragma once
// Flowkit, the maker's MPEG stream parser and demultiplexer, as the
// programs call it. A parser pulls a whole stream through the caller's read
// callback once (MpsParseStream), reports its kind, its video and audio
// descriptions and its duration, and answers seeks from the GOP table it
// built on the way. A demultiplexer takes the stream in pieces of any size
// and hands every PES payload to the caller's packet callback. The entries
// are exported by name from the module "Flowkit.dll" (RegisterFlowkitModule).
// See docs/makerlib-flowkit.md.
//
// Stream types (MpegStreamType):
//   0  MPEG-2 program stream (DVD-Video and other MPEG-2 packs)
//   1  MPEG-1 system stream (MPEG-1 packs; the VideoCD kind, not joinable)
//   2  video elementary stream (MPEG-1 or MPEG-2)
//   3  MPEG audio elementary stream;  4  AC-3 elementary stream
//   5  transport stream (188-byte packets, programs from PAT and PMT)
//
// Packets (MpegDemuxPacket) as the callback receives them:
//   - data is the PES payload only. For private stream 1 of a program
//     stream the sub-stream header is NOT included: the sub-stream id goes
//     to subStreamId and the bytes are the bare audio (AC-3 and DTS lose 4
//     header bytes, LPCM 7, sub-pictures and others 1).
//   - timeStamp is the PTS and secondTime the DTS, both 90 kHz; a PES with
//     a PTS only gets DTS = PTS; FLOWKIT_NO_TIME_STAMP when there is none.
//   - user is the value given to MpsDemux; the callback's first argument is
//     the demultiplexer handle.
//   - a program-stream PES split over several MpsDemux calls is gathered
//     and delivered whole. A transport-stream PES of unbounded length (the
//     usual video PES) is delivered in pieces at the end of each call, the
//     first piece with its time stamps and the rest with none.

#include "makerlibs/flowkit/MpegRecords.h"
#include "platform/base/WinTypes.h"

#include <cstddef>

constexpr LONGLONG FLOWKIT_NO_TIME_STAMP = 0x7FFFFFFFFFFFFFFF;

// Returns the bytes delivered at `offset` (0 at the end of the stream).
using FlowkitReadCallback = DWORD (*)(HANDLE parser, ULONGLONG offset, void* buffer, DWORD size, void* user);
using FlowkitPacketCallback = void (*)(void* flowkitValue, const MpegDemuxPacket* packet);

// The 80-byte record MpsSeek fills; the caller zeroes it and sets the
// target time. Times are 90 kHz ticks: in frame-time mode frame number ×
// ticks per frame counted from the first picture in display order, else
// that plus the first picture's PTS.
// Bits of MpegSeekRecord::gopFlags.
constexpr DWORD MPEG_SEEK_GOP_CLOSED = 0x1; // the GOP header's closed_gop

struct MpegSeekRecord {
    DWORD gopFlags { 0 };              // 0: MPEG_SEEK_GOP_... of the GOP found
    DWORD reserved4 { 0 };
    LONGLONG targetTime { 0 };         // 8: in
    LONGLONG gopStartTime { 0 };       // 16: time of the GOP's first picture in display order
    LONGLONG intraTime { 0 };          // 24: time of the GOP's I picture
    ULONGLONG demuxOffset { 0 };       // 32: pack (TS packet, ES byte) where demultiplexing starts
    ULONGLONG gopIndex { 0 };          // 40: the GOP's number, counted from 0
    ULONGLONG gopPictures { 0 };       // 48: pictures in the GOP
    ULONGLONG videoEsOffset { 0 };     // 56: for video elementary streams (= 32 there)
    ULONGLONG headerOffset { 0 };      // 64: ES offset of the GOP's first header (video ES position)
    ULONGLONG programStreamOffset { 0 }; // 72: for program streams of type 1 (= 32 for all packs)
};
static_assert(sizeof(MpegSeekRecord) == 80);
static_assert(offsetof(MpegSeekRecord, demuxOffset) == 32 && offsetof(MpegSeekRecord, videoEsOffset) == 56);
static_assert(offsetof(MpegSeekRecord, programStreamOffset) == 72);

// Handles are INVALID_HANDLE_VALUE (-1) on failure. BOOL results are
// non-zero for success.
HANDLE MpsCreateParserHandle(DWORD reserved, FlowkitReadCallback read, ULONGLONG streamSize);
// 1: seek times count frames from the first picture; 0 (default): PTS based.
BOOL MpsSetFrameTimeMode(HANDLE parser, DWORD mode);
// Reads the whole stream once; false for a stream of no known kind.
BOOL MpsParseStream(HANDLE parser, void* user);
// Duration in 100 ns: frames × frame duration for streams with video.
BOOL MpsGetStreamInfo(HANDLE parser, MpegStreamType* type, LONGLONG* duration);
BOOL MpsGetVideoInfo(HANDLE parser, MpegVideoInfo* info);
// The first sequence header with the extensions and user data after it, as
// the decoder takes it. Null buffer: its size; else the bytes copied (at
// most `size`). 0 when there is no video.
DWORD MpsGetVideoSequenceHeader(HANDLE parser, BYTE* buffer, DWORD size);
// MPEG audio: protection is the header's protection_bit as coded (1 = no
// CRC, the DVD rules' "protection not 0"); version 1, 2 (or 3 for 2.5).
BOOL MpsGetAudioInfo(HANDLE parser, MpegAudioInfo* info);
// `mode` 1 (the only one): the GOP from whose start the target frame
// decodes. The stream is not read again; `user` is accepted for the call's
// shape. False when the stream has no GOP.
BOOL MpsSeek(HANDLE parser, MpegSeekRecord* record, DWORD mode, void* user);
void MpsCloseParser(HANDLE parser);

HANDLE MpsCreateDemux(MpegStreamType type, FlowkitPacketCallback callback);
// Transport streams: with a PID set, only that PID's PES go out (for each
// kind); with none, every audio and video stream the PMT lists.
BOOL MpsDemuxSetVideoPid(HANDLE demux, WORD pid);
BOOL MpsDemuxSetAudioPid(HANDLE demux, WORD pid);
// Forgets buffered input (the PIDs and tables learned stay).
BOOL MpsResetDemux(HANDLE demux);
BOOL MpsDemux(HANDLE demux, const BYTE* data, DWORD length, void* user);
void MpsCloseDemux(HANDLE demux);

// Registers "Flowkit.dll" in the program's folder with the entries above by name.
HMODULE RegisterFlowkitModule();
