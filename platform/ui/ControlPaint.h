#pragma once
// How the standard controls paint themselves, in the classic look and the
// system colours. Each painter handles the control's WM_PAINT (BeginPaint to
// EndPaint). Backgrounds come from the parent's WM_CTLCOLOR* answer, so a
// dialog that colours its controls is honoured; text is drawn with the
// control's WM_SETFONT font, grey when the control is disabled.
// Internal to the window layer.

#include "platform/ui/WindowTypes.h"

void PaintButton(HWND hwnd, UINT check, bool pushed, bool focused, HANDLE image);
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
void PaintTrackBar(HWND hwnd, int min, int max, int pos);
void PaintScrollBar(HWND hwnd, int min, int max, int page, int pos);
