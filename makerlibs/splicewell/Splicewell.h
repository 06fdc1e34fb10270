#pragma once
// Splicewell, the maker's frame-accurate MPEG cut-and-join library, as the
// programs call it: an edit is described by a linked list of source
// entries (one per movie, each with its kept segments and chapters) and an
// init record; Splicewell_StartConvert then runs the whole edit on the
// caller's thread, handing the produced units and progress to the caller's
// callbacks. Where a segment must be re-encoded it uses the encoder library
// the init record names.
//
// The entries are exported by name from the module "Splicewell.dll"; the
// callers bind them at run time through the module table (see
// kSplicewellEntryNames). The records are typed: the library walks the
// `next` pointers and never frees what the caller built.
//
// The video, MPEG-2 and audio records are the encoder records of
// MpegRecords.h, which the output parameters hold too.

#include "makerlibs/flowkit/MpegRecords.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <string>

struct CSplicewellSession;
using HSPLICEWELL = CSplicewellSession*;

constexpr const char16_t* kSplicewellModuleName = u"Splicewell.dll";

// Encoder libraries the init record may name.
constexpr const char16_t* kSplicewellEncoderPressa = u"Pressa.dll";
constexpr const char16_t* kSplicewellEncoderPressa2 = u"Pressa2.dll";
constexpr const char16_t* kSplicewellEncoderPressa3 = u"Pressa3.dll";

// Encoder kinds of Splicewell_GetEncoderCount and of the current info;
// the hardware encoder is kind 2.
constexpr LONG SPLICEWELL_ENCODER_NONE = 0;
constexpr LONG SPLICEWELL_ENCODER_SOFTWARE = 1;
constexpr LONG SPLICEWELL_ENCODER_HARDWARE = 2;

// Error codes of the init record and of Splicewell_GetLastError.
enum SplicewellError : LONG {
    SPLICEWELL_OK = 0,
    SPLICEWELL_E_FAILED = 1,
    SPLICEWELL_E_INVALID_STREAM = 2,
    SPLICEWELL_E_INTERNAL = 3,
    SPLICEWELL_E_ANALYZE = 4,
    SPLICEWELL_E_MEMORY = 5,
    SPLICEWELL_E_ENCODE = 6,
    SPLICEWELL_E_FORMAT = 7,
    SPLICEWELL_E_IO = 8,
    SPLICEWELL_E_CANCELLED = 9, // a callback answered false, or StopConvert
    SPLICEWELL_E_PARAMETER = 10,
    SPLICEWELL_E_AUDIO_FORMAT = 11,
    SPLICEWELL_E_HD_FRAME_RATE = 12,
};

// A chapter mark inside a kept segment.
struct SplicewellChapter {
    LONGLONG timeStamp { 0 };          // the chapter mark's, 90 kHz
    SplicewellChapter* next { nullptr };
    // The chapter's frame in the program's numbering; -1: from timeStamp
    // and the segment's in mark stamp.
    LONG frame { -1 };
};

// The crop that applies from a segment's in mark on.
struct SplicewellCrop {
    WORD top { 0 };
    WORD bottom { 0 };
    WORD left { 0 };
    WORD right { 0 };
    LONG stretch { 0 };                // the crop stretch mode
};

constexpr DWORD SPLICEWELL_SEGMENT_COPY = 1;
constexpr DWORD SPLICEWELL_SEGMENT_ENCODE = 2;

// One kept stretch [inFrame, outFrame) of a movie.
struct SplicewellSegment {
    LONGLONG startTime { 0 };          // 100 ns: frame duration x in frame
    LONGLONG endTime { -1 };           // 100 ns: frame duration x (out frame - 1); -1 while open
    LONGLONG startTimeStamp { 0 };     // 90 kHz: the in mark's
    LONGLONG endTimeStamp { -1 };      // 90 kHz: the out mark's less one frame; -1 while open
    DWORD kind { SPLICEWELL_SEGMENT_COPY }; // SPLICEWELL_SEGMENT_COPY or _ENCODE
    SplicewellSegment* next { nullptr };
    const SplicewellCrop* crop { nullptr }; // the in mark's crop values
    LONG inFrame { 0 };
    LONG outFrame { 0 };               // the movie's frame count for an open stretch
    LONGLONG audioOffset { 0 };        // 90 kHz: title + file + in mark offsets
    const float* audioLevel { nullptr }; // 1.0 = 100 %; null: the level is left as it is
    // Where a read for the segment may start, from the caller's seek index:
    // the byte offset of the GOP that in frame decodes from (the one whose I
    // picture is the last shown at or before it), and the frame number of
    // that GOP's first picture. -1: read the movie from its start.
    LONGLONG seekOffset { -1 };
    LONG seekFrame { 0 };
};

// One movie of the edit.
struct SplicewellSource {
    std::u16string fileName;           // the movie's file, owned
    SplicewellSegment* segments { nullptr };
    BOOL keepsNothing { FALSE };       // the movie contributes no frame; no segments then
    BOOL keepOriginalSize { FALSE };   // encode at the source's picture size
    float reserved { 0.0f };
    // The library's word: it sets it to 1, before it reads the movie, when
    // every picture of the movie is encoded (0 while GOPs are copied). Read
    // and written through std::atomic_ref, since the caller may look while
    // a run goes on.
    LONG fullEncode { 0 };
    SplicewellSource* next { nullptr };
    SplicewellChapter* chapters { nullptr };
    void* item { nullptr };            // the caller's movie; never read by the library
};

// A produced elementary data unit.
struct SplicewellUnit {
    LONGLONG pts { 0 };                // 90 kHz
    LONGLONG dts { 0 };                // 90 kHz
    BYTE streamId { 0 };               // 0xE0 for video: one picture
    BYTE subStreamId { 0 };            // in private stream 1
    const BYTE* data { nullptr };
    DWORD length { 0 };
};

// A piece of program-stream output; data may be null when only progress is told.
struct SplicewellProgress {
    const BYTE* data { nullptr };
    DWORD length { 0 };
};

// Each answers FALSE to stop the conversion. A null unit ends the run.
using SplicewellUnitCallback = BOOL (*)(void* user, const SplicewellUnit* unit);
using SplicewellProgressCallback = BOOL (*)(void* user, const SplicewellProgress* progress);
using SplicewellQueryCallback = BOOL (*)(void* user, LONG a, LONG b);

// Bits of SplicewellInitParams::flags.
constexpr DWORD SPLICEWELL_FLAG_REENCODE_AUDIO = 0x01;
constexpr DWORD SPLICEWELL_FLAG_AUDIO_NOISE_REDUCTION = 0x02;
constexpr DWORD SPLICEWELL_FLAG_VBV_CONTROL = 0x10;
constexpr DWORD SPLICEWELL_FLAG_SKIP_VIDEO_CHECK = 0x60; // both bits together

// Output kinds.
constexpr LONG SPLICEWELL_OUTPUT_PROGRAM = 0;
constexpr LONG SPLICEWELL_OUTPUT_VIDEOCD = 1;
constexpr LONG SPLICEWELL_OUTPUT_STORAGE4 = 4;

// The video record's word 0 bit that asks for the encoding paths.
constexpr DWORD SPLICEWELL_VIDEO_ENCODE = 0x100;

constexpr int kSplicewellAccordWords = 22;

struct SplicewellInitParams {
    SplicewellSource* sources { nullptr };   // the first source entry
    // When encoding (video or audio): the video record, whose mpeg2 and
    // audio pointers lead to the other two records. Else null.
    VideoEncodeParams* videoParams { nullptr };
    LONG baseMoviePosition { 0 };            // copy path: the base movie's place in the source list
    SplicewellUnitCallback unitCallback { nullptr };
    void* unitUser { nullptr };
    SplicewellProgressCallback progressCallback { nullptr }; // null while units are wanted
    void* progressUser { nullptr };
    std::array<LONG, kSplicewellAccordWords> accord {}; // the output parameters' multiplex words
    const char16_t* encoderLibrary { nullptr }; // kSplicewellEncoderPressa...
    BOOL sequenceEndCode { FALSE };
    LONG encoderKind { SPLICEWELL_ENCODER_NONE }; // a matched encoder, or none
    LONG encoderIndex { 0 };
    LONG outputKind { SPLICEWELL_OUTPUT_PROGRAM };
    LONG quality { 0 };                      // 0 to 100
    SplicewellQueryCallback queryCallback { nullptr };
    void* queryUser { nullptr };
    DWORD flags { 0 };                       // SPLICEWELL_FLAG_...
    LONG errorCode { SPLICEWELL_OK };        // written when Splicewell_Init fails
};

// What Splicewell_GetCurrentInfo tells of a running edit.
struct SplicewellCurrentInfo {
    std::array<DWORD, 4> reserved {};
    LONG encoderKind { SPLICEWELL_ENCODER_NONE }; // the encoder in use
    std::array<DWORD, 3> reserved2 {};
};

constexpr int kSplicewellDescriptionBytes = 64;

// The number of encoders of kind 1 or 2.
using PfnSplicewellGetEncoderCount = LONG (*)(LONG kind);
// The description in the ANSI code page, zero-ended in 64 bytes.
using PfnSplicewellGetEncoderDescription = BOOL (*)(LONG kind, LONG index, char* description);
// Fills the video record and, while its mpeg2 record's isMpeg2 is 1, that
// record from the file's stream; isMpeg2 is left 1 only for MPEG-2.
using PfnSplicewellGetMpegVideoInfo = BOOL (*)(LONG reserved, const char16_t* fileName, VideoEncodeParams* video);
// Null with params->errorCode set on failure. The records stay the
// caller's and must live until Splicewell_DeInit.
using PfnSplicewellInit = HSPLICEWELL (*)(SplicewellInitParams* params);
// Runs the edit, calling the callbacks on this thread; FALSE on failure.
using PfnSplicewellStartConvert = BOOL (*)(HSPLICEWELL session, LONG reserved);
using PfnSplicewellGetLastError = LONG (*)(HSPLICEWELL session);
using PfnSplicewellGetCurrentInfo = BOOL (*)(HSPLICEWELL session, SplicewellCurrentInfo* info);
// From any thread. Latched: a StartConvert that begins after it ends at
// once with SPLICEWELL_E_CANCELLED.
using PfnSplicewellStopConvert = void (*)(HSPLICEWELL session);
using PfnSplicewellDeInit = void (*)(HSPLICEWELL session);

// The entries by name, null-ended, in the order of SplicewellEntry.
enum SplicewellEntry : int {
    SPLICEWELL_GET_ENCODER_COUNT,
    SPLICEWELL_GET_ENCODER_DESCRIPTION,
    SPLICEWELL_GET_MPEG_VIDEO_INFO,
    SPLICEWELL_INIT,
    SPLICEWELL_START_CONVERT,
    SPLICEWELL_GET_LAST_ERROR,
    SPLICEWELL_GET_CURRENT_INFO,
    SPLICEWELL_STOP_CONVERT,
    SPLICEWELL_DEINIT,
    SPLICEWELL_ENTRY_COUNT,
};
constexpr const char* kSplicewellEntryNames[SPLICEWELL_ENTRY_COUNT + 1] = {
    "Splicewell_GetEncoderCount",
    "Splicewell_GetEncoderDescription",
    "Splicewell_GetMpegVideoInfo",
    "Splicewell_Init",
    "Splicewell_StartConvert",
    "Splicewell_GetLastError",
    "Splicewell_GetCurrentInfo",
    "Splicewell_StopConvert",
    "Splicewell_DeInit",
    nullptr,
};

// The library itself, on libavformat and libavcodec. A copy segment
// (kind 1) keeps the movie's GOPs that lie wholly inside it and encodes
// again only the pictures of the GOPs its cuts and chapters fall into; an
// encode segment (kind 2) is encoded in full. Split movies ("name",
// "name.000", ...) are read as one stream.
LONG Splicewell_GetEncoderCount(LONG kind);
BOOL Splicewell_GetEncoderDescription(LONG kind, LONG index, char* description);
BOOL Splicewell_GetMpegVideoInfo(LONG reserved, const char16_t* fileName, VideoEncodeParams* video);
HSPLICEWELL Splicewell_Init(SplicewellInitParams* params);
BOOL Splicewell_StartConvert(HSPLICEWELL session, LONG reserved);
LONG Splicewell_GetLastError(HSPLICEWELL session);
BOOL Splicewell_GetCurrentInfo(HSPLICEWELL session, SplicewellCurrentInfo* info);
void Splicewell_StopConvert(HSPLICEWELL session);
void Splicewell_DeInit(HSPLICEWELL session);

// Registers "Splicewell.dll" in the program's folder with the nine entries.
HMODULE RegisterSplicewellModule();
