/*
 * Joins the settings folder with two optional levels taken from the registry and makes the folders
 * before naming the document.
 */
#include "skinlib/VekGuiSettingsPath.h"

#include "skinlib/CVekPath.h"
#include "skinlib/CVekRegKey.h"
#include "skinlib/VekSettingsFolder.h"

#include "platform/kernel/NamesFromOutside.h"

BOOL IsPlainUserName(const CString& name)
{
    // An empty name passes, since it only means that there is no "User" level.
    return name.IsEmpty() || (name.Find(u"..") < 0 && IsPlainFileName(name.View())) ? TRUE : FALSE;
}

HRESULT GetSkinSettingsPath(CString& path)
{
    path.Empty();
    CString userName;
    DWORD oemCode = 0;
    {
        CVekRegKey key(kVekAppKey, VEK_REG_USER_READ | VEK_REG_MACHINE_READ);
        key.Open();
        HRESULT readResult = S_OK;
        ReadRegString(key, readResult, userName);
        if (FAILED(key.QueryDword(&oemCode)))
            oemCode = 0;
    }
    // The name becomes a folder that is then made: only a plain one counts.
    if (!IsPlainUserName(userName))
        userName.Empty();

    WCHAR folder[VEK_SETTINGS_FOLDER_SIZE] {};
    const HRESULT hr = GetVekSettingsFolder(folder);
    if (FAILED(hr))
        return hr;
    CString result(folder);
    // Code 42 gives "/Oem/00042"; 0, which also stands for an unreadable value, adds no level.
    if (oemCode != 0)
        result.AppendFormat(u"/Oem/%05d", oemCode);
    if (!userName.IsEmpty())
        result += CString(u"/User/") + userName;
    result += u"/Setting/";
    // Made before the file name is appended, or that name would become a folder too.
    VekCreateFolderTree(result);
    result += u"VekGuiSettings.esp";
    path = result;
    return S_OK;
}
