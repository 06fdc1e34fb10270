/*
 * Runs a modal dialog for choosing a folder and gives the choice as a newly allocated item list.
 * Run builds the window, fills it through OpenFolder and loops until End or an outside EndDialog;
 * meanwhile Proc passes clicks to OnCommand and handles the messages a callback may send. The
 * listed folder and the selected one are kept apart: OpenFolder sets both, Select only the second.
 * Code that handles the list relies on "Computer", where shown, being entry 0.
 */
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ItemList.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/CommonDialogWindow.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr short kWidth = 240;
constexpr short kHeight = 200;

// Controls keep a margin of 7 units: the right-hand ones end at 183 + 50 = 233 of 240, the buttons
// at 179 + 14 = 193 of 200.
constexpr CDialogControlLayout kLayout[] = {
    { u"Static", u"", kFolderBrowserTitle, SS_LEFT, 7, 7, 226, 16 },
    { u"Static", u"", kFolderBrowserFolder, SS_LEFT | SS_PATHELLIPSIS, 7, 26, 226, 8 },
    { u"ListBox", u"", kFolderBrowserList, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7,
        37, 226, 112 },
    { u"Static", u"F&older:", IDC_STATIC, SS_LEFT, 7, 157, 30, 8 },
    { u"Edit", u"", kFolderBrowserName, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 155, 193, 14 },
    { u"Button", u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 126, 179, 50, 14 },
    { u"Button", u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 183, 179, 50, 14 },
};

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// One object serves one Run. It keeps a reference to the caller's structure and reads the flags,
// callback and callback data from it while the dialog is up, so the structure must outlive the
// run.
class CFolderBrowser {
public:
    CFolderBrowser(BROWSEINFOW& info, bool computerItem)
        : m_info(info)
        , m_computerItem(computerItem)
    {
    }

    PIDLIST_ABSOLUTE Run();

private:
    static INT_PTR Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Item(int id) const { return ::GetDlgItem(m_window, id); }
    int Callback(UINT message, LPARAM lParam);
    bool CreateWindowAndControls(HWND owner);
    void Centre(HWND owner);
    void OpenFolder(const CString& folder);
    void Select(const CString& folder);
    CString ListEntry() const;
    void OnCommand(WORD id, WORD code);
    void Ok();
    void End(bool chosen);

    BROWSEINFOW& m_info;
    HWND m_window { nullptr };
    CCommonDialogModality m_modality;
    // Typed relative names are joined to this folder, even when another one is selected.
    CString m_folder;     // the folder listed
    // Empty stands for "Computer".
    CString m_selection;  // the folder chosen so far
    bool m_chosen { false };
    bool m_settingName { false };
    // "Computer" heads every listing and stands for no folder (an empty
    // selection).
    bool m_computerItem { false };
};

// Gives 0 without a callback. In a failed validation 0 also means "end the dialog", so Ok tests
// lpfn itself before asking.
int CFolderBrowser::Callback(UINT message, LPARAM lParam)
{
    return m_info.lpfn != nullptr ? m_info.lpfn(m_window, message, lParam, m_info.lParam) : 0;
}

bool CFolderBrowser::CreateWindowAndControls(HWND owner)
{
    m_window = CreateCommonDialogWindow(kFolderBrowserClass, u"Browse For Folder", kWidth, kHeight, owner,
        &CFolderBrowser::Proc, this, kLayout);
    if (m_window == nullptr)
        return false;
    if (m_info.lpszTitle != nullptr)
        SetWindowTextW(Item(kFolderBrowserTitle), m_info.lpszTitle);
    return true;
}

void CFolderBrowser::Centre(HWND owner) { CentreCommonDialog(m_window, owner); }

// Lists the sub-folders of a folder and then selects the folder itself, so each call also reaches
// the callback with BFFM_SELCHANGED, including the first one in Run, which comes before
// BFFM_INITIALIZED.
void CFolderBrowser::OpenFolder(const CString& folder)
{
    m_folder = PathCollapse(folder);
    HWND list = Item(kFolderBrowserList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    SetWindowTextW(Item(kFolderBrowserFolder), m_folder);
    std::vector<CString> folders;
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(PathJoin(m_folder, u"*"), &found);
    // A folder that cannot be searched is no error: the list then holds just the entries added by
    // hand below.
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const CString name(found.cFileName);
            // The test for a leading dot drops "." and ".." along with dot folders; ".." is put
            // back below at a fixed place.
            if (!name.IsEmpty() && name[0] != u'.' && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                && (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0)
                folders.push_back(name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // Names that differ only in case fall back to the exact comparison, so their order does not
    // depend on the order of the search.
    std::sort(folders.begin(), folders.end(), [](const CString& a, const CString& b) {
        const int order = CompareTextNoCase(a.View(), b.View());
        return order != 0 ? order < 0 : a < b;
    });
    if (m_folder != u"/")
        folders.insert(folders.begin(), CString(u".."));
    // Inserted last so that it lands at index 0, ahead of "..". The list box has no LBS_SORT
    // style, which could move it from there.
    if (m_computerItem)
        folders.insert(folders.begin(), CString(kFolderBrowserComputer));
    for (const CString& name : folders)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    Select(m_folder);
}

// Makes a folder the selection, shows it in the edit box and tells the callback. The listing stays
// as it is.
void CFolderBrowser::Select(const CString& folder)
{
    m_selection = folder.IsEmpty() ? CString() : PathCollapse(folder);
    m_settingName = true;
    SetWindowTextW(Item(kFolderBrowserName), m_selection);
    m_settingName = false;
    // Lives on the stack, so the callback may use the pointer only during the call.
    ITEMIDLIST selection { m_selection };
    Callback(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(&selection));
}

// The folder of the list's selected entry; empty when none is selected.
CString CFolderBrowser::ListEntry() const
{
    HWND list = Item(kFolderBrowserList);
    const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
    // "Computer" gives an empty result as well, so callers that must tell it from no selection
    // check index 0 themselves.
    if (at == LB_ERR || (m_computerItem && at == 0))
        return CString();
    // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra character;
    // the resize below cuts it off again.
    std::u16string name(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0)) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name.data()));
    name.resize(WideLength(name.c_str()));
    // Collapsing resolves the ".." entry: in /usr/lib it gives /usr.
    return PathCollapse(PathJoin(m_folder, CString(std::move(name))));
}

// Settles what OK chooses. An empty edit box, or one that still matches the selection, keeps the
// selection without a new check. Other text is tried as a path: with /usr listed, "lib" becomes
// /usr/lib.
void CFolderBrowser::Ok()
{
    if (m_modality.Ended())
        return;
    const CString typed = WindowTextOf(Item(kFolderBrowserName));
    CString trimmed = typed;
    trimmed.Trim();
    if (!trimmed.IsEmpty() && PathCollapse(trimmed) != m_selection) {
        const CString path = PathCollapse(IsSeparator(trimmed[0]) ? trimmed : PathJoin(m_folder, trimmed));
        if (IsExistingFolder(path)) {
            m_selection = path;
        } else if ((m_info.ulFlags & BIF_VALIDATE) != 0) {
            // The callback gets the text as typed, blanks included. The return below keeps a
            // refused name from reaching End(true).
            if (m_info.lpfn != nullptr) {
                if (Callback(BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typed.GetString())) == 0)
                    End(false);
            } else {
                MessageBoxW(m_window, trimmed + u"\nThe folder was not found.\nCheck the path and try again.",
                    u"Browse For Folder", MB_OK | MB_ICONWARNING);
                SetFocus(Item(kFolderBrowserName));
            }
            return;
        }
    }
    End(true);
}

// The first end counts. m_chosen starts out false, so a dialog closed by EndDialog gives no
// folder.
void CFolderBrowser::End(bool chosen)
{
    // Ended from outside (EndDialog): a later OK chooses nothing.
    if (m_modality.Ended() || IsDialogEnded(m_window))
        return;
    m_chosen = chosen;
    m_modality.End(m_window);
}

void CFolderBrowser::OnCommand(WORD id, WORD code)
{
    switch (id) {
    case kFolderBrowserList:
        // Must come before the general cases, where ListEntry gives nothing for this entry. A
        // double click only selects it, as there is no folder to open.
        if (m_computerItem && (code == LBN_SELCHANGE || code == LBN_DBLCLK)
            && SendMessageW(Item(kFolderBrowserList), LB_GETCURSEL, 0, 0) == 0) {
            Select(CString());
        } else if (code == LBN_SELCHANGE) {
            const CString entry = ListEntry();
            if (!entry.IsEmpty())
                Select(entry);
        } else if (code == LBN_DBLCLK) {
            const CString entry = ListEntry();
            if (!entry.IsEmpty())
                OpenFolder(entry);
        }
        break;
    case IDOK:
        if (code == BN_CLICKED)
            Ok();
        break;
    case IDCANCEL:
        if (code == BN_CLICKED)
            End(false);
        break;
    default:
        break;
    }
}

INT_PTR CFolderBrowser::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CFolderBrowser*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages can arrive before the window holds its object.
    if (self == nullptr)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
        self->OnCommand(LOWORD(wParam), HIWORD(wParam));
        break;
    case BFFM_ENABLEOK:
        ::EnableWindow(self->Item(IDOK), lParam != 0);
        break;
    case BFFM_SETSELECTIONA:
        if (wParam != 0 && lParam != 0) {
            std::u16string wide;
            const std::string_view text(reinterpret_cast<LPCSTR>(lParam));
            if (text.empty() && self->m_computerItem) {
                // LB_SETCURSEL sends no LBN_SELCHANGE, so Select is called by hand.
                SendMessageW(self->Item(kFolderBrowserList), LB_SETCURSEL, 0, 0);
                self->Select(CString());
            } else if (Utf8ToUtf16(text, wide) && IsExistingFolder(PathCollapse(CString(wide)))) {
                self->OpenFolder(PathCollapse(CString(wide)));
            }
        }
        break;
    // A non-zero wParam means lParam is a path, zero an item list. A target that is no existing
    // folder is ignored.
    case BFFM_SETSELECTIONW:
        if (wParam != 0 && lParam != 0) {
            const CString path = PathCollapse(CString(reinterpret_cast<LPCWSTR>(lParam)));
            if (IsExistingFolder(path))
                self->OpenFolder(path);
        } else if (lParam != 0 && IsExistingFolder(reinterpret_cast<const ITEMIDLIST*>(lParam)->path)) {
            self->OpenFolder(reinterpret_cast<const ITEMIDLIST*>(lParam)->path);
        }
        break;
    default:
        return FALSE;
    }
    // A dialog procedure's return value only says that the message was handled; its result goes
    // through DWLP_MSGRESULT.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
    return TRUE;
}

// Gives null when the window cannot be made or nothing was chosen; otherwise the caller owns the
// list.
PIDLIST_ABSOLUTE CFolderBrowser::Run()
{
    const HWND owner = TopLevelWindowOf(m_info.hwndOwner);
    if (!CreateWindowAndControls(owner)) {
        if (IsWindow(m_window))
            ::DestroyWindow(m_window);
        return nullptr;
    }
    // The root only picks the first listing; ".." still leads above it.
    OpenFolder(m_info.pidlRoot != nullptr ? m_info.pidlRoot->path : CString(u"/"));
    Centre(owner);
    m_modality.DisableOwner(owner);
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    SetFocus(Item(kFolderBrowserList));
    // Sent once the controls are filled and the window is shown, so the callback can already send
    // its own selection.
    Callback(BFFM_INITIALIZED, 0);
    RunDialogMessageLoop(m_window, [this] { return m_modality.Ended() || IsDialogEnded(m_window); });
    // The owner is enabled before the window goes, since a disabled owner could not be activated
    // and another program's window might come forward.
    m_modality.EnableOwner();
    if (IsWindow(m_window))
        ::DestroyWindow(m_window);
    m_window = nullptr;
    if (!m_chosen)
        return nullptr;
    if (m_info.pszDisplayName != nullptr) {
        // "Computer" and "/" have no last path part to show, so they get fixed names. Longer names
        // are cut to MAX_PATH - 1 characters plus the zero.
        const CString name = m_selection.IsEmpty() ? CString(kFolderBrowserComputer)
            : m_selection == u"/"                  ? CString(u"/")
                                                   : PathFileName(m_selection);
        const size_t count = std::min<size_t>(static_cast<size_t>(name.GetLength()), MAX_PATH - 1);
        std::copy_n(name.GetString(), count, m_info.pszDisplayName);
        m_info.pszDisplayName[count] = 0;
    }
    return new ITEMIDLIST { m_selection };
}

} // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info)
{
    if (info == nullptr)
        return nullptr;
    CFolderBrowser browser(*info, false);
    return browser.Run();
}

PIDLIST_ABSOLUTE BrowseForFolderWithComputer(BROWSEINFOW* info)
{
    if (info == nullptr)
        return nullptr;
    CFolderBrowser browser(*info, true);
    return browser.Run();
}

// The length must stay below MAX_PATH to leave room for the zero; on FALSE the buffer is
// untouched. An empty path counts as success here, unlike in the ANSI form.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path)
{
    if (list == nullptr || path == nullptr || static_cast<DWORD>(list->path.GetLength()) >= MAX_PATH)
        return FALSE;
    std::copy_n(list->path.GetString(), list->path.GetLength(), path);
    path[list->path.GetLength()] = 0;
    return TRUE;
}

// Does not check that the folder exists.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path)
{
    if (path == nullptr || *path == 0)
        return nullptr;
    return new ITEMIDLIST { PathCollapse(CString(path)) };
}

void ILFree(PIDLIST_ABSOLUTE list) { delete list; }
