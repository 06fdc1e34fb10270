/*
 * Joins the shell's application-data folder with the editor's own levels and hands back only a
 * path that fits whole.
 */
#include "skinlib/VekSettingsFolder.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/shell/ShellFolders.h"

#include <string>

HRESULT GetVekSettingsFolder(WCHAR* out)
{
    if (out == nullptr)
        return E_POINTER;
    WCHAR appData[VEK_SETTINGS_FOLDER_SIZE] {};
    const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    if (FAILED(hr))
        return hr;
    const std::u16string folder = std::u16string(appData) + u"/Orvane/Kavel/5.00";
    // The size counts the terminator, so 259 characters still fit; 260 fail and leave `out` as it
    // was.
    if (folder.size() >= VEK_SETTINGS_FOLDER_SIZE)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // Only the last level can be made this way; its result is not needed.
    CreateDirectoryW(folder.c_str(), nullptr);
    folder.copy(out, folder.size());
    out[folder.size()] = 0;
    return S_OK;
}
