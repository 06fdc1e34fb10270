/*
 * Runs the shell's folder browser modally and turns its notifications into calls on the picker
 * object. DoModal passes the object to the shell as callback data; BrowseCallback gets it back,
 * keeps the window handle and the current folder up to date and calls the virtual hooks. The
 * handle is held only from the browser's initialization until it returns, so SetEnableOK does
 * nothing outside that time.
 */
#include "makerlibs/vekgui/VekGuiFolderDialog.h"

#include "platform/shell/FolderBrowser.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/Windows.h"

namespace {

constexpr const char16_t* kPickerProperty = u"VekGuiFolderDialog";

} // namespace

CVekGuiFolderDialog::CVekGuiFolderDialog(
    LPCWSTR title, LPCWSTR startFolder, CWnd* parent, UINT flags, const GUID& identifier)
    : m_strTitle(title != nullptr ? title : u"")
    , m_strStartFolder(startFolder != nullptr ? startFolder : u"")
    , m_pParent(parent)
    , m_nFlags(flags)
    , m_identifier(identifier)
{
}

INT_PTR CVekGuiFolderDialog::DoModal()
{
    BROWSEINFOW info;
    info.hwndOwner = m_pParent != nullptr ? m_pParent->GetSafeHwnd() : nullptr;
    info.lpszTitle = m_strTitle.IsEmpty() ? nullptr : m_strTitle.GetString();
    info.ulFlags = m_nFlags;
    info.lpfn = &CVekGuiFolderDialog::BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(this);
    const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    m_hWnd = nullptr;
    if (chosen == nullptr)
        return IDCANCEL;
    char16_t path[MAX_PATH] {};
    const BOOL ok = SHGetPathFromIDListW(chosen, path);
    // The caller owns the returned id list, so it is freed before the result is tested and both
    // outcomes release it.
    ILFree(chosen);
    if (!ok)
        return IDCANCEL;
    // Replaces the path noted during browsing. A cancelled picker skips this, so m_strFolder can
    // still hold the last selection then.
    m_strFolder = path;
    return IDOK;
}

CVekGuiFolderDialog* CVekGuiFolderDialog::FromHandle(HWND window)
{
    return window != nullptr ? static_cast<CVekGuiFolderDialog*>(GetPropW(window, kPickerProperty)) : nullptr;
}

void CVekGuiFolderDialog::SetEnableOK(BOOL enable)
{
    if (m_hWnd != nullptr)
        SendMessageW(m_hWnd, BFFM_ENABLEOK, 0, enable);
}

int CVekGuiFolderDialog::BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data)
{
    auto* self = reinterpret_cast<CVekGuiFolderDialog*>(data);
    switch (message) {
    case BFFM_INITIALIZED:
        // Stored first, so a selection change set off by the start folder already reaches
        // OnSelChanged, and OnInitialized can call SetEnableOK.
        self->m_hWnd = window;
        SetPropW(window, kPickerProperty, self);
        if (!self->m_strStartFolder.IsEmpty())
            SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(self->m_strStartFolder.GetString()));
        self->OnInitialized();
        break;
    case BFFM_SELCHANGED: {
        char16_t path[MAX_PATH] {};
        // An item without a file system path, such as a virtual folder, gives an empty string, and
        // OnSelChanged still hears of it.
        self->m_strFolder = SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path) ? CString(path)
                                                                                                   : CString();
        if (self->m_hWnd != nullptr)
            self->OnSelChanged(self->m_strFolder);
        break;
    }
    case BFFM_VALIDATEFAILEDW:
        // The picker stays open for another name.
        MessageBoxW(window, CString(reinterpret_cast<LPCWSTR>(lParam)) + u"\nThe folder was not found.",
            self->m_strTitle.IsEmpty() ? u"Browse For Folder" : self->m_strTitle.GetString(), MB_OK | MB_ICONWARNING);
        return 1;
    default:
        break;
    }
    return 0;
}
