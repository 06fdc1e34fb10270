#pragma once
// Peekcore, the maker's preview library: plays one camera transport stream
// (H.264 and AC-3) in real time into the caller's window ("Peekcore"),
// reporting through a callback on the caller's thread and taking orders
// from the callback's answers. The previewer loads "Peekcore.dll" from the
// program's folder and calls the entry by name; what each argument means
// here is in docs/makerlib-peekcore.md.

#include "makerlibs/frameforge/Frameforge.h"
#include "platform/com/Unknown.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The renderer the library hands over while a file plays: the window's
// video area (SetVideoPosition), a repaint of the current picture into a
// context (RepaintVideo), and the stream's picture size and display aspect.
inline constexpr IID IID_IVMRWindowlessControl { 0x5D2A6C41, 0x8E1B, 0x4F07,
    { 0x9A, 0x33, 0x61, 0xC4, 0x0E, 0x7B, 0x2D, 0x18 } };

struct IVMRWindowlessControl : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVMRWindowlessControl;

    // The coded size and the display aspect (an anamorphic 1440 x 1080
    // stream gives 16 by 9); any of the four may be null.
    virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) = 0;
    // Where in the window the picture goes (client coordinates). `source`
    // must be null or the whole picture: the picture is never cropped.
    virtual HRESULT SetVideoPosition(const RECT* source, const RECT* destination) = 0;
    // Draws the current picture again into `dc` (a context on `window`).
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;

protected:
    ~IVMRWindowlessControl() = default;
};

// What the library tells of the stream (callback type 1, kind 1); the
// caller copies it whole.
struct StreamInfo {
    int32_t size;                 // 72
    int32_t width;
    int32_t height;
    int32_t rateNumerator;
    int32_t rateDenominator;
    int32_t aspectX;              // display aspect, e.g. 16 and 9
    int32_t aspectY;
    int32_t progressive;          // non-zero progressive, 0 interlaced
    int64_t pictures;             // the length in pictures (0 unknown)
    int64_t duration;             // in 90 kHz units (0 unknown)
    int32_t channels;             // 0: no audio
    int32_t sampleRate;
    int64_t fileBytes;
    int32_t outputChannels;       // what is played: 2 with "2/0", else the source's
    int32_t reserved;
};
static_assert(sizeof(StreamInfo) == 72);
static_assert(offsetof(StreamInfo, width) == 4 && offsetof(StreamInfo, height) == 8);
static_assert(offsetof(StreamInfo, rateNumerator) == 12 && offsetof(StreamInfo, rateDenominator) == 16);
static_assert(offsetof(StreamInfo, progressive) == 28 && offsetof(StreamInfo, duration) == 40);
static_assert(offsetof(StreamInfo, channels) == 48 && offsetof(StreamInfo, sampleRate) == 52);

// The callback: called on the caller's thread at least ten times a second
// while a file plays, paused too. Its answer is an order.
//  type 0, progress: `a` and `b` point to the position and the length
//    (unsigned 32-bit, one unit whatever the file's size);
//  type 1, stream data: `b` points to a 32-bit kind; kind 1: `a` is a
//    StreamInfo; kind 2: `a` points to two 32-bit values, the picture shown
//    (counted from the file's start) and 1 when a late picture was dropped
//    since the last report;
//  type 3, the renderer: `a` is the IVMRWindowlessControl, valid until the
//    next type 3; null when it is withdrawn at the end.
using PeekcoreProgress = int (*)(int type, void* a, void* b, void* reserved);

constexpr int PEEKCORE_PROGRESS = 0;
constexpr int PEEKCORE_STREAM = 1;
constexpr int PEEKCORE_RENDERER = 3;
constexpr int32_t PEEKCORE_STREAM_INFO = 1;
constexpr int32_t PEEKCORE_STREAM_PICTURE = 2;

// Orders: go on, stop (the entry gives -1), toggle pause; any negative
// answer -1 - t seeks to t/1000 of the file (t from 0 to 1000).
constexpr int PEEKCORE_GO_ON = 1;
constexpr int PEEKCORE_STOP = 0;
constexpr int PEEKCORE_TOGGLE_PAUSE = 2;
constexpr int PeekcoreSeekOrder(int thousandths) { return -1 - thousandths; }

// The entry's flags: 1 plays, 2 allows dropping late pictures.
constexpr int32_t PEEKCORE_PLAY = 1;
constexpr int32_t PEEKCORE_DROP_LATE = 2;

// Plays `input` into `window`. `unit16` is 16; `audioMix` "2/0" (a stereo
// down-mix) with `audioMode` 2, or "3/2" (the source's channels) with 1;
// `threads` the video decoder's threads, 0 for one. The reserved arguments
// are 0. Result: 1 at the end of the file, -1 when the callback stopped,
// else the converters' error codes (a missing file, a foreign format, a
// damaged stream each their own).
ResultCode Peekcore(const char* input, int32_t flags, int32_t unit16, const char* audioMix, int32_t audioMode,
    int32_t reserved6, int32_t threads, HWND window, PeekcoreProgress progress, intptr_t reserved10,
    intptr_t reserved11);

using PeekcoreEntry = decltype(&Peekcore);

constexpr const char16_t* kPeekcoreModuleName = u"Peekcore.dll";

// Registers "Peekcore.dll" with its entry in `folder` (native), by default
// the program's.
HMODULE RegisterPeekcoreModule();
HMODULE RegisterPeekcoreModule(const std::u16string& folder);
