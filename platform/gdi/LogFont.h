#pragma once
// The logical font record (LOGFONTW) in its 92-byte layout, with the
// constants that fill it. Only the record: fonts are made from it by the
// text layer.

#include "platform/base/WinTypes.h"

#include <cstddef>

constexpr int LF_FACESIZE = 32;

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE OEM_CHARSET = 255;

constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;

constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;

constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

// A negative height asks for that character height in pixels, a positive
// one for that cell height; a width of 0 lets the font choose.
struct LOGFONTW {
    LONG lfHeight { 0 };
    LONG lfWidth { 0 };
    LONG lfEscapement { 0 };
    LONG lfOrientation { 0 };
    LONG lfWeight { 0 };
    BYTE lfItalic { 0 };
    BYTE lfUnderline { 0 };
    BYTE lfStrikeOut { 0 };
    BYTE lfCharSet { 0 };
    BYTE lfOutPrecision { 0 };
    BYTE lfClipPrecision { 0 };
    BYTE lfQuality { 0 };
    BYTE lfPitchAndFamily { 0 };
    WCHAR lfFaceName[LF_FACESIZE] {};
};
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfItalic) == 20 && offsetof(LOGFONTW, lfFaceName) == 28);
using LOGFONT = LOGFONTW;
