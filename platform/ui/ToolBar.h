#pragma once
// "ToolbarWindow32": a row of buttons whose pictures come from one bitmap
// strip (CreateToolbarEx), separators between them. A click on an enabled
// button sends the toolbar's parent WM_COMMAND with the button's command id
// (the toolbar as lParam). TB_ENABLEBUTTON greys a button (its picture
// embossed, as the classic look shows it) and makes it deaf to the mouse.
// On WM_SIZE (its parent forwards it) the toolbar takes its parent's client
// width; it goes to the parent's top unless CCS_NOPARENTALIGN, keeping its
// place then. CCS_NODIVIDER leaves out the etched line along its top.

#include "platform/ui/WindowTypes.h"

constexpr DWORD CCS_TOP = 0x1;
constexpr DWORD CCS_NOMOVEY = 0x2;
constexpr DWORD CCS_BOTTOM = 0x3;
constexpr DWORD CCS_NORESIZE = 0x4;
constexpr DWORD CCS_NOPARENTALIGN = 0x8;
constexpr DWORD CCS_ADJUSTABLE = 0x20;
constexpr DWORD CCS_NODIVIDER = 0x40;

constexpr BYTE TBSTATE_CHECKED = 0x01;
constexpr BYTE TBSTATE_PRESSED = 0x02;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTATE_HIDDEN = 0x08;

constexpr BYTE TBSTYLE_BUTTON = 0x00;
constexpr BYTE TBSTYLE_SEP = 0x01;

constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
constexpr UINT TB_GETITEMRECT = WM_USER + 29;
constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;

struct TBBUTTON {
    int iBitmap { 0 };
    int idCommand { 0 };
    BYTE fsState { 0 };
    BYTE fsStyle { 0 };
    BYTE bReserved[6] {};
    DWORD_PTR dwData { 0 };
    INT_PTR iString { 0 };
};

constexpr LPCWSTR TOOLBARCLASSNAMEW = u"ToolbarWindow32";

// A toolbar child of `parent` with id `id` (style gets WS_CHILD), its
// pictures `dxBitmap` x `dyBitmap` each, side by side in the BITMAP
// resource `bitmapId` of `bitmapModule`; buttons `dxButton` x `dyButton`
// (0: the picture and 7 pixels each way). Null when the bitmap cannot be
// loaded, the record size is not sizeof(TBBUTTON) or the window cannot be
// made.
HWND CreateToolbarEx(HWND parent, DWORD style, UINT id, int bitmapCount, HINSTANCE bitmapModule, UINT_PTR bitmapId,
    const TBBUTTON* buttons, int buttonCount, int dxButton, int dyButton, int dxBitmap, int dyBitmap,
    UINT structSize);

LRESULT ToolBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
