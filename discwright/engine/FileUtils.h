#pragma once
// Path and file functions of the engine. Paths are native: no drive part,
// "/" is the root; "\" is taken as a separator on input, "/" is written.

#include "platform/base/CString.h"

#include <map>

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

// A name taken from a stored path or a list, fit to be joined to a folder:
// not empty, ".", ".." and without separators or control characters.
BOOL IsBareFileName(const CString& name);
// A stored path is used as it stands only when it is absolute here; a
// Windows path (drive letter, backslashes) or a relative one is not.
BOOL IsNativeAbsolutePath(const CString& path);
// Old folder -> the folder the user found its files in, while a project
// loads; keyed by RelocationFolderKey (without case).
using CRelocationMap = std::map<CString, CString>;
CString RelocationFolderKey(const CString& folder);
// A stored file looked for without asking: as it stands, then its name
// beside the project file, then in the folder the map gives for its
// folder. TRUE with `found` set when it is there.
BOOL FindStoredFile(const CString& stored, const CString& projectPath, const CRelocationMap& map, CString& found);
// Asks with string 11331 whether to search for the stored file; TRUE for Yes.
BOOL AskToSearchForFile(const CString& stored);

// Palette entries of a DIB of that depth: 2, 16, 256, or 0 for deeper ones.
int GetDibColorCount(int bitsPerPixel);
