#pragma once
// Picdec, the maker's MPEG-1/MPEG-2 video decoder, as the programs call it:
// a decoder fed with pieces of an elementary video stream, handing every
// picture in display order to the caller's callback, and a conversion of a
// picture to 24-bit rows. The entries are exported by ordinal from the
// module "Picdec.dll" (see RegisterPicdecModule); their records are typed.
//
// Picture index: the display position of a picture counted from the start
// of the first GOP after PicdecOpen: the pictures of the earlier GOPs of the
// run plus the picture's temporal reference. Pictures before the first GOP
// header, and B pictures whose forward reference was never decoded (the
// leading B pictures of an open GOP at the start of a run, or after a
// broken link), are counted but never delivered. See docs/makerlib-picdec.md.

#include "platform/base/WinTypes.h"

struct CPicdecDecoder;
using HPICDEC = CPicdecDecoder*;

struct PicdecPicture;

// Y, U and V of a picture; valid only during the callback.
struct PicdecPlanes {
    const BYTE* y { nullptr };
    const BYTE* u { nullptr };
    const BYTE* v { nullptr };
};

// `library` is the decoder handle. Returns 0. Exceptions pass through
// PicdecDecode and PicdecEndOfStream to their caller.
using PicdecPictureCallback = int (*)(void* library, const PicdecPicture* picture, const PicdecPlanes* planes);

constexpr DWORD PICDEC_FLAG_SSE2 = 0x10000;

struct PicdecOpenParams {
    void* user { nullptr }; // handed back in every picture
    PicdecPictureCallback callback { nullptr };
    const BYTE* sequenceHeader { nullptr }; // the sequence header (and its extensions)
    DWORD sequenceHeaderLength { 0 };
    DWORD flags { 0 };                      // PICDEC_FLAG_SSE2
};

// The chroma layout word: MPEG-2's chroma_format codes.
constexpr DWORD PICDEC_CHROMA_420 = 1;
constexpr DWORD PICDEC_CHROMA_422 = 2;
constexpr DWORD PICDEC_CHROMA_444 = 3;

constexpr BYTE PICDEC_PICTURE_I = 1;
constexpr BYTE PICDEC_PICTURE_P = 2;
constexpr BYTE PICDEC_PICTURE_B = 3;

struct PicdecPicture {
    void* user { nullptr };
    LONG pictureIndex { 0 };
    LONG width { 0 };
    LONG height { 0 };
    LONG lumaPitch { 0 };
    LONG lumaRows { 0 };
    LONG chromaPitch { 0 };
    LONG chromaRows { 0 };
    DWORD chromaLayout { PICDEC_CHROMA_420 };
    LONGLONG timeStamp { 0 }; // 90 kHz: the stamp of the piece the picture began in
    BYTE pictureType { 0 };   // PICDEC_PICTURE_I, _P or _B
};

constexpr DWORD PICDEC_CONVERT_VERSION = 4;
constexpr BYTE PICDEC_FORMAT_RGB24 = 2; // B, G, R bytes as in a DIB, rows top-down

struct PicdecConvertParams {
    DWORD version { PICDEC_CONVERT_VERSION };
    BYTE* destination { nullptr };
    LONG destinationPitch { 0 };
    BYTE outputFormat { PICDEC_FORMAT_RGB24 };
    DWORD chromaLayout { PICDEC_CHROMA_420 };
    const BYTE* y { nullptr };
    LONG lumaPitch { 0 };
    const BYTE* u { nullptr };
    const BYTE* v { nullptr };
    LONG chromaPitch { 0 };
    LONG width { 0 };
    LONG height { 0 };
};

// Results of Decode, EndOfStream and Convert.
constexpr LONG PICDEC_OK = 0;
constexpr LONG PICDEC_E_HANDLE = -1;
constexpr LONG PICDEC_E_PARAMETER = -2;
constexpr LONG PICDEC_E_CONVERT = -3;

// Null when the parameters lack a callback or the decoder cannot start.
HPICDEC PicdecOpen(const PicdecOpenParams* params);
void PicdecClose(HPICDEC decoder);
// Takes any piece of the stream; pictures completed by it are decoded and
// delivered at once. Broken pictures are skipped, not reported.
LONG PicdecDecode(HPICDEC decoder, const BYTE* data, DWORD length, LONGLONG timeStamp);
// Decodes what is still held and delivers the pictures held back; the
// decoder then takes a new stream (counting its GOPs afresh).
LONG PicdecEndOfStream(HPICDEC decoder);
// Works from the planes in the record, so it also converts saved copies.
// The decoder may be null.
LONG PicdecConvert(HPICDEC decoder, const PicdecConvertParams* params);

// Ordinals of the module's entries.
constexpr WORD PICDEC_ORDINAL_OPEN = 2;
constexpr WORD PICDEC_ORDINAL_CLOSE = 3;
constexpr WORD PICDEC_ORDINAL_DECODE = 5;
constexpr WORD PICDEC_ORDINAL_END_OF_STREAM = 7;
constexpr WORD PICDEC_ORDINAL_CONVERT = 10;

// Registers "Picdec.dll" in the program's folder.
HMODULE RegisterPicdecModule();
