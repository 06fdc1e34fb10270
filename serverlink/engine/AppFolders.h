#pragma once
// The program's folder, the system's special folders and the default
// destination folder.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// The buffers these fill hold kFolderBufferChars characters.
constexpr DWORD kFolderBufferChars = 520;

// The folder of the module's file (null: the program), with its trailing
// separator. FALSE for an unknown module or a path that does not fit.
BOOL GetModuleFolderPath(HMODULE module, LPWSTR buffer);
// The program's folder; empty on failure.
CString GetModuleFolder();
// The special folder of the CSIDL value (with CSIDL_FLAG_CREATE to create
// it when missing), without a trailing separator.
BOOL GetSpecialFolderBuffer(int csidl, LPWSTR buffer);
CString GetSpecialFolderPath(int csidl, BOOL create);
// The user's videos folder (created when missing); else "Videos" in the
// documents folder when it exists or can be made; else the home folder;
// else the temporary folder. Never the root.
CString GetDefaultOutputFolder();
