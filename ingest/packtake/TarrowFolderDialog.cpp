/*
 * Rechecks the disk on each selection change and stores the answer in okAllowed.
 */
#include "ingest/packtake/TarrowFolderDialog.h"

#include "ingest/framework/PathFunctions.h"

#include "platform/kernel/Files.h"

void CTarrowFolderDialog::OnSelChanged(const CString& path)
{
    okAllowed = 0;
    if (!path.IsEmpty()) {
        const DWORD attributes = GetFileAttributesW(FileLib::EnsureTrailingSeparator(path) + u"Clips");
        // INVALID_FILE_ATTRIBUTES has every bit set, so a missing path would pass the directory
        // test alone.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            okAllowed = 1;
    }
    if (initialized == 1)
        SetEnableOK(okAllowed);
}
