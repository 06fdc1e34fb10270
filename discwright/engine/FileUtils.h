#pragma once
// Path and file functions of the engine. Paths are native: no drive part,
// "/" is the root; "\" is taken as a separator on input, "/" is written.

#include "platform/base/CString.h"

// After the last separator; the whole path when there is none.
CString GetFileNameOfPath(const CString& path);
// The file name less its last extension.
CString GetFileTitleOfPath(const CString& path);
// Up to and including the last separator; empty for a bare name.
CString GetFolderOfPath(const CString& path);
// The name for an empty folder; no doubled separator.
CString JoinPath(const CString& folder, const CString& name);

BOOL IsExistingFile(const CString& path);
// TRUE when the path does not exist; FALSE for a folder; else clears the
// read-only attribute and deletes.
BOOL ForceDeleteFile(const CString& path);
// FALSE when the folder exists already; else creates the missing parents,
// then the folder.
BOOL CreateFolderTree(const CString& path);
// Only 0-9, A-Z and "_" (an empty label passes).
BOOL IsValidVolumeLabel(const CString& label);

// Palette entries of a DIB of that depth: 2, 16, 256, or 0 for deeper ones.
int GetDibColorCount(int bitsPerPixel);
