#pragma once
// Icons and picture resources. An icon is a 32-bit picture with either an
// alpha channel or a mask; drawing a masked one keeps the target where the
// mask is set (and inverts it where the picture is not black there, as
// Windows' AND-then-XOR does), an alpha one blends by its alpha.
//
// LoadBitmapW, LoadIconW and LoadImageW read the BITMAP and ICON resources
// of a module (a picture file built in with its script) in the language
// LoadStringW prefers, decoded with CImage's bounds. A null module gives the
// system's icons (IDI_*), pictures of our own drawn in code.

#include "platform/base/WinTypes.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/Modules.h"

struct ICONINFO {
    BOOL fIcon { TRUE };
    DWORD xHotspot { 0 };
    DWORD yHotspot { 0 };
    HBITMAP hbmMask { nullptr };
    HBITMAP hbmColor { nullptr };
};

constexpr UINT DI_MASK = 0x1;
constexpr UINT DI_IMAGE = 0x2;
constexpr UINT DI_NORMAL = 0x3;
constexpr UINT DI_COMPAT = 0x4;
constexpr UINT DI_DEFAULTSIZE = 0x8;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;

constexpr UINT LR_DEFAULTCOLOR = 0x0;
constexpr UINT LR_LOADFROMFILE = 0x10;
constexpr UINT LR_DEFAULTSIZE = 0x40;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_SHARED = 0x8000;

inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCEW(32512);
inline const LPCWSTR IDI_HAND = MAKEINTRESOURCEW(32513);
inline const LPCWSTR IDI_QUESTION = MAKEINTRESOURCEW(32514);
inline const LPCWSTR IDI_EXCLAMATION = MAKEINTRESOURCEW(32515);
inline const LPCWSTR IDI_ASTERISK = MAKEINTRESOURCEW(32516);
inline const LPCWSTR IDI_WINLOGO = MAKEINTRESOURCEW(32517);
inline const LPCWSTR IDI_WARNING = IDI_EXCLAMATION;
inline const LPCWSTR IDI_ERROR = IDI_HAND;
inline const LPCWSTR IDI_INFORMATION = IDI_ASTERISK;

// The size of the system's icons (SM_CXICON, SM_CYICON).
constexpr int kIconSide = 32;

// The colour bitmap gives the size; a 32-bit one whose fourth byte is set
// anywhere makes an alpha icon, else the mask (black opaque, white
// transparent) says which pixels draw. Without a colour bitmap the mask is
// twice as high: its upper half the mask, its lower half the picture.
HICON CreateIconIndirect(const ICONINFO* info);
// New bitmaps the caller deletes: a 32-bit colour one (with the alpha) and
// the mask.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// At its own size.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// cx, cy 0: the icon's size (with DI_DEFAULTSIZE the system's); a flicker
// brush fills the rectangle first. DI_MASK alone applies the mask, DI_IMAGE
// alone copies the picture, both draw the icon.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
// The system's icons and LoadIconW's shared ones stay.
BOOL DestroyIcon(HICON icon);
// The icon's size, for callers that place it.
BOOL GetIconSize(HICON icon, SIZE* size);

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
// Bitmaps and icons; cx, cy 0 keep the picture's size (LR_DEFAULTSIZE: the
// system's for icons), others stretch it. LR_LOADFROMFILE reads `name` as a
// file's path; LR_SHARED gives one icon per module and name that
// DestroyIcon leaves.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
