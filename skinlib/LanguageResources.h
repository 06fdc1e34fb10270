#pragma once
// The language resource library of a windowed program: the editor names
// the language (HKCU ...\App\Resource "Language") and the libraries' folder
// (HKLM ...\App\Resource "Folder"); a library found for it and built for
// this version of the program (the same version string) becomes the
// framework's resource module, with the program's own resources behind it.
// A library is a resource script read as data (docs/platform-modules.md).
// One per process, made on the start-up thread before any window.

#include "platform/base/CString.h"
#include "platform/base/WinError.h"

// The editor's key of the language settings, in either root.
inline constexpr const char16_t* kLanguageResourceKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\App\\Resource";

// The string each program compares: Discwright's is 129.
constexpr UINT DISCWRIGHT_VERSION_STRING = 129;

// 0 when a library serves afterwards, 1 when the program's own resources
// do (no library, one of another version, or a language that names no
// plain file: a separator, "..", or a control character).
HRESULT LoadLanguageResources(HINSTANCE program, UINT versionStringId);
// The first of the candidates that loads, in this order (the program
// folder and name from the program's file, the resource folder from
// "Folder"): <folder><language>/<name><language>.DLL when "Folder" is set,
// <program folder><name><language>.DLL, <folder><name>RES.DLL when set,
// <program folder><name>RES.DLL. Null when none does.
HMODULE LoadResourceDll(HINSTANCE program, const CString& language);
// "Language" as the editor stored it, else the abbreviation of the user's
// interface language. Always S_OK.
HRESULT GetUiLanguageName(CString& language);
// Frees the library and puts the saved resource module back.
void UnloadLanguageResources();
// The library in use, or null.
HMODULE GetLanguageLibrary();
