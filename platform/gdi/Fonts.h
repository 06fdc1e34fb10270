#pragma once
// Fonts: logical fonts made into GDI objects, the faces behind them, their
// enumeration and the measuring calls.
//
// CreateFontIndirectW only keeps the record; selecting the font into a
// context (SelectObject, DeviceContext.h) finds its face (FontCatalog: the
// Windows face table, and the character set winning over the face) and
// sizes it as Windows reads the record: a negative lfHeight is the em
// height in pixels, a positive one the cell height (ascent + descent), 0 a
// cell of 16; a non-zero lfWidth stretches the glyphs horizontally so that
// the face's average character width is lfWidth. A weight of 600 or more
// takes the bold style, made bolder by hand where the face has none;
// italic likewise slants a face without an italic style.
//
// No call falls back to another face per character: a character the
// selected face lacks has advance 0 and draws nothing, so callers can see
// it and choose a font of their own for it.

#include "platform/gdi/LogFont.h"

constexpr BYTE HANGEUL_CHARSET = HANGUL_CHARSET;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;

// Null with ERROR_INVALID_PARAMETER for a null record.
HFONT CreateFontIndirectW(const LOGFONTW* font);

struct TEXTMETRICW {
    LONG tmHeight { 0 };
    LONG tmAscent { 0 };
    LONG tmDescent { 0 };
    LONG tmInternalLeading { 0 };
    LONG tmExternalLeading { 0 };
    LONG tmAveCharWidth { 0 };
    LONG tmMaxCharWidth { 0 };
    LONG tmWeight { 0 };
    LONG tmOverhang { 0 };
    LONG tmDigitizedAspectX { 96 };
    LONG tmDigitizedAspectY { 96 };
    WCHAR tmFirstChar { 0 };
    WCHAR tmLastChar { 0 };
    WCHAR tmDefaultChar { 0 };
    WCHAR tmBreakChar { 0 };
    BYTE tmItalic { 0 };
    BYTE tmUnderlined { 0 };
    BYTE tmStruckOut { 0 };
    BYTE tmPitchAndFamily { 0 };
    BYTE tmCharSet { 0 };
};

struct NEWTEXTMETRICW : TEXTMETRICW {
    DWORD ntmFlags { 0 };
    UINT ntmSizeEM { 0 };
    UINT ntmCellHeight { 0 };
    UINT ntmAvgWidth { 0 };
};

struct FONTSIGNATURE {
    DWORD fsUsb[4] {};
    DWORD fsCsb[2] {};
};

struct NEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[64] {};
    WCHAR elfStyle[32] {};
    WCHAR elfScript[32] {};
};

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
constexpr BYTE TMPF_FIXED_PITCH = 0x01; // set for a face that is NOT fixed pitch, as on Windows
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

// The callback gets an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW behind the
// two pointers; a return of 0 stops the enumeration.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data);

// Lists the installed faces matching lfFaceName (a Windows face name of the
// face table or an installed family; an empty name lists every family),
// one entry per character set the face covers (DEFAULT_CHARSET) or only
// the character set asked for. Entries come in the order of the character
// set table (docs/platform-gdi.md) and carry the face name as asked; the
// metrics are those of the face at an em height of 16 pixels. The context
// may be null. Returns the callback's last answer, 1 when nothing was
// listed.
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW callback, LPARAM data, DWORD flags);

// Lists the faces a context can make, one entry a face: without a face
// name every installed family (scalable ones as TRUETYPE_FONTTYPE, bitmap
// ones as RASTER_FONTTYPE) and each Windows face name of the face table
// whose installed face is there ("Arial"); with one, that face when it
// stands for an installed family. Each entry carries the first character
// set its face covers (ANSI_CHARSET when it covers none of the table's).
// The callback gets an ENUMLOGFONTW-sized record (the LOGFONTW, full name
// and style) and a NEWTEXTMETRICW. Returns the callback's last answer, 1
// when nothing was listed.
int EnumFontsW(HDC dc, LPCWSTR face, FONTENUMPROCW callback, LPARAM data);

constexpr DWORD GCP_DBCS = 0x0001;
constexpr DWORD GCP_REORDER = 0x0002;
constexpr DWORD GCP_USEKERNING = 0x0008;
constexpr DWORD GCP_GLYPHSHAPE = 0x0010;
constexpr DWORD GCP_LIGATE = 0x0020;
constexpr DWORD GCP_DIACRITIC = 0x0100;
constexpr DWORD GCP_KASHIDA = 0x0400;
constexpr DWORD GCP_ERROR = 0x8000;
constexpr DWORD GCP_MAXEXTENT = 0x00100000;
constexpr DWORD FLI_MASK = 0x103B;
constexpr BYTE GCPCLASS_LATIN = 1;

// What the selected font's language needs of GetCharacterPlacementW:
// GCP_DBCS for the Chinese, Japanese and Korean character sets,
// GCP_REORDER and GCP_DIACRITIC for Hebrew and Arabic (Arabic also
// GCP_GLYPHSHAPE, GCP_LIGATE and GCP_KASHIDA), GCP_DIACRITIC for Thai and
// Vietnamese, GCP_USEKERNING when the face has kerning. GCP_ERROR for an
// unknown context or a font without a face.
DWORD GetFontLanguageInfo(HDC dc);

struct GCP_RESULTSW {
    DWORD lStructSize { sizeof(GCP_RESULTSW) };
    LPWSTR lpOutString { nullptr };
    UINT* lpOrder { nullptr };
    int* lpDx { nullptr };
    int* lpCaretPos { nullptr };
    LPSTR lpClass { nullptr };
    LPWSTR lpGlyphs { nullptr };
    UINT nGlyphs { 0 };
    int nMaxFit { 0 };
};

// Shapes the string with the selected font (HarfBuzz; kerning only with
// GCP_USEKERNING, no Latin ligatures, as GDI draws). Each character's
// distance (lpDx) is the advance of the glyphs of its cluster, given to the
// cluster's first character; a character the face lacks has 0. nGlyphs in
// becomes the glyphs given back. The result holds the width in its low word
// and the font's cell height in its high word; 0 on failure.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags);

constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 0x0001;

// The selected font's own glyph of each UTF-16 unit, never a fallback
// face's: a unit the face lacks gets 0, or 0xFFFF with
// GGI_MARK_NONEXISTING_GLYPHS, so a caller can choose a font of its own for
// it. The count done, or GDI_ERROR.
DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, LPWORD indices, DWORD flags);

struct ABC {
    int abcA { 0 };
    UINT abcB { 0 };
    int abcC { 0 };
};

// For each character from `first` to `last`: the ink's left offset (A),
// the ink's width (B) and what is left of the advance (C), so A + B + C is
// the advance. A character the face lacks is 0, 0, 0.
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* widths);
