/*
 * Tells a Tarrow volume by the file-system name it reports.
 */
#include "ingest/packtake/TarrowDevice.h"

#include "platform/kernel/DeclaredVolumes.h"

HRESULT IsTarrowVolume(const CString& root)
{
    WCHAR fileSystem[260] {};
    // An empty root is refused before the volume is asked.
    if (root.IsEmpty() || !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 260))
        return E_FAIL;
    return CString(fileSystem) == u"REV UDF" ? S_OK : E_FAIL;
}
