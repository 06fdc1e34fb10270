#pragma once
// VekExDlg, the maker's colour selection dialog, as Discwright calls it: a
// selector object made by CreateColorSelect whose ColorDialog shows a
// modal, skinned dialog with basic colour swatches, red, green and blue
// fields and a preview of the colour. The programs link it directly.
//
// The dialog is an ordinary dialog window (class kVekColorDialogClass):
// clicking a swatch or typing a number (0 to 255) in a field changes the
// colour, OK (or Enter) keeps it and Cancel (or Escape, or closing the
// window) leaves it. Its controls carry the ids below, so a program's
// tests answer it as they answer any dialog.

#include "platform/com/Unknown.h"
#include "platform/ui/WindowTypes.h"

inline constexpr IID IID_IVekColorSelect { 0x6B1F0C52, 0x93A4, 0x4E07, { 0xB1, 0x5D, 0x2C, 0x71, 0x88, 0x0E, 0x4A, 0x93 } };

// CreateColorSelect's flags (Discwright gives both in its Lumen mode, none
// otherwise).
// Video levels: each channel is held to 16..235, the range a DVD player
// shows without clipping; the fields take only those numbers, the swatches
// show their colours held to it, and so is the colour handed back.
constexpr DWORD VEKCOLORSELECT_VIDEOLEVELS = 0x1;
// Swatches only: the fields show the numbers but cannot be typed in.
constexpr DWORD VEKCOLORSELECT_SWATCHESONLY = 0x2;

inline constexpr LPCWSTR kVekColorDialogClass = u"VekExDlg.ColorDialog";
constexpr int kVekColorSwatchFirst = 1200; // the basic colours, row by row
constexpr int kVekColorSwatchCount = 32;   // 8 columns, 4 rows
constexpr int kVekColorRed = 1103;
constexpr int kVekColorGreen = 1104;
constexpr int kVekColorBlue = 1105;
constexpr int kVekColorPreview = 1106;

struct IVekColorSelect : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekColorSelect;

    // Shows the colour dialog modally over `owner`'s top-level window
    // (disabled meanwhile; null: no owner). `color` is the colour shown
    // first and, on OK, the colour chosen; Cancel leaves it as it was.
    // `swatch`: the basic colour selected at first, -1 for the one equal to
    // the colour (none when no swatch is). `x`, `y`: the dialog's top-left
    // corner on the screen; (0, 0) centres it on the owner. Non-zero on OK;
    // 0 on Cancel, and for a null colour or a dialog that could not be made.
    virtual int ColorDialog(COLORREF* color, int swatch, int x, int y, HWND owner) = 0;
};

// A new selector (the caller releases it) with the VEKCOLORSELECT_ flags;
// E_POINTER for a null `selector`, E_INVALIDARG for other flags.
HRESULT CreateColorSelect(IVekColorSelect** selector, DWORD flags);

// The basic colour `index` (0 to 31) as the dialog shows it without flags.
COLORREF VekColorSwatch(int index);
