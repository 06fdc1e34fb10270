/*
 * Recognises a card folder by two files it must hold, and lists the volumes whose root passes the
 * manager's test. Scan rebuilds the list from nothing, so an index given to GetDevice holds only
 * until the next Scan.
 */
#include "ingest/cardtake/GFDevice.h"

#include "ingest/framework/PathFunctions.h"

#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/VolumeWalk.h"

namespace {

bool EndsWithSeparator(const CString& path)
{
    return !path.IsEmpty() && (path[path.GetLength() - 1] == u'/' || path[path.GetLength() - 1] == u'\\');
}

bool HasFile(const CString& folder, LPCWSTR name)
{
    CString found;
    return FileLib::FindFileBelowFolder(folder, name, found);
}

} // namespace

HRESULT IsGFCard(const CString& folder)
{
    // "E:/CARD" fails here, while "E:/CARD/" goes on to the file checks.
    if (!EndsWithSeparator(folder))
        return E_FAIL;
    CString native = folder;
    // Only a path with a colon in second place is converted; others are searched as they stand.
    if (folder.GetLength() >= 2 && folder[1] == u':' && !DrivePathToNative(folder, native))
        return E_FAIL;
    return HasFile(native, u"GFPAKINF.XML") && HasFile(native, u"BINLIST.XML") ? S_OK : E_FAIL;
}

CGFDevice::CGFDevice(const CString& root) : m_root(root)
{
    WCHAR label[MAX_PATH] {};
    if (GetVolumeInformationW(root, label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0))
        m_label = label;
}

int CGFDeviceManager::Scan()
{
    m_devices.clear();
    for (const CWalkVolume& volume : GetVolumeWalk()) {
        // The separator is added because IsGFCard refuses a root without one.
        const CString root = EndsWithSeparator(volume.root) ? volume.root : volume.root + u"/";
        if (m_test(root) == S_OK)
            m_devices.emplace_back(new CGFDevice(root));
    }
    return 0;
}

PTypedRefObject<CGFDevice> CGFDeviceManager::GetDevice(int index) const
{
    if (index < 0 || index >= GetDeviceCount())
        return {};
    return m_devices[static_cast<size_t>(index)];
}
