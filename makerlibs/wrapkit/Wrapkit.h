#pragma once
// Wrapkit, the maker's MXF writer library, as Serverlink's converters call
// it. Two uses:
// - the export: Wrapkit_ExportBegin makes an MXF OP1a file from the export
//   parameters (MPEG-2 or DV video, 16- or 24-bit PCM tracks),
//   Wrapkit_ExportUnit writes one frame with the samples that belong to it,
//   Wrapkit_ExportEnd finishes the file;
// - the byte copy: Wrapkit_CreateFile, then Wrapkit_WriteFile with the
//   source's bytes block by block, then Wrapkit_CloseFile.
//
// The entries are exported by name from the module "Wrapkit.dll"; the
// converters bind them at run time through the module table. The records
// keep the fields, order and values the converters fill; where those held
// 32-bit pointers they hold native ones. The library never keeps a pointer
// into a caller's record past the call.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <string>

constexpr const char16_t* kWrapkitModuleName = u"Wrapkit.dll";

// Answers. Failures are of Wrapkit's own facility: all of the bits
// 0x07000000 are set, which is how a caller tells them from its own.
constexpr HRESULT WRAPKIT_S_READY = 1;                 // byte copy: header partition written
constexpr HRESULT WRAPKIT_S_NOT_READY = 0x01000002;    // byte copy: header partition still to come
constexpr DWORD WRAPKIT_FACILITY_BITS = 0x07000000;
constexpr HRESULT WrapkitError(DWORD code) { return static_cast<HRESULT>(0x87710000u | code); }
constexpr HRESULT WRAPKIT_E_PARAMETER = WrapkitError(0x01);  // a refused record: size, pointer, count
constexpr HRESULT WRAPKIT_E_CODEC = WrapkitError(0x02);      // unknown video codec code
constexpr HRESULT WRAPKIT_E_CHROMA = WrapkitError(0x03);     // unknown chroma code
constexpr HRESULT WRAPKIT_E_PATH = WrapkitError(0x04);       // the output is not a local file path
constexpr HRESULT WRAPKIT_E_CREATE = WrapkitError(0x05);     // the output could not be made
constexpr HRESULT WRAPKIT_E_WRITE = WrapkitError(0x06);      // a write failed
constexpr HRESULT WRAPKIT_E_DISK_FULL = WrapkitError(0x07);  // no room left on the volume
constexpr HRESULT WRAPKIT_E_CLOSE = WrapkitError(0x08);      // finishing or closing the file failed
constexpr HRESULT WRAPKIT_E_NOT_MXF = WrapkitError(0x09);    // byte copy: no MXF header partition
constexpr HRESULT WRAPKIT_E_HANDLE = WrapkitError(0x0A);     // not a handle of ours
constexpr HRESULT WRAPKIT_E_TRACKS = WrapkitError(0x0B);     // track count other than the tracks begun
constexpr HRESULT WRAPKIT_E_FRAME = WrapkitError(0x0C);      // a frame record its buffer does not match
constexpr HRESULT WRAPKIT_E_FAILED = WrapkitError(0x0D);     // the export or copy failed before
constexpr HRESULT WRAPKIT_E_MUXER = WrapkitError(0x0E);      // the MXF writer refused the stream
constexpr HRESULT WRAPKIT_E_INCOMPLETE = WrapkitError(0x0F); // byte copy closed before its header partition
constexpr HRESULT WRAPKIT_E_MEMORY = WrapkitError(0x10);     // out of memory

// Video codec codes of the export parameters.
constexpr DWORD WRAPKIT_CODEC_DV25 = 1;        // DV 25 (DVCPRO)
constexpr DWORD WRAPKIT_CODEC_DV25_DVCAM = 2;  // DV 25 (IEC 61834, DVCAM)
constexpr DWORD WRAPKIT_CODEC_DV50 = 3;
constexpr DWORD WRAPKIT_CODEC_MPEG2 = 8;

// Chroma codes of the video block.
constexpr DWORD WRAPKIT_CHROMA_420 = 1;
constexpr DWORD WRAPKIT_CHROMA_422 = 2;
constexpr DWORD WRAPKIT_CHROMA_411 = 3;

constexpr DWORD WRAPKIT_FIELD_ORDER_PROGRESSIVE = 2; // one field per frame

// Extension block types.
constexpr DWORD WRAPKIT_EXTENSION_MPEG = 100;
constexpr DWORD WRAPKIT_EXTENSION_CROP = 101;

// The head every extension block starts with.
struct WrapkitExtension {
    DWORD type { 0 };
    const WrapkitExtension* next { nullptr };
};

// The coded picture around the shown one (720 x 512, 720 x 608, 1920 x 1088).
struct WrapkitCropBlock {
    WrapkitExtension head { WRAPKIT_EXTENSION_CROP, nullptr };
    DWORD codedWidth { 0 };
    DWORD codedHeight { 0 };
    DWORD left { 0 };
    DWORD top { 0 };
};

// What the MPEG-2 sequence and GOP headers of the clip say.
struct WrapkitMpegBlock {
    WrapkitExtension head { WRAPKIT_EXTENSION_MPEG, nullptr };
    BYTE profileAndLevel { 0 };
    BYTE closedGop { 0 };
    BYTE lowDelay { 0 };
    BYTE vbvDelayUnknown { 0 };  // 1 when vbv_delay is 0xFFFF
    DWORD gopLength { 15 };
    DWORD bFrames { 2 };
    DWORD bitRate { 0 };         // bit/s
};

struct WrapkitVideoBlock {
    DWORD width { 0 };           // the shown picture
    DWORD height { 0 };
    DWORD rateNumerator { 0 };
    DWORD rateDenominator { 0 };
    DWORD aspectHorizontal { 0 };
    DWORD aspectVertical { 0 };
    DWORD fieldOrder { 0 };
    DWORD chroma { 0 };          // WRAPKIT_CHROMA_...
    DWORD reserved32 { 0 };
    DWORD reserved36 { 0 };
    const WrapkitExtension* extensions { nullptr }; // crop first, then MPEG
};

struct WrapkitAudioTrack {
    DWORD kind { 1 };
    DWORD bitsPerSample { 0 };   // 16 or 24
    DWORD sampleRate { 0 };
    std::array<DWORD, 3> reserved {};
};

constexpr DWORD kWrapkitExportParamsVersion = 104;

struct WrapkitExportParams {
    DWORD size { kWrapkitExportParamsVersion }; // the block's version
    DWORD reserved4 { 0 };
    DWORD videoCodec { 0 };      // WRAPKIT_CODEC_...
    DWORD value12 { 1 };
    DWORD rateNumerator { 0 };
    DWORD rateDenominator { 0 };
    ULONGLONG frameCount { ~0ull }; // all ones when not known
    DWORD startTimecode { 0 };   // packed BCD (drop-frame flag 0x40), 0xFFFFFFFF none
    DWORD value36 { 1 };
    DWORD value40 { 512 };
    DWORD value44 { 1 };
    DWORD value48 { 0 };
    DWORD value52 { 2 };
    const WrapkitVideoBlock* video { nullptr };
    DWORD audioTrackCount { 0 };
    const WrapkitAudioTrack* audioTracks { nullptr };
    DWORD value68 { 10 };
    const char16_t* outputPath { nullptr };
    DWORD value76 { 1 };
    std::array<DWORD, 6> reserved80 {};
};

// Per frame: the video unit's timecode and its user bits.
struct WrapkitUnit {
    DWORD kind { 1 };
    const DWORD* timecode { nullptr };
    const DWORD* userBits { nullptr };
    std::array<DWORD, 3> reserved {};
};

struct WrapkitVideoFrame {
    const BYTE* data { nullptr };
    DWORD byteCount { 0 };
    DWORD flags { 0 };           // as an MXF index entry's
    DWORD reserved { 0 };
};

// One track's samples of a frame, little-endian PCM, not interleaved.
struct WrapkitAudioFrame {
    const BYTE* data { nullptr };
    DWORD byteCount { 0 };
    DWORD sampleCount { 0 };
    DWORD reserved12 { 0 };
    DWORD reserved16 { 0 };
};

struct CWrapkitExport;
struct CWrapkitCopy;
using HWRAPKITEXPORT = CWrapkitExport*;
using HWRAPKITFILE = CWrapkitCopy*;

// The output file exists from a successful Begin on; on failure no handle is given.
using PfnWrapkitExportBegin = HRESULT (*)(const WrapkitExportParams* params, HWRAPKITEXPORT* handle);
// `audio` holds `trackCount` records, one per track begun (null when 0).
using PfnWrapkitExportUnit = HRESULT (*)(HWRAPKITEXPORT handle, const WrapkitUnit* unit,
    const WrapkitVideoFrame* video, DWORD trackCount, const WrapkitAudioFrame* audio);
// Finishes the file and ends the handle, whatever the answer.
using PfnWrapkitExportEnd = HRESULT (*)(HWRAPKITEXPORT handle);
using PfnWrapkitCreateFile = HRESULT (*)(const char16_t* outputPath, HWRAPKITFILE* handle);
// WRAPKIT_S_NOT_READY until the header partition has been written, then WRAPKIT_S_READY.
using PfnWrapkitWriteFile = HRESULT (*)(HWRAPKITFILE handle, const BYTE* bytes, DWORD count);
// Ends the handle, whatever the answer; a copy that failed before says so again.
using PfnWrapkitCloseFile = HRESULT (*)(HWRAPKITFILE handle);

enum WrapkitEntry : int {
    WRAPKIT_EXPORT_BEGIN,
    WRAPKIT_EXPORT_UNIT,
    WRAPKIT_EXPORT_END,
    WRAPKIT_CREATE_FILE,
    WRAPKIT_WRITE_FILE,
    WRAPKIT_CLOSE_FILE,
    WRAPKIT_ENTRY_COUNT,
};
constexpr const char* kWrapkitEntryNames[WRAPKIT_ENTRY_COUNT + 1] = {
    "Wrapkit_ExportBegin",
    "Wrapkit_ExportUnit",
    "Wrapkit_ExportEnd",
    "Wrapkit_CreateFile",
    "Wrapkit_WriteFile",
    "Wrapkit_CloseFile",
    nullptr,
};

HRESULT Wrapkit_ExportBegin(const WrapkitExportParams* params, HWRAPKITEXPORT* handle);
HRESULT Wrapkit_ExportUnit(HWRAPKITEXPORT handle, const WrapkitUnit* unit, const WrapkitVideoFrame* video,
    DWORD trackCount, const WrapkitAudioFrame* audio);
HRESULT Wrapkit_ExportEnd(HWRAPKITEXPORT handle);
HRESULT Wrapkit_CreateFile(const char16_t* outputPath, HWRAPKITFILE* handle);
HRESULT Wrapkit_WriteFile(HWRAPKITFILE handle, const BYTE* bytes, DWORD count);
HRESULT Wrapkit_CloseFile(HWRAPKITFILE handle);

// Registers "Wrapkit.dll" with the six entries in `folder` (the program's
// folder, or Common Files/"Orvane Shared" where it is installed shared).
HMODULE RegisterWrapkitModule(const std::u16string& folder);
HMODULE RegisterWrapkitModule();
