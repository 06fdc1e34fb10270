#pragma once
// The work folder: where the editor's exports and the build's temporary
// files land. It is "DVD_Temp" (or "DVD_Temp-" and 8 hex digits when that
// cannot be had) inside a base folder, always with a trailing "/". The
// process keeps one, set from the user-interface thread; its first use may
// come from any thread.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <atomic>

class CHostContent;

// Before any SetWorkFolder the work folder is TEMP, else TMP, else the
// user's temporary folder, as it stands (nothing is created there).
void EnsureWorkFolder();
const CString& GetWorkFolder();
const CString& GetWorkBase();

// Sets the work folder in `base`: with `computeOnly` only the path is made;
// with `randomSuffix` a fresh "DVD_Temp-" folder is made. Calling it again
// with the same base keeps a folder this program made there.
void SetWorkFolder(const CString& base, BOOL deleteTree, BOOL computeOnly, BOOL randomSuffix);

// Removes the work folder this program made (with its files when the
// delete-work-files flag is set, else only when empty) and, once an image
// was built, that image's VIDEO_TS and AUDIO_TS folders. TRUE.
BOOL CleanupWorkFolder();

// Deletes a folder with everything in it; a missing path counts as
// deleted. Symbolic links are removed, never followed.
BOOL DeleteFolderTree(const CString& path);

// Eight hex digits from the run-time generator seeded with the clock.
CString MakeRandomFolderTag();

// The work folder and the content's file name. Empty (and last error
// ERROR_INVALID_NAME or ERROR_FILENAME_EXCED_RANGE) when the name is not a
// bare file name or the path would not fit the export request's 255
// characters.
CString MakeWorkFilePath(const CHostContent& content);

// Set by the Write page and the main dialog: clean-up deletes what the
// work folder holds, and the built image.
extern std::atomic<BOOL> g_bDeleteWorkFiles;
// The disc-creation road built an image into `imageFolder` (its VIDEO_TS
// and AUDIO_TS are this program's to remove at clean-up).
void MarkImageBuilt(const CString& imageFolder);
extern std::atomic<BOOL> g_bImageBuilt;

// Forgets the work folder state; for tests.
void ResetWorkFolderState();
