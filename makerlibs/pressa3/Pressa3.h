#pragma once
// Pressa3, the maker's still encoder, as the programs call it: it encodes
// pictures that the caller's frame callback fills into its 4:2:0 planes as
// MPEG-2 intra pictures, each led by a sequence header (with the given
// size, aspect, frame rate, bitrate and VBV buffer size) and a closed GOP
// header, so that every picture stands alone as a still.
//
// The three entries are exported by name from the module "Pressa3.dll"
// (RegisterPressa3Module). A picture larger than the VBV buffer is encoded
// again with a coarser quantiser, so a still always fits the buffer.

#include "platform/base/WinTypes.h"

constexpr const char16_t* kPressa3ModuleName = u"Pressa3.dll";
constexpr const char* kMveInitializeName = "_mve_initialize@4";
constexpr const char* kMveEncodeName = "_mve_encode@4";
constexpr const char* kMveDeinitializeName = "_mve_deinitialize@4";

// Word 0 of the parameter record; any other value is refused.
constexpr DWORD MVE_IDENTIFICATION = 0x3341564D; // "MVA3"

// Results of _mve_encode.
constexpr DWORD MVE_OK = 0;
constexpr DWORD MVE_E_PARAMETER = 1; // a null or finished handle
constexpr DWORD MVE_E_NO_PICTURE = 2; // the frame callback delivered nothing
constexpr DWORD MVE_E_ENCODE = 3;    // libavcodec failed, or no quantiser fits the buffer
constexpr DWORD MVE_E_MEMORY = 4;

// How the pictures are coded (9 words).
struct MveOptions {
    DWORD quality { 100 };       // 1 to 100: the first quantiser tried, 2 at 100, 31 at 1
    DWORD reserved1 { 0 };
    DWORD quantiserStep { 4 };   // how far the quantiser rises when a picture overflows the buffer
    DWORD dcPrecision { 8 };     // bits of the intra DC coefficients: 8 to 10
    BYTE progressive { 1 };      // 1 progressive frames, 0 interlaced with the top field first
    BYTE reserved4[3] {};
    DWORD intraVlc { 1 };        // the MPEG-2 intra VLC table
    DWORD nonLinearQuant { 1 };  // the non-linear quantiser scale
    DWORD alternateScan { 0 };
    DWORD attempts { 8 };        // encodings tried per picture before giving up
};
static_assert(sizeof(MveOptions) == 36);

struct MveHandle;

// The planes the frame callback fills: Y at the picture's size, Cb and Cr
// at half its width and height.
struct MveFrame {
    BYTE* planes[3] {};
    DWORD pitches[3] {};
    DWORD width { 0 };
    DWORD height { 0 };
    DWORD number { 0 };          // 0 for the first picture
};

// 1 when the frame holds a picture, 0 when there is none (the encoding
// ends with the pictures delivered so far).
using MveFrameCallback = BOOL (*)(MveHandle* handle, MveFrame* frame);

// What _mve_initialize takes (18 words).
struct MveParams {
    DWORD identification { MVE_IDENTIFICATION };
    const MveOptions* options { nullptr }; // null: the defaults above
    DWORD reserved2 { 0 };
    DWORD reserved3 { 0 };
    DWORD width { 720 };
    DWORD height { 480 };
    DWORD aspectCode { 2 };      // MPEG-2: 1 square pixels, 2 4:3, 3 16:9, 4 2.21:1
    DWORD vbvBytes { 229376 };   // the VBV buffer; each coded picture stays within it
    DWORD bitrate { 8000000 };   // bit/s, written into the sequence header
    DWORD frameRateCode { 4 };   // MPEG: 1 23.976, 2 24, 3 25, 4 29.97, 5 30, 6 50, 7 59.94, 8 60
    DWORD pictures { 1 };        // at most this many frames are asked for
    DWORD reserved11 { 0 };
    DWORD reserved12 { 0 };
    DWORD reserved13 { 0 };
    MveFrameCallback frameCallback { nullptr };
    DWORD reserved15[3] {};
};

// The caller's side of the handle: its own value, and after _mve_encode
// the coded pictures (valid until _mve_deinitialize).
struct MveHandle {
    void* user { nullptr };
    const BYTE* resultData { nullptr };
    DWORD resultSize { 0 };
};

// A handle, or null for parameters it cannot encode with (another
// identification, no callback, a size or code out of range).
MveHandle* Mve_Initialize(const MveParams* params);
// Asks the frame callback for the pictures and encodes them.
DWORD Mve_Encode(MveHandle* handle);
void Mve_Deinitialize(MveHandle* handle);

using PfnMveInitialize = MveHandle* (*)(const MveParams* params);
using PfnMveEncode = DWORD (*)(MveHandle* handle);
using PfnMveDeinitialize = void (*)(MveHandle* handle);

// Registers "Pressa3.dll" in the program's folder with its three entries.
HMODULE RegisterPressa3Module();
