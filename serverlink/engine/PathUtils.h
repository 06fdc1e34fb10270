#pragma once
// Splitting and joining paths, and folder tests and creation.
//
// Local paths take either separator, "/" or "\", and are written with "/":
// a join or an appended separator asked for with '\' writes '/'. Server
// paths are joined with '/' and only '/' separates them. There are no
// drives: the drive part of a split is always empty and "/" is the root.
// Nothing here cuts a path to a buffer's length; a caller with a fixed-size
// field refuses a path too long for it.

// JoinPathWithSeparator and AppendSeparator: below the engine, for the
// connection documents too.
#include "serverlink/app/common/PathJoin.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// FALSE for a null path. The folder keeps its trailing separator; the
// extension is the file name's last dot and what follows it.
BOOL SplitPath(LPCWSTR path, CString* drive, CString* folder, CString* name, CString* extension);
// Drive and folder, with the trailing separator ("/GXF/" of "/GXF/clip.gxf").
CString GetPathFolder(LPCWSTR path);
// The file name with its extension.
CString GetPathFileName(LPCWSTR path);
// The extension with its dot, or empty.
CString GetPathExtension(LPCWSTR path);
// The path with `extension` (with its dot) in place of its own.
CString ReplacePathExtension(LPCWSTR path, LPCWSTR extension);

// One trailing '/' removed ("/GXF/" is "/GXF", "/" is empty); '\' stays.
CString StripTrailingSlash(LPCWSTR path);

// Whether the path names a folder (following links); "/" always does.
BOOL FolderExists(LPCWSTR path);
// Whether FindFirstFileW finds anything for the path (a pattern may match).
BOOL PathExists(LPCWSTR path);
// Makes every missing folder of an absolute path, level by level from "/"
// ("/a", "/a/b", ...); with `isFile` the path's last part is a file and is
// left out. FALSE for a null or relative path and when a level cannot be
// made (a file in its way, no permission); the walk stops there.
BOOL CreateFolderPath(LPCWSTR path, BOOL isFile);
