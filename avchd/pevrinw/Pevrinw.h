#pragma once
// Pevrinw, the AVCHD previewer: its entry, its settings in the converter's
// key, the binding to the preview library Peekcore, the preview loop over
// the files of its command line and the library callback that turns the
// window's requests into orders (docs/avchd-pevrinw.md). It shares the
// converters' slot and core budget (avchd/common/InstanceSlots.h). ANSI
// texts (UTF-8), process globals, one thread.

#include "makerlibs/peekcore/Peekcore.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

#include <string>

// The previewer's string table.
constexpr UINT IDS_PREVIEW_FAILED = 1;   // "Preview has failed."
constexpr UINT IDS_PREVIEW_NO_READ = 2;  // "%s could not read."
constexpr UINT IDS_PREVIEW_NO_START = 3; // "%s could not execute."
constexpr UINT IDS_PREVIEW_CANNOT = 4;   // "Can not preview."

constexpr int kPrevDllBytes = 260; // PrevDLL's most bytes, its end included

// Settings (LoadPreviewSettings).
extern BOOL g_bPreviewDownMix;           // "2/0" instead of "3/2"
extern BOOL g_bPreviewDropMode;          // the library may drop late pictures
extern char g_szPrevDLL[kPrevDllBytes];  // empty: "Peekcore.dll"
extern BOOL g_bStartMaximized;           // PrevWndS as read at the start
extern BOOL g_bStartFullScreen;          // PrevWndF as read at the start

// The binding: loaded for each file, unloaded after it.
extern HMODULE g_hPreviewLibrary;
extern PeekcoreEntry g_pfnPeekcore;

// The preview of the file at hand (the byte counters and the file index
// are the conversion run's, avchd/common/ConversionRun.h).
extern int g_nPlayState;           // 0 playing, 1 paused
extern BOOL g_bRendererSeen;       // the library handed a renderer over for this file
extern char g_szPreviewTitle[4096]; // the file's title for the caption

// The previewer's entry: the lock, the slot table, the settings, the
// arguments, the claim, the instance window, the preview window, the loop
// and the ending; 1 when every file was previewed to its end.
int PevrinwMain(HINSTANCE instance, LPSTR commandTail, int showState);
// Every global of the previewer as the program starts.
void ResetPreviewerGlobals();

void LoadPreviewSettings();
// PrevWndX, PrevWndY, PrevWndS and PrevWndF as REG_DWORD.
void SaveWindowPlacement();

// 1 when loaded (or already so); -15 when the module or its entry is missing.
ResultCode LoadPreviewLibrary();
void UnloadPreviewLibrary();

// Takes every argument 1..count-1 that starts with '-' out of the vector
// (the rest move down in order) and interprets none; the file count.
int DropOptionArguments(int count, char** vector);
// Starts the converter launcher beside this program, without arguments;
// string 3 with its path in a plain box when it cannot be started. 1 when
// it started.
int StartConverterLauncher();

// Previews the files 1..count in order; 1 when every one played to its end.
int PreviewInputs(int count, char** vector);
// The callback the library is given.
int PreviewProgress(int type, void* a, void* b, void* reserved);

// The caption of a progress report: "PEVRIN", " [xK]" for K > 1, the
// file's title and percent, the job's percent for two files or more.
std::string PreviewCaption(int cores, const char* title, int filePercent, int jobPercent, int files);
// Status part 0 for the picture `position` of the stream; empty when the
// stream's rate or length does not give a time.
std::string ElapsedText(const StreamInfo& info, int32_t position, int32_t dropped, int* seconds);
