#pragma once
// The previewer's main window "PEVRIN": the video the preview library
// renders into it, a tool row (play and pause buttons, the position
// trackbar) and a three-part status bar; a double click switches between the
// framed window and full screen (docs/avchd-pevrinw.md). The window never
// calls the library: it sets the request flags below, which the library
// callback turns into orders, and paints through the renderer the callback
// handed over. ANSI texts, process globals, one thread.

#include "makerlibs/peekcore/Peekcore.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

constexpr int IDC_PREVIEW_STATUS = 28;
constexpr int IDC_PREVIEW_TOOLBAR = 29;
constexpr int IDC_PREVIEW_TRACKBAR = 30;
constexpr WORD IDM_PREVIEW_PLAY = 0xA803;
constexpr WORD IDM_PREVIEW_PAUSE = 0xA805;
constexpr WORD IDB_PREVIEW_BUTTONS = 102;

constexpr int kToolRowHeight = 30;
constexpr int kToolStripWidth = 54;
constexpr int kTrackbarRange = 1000;
constexpr int kTrackbarTicks = 100;
constexpr int kNothingShown = 0x7FFFFFFF; // a last shown value before the first

// What the window and the library callback share.
extern IVMRWindowlessControl* g_pPreviewRenderer; // none until the library hands one over
extern int g_nPlayPauseRequest;  // set by the toolbar; the callback decides which way
extern int g_nSeekRequest;       // set when a trackbar move ends
extern int g_nSeekTarget;        // 0..1000
extern int g_nSeekInProgress;
extern int g_nStopRequest;       // set by closing the window
extern StreamInfo g_streamInfo;  // the stream data of the file at hand (size 0: none yet)
// The callback's last shown file percent, job percent, trackbar position and
// elapsed seconds; kNothingShown forces the next report to show them.
extern int g_nLastFilePercent;
extern int g_nLastJobPercent;
extern int g_nLastTrackbarPos;
extern int g_nLastElapsed;

// The placement saved at exit: PrevWndX, PrevWndY (CW_USEDEFAULT until
// known), PrevWndS (1 maximised) and PrevWndF (1 full screen).
extern int g_nPrevWndX;
extern int g_nPrevWndY;
extern int g_nPrevWndS;
extern int g_nPrevWndF;

// The window and its controls; null when there are none.
extern HWND g_hPreviewWnd;
extern HWND g_hPreviewStatus;
extern HWND g_hToolStrip;
extern HWND g_hPreviewToolbar;
extern HWND g_hPreviewTrackbar;
extern int g_nStatusHeight;
extern BOOL g_bFullScreen;
extern BOOL g_bTrackbarHeld; // the left button is held on the trackbar

// Registers "PEVRIN", creates it at (PrevWndX, PrevWndY) with no size, shows
// and updates it; 1 when the window was created, else 0.
int CreatePreviewWindow();
void CreatePreviewControls(HWND window);
// Gives the trackbar its own procedure back, then destroys the controls.
void DestroyPreviewControls();
void EnableToolbarButtons(BOOL play, BOOL pause);
// Sizes the window for the renderer's video (half size from 720 lines up)
// and brings a window that lies off the work area to the desktop's corner.
void SizePreviewWindowForVideo();
// Forgets the callback's last shown values.
void ResetLastShownValues();
// Shows the cursor again when full screen hid it.
void RestorePreviewCursor();

// Part 0 of the status bar: the stream's length, video and audio, each only
// when known.
void FormatStreamStatus(const StreamInfo& info, char* text, size_t size);
// The client size a video of this height and display aspect gets (the
// status bar's height included); an aspect height of 0 counts as 1080 lines
// at 16:9, the size for a renderer that cannot tell.
SIZE PreviewClientSize(LONG height, LONG aspectX, LONG aspectY, int statusHeight);

LRESULT PreviewWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ToolStripWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
