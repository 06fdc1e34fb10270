#pragma once
// Paths as the programs write them (either separator) and as the system
// takes them (UTF-8, '/').

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <string>
#include <string_view>

// The native form of a wide path: UTF-8, every '\' turned into '/', and a
// leading long-path prefix ("\\?\", "\\?\UNC\") taken off as Windows does,
// so that the long form of a path names the same file. False
// when the path is null or not valid UTF-16 (last error
// ERROR_NO_UNICODE_TRANSLATION or ERROR_INVALID_PARAMETER).
bool WidePathToNative(LPCWSTR path, std::string& out);
bool WidePathToNative(std::u16string_view path, std::string& out);

// The wide form of a native path; false when it is not valid UTF-8.
bool NativePathToWide(std::string_view path, std::u16string& out);

// Path text as the programs build it. These take either separator and give
// back '/' only; they never touch the file system.

// `folder` and `name` with one separator between them; an empty folder
// gives the name alone.
CString PathJoin(const CString& folder, const CString& name);
// Up to and including the last separator; empty when there is none.
CString PathFolder(const CString& path);
// What follows the last separator (all of `path` when there is none).
CString PathFileName(const CString& path);
// Every '\' turned into '/'.
CString PathNormalize(const CString& path);
// An absolute path from the text alone: "." parts and doubled separators
// dropped, ".." taking the part before it (never above "/"), no trailing
// '/' except for "/" itself. A relative path is taken below "/".
CString PathCollapse(const CString& path);
