#pragma once
// The windowed converter's binding to Frameforge, the texts of its result
// codes, the preparation pass and the conversion loop with their dialog
// "MYDLG", the progress callback with its cancel, the percentage bars and
// the grid in which the progress dialogs of several converters sit
// (docs/avchd-common.md). ANSI texts, process globals, one thread.

#include "makerlibs/frameforge/Frameforge.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

// The controls of "MYDLG".
constexpr int IDC_CONVERT_TITLE = 1001;  // the input's title
constexpr int IDC_CONVERT_FILE = 1002;   // the bar of the file at hand
constexpr int IDC_CONVERT_JOB = 1003;    // the bar of the whole job
constexpr int IDC_CONVERT_TARGET = 1004; // the target folder line
constexpr int IDC_CONVERT_SOUND = 1005;  // the sound line

constexpr COLORREF kBarFileColor = RGB(0, 255, 255);  // cyan
constexpr COLORREF kBarJobColor = RGB(0, 128, 255);   // azure
constexpr COLORREF kBarRestColor = RGB(192, 192, 192); // grey

constexpr ResultCode FRAMEFORGE_E_DLL_LOAD = -15;

// The binding: loaded on demand, unloaded after the preparation pass and
// after every converted file.
extern HMODULE g_hConversionLibrary;
extern FrameforgeEntry g_pfnFrameforge;
extern FrameforgeExEntry g_pfnFrameforgeEx;

// Progress of the conversion run.
extern LONGLONG g_llJobBytes;       // the sizes of all inputs
extern LONGLONG g_llConvertedBytes; // of the inputs already converted
extern LONGLONG g_llCurrentSize;    // of the input at hand
extern int g_nCurrentInput;         // its index, from 0
extern int g_nJobInputs;            // the inputs of the run
extern int g_nCancelRequested;      // set by a dialog's Cancel, cleared when the callback reports it
extern HWND g_hProgressDialog;      // the open "MYDLG", either pass; null when none

// 1 when loaded (or already so); -15 when the module or an entry is missing.
ResultCode LoadConversionLibrary();
void UnloadConversionLibrary();

// The text of a code ("" for 0 and 1, "Error" for one not in the table).
LPCSTR ResultMessage(int code);

// The check of every input before anything is converted, with the global
// lock held; 1 to go on, 0 to stop (a failure has been shown, the output
// mutexes closed and the lock released; a Cancel shows nothing).
int PrepareInputs(int count, char** vector);
// The preparation dialog, modeless, without owner.
void ShowPrepDialog();
INT_PTR PrepDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The progress dialog, modeless, owned by `owner` (the instance window),
// shown in front; the instance window's retile and the cores' retitle then
// reach it. Null when it cannot be made.
HWND ShowProgressDialog(HWND owner);
INT_PTR ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Converts the inputs 1..count in order; 1 when none failed or was
// cancelled, else 0.
int ConvertInputs(int count, char** vector);
// The callback the conversion entry is given.
int ConversionProgress(int type, void* a, void* b, void* reserved);

// The control's left percent·width/100 pixels in `color`, the rest grey,
// "N %" in black from half its width.
void DrawPercentBar(HWND control, int percent, COLORREF color);
// Places the dialog in the grid for `count` converters, slot by slot down
// each column, the grid centred on the screen.
void TileProgressWindow(HWND dialog, int count, int slot);
void CenterWindowOnScreen(HWND window);
// Dispatches every waiting message; stops at WM_QUIT.
void PumpMessages();
// The codec's "preset" and the filter cache's flags, before the first
// conversion of a slot holder.
void PrepareCodecRegistry();

// The grid of `count` progress dialogs: rows and columns.
struct CProgressGrid {
    int rows { 1 };
    int columns { 1 };
};
CProgressGrid ProgressGridFor(int count);

// The thread count and hint the conversion entry gets for K cores and the
// limit L (arguments 7 and 8).
struct CConversionThreads {
    int threads { 0 };
    int hint { 0 };
};
CConversionThreads ConversionThreadsFor(int ownCores, int coreLimit);

// Percentages of the callback: the file's, and the job's after `converted`
// bytes and `fileBytes` of this file out of `total`; 0 for a length or
// total of 0.
int FilePercent(uint32_t position, uint32_t length);
int JobPercent(LONGLONG converted, LONGLONG currentSize, int filePercent, LONGLONG total);
