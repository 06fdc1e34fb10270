/*
 * Wraps the wide folder browser for UTF-8 callers: texts are converted on the way in and out,
 * while the item lists are the same in both forms. The short path getter builds on the one without
 * a length limit.
 */
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ItemList.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/AnsiFiles.h"

#include <string>

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info)
{
    if (info == nullptr)
        return nullptr;
    std::u16string title;
    // A title that is not valid UTF-8 fails before any window appears.
    if (info->lpszTitle != nullptr && !Utf8ToUtf16(info->lpszTitle, title))
        return nullptr;
    char16_t name[MAX_PATH] {};
    // Points into the local title and name buffers, which outlive the modal call.
    BROWSEINFOW wide;
    wide.hwndOwner = info->hwndOwner;
    wide.pidlRoot = info->pidlRoot;
    wide.pszDisplayName = info->pszDisplayName != nullptr ? name : nullptr;
    wide.lpszTitle = info->lpszTitle != nullptr ? title.c_str() : nullptr;
    wide.ulFlags = info->ulFlags;
    // Handed on unchanged, so BFFM_VALIDATEFAILEDW still brings it UTF-16 text.
    wide.lpfn = info->lpfn;
    wide.lParam = info->lParam;
    const PIDLIST_ABSOLUTE chosen = BrowseForFolderWithComputer(&wide);
    if (chosen != nullptr && info->pszDisplayName != nullptr) {
        std::string narrow;
        Utf16ToUtf8(name, narrow);
        CopyUtf8Out(narrow, info->pszDisplayName, MAX_PATH);
    }
    return chosen;
}

DWORD GetPathFromIDListLongA(PCIDLIST_ABSOLUTE list, LPSTR path, DWORD size)
{
    if (list == nullptr || list->path.IsEmpty()) {
        if (path != nullptr && size > 0)
            path[0] = 0;
        return 0;
    }
    std::string narrow;
    list->path.ToUtf8(narrow);
    // A result below size means the path was written: 10 bytes need a size of 11, and a size of 10
    // gives back 11.
    if (path == nullptr || narrow.size() >= size)
        return static_cast<DWORD>(narrow.size() + 1);
    CopyUtf8Out(narrow, path, size);
    return static_cast<DWORD>(narrow.size());
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path)
{
    if (path == nullptr)
        return FALSE;
    path[0] = 0;
    const DWORD length = GetPathFromIDListLongA(list, path, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length.
    if (length == 0 || length >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    return TRUE;
}
