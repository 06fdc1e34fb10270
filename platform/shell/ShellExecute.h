#pragma once
// ShellExecuteW as the programs use it: the verb "open" on a folder shows
// the folder in the desktop's file manager through the desktop's opener
// (DesktopOpener.h). Nothing else is started: what a caller hands over
// may be text a user typed, and a program or an address named there must
// not be run.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

// The results of 32 or less.
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

// "open" (in any case) on an existing folder starts the opener with the
// folder's absolute path and returns at once with a value above 32; the
// parameters, folder and show state change nothing. A target that is no
// existing folder gives SE_ERR_FNF, another verb or an opener that is
// missing or cannot be started SE_ERR_NOASSOC, and nothing starts.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
