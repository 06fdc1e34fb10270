#pragma once
// How the standard controls paint themselves, in the classic look and the
// system colours. Each painter handles the control's WM_PAINT (BeginPaint to
// EndPaint). Backgrounds come from the parent's WM_CTLCOLOR* answer, so a
// dialog that colours its controls is honoured; text is drawn with the
// control's WM_SETFONT font, grey when the control is disabled.
// Internal to the window layer.

#include "platform/ui/WindowTypes.h"

void PaintButton(HWND hwnd, UINT check, bool pushed, bool focused, HANDLE image);
// What a group box may paint: its client area without the shown siblings
// that lie on it (the controls it frames, usually above it and painted in
// any order with it), taken out of `dc`'s clipping.
void ExcludeFramedSiblings(HWND hwnd, HDC dc);
void PaintStatic(HWND hwnd, HANDLE image);
void PaintEdit(HWND hwnd, size_t selStart, size_t selEnd, bool focused, LONG scroll);
void PaintListBox(HWND hwnd, bool focused);
// The height of a list box's rows: its font's.
LONG ListBoxItemHeight(HWND hwnd);
void PaintComboBox(HWND hwnd, bool focused);
// The closed field's height (a line of the control's font and its frame)
// and the drop button's width at its right.
LONG ComboFieldHeight(HWND hwnd);
constexpr LONG ComboButtonWidth = 17;
void PaintProgress(HWND hwnd, int low, int high, int pos);
// `ticks` the step between the ticks (0: a tenth of the range).
void PaintTrackBar(HWND hwnd, int min, int max, int pos, int ticks = 0);
void PaintScrollBar(HWND hwnd, int min, int max, int page, int pos);

// Where the parts are, for the painting and for the mouse.
struct CTrackBarGeometry {
    RECT channel {};
    RECT thumb {};
    LONG travel { 0 }; // how far the thumb's left edge moves over the range
    LONG mid { 0 };
};
CTrackBarGeometry TrackBarGeometry(HWND hwnd, int min, int max, int pos);
// Along the bar: the arrow boxes at both ends, the thumb between them
// (thumbLength 0: none, when nothing scrolls).
struct CScrollBarGeometry {
    bool vertical { false };
    LONG length { 0 };
    LONG arrow { 0 };
    LONG thumbAt { 0 };
    LONG thumbLength { 0 };
    int range { 1 }; // positions the thumb's travel stands for
};
CScrollBarGeometry ScrollBarGeometry(HWND hwnd, int min, int max, int page, int pos);
// The same for a bar filling `r` (a window's own bars), and its drawing:
// the trough, the arrow boxes and, when enabled and something scrolls, the
// thumb, in the look of `lookOf` (the bar's control or window).
CScrollBarGeometry ScrollBarGeometryIn(const RECT& r, bool vertical, int min, int max, int page, int pos);
void DrawScrollBar(HDC dc, const RECT& r, bool vertical, bool enabled, int min, int max, int page, int pos, HWND lookOf);

// A check box's 13-pixel box, clear or ticked, in the classic look (the
// list view's check box images).
void DrawCheckBoxMark(HDC dc, const RECT& box, bool checked);
