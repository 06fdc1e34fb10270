#pragma once
// What the windowed converter's job shares between its start-up, the
// worker split and the conversion run: the settings it converts with, the
// job's per-output mutexes, the input title of the file at hand, and the
// small routines around them (resource strings, output names, file sizes,
// the read error box). ANSI texts (UTF-8), process globals, one thread.

#include "platform/base/WinTypes.h"

#include <string>

// Paths and arguments keep the system's own limit (PATH_MAX), never cut to
// 260 bytes: a cut path names another file.
constexpr int kConverterPathBytes = 4096;

// Settings the run converts with (the converter's settings load them).
extern char g_szTargetFolder[kConverterPathBytes]; // empty: beside each source
extern char g_szConvDLL[kConverterPathBytes];      // empty: "Frameforge.dll"
extern BOOL g_bDownMix;                            // "2/0" instead of "3/2"
// The converter's instance: its resources and the owner of its dialogs.
extern HINSTANCE g_hConverterInstance;
// The icon "MYICON2" of the converter's dialogs (none: the class's own).
extern HICON g_hConverterIcon;

// The title of the input at hand, as MakeOutputPath took it.
extern char g_szInputTitle[kConverterPathBytes];

// One named mutex per input of the job (index = job-list index - 1), from
// the output check until the run ends.
extern HANDLE* g_phOutputMutexes;
extern int g_nOutputMutexCount;

// The string `id` of the converter's table, in one of two buffers used in
// turn, so that two results can go into one call. Empty when there is none.
LPCSTR ResourceString(UINT id);
// The string `id` with `argument` in place of its "%s"; the text never acts
// as a format of its own.
std::string ResourceStringWith(UINT id, const std::string& argument);

// `source` up to its extension (the last '.' of its last path component;
// all of it when that has none) followed by ".avi", into
// kConverterPathBytes bytes (cut before a whole character when longer).
void MakeOutputName(LPCSTR source, LPSTR destination);
// The output of `input`: beside it, or in g_szTargetFolder under the
// input's title; the title goes into g_szInputTitle.
void MakeOutputPath(LPCSTR input, LPSTR destination);
// The file's size; -1 when it cannot be opened for reading or sized.
LONGLONG GetFileSize64(LPCSTR path);
// String 2 with the path, and " (text)" of `code` when it is not 0, in a
// topmost box without owner or caption.
void ShowReadError(LPCSTR path, int code);
// Closes and forgets every output mutex.
void CloseOutputMutexes();
