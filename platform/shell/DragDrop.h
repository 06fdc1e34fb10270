#pragma once
// Files dropped on windows: a window that asks for them (DragAcceptFiles,
// or WS_EX_ACCEPTFILES) gets WM_DROPFILES with an HDROP in wParam, which it
// reads with DragQueryFileW and DragQueryPoint and frees with DragFinish.
//
// A display back end (its drag-and-drop protocol) and tests hand a drag of
// a file list to FileDragEvent. The window the drag is for is the one under
// the pointer, or the nearest of its parents that accepts files.

#include "platform/ui/WindowTypes.h"

#include <string>
#include <vector>

struct HDROP__;
using HDROP = HDROP__*;

void DragAcceptFiles(HWND hwnd, BOOL accept);

// index 0xFFFFFFFF: the number of files. A null buffer: the length of that
// path in characters, without the terminator. Otherwise the path, cut to
// fit `chars` with its terminator: the characters copied. 0 for a bad handle
// or index.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT chars);
// Where the files were dropped, in the window's client coordinates; TRUE
// when that lies in its client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

enum class FileDragStep { Enter, Over, Leave, Drop };
// One step of a drag of `files` (native paths, UTF-16) with the pointer at
// `screen`. TRUE when a window there takes them (for the back end to show);
// Leave answers FALSE. Drop posts WM_DROPFILES to that window; where no window
// accepts files, or the list is empty, nothing is sent.
BOOL FileDragEvent(FileDragStep step, POINT screen, const std::vector<std::u16string>& files);

// A drop handle of these files at a client point, as an OLE data object
// hands out for CF_HDROP; DragFinish frees it.
HDROP MakeFileDrop(const std::vector<std::u16string>& files, POINT client, BOOL inClient);
