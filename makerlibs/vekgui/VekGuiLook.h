#pragma once
// The skinned look of the dialog library: the colours (and the caption
// part) of the skin applied through VekGuiSelector, and the drawing of the
// dialogs, message boxes and controls with them. Without an applied skin
// nothing here draws: the window layer's classic look remains.
//
// The skin colours the look reads (docs/makerlib-vekgui.md): 100 dialog
// background, 101 dialog text, 102 active caption, 103 inactive caption,
// 104 caption text, 105 frame border, 106 control face, 107 control text,
// 108 control edge, 109 field background (edits, lists, combo fields,
// tracks), 110 field text, 111 highlight (selection, progress, thumb), 112
// highlight text, 113 disabled text; the skin piece with id 100 (a Part
// line of the skin file) is the caption band,
// stretched. A skin that lacks a colour gets the classic one in its place.

#include "platform/base/WinTypes.h"

struct CVekGuiColors {
    COLORREF dialog { 0 };
    COLORREF dialogText { 0 };
    COLORREF caption { 0 };
    COLORREF captionInactive { 0 };
    COLORREF captionText { 0 };
    COLORREF frame { 0 };
    COLORREF face { 0 };
    COLORREF faceText { 0 };
    COLORREF edge { 0 };
    COLORREF field { 0 };
    COLORREF fieldText { 0 };
    COLORREF highlight { 0 };
    COLORREF highlightText { 0 };
    COLORREF disabledText { 0 };
};

// The skin colour ids, in the order of CVekGuiColors.
constexpr LONG kVekGuiFirstLookColor = 100;
constexpr LONG kVekGuiCaptionPart = 100;

// True with the applied skin's colours; false (classic colours) without one.
bool VekGuiSkinColors(CVekGuiColors& colors);
// A brush of that colour, kept for the process (the skins hold few colours).
HBRUSH VekGuiBrush(COLORREF color);

// Marks a top-level window as drawn by the look: its frame, caption and
// background follow the skin. Dialogs and message boxes of the library do
// this themselves.
void VekGuiMarkSkinnedFrame(HWND hwnd);
bool VekGuiIsSkinnedFrame(HWND hwnd);
// Installs the frame look and the skinned message box once per process.
void VekGuiInstallLook();

class CDC;
class CWnd;
// The background and WM_CTLCOLOR* answers of a skinned window, for its
// handlers: the window's default handling without a skin.
HBRUSH VekGuiSkinnedCtlColor(CWnd& window, CDC* dc, CWnd* control, UINT ctlColor);
BOOL VekGuiSkinnedEraseBkgnd(CWnd& window, CDC* dc);
// Draws a window the library did not make (a message box's, a file
// dialog's) in the look: its frame and background, its controls' colours,
// and its push buttons, combo boxes and edits that no object is bound to.
void VekGuiSkinWindow(HWND window);

// WM_CTLCOLOR* answers of a skinned dialog: the context's colours set, the
// background brush returned.
HBRUSH VekGuiControlColor(HDC dc, UINT ctlColor, const CVekGuiColors& colors);

// Each control's whole client area, in its current state. They return
// false (and draw nothing) for kinds the look leaves to the classic drawing
// (owner-drawn buttons, buttons with pictures).
bool VekGuiPaintButton(HWND button, HDC dc, const CVekGuiColors& colors);
void VekGuiPaintCombo(HWND combo, HDC dc, const CVekGuiColors& colors);
void VekGuiPaintProgress(HWND progress, HDC dc, const CVekGuiColors& colors);
void VekGuiPaintTab(HWND tab, HDC dc, const CVekGuiColors& colors);
// The light tab strip: no page and no frames, the tabs' texts on the face
// colour, the selected tab in the highlight colours, one edge line below.
void VekGuiPaintLightTab(HWND tab, HDC dc, const CVekGuiColors& colors);
void VekGuiPaintSlider(HWND slider, HDC dc, const CVekGuiColors& colors);
void VekGuiPaintScrollBar(HWND bar, HDC dc, const CVekGuiColors& colors);
void VekGuiPaintColorStatic(HWND control, HDC dc, COLORREF back, COLORREF text);
// The non-client border of a field (an edit's client edge), flat.
void VekGuiPaintFieldBorder(HWND field, const CVekGuiColors& colors);
// A splitter's bar: the control face between two lines of the edge along
// its length.
void VekGuiPaintSplitterBar(HDC dc, const RECT& bar, const CVekGuiColors& colors);
// A list view takes the skin's field colours (background, text background,
// text) when they are not its colours already; nothing without a skin.
void VekGuiTakeListColors(HWND list);
// The same for a tree view (background and text).
void VekGuiTakeTreeColors(HWND tree);

// Marks a menu (and every popup under it) as drawn by the look when it is
// tracked; unmark it before it is destroyed.
void VekGuiMarkSkinnedMenu(HMENU menu, bool skinned);
bool VekGuiIsSkinnedMenu(HMENU menu);
