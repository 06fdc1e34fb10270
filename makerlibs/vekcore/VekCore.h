#pragma once
// The maker's media core "VekCore.DLL": the description objects of a clip's
// video and audio, media buffers and a file object, made by its class
// object (class 350C4E21-...) by the interface id asked for. The class
// object is also the library's service, which makes the media buffers.
// The library is never registered with COM: programs reach it through the
// module table and its DllGetClassObject (skinlib's media-core loaders).
//
// The interfaces keep the operations the programs call. Where a caller
// counts an operation by its slot (the three of IUnknown included), the
// comment gives the slot.

#include "platform/com/ClassFactory.h"
#include "platform/com/Unknown.h"
#include "platform/kernel/Modules.h"

inline constexpr CLSID CLSID_VekCore { 0x350C4E21, 0x1C7F, 0x469E, { 0x9F, 0xA5, 0x98, 0x62, 0xA8, 0x0F, 0x28, 0x7B } };
inline constexpr IID IID_IVekCoreService { 0xCB3193EB, 0x5B14, 0x4E05, { 0xBA, 0x66, 0x33, 0xC6, 0xDB, 0x39, 0xAC, 0xC9 } };
inline constexpr IID IID_IVekCoreVideoFormat { 0x3664ADD1, 0x2E9D, 0x4012, { 0xB6, 0x9E, 0x87, 0xF7, 0x17, 0xF1, 0x3D, 0xD2 } };
inline constexpr IID IID_IVekCoreAudioFormat { 0x6B67D16C, 0x9F84, 0x4532, { 0xB2, 0x54, 0x9F, 0x41, 0xE2, 0x8F, 0xD1, 0x85 } };
inline constexpr IID IID_IVekCoreFile { 0xBE04F963, 0xA8E3, 0x4525, { 0x84, 0xB5, 0x6E, 0x23, 0x5F, 0xA2, 0x32, 0x69 } };
inline constexpr IID IID_IVekCoreAviWriter { 0xA58E40C8, 0x462D, 0x4BE0, { 0xB2, 0x0F, 0x5B, 0x47, 0xD0, 0x9C, 0x64, 0x0A } };
// Ids of our own: the maker's callers never name these.
inline constexpr IID IID_IVekCoreVideoDescription { 0x9179746D, 0x0AA5, 0x42AB, { 0x98, 0xB9, 0xB7, 0x95, 0xF0, 0x5F, 0xA2, 0xBB } };
inline constexpr IID IID_IVekCoreAudioDescription { 0xBB67461E, 0xB47C, 0x4DB2, { 0xA9, 0xE2, 0x8D, 0x56, 0xA3, 0x22, 0x60, 0xDE } };
inline constexpr IID IID_IVekCoreBuffer { 0x9C667BF6, 0x1B50, 0x4BC2, { 0x82, 0xFB, 0x1B, 0xE3, 0x7A, 0xB6, 0x04, 0xA7 } };

constexpr const char16_t* kVekCoreModuleName = u"VekCore.DLL";

// A timecode that was never set.
constexpr DWORD kVekCoreNoTimecode = 0xFFFFFFFF;
// The field order code of material with one field per frame; 0 is the
// upper field first, 1 the lower field first.
constexpr LONG kVekCoreOneFieldPerFrame = 2;
// The option the AVI conversion passes to MakeFieldLayout: the layout goes
// into the AVI file's video properties.
constexpr DWORD kVekCoreLayoutVideoProperties = 0x20000;
// The largest media buffer: what a signed 32-bit length can name.
constexpr DWORD kVekCoreMaxBufferSize = 0x7FFFFFFF;

// A block of bytes whose size the holder sets.
struct IVekCoreBuffer : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreBuffer;

    // Room for `bytes` without changing the size. E_OUTOFMEMORY when that
    // room cannot be had (above kVekCoreMaxBufferSize too); the buffer is
    // then unchanged.
    virtual HRESULT Reserve(DWORD bytes) = 0;
    // The size, with room for it as Reserve makes it. Bytes written into the
    // room stay through every change of size or room; room never written
    // reads 0.
    virtual HRESULT SetSize(DWORD bytes) = 0;
    virtual DWORD GetSize() = 0;
    // Never null; valid for the larger of the size and the room reserved,
    // until the next Reserve or SetSize that needs more room.
    virtual BYTE* GetData() = 0;
};

// The service, which is the library's class object.
struct IVekCoreService : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreService;

    // slot 6: a new object tagged with the caller's source file and line;
    // `kind` 1 is a media buffer (IVekCoreBuffer), the only kind there is.
    virtual HRESULT CreateTaggedObject(LPCSTR sourceFile, LONG line, LONG kind, void** out) = 0;
};

struct IVekCoreVideoDescription;
struct IVekCoreAudioDescription;

// The video of a clip, as the reader of its file fills it in. Null out
// pointers are E_POINTER.
struct IVekCoreVideoFormat : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreVideoFormat;

    // slots 3 to 12.
    virtual HRESULT GetFieldOrder(LONG* fieldOrder) = 0;
    // kVekCoreNoTimecode until a timecode is set.
    virtual HRESULT GetTimecode(DWORD* timecode) = 0;
    virtual HRESULT SetBitCount(LONG bits) = 0;
    virtual HRESULT SetFrameSize(LONG width, LONG height) = 0;
    virtual HRESULT SetAspectRatio(LONG horizontal, LONG vertical) = 0;
    virtual HRESULT SetFourCC(DWORD fourCC) = 0;
    virtual HRESULT SetFrameRate(DWORD numerator, DWORD denominator) = 0;
    virtual HRESULT SetFieldOrder(LONG fieldOrder) = 0;
    virtual HRESULT SetFrameCount(LONGLONG frames) = 0;
    virtual HRESULT SetTimecode(DWORD timecode) = 0;
    // A description of the values as they are now, for the caller's own use.
    virtual HRESULT HandOut(IVekCoreVideoDescription** description) = 0;
};

// What the converters read of a clip's video. A handed-out description is
// a copy: later changes to it or to the object it came from stay apart.
struct IVekCoreVideoDescription : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreVideoDescription;

    virtual HRESULT HandOut(IVekCoreVideoDescription** description) = 0;
    virtual HRESULT GetFrameSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetFrameRate(DWORD* numerator, DWORD* denominator) = 0;
    virtual HRESULT GetAspectRatio(LONG* horizontal, LONG* vertical) = 0;
    // kVekCoreNoTimecode when none was set.
    virtual HRESULT GetTimecode(DWORD* timecode) = 0;
    virtual HRESULT GetFourCC(DWORD* fourCC) = 0;
    virtual HRESULT GetBitCount(LONG* bits) = 0;
    // slot 10: the field order code.
    virtual LONG GetFieldOrderCode() = 0;
    // slot 12: the frame count; 0 when the length is not known.
    virtual LONGLONG GetFrameCount() = 0;
    // slot 13: the AVI writer's field value for a layout of slot 14; 0 (no
    // field information) for a layout that does not describe one.
    virtual DWORD GetFieldLayoutValue(DWORD layout) = 0;
    // slot 14: the field layout of a field order code. The first three
    // arguments (the offsets of the picture's active area and its first
    // line) are 0 for the whole picture, which is all that is supported:
    // other values give 0. Bits 0-7: the first field (0 upper, 1 lower,
    // 2 none); bits 8-15: fields per frame; bits 16-31: `options`.
    virtual DWORD MakeFieldLayout(LONG left, LONG top, LONG firstLine, LONG fieldOrder, DWORD options) = 0;
    // What a decoder of the pictures finds out later.
    virtual HRESULT SetFrameSize(LONG width, LONG height) = 0;
    virtual HRESULT SetAspectRatio(LONG horizontal, LONG vertical) = 0;
    virtual HRESULT SetFrameRate(DWORD numerator, DWORD denominator) = 0;
};

// The audio of a clip, as the reader of its file fills it in.
struct IVekCoreAudioFormat : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreAudioFormat;

    // slots 3 to 6. A null name is E_POINTER.
    virtual HRESULT SetFormatName(LPCWSTR name) = 0;
    virtual HRESULT SetChannelCount(LONG channels) = 0;
    virtual HRESULT SetSampleRate(DWORD samplesPerSecond) = 0;
    virtual HRESULT SetBitsPerSample(LONG bits) = 0;
    virtual HRESULT GetChannelCount(LONG* channels) = 0;
    virtual HRESULT GetSampleRate(DWORD* samplesPerSecond) = 0;
    virtual HRESULT GetBitsPerSample(LONG* bits) = 0;
    virtual HRESULT HandOut(IVekCoreAudioDescription** description) = 0;
};

// What the converters read of a clip's audio; handed out as a copy.
struct IVekCoreAudioDescription : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreAudioDescription;

    virtual HRESULT HandOut(IVekCoreAudioDescription** description) = 0;
    // The name, valid while the object lives and its name is not set again.
    virtual HRESULT GetFormatName(LPCWSTR* name) = 0;
    virtual HRESULT GetChannelCount(LONG* channels) = 0;
    virtual HRESULT GetSampleRate(DWORD* samplesPerSecond) = 0;
    virtual HRESULT GetBitsPerSample(LONG* bits) = 0;
};

// A local file written at given offsets, through the platform's files.
struct IVekCoreFile : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreFile;

    // slot 3: GENERIC_WRITE only (E_INVALIDARG otherwise): creates the
    // file, or empties it. E_UNEXPECTED while a file is open; the
    // platform's error as an HRESULT when the file cannot be made.
    virtual HRESULT Open(LPCWSTR path, DWORD access) = 0;
    // slot 4: S_FALSE when no file is open.
    virtual HRESULT Close() = 0;
    // slot 17: `length` bytes at the offset (low and high 32 bits);
    // `written` gets the bytes written, also when the write stops short,
    // which fails with the platform's error.
    virtual HRESULT WriteAt(DWORD offsetLow, DWORD offsetHigh, const void* data, DWORD length, DWORD* written) = 0;
};

// The AVI writer's own failures: facility 0x703, so the bits 0x07000000
// are all set in each of them.
// The disk (or the file's size limit) is full.
inline constexpr HRESULT VEKCORE_E_DISK_FULL = MakeHResult(0x870303F1);
// Nothing is open: no Create yet, or Finish done, or the file was refused.
inline constexpr HRESULT VEKCORE_E_NOT_OPEN = MakeHResult(0x87030101);
// A chunk larger than the stream's buffer size in its header (or than an
// AVI chunk can be).
inline constexpr HRESULT VEKCORE_E_CHUNK_TOO_LARGE = MakeHResult(0x87030102);
// A PCM sample count that does not fit the bytes (count x block align).
inline constexpr HRESULT VEKCORE_E_SAMPLE_MISMATCH = MakeHResult(0x87030103);
// Audio written to a file made without an audio stream.
inline constexpr HRESULT VEKCORE_E_NO_AUDIO_STREAM = MakeHResult(0x87030104);
// The file would pass what its form can hold: 1 GiB without the OpenDML
// flag, 256 segments of 1 GiB with it.
inline constexpr HRESULT VEKCORE_E_FILE_TOO_LARGE = MakeHResult(0x87030105);

// Create's flag: a file beyond 1 GiB goes on in the OpenDML form (further
// RIFF 'AVIX' segments, each under 1 GiB, with two-level indexes).
inline constexpr DWORD kVekCoreAviOpenDml = 0x400000;
// Appended to the output's name: the side file that holds the index of
// what is in the AVI so far; it has content once the AVI can be read.
inline constexpr const char16_t* kVekCoreAviIndexSuffix = u".index";

// Writes an AVI file from a ready set of headers (the main header chunk,
// the video stream header chunk and format, and the audio stream's or
// none): one chunk per video frame, the audio chunks where they are
// written, a legacy index and the OpenDML indexes. Each call before Create
// or after Finish is VEKCORE_E_NOT_OPEN; after a failed write every call
// gives that failure again. The layout is in docs/makerlib-vekcore.md.
struct IVekCoreAviWriter : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreAviWriter;

    // slot 3: video frames and audio samples written so far.
    virtual HRESULT GetCounts(LONGLONG* frames, LONGLONG* samples) = 0;
    // slot 4: the bytes of the AVI file so far, buffered ones included.
    virtual HRESULT GetFileSize(ULONGLONG* bytes) = 0;
    // slot 5: makes the file at `path` (emptied) and its empty side file.
    // `flags` 0 or kVekCoreAviOpenDml; `audioStreamHeader` and
    // `audioFormat` both null for a file without audio; `audioPeriod`, the
    // frames after which the audio's samples per frame repeat, at least 1;
    // `reserved` 0. Headers whose tags, sizes or stream types are not an
    // AVI's are E_INVALIDARG. The platform's error when the file cannot be
    // made.
    virtual HRESULT Create(LPCWSTR path, DWORD flags, const BYTE* mainHeader, const BYTE* videoStreamHeader,
        const BYTE* videoFormat, const BYTE* audioStreamHeader, const BYTE* audioFormat, LONG audioPeriod,
        DWORD reserved) = 0;
    // slot 6: one video frame, a key frame (`flags` 0). Above the video
    // stream header's buffer size (when it gives one) the frame is
    // VEKCORE_E_CHUNK_TOO_LARGE and nothing is written.
    virtual HRESULT WriteVideo(const void* data, DWORD bytes, DWORD flags) = 0;
    // slot 7: one audio chunk of `samples` samples (`flags` 0). For PCM,
    // `bytes` must be `samples` x the format's block align.
    virtual HRESULT WriteAudio(const void* data, DWORD bytes, DWORD samples, DWORD flags) = 0;
    // slot 8: what is buffered goes to the file, the headers give the
    // counts so far, and the side file gets the index of every chunk now
    // in the file: from the first frame on, the file as it stands reads.
    virtual HRESULT Flush() = 0;
    // slot 9: the indexes, the final headers and the side file; closes.
    virtual HRESULT Finish() = 0;
    // slots 10 to 16: not provided (E_NOTIMPL).
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    // slot 17: the video's field layout, as a video description's
    // GetFieldLayoutValue gives it: 0 for none; with the option
    // kVekCoreLayoutVideoProperties the layout goes into the file's video
    // properties ('vprp'). A value that describes no layout is E_INVALIDARG.
    virtual HRESULT SetValue(DWORD value) = 0;
};

// Registers "VekCore.DLL" in the program's folder with its exports
// DllGetClassObject and DllCanUnloadNow.
HMODULE RegisterVekCoreModule();
// How many of the library's objects (class objects included) are alive.
LONG GetVekCoreObjectCount();
