#pragma once
// Reading and writing Serverlink's settings record in its application key,
// and the repair of its destination folders.

#include "serverlink/app/common/AppSettings.h"

#include "platform/kernel/Registry.h"

// Fills the record from the key's values, each missing or unreadable one at
// its default (a DWORD of 4 bytes; a text of REG_SZ or REG_EXPAND_SZ ending
// in its terminator within its field). Empty destinations become the
// default output folder, an empty FindExt ".GXF". TRUE.
BOOL LoadSettings(CSharedSettings& settings, HKEY key);
// Writes the user's choices as they are now: AddToBin, Clip, SameDir,
// UsePrjDir, AutoRunWhenTaskChanges and RegistClipAsTaskStarts as REG_DWORD,
// DestDirForDL, DestDirForTC and Prefix as REG_SZ with their terminators.
// Write failures are not reported (the next save point tries again). TRUE.
BOOL SaveSettings(const CSharedSettings& settings, HKEY key);
// A destination that is not an absolute path, or names no folder that
// exists or can be made, becomes the default output folder; DestDirForTC
// only while transcoded clips do not go beside their sources (SameDir 0).
void CheckDefaultDestinations(CSharedSettings& settings);
