#pragma once
// Image lists: a strip of same-sized images, each with its transparency,
// drawn by index. The pixels are kept at 32 bits whatever the colour depth
// asked for: ILC_COLOR32 keeps a bitmap's alpha, the other depths make
// every pixel opaque (colours are not reduced to a palette). ILC_MASK adds
// a mask (white: transparent) to each image.
//
// Sizes are bounded before anything is allocated: each side 1..16384 and
// the whole strip at most 32 Mi pixels; an Add that would pass that fails.

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/ui/WindowTypes.h"

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLORDDB = 0x00FE;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_BLEND25 = 0x0002;
constexpr UINT ILD_FOCUS = ILD_BLEND25;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_SELECTED = ILD_BLEND50;
constexpr UINT ILD_BLEND = ILD_BLEND50;
constexpr UINT ILD_MASK = 0x0010;
constexpr UINT ILD_IMAGE = 0x0020;

constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// The bounds of every picture the GDI layer holds (ImageCodecs.h).
constexpr long long kMaxImageListPixels = static_cast<long long>(kMaxImagePixels);

// `initial` images are reserved (no more than the bound holds); the strip
// then grows by `grow` images (at least 4, in fours) when full. Null for a
// size outside the bounds.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds as many images as the bitmap is wide (one for a narrower bitmap);
// the index of the first, or -1. The bitmaps must not be selected into a
// context.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, with the mask made from the colour key: the pixels of
// `key`'s colour are transparent (in a list made with ILC_MASK).
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key);
// -1 adds the icon, stretched to the list's size; else it replaces that
// image. The image's index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
// -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
inline BOOL ImageList_RemoveAll(HIMAGELIST list) { return ImageList_Remove(list, -1); }
// ILD_NORMAL and ILD_TRANSPARENT draw the image over what is there;
// ILD_SELECTED (ILD_BLEND50) blends it half with the highlight colour,
// ILD_FOCUS (ILD_BLEND25) a quarter.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

// Sets the number of images: fewer drops the last ones, more appends blank
// (transparent) ones. FALSE past the size bound or for an unknown list.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
