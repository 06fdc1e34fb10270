#pragma once
// The main dialog's layout figures that need no window: the pictures it
// loads and the canvas's aspect rule. CDlgDVDMenu's layout and painting
// members (DlgDVDMenuLayout.cpp) apply them.

#include "platform/base/WinTypes.h"

// The page buttons' frame sheets (780 x 35: six cells of 130 x 35 in one
// row), button i showing kPageSheets[i]; Lumen mode has its own set.
constexpr UINT kPageSheets[5] = { 427, 428, 429, 430, 431 };
constexpr UINT kLumenPageSheets[5] = { 496, 497, 498, 499, 495 };
// The banner band, the picture area and the media picture, each in its
// normal and its Lumen form.
constexpr UINT IDB_DVDMENU_BANNER = 432;
constexpr UINT IDB_DVDMENU_BANNER_LUMEN = 500;
constexpr UINT IDB_DVDMENU_PICTURE_AREA = 434;
constexpr UINT IDB_DVDMENU_PICTURE_AREA_LUMEN = 501;
constexpr UINT IDB_DVDMENU_MEDIA = 482;
constexpr UINT IDB_DVDMENU_MEDIA_LUMEN = 426;
// The Return button's text, outside and in Lumen mode.
constexpr UINT IDS_DVDMENU_RETURN = 12956;
constexpr UINT IDS_DVDMENU_RETURN_LUMEN = 12955;

// The rectangle given the menu's aspect (16:9 when `wide`, else 4:3) in
// screen pixels of scaleX by scaleY per 10 mm, as large as fits and centred
// in it. A scale of 0 (not measured) counts as 1, so equal scales apply the
// aspect uncorrected.
void FitRectToMenuAspect(RECT& rect, BOOL wide, int scaleX, int scaleY);
