/*
 * Runs the Open and Save As dialogs over OPENFILENAMEW with a window built here from standard
 * controls. DoModal calls CImpl::Run, which reads the filters and start folder, makes the window,
 * fills the list, binds the CFileDialog object and loops until End is called. Commands reach
 * CImpl::OnCommand through Proc or come in by OnOK and OnCancel; the name box is the source of the
 * choice, and m_path follows it. Ok checks the names, writes the result into lpstrFile and ends
 * the loop. GetStartPosition and GetNextPathName later walk that buffer, which must stay unchanged
 * meanwhile.
 */
#include "platform/ui/CFileDialog.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/CException.h"
#include "platform/ui/CommonDialogWindow.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <utility>

namespace {

constexpr LPCWSTR kFileDialogClass = u"AfxFileDialog";
// Item data put on the folder rows of the list; file rows keep the default 0, and that is how the
// selection code tells the two apart.
constexpr LPARAM kFolderEntry = 1;

constexpr short kStandardWidth = 280;
constexpr short kStandardHeight = 172;

// The dialog window's own controls.
constexpr CDialogControlLayout kLayout[] = {
    { u"Static", u"Look in:", IDC_STATIC, SS_LEFT, 7, 7, 40, 8 },
    { u"Static", u"", kFileDialogFolder, SS_LEFT | SS_PATHELLIPSIS, 50, 7, 223, 8 },
    { u"ListBox", u"", kFileDialogList, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 20,
        266, 108 },
    { u"Static", u"File &name:", IDC_STATIC, SS_LEFT, 7, 137, 50, 8 },
    { u"Edit", u"", kFileDialogName, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 135, 150, 14 },
    { u"Static", u"Files of &type:", IDC_STATIC, SS_LEFT, 7, 155, 50, 8 },
    { u"ComboBox", u"", kFileDialogFilter, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 153, 150, 60 },
    { u"Button", u"&Open", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 220, 135, 53, 14 },
    { u"Button", u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 220, 153, 53, 14 },
};

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// '*' any run, '?' one unit, the rest without case.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name)
{
    // star remembers the last '*' and resume the place in the name where its run ends. On a
    // mismatch the run grows by one unit and matching restarts after the star, so no recursion is
    // needed. "*.mpg" against "a.b.mpg": the '.' first matches at 1, 'm' fails against 'b' at 2,
    // the run grows until the '.' at 3, and the rest matches.
    size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || ToLowerChar(pattern[p]) == ToLowerChar(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// "*.a; *.b" against a name; "*.*" and "*" take everything.
bool MatchesFilter(const CString& patterns, const CString& name)
{
    int start = 0;
    // Tokenize sets start to -1 when no pattern is left, which ends the loop; an empty list
    // matches nothing.
    for (CString one = patterns.Tokenize(u";", start); start >= 0; one = patterns.Tokenize(u";", start)) {
        one.Trim();
        // "*.*" needs its own test because MatchesPattern would ask for a real dot and refuse
        // "README".
        if (one == u"*.*" || one == u"*" || MatchesPattern(one.View(), name.View()))
            return true;
    }
    return false;
}

bool IsFile(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

CString CurrentFolder()
{
    char16_t buffer[4096] {};
    const DWORD n = GetCurrentDirectoryW(4096, buffer);
    // On success the call gives the length without the zero; a value above the buffer's size is
    // the room it needed, and the buffer then holds no path, so the root stands in.
    return n > 0 && n < 4096 ? CString(buffer, static_cast<int>(n)) : CString(u"/");
}

// Names as the box holds them: one name, or with multi-select several
// quoted ones ("a.mpg" "b.mpg"); blanks around them do not count.
std::vector<CString> NamesOf(const CString& text, bool multiple)
{
    std::vector<CString> names;
    CString whole = text;
    whole.Trim();
    if (!multiple || whole.IsEmpty() || whole[0] != u'"') {
        if (!whole.IsEmpty())
            names.push_back(whole);
        return names;
    }
    int at = 0;
    while (at < whole.GetLength()) {
        const int open = whole.Find(u'"', at);
        if (open < 0)
            break;
        const int close = whole.Find(u'"', open + 1);
        // For "a.mpg" "b.mpg" the first quotes are at 0 and 6, so Mid(1, 5) gives a.mpg and the
        // search goes on at 7. A name whose closing quote is missing runs to the end of the text.
        const CString name = close < 0 ? whole.Mid(open + 1) : whole.Mid(open + 1, close - open - 1);
        if (!name.IsEmpty())
            names.push_back(name);
        if (close < 0)
            break;
        at = close + 1;
    }
    return names;
}

// A CException* must not leave the dialog's procedure into the window
// layer: reported and dropped, as AfxWndProc does.
template <class TBody>
void Guarded(TBody body)
{
    try {
        body();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
}

} // namespace

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

class CFileDialog::CImpl {
public:
    explicit CImpl(CFileDialog& dialog)
        : m_dialog(dialog)
    {
    }

    INT_PTR Run();
    void Ok();
    void End(INT_PTR result);
    static INT_PTR Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    CString CurrentPath() const { return m_open ? m_path : CString(); }
    bool IsOpen() const { return m_open; }
    bool HasChosen() const { return m_chosen; }
    const CString& Path() const { return m_path; }
    const CString& Folder() const { return m_folder; }

private:
    struct CFilter {
        CString name;
        CString patterns;
    };

    bool Multiple() const { return m_dialog.m_bOpenFileDialog && (m_dialog.m_ofn.Flags & OFN_ALLOWMULTISELECT) != 0; }
    LPCWSTR Title() const
    {
        const OPENFILENAMEW& ofn = m_dialog.m_ofn;
        if (ofn.lpstrTitle != nullptr && *ofn.lpstrTitle != 0)
            return ofn.lpstrTitle;
        return m_dialog.m_bOpenFileDialog ? u"Open" : u"Save As";
    }
    HWND Item(int id) const { return ::GetDlgItem(m_window, id); }
    // The name box takes the focus with its whole text selected, so that
    // what the user types replaces the offered name.
    void FocusName() const
    {
        const HWND name = Item(kFileDialogName);
        SetFocus(name);
        SendMessageW(name, EM_SETSEL, 0, -1);
    }
    CString Resolve(const CString& name) const;

    void ReadFilters();
    CString StartFolder(CString& initialName) const;
    bool CreateWindowAndControls(HWND owner);
    bool BindObject();
    void PlaceChild();
    void Centre(HWND owner);

    void FillList();
    void SetName(const CString& name);
    void UpdatePath(bool notify);
    void OpenFolder(const CString& folder);
    void OnCommand(WORD id, WORD code);
    void OnListSelection();
    void OnListActivated();
    void OnFilterChosen();
    std::vector<CString> BoxNames() const;
    std::u16string ResultOf(const std::vector<CString>& paths) const;
    void WriteResult(const std::u16string& result);

    CFileDialog& m_dialog;
    HWND m_window { nullptr };
    // Only with a caller's template: the child dialog the CFileDialog object is bound to.
    // Otherwise it is null and the object is bound to m_window.
    HWND m_child { nullptr };
    CCommonDialogModality m_modality;
    std::vector<CFilter> m_filters;
    // Counts from 0 into m_filters, while nFilterIndex of OPENFILENAMEW counts from 1. It is 0
    // with no filters too, so test m_filters for empty before indexing.
    int m_filterIndex { 0 };
    CString m_folder;
    CString m_path;
    bool m_open { false };
    bool m_chosen { false };   // ended with IDOK: m_path is the result
    INT_PTR m_result { IDCANCEL };
    bool m_settingName { false }; // the box changes by our hand: no EN_CHANGE reaction
    CString m_typedPattern;       // wildcards typed into the box list in place of the filter
    // The files chosen in the list, in its order, and the box's text they
    // gave: while the box holds that text, they are its names (a name with
    // a quote in it stays whole).
    std::vector<CString> m_listNames;
    CString m_listText;
};

CString CFileDialog::CImpl::Resolve(const CString& name) const
{
    if (name.IsEmpty())
        return CString();
    // A name that starts with a separator is a full path and leaves m_folder out; any other is
    // taken relative to the folder shown.
    return IsSeparator(name[0]) ? PathNormalize(name) : PathJoin(m_folder, name);
}

void CFileDialog::CImpl::ReadFilters()
{
    m_filters.clear();
    // The list is name, zero, patterns, zero, and so on, with an empty name as its end. For
    // "Video" and "*.mpg" p moves by 6 and then by 6 more.
    for (LPCWSTR p = m_dialog.m_ofn.lpstrFilter; p != nullptr && *p != 0;) {
        CFilter filter;
        filter.name = p;
        p += filter.name.GetLength() + 1;
        filter.patterns = p;
        // With empty patterns p already stands on a zero that may be the list's last, so it is not
        // stepped over; the loop then sees an empty name and stops.
        p += filter.patterns.GetLength() + (*p != 0 ? 1 : 0);
        m_filters.push_back(std::move(filter));
    }
    const int count = static_cast<int>(m_filters.size());
    // A number outside the list is brought into range before it is turned into an index: 0 gives
    // the first filter, and 9 with three filters gives index 2.
    m_filterIndex = count == 0 ? 0 : std::clamp(static_cast<int>(m_dialog.m_ofn.nFilterIndex), 1, count) - 1;
}

// The first folder, and the bare initial name for the box.
CString CFileDialog::CImpl::StartFolder(CString& initialName) const
{
    const OPENFILENAMEW& ofn = m_dialog.m_ofn;
    const CString initial = ofn.lpstrFile != nullptr && ofn.nMaxFile > 0
        ? CString(ofn.lpstrFile, static_cast<int>(std::min<size_t>(WideLength(ofn.lpstrFile), ofn.nMaxFile)))
        : CString();
    initialName = PathFileName(initial);
    CString folder;
    if (ofn.lpstrInitialDir != nullptr && *ofn.lpstrInitialDir != 0)
        folder = ofn.lpstrInitialDir;
    else if (!PathFolder(initial).IsEmpty())
        folder = PathFolder(initial);
    if (!folder.IsEmpty() && !IsSeparator(folder[0]))
        folder = PathJoin(CurrentFolder(), folder);
    // A folder that is not there gives way to the current one, as on Windows.
    if (folder.IsEmpty() || !IsExistingFolder(folder))
        folder = CurrentFolder();
    return PathCollapse(folder);
}

bool CFileDialog::CImpl::CreateWindowAndControls(HWND owner)
{
    m_window = CreateCommonDialogWindow(kFileDialogClass, Title(), kStandardWidth, kStandardHeight, owner,
        &CImpl::Proc, this, kLayout, [this](HWND control, const CDialogControlLayout& c) {
            if (c.id == IDOK && !m_dialog.m_bOpenFileDialog)
                SetWindowTextW(control, u"&Save");
            // Several files are chosen in the list with Ctrl and Shift.
            if (c.id == kFileDialogList && Multiple())
                SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | LBS_EXTENDEDSEL);
        });
    if (m_window == nullptr)
        return false;
    for (const CFilter& filter : m_filters)
        SendMessageW(Item(kFileDialogFilter), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter.name.GetString()));
    SendMessageW(Item(kFileDialogFilter), CB_SETCURSEL, static_cast<WPARAM>(m_filterIndex), 0);
    return true;
}

// The template becomes a child dialog bound to the object; without one the
// object takes the dialog window. Either way OnInitDialog runs from
// WM_INITDIALOG, once the dialog window's controls are filled.
bool CFileDialog::CImpl::BindObject()
{
    const OPENFILENAMEW& ofn = m_dialog.m_ofn;
    if ((ofn.Flags & OFN_ENABLETEMPLATE) != 0 && ofn.lpTemplateName != nullptr) {
        const HINSTANCE module = ofn.hInstance != nullptr ? ofn.hInstance : AfxGetResourceHandle();
        const std::shared_ptr<const CDialogResource> resource = LoadDialogTemplate(module, ofn.lpTemplateName);
        if (resource == nullptr)
            return false;
        // A child of the dialog window, whatever the template says.
        if ((resource->style & WS_CHILD) == 0) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return false;
        }
        // The pointer must be cast to CDialog before it becomes an LPARAM, since AfxDlgProc reads
        // it back as a CDialog.
        m_child = CreateDialogParamW(module, ofn.lpTemplateName, m_window, &AfxDlgProc,
            reinterpret_cast<LPARAM>(static_cast<CDialog*>(&m_dialog)));
        if (m_child == nullptr)
            return false;
        PlaceChild();
    } else {
        // The object's dialog procedure binds it, as for any CDialog.
        HWND first = GetNextDlgTabItem(m_window, nullptr, FALSE);
        // CImpl::Proc ignores WM_INITDIALOG, so AfxDlgProc stands in for this one message: it
        // subclasses the window and runs OnInitDialog. Proc is put back right after, because the
        // commands of the list, name box and filter are handled there.
        SetWindowLongPtrW(m_window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&AfxDlgProc));
        SendMessageW(m_window, WM_INITDIALOG, reinterpret_cast<WPARAM>(first),
            reinterpret_cast<LPARAM>(static_cast<CDialog*>(&m_dialog)));
        SetWindowLongPtrW(m_window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&CImpl::Proc));
    }
    // The program's OnInitDialog may have destroyed the window, in which case there is nothing
    // left to run.
    return IsWindow(m_window) != FALSE;
}

// Below the standard controls; the dialog window grows to hold it.
void CFileDialog::CImpl::PlaceChild()
{
    RECT child {};
    ::GetWindowRect(m_child, &child);
    const RECT standard = DialogItemToPixels(0, 0, kStandardWidth, kStandardHeight);
    const int width = child.right - child.left;
    const int height = child.bottom - child.top;
    ::MoveWindow(m_child, 0, standard.bottom, width, height, TRUE);
    ::ShowWindow(m_child, SW_SHOWNA);
    const int clientWidth = std::max<int>(standard.right, width);
    const int clientHeight = standard.bottom + height;
    RECT window {};
    RECT client {};
    ::GetWindowRect(m_window, &window);
    ::GetClientRect(m_window, &client);
    // Outer size less client size is the frame, which is added to the client size wanted: 416
    // outside, 400 inside and 500 wanted give 516. The template's child may be wider than the
    // standard part, so the larger width counts.
    SetWindowPos(m_window, nullptr, 0, 0, (window.right - window.left) - client.right + clientWidth,
        (window.bottom - window.top) - client.bottom + clientHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFileDialog::CImpl::Centre(HWND owner) { CentreCommonDialog(m_window, owner); }

INT_PTR CFileDialog::CImpl::Run()
{
    OPENFILENAMEW& ofn = m_dialog.m_ofn;
    if (ofn.hwndOwner == nullptr && m_dialog.m_pParentWnd != nullptr)
        ofn.hwndOwner = m_dialog.m_pParentWnd->GetSafeHwnd();
    const HWND owner = TopLevelWindowOf(ofn.hwndOwner != nullptr ? ofn.hwndOwner : AfxGetModalOwner(nullptr, nullptr));
    m_modality.Start();
    // An earlier run's outcome must go first: were m_chosen still set, GetPathName would give the
    // old choice after a Cancel.
    m_chosen = false;
    m_result = IDCANCEL;
    m_child = nullptr;
    ReadFilters();
    CString initialName;
    m_folder = StartFolder(initialName);
    m_path.Empty();

    bool made = CreateWindowAndControls(owner);
    if (made) {
        // m_open goes on before the object is bound, so that GetPathName called from OnInitDialog
        // already gives the path in the box. The list and name are filled first for the same
        // reason, and UpdatePath is told not to notify because the object has no window yet.
        m_open = true;
        FillList();
        SetName(initialName);
        UpdatePath(false);
        made = BindObject();
    }
    if (!made) {
        // Saved first, since DestroyWindow can replace the last error that the caller is to see.
        const DWORD error = GetLastError();
        m_open = false;
        if (IsWindow(m_window))
            ::DestroyWindow(m_window);
        m_window = nullptr;
        SetLastError(error);
        return -1;
    }
    Centre(owner);

    m_modality.DisableOwner(owner);
    // OnInitDialog may already have ended the dialog; it is then not shown at all.
    if (!m_modality.Ended()) {
        ::ShowWindow(m_window, SW_SHOWNORMAL);
        FocusName();
    }
    const bool quit = RunDialogMessageLoop(m_window, [this] { return m_modality.Ended(); });
    // The owner is enabled before the window is destroyed; the other way round Windows finds the
    // owner disabled and may activate some other window.
    m_modality.EnableOwner();
    // End supplies the result; a quit of the message loop counts as Cancel, and a loop that stops
    // for any other reason is a failure, -1.
    const INT_PTR result = m_modality.Ended() ? m_result : quit ? IDCANCEL : -1;
    // WM_DESTROY still sees the dialog as open, as the programs' handlers expect.
    if (IsWindow(m_window))
        ::DestroyWindow(m_window);
    m_window = nullptr;
    m_child = nullptr;
    m_open = false;
    return result;
}

void CFileDialog::CImpl::FillList()
{
    HWND list = Item(kFileDialogList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    m_listNames.clear();
    m_listText.Empty();
    SetWindowTextW(Item(kFileDialogFolder), m_folder);
    std::vector<CString> folders;
    std::vector<CString> files;
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(PathJoin(m_folder, u"*"), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const CString name(found.cFileName);
            // The leading-dot test drops "." and ".." along with dot files; ".." is put back at
            // the top below, except in the root.
            if (name.IsEmpty() || name[0] == u'.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0)
                continue;
            // Folders skip the filter, so the user can move through them whatever type is chosen.
            // For files a typed pattern takes the place of the chosen filter, and with neither a
            // pattern nor filters every visible file is listed.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                folders.push_back(name);
            else if (!m_typedPattern.IsEmpty() ? MatchesFilter(m_typedPattern, name)
                     : m_filters.empty() || MatchesFilter(m_filters[static_cast<size_t>(m_filterIndex)].patterns, name))
                files.push_back(name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    const auto byName = [](const CString& a, const CString& b) {
        const int order = CompareTextNoCase(a.View(), b.View());
        // Names that differ only in case, such as A.txt and a.txt, fall back to the exact
        // comparison, so their order is the same each time.
        return order != 0 ? order < 0 : a < b;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (m_folder != u"/")
        folders.insert(folders.begin(), CString(u".."));
    for (const CString& name : folders) {
        const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        // The box has no LBS_SORT, so rows keep the order made here: folders, then files. The
        // index returned is the row to mark.
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), kFolderEntry);
    }
    for (const CString& name : files)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
}

void CFileDialog::CImpl::SetName(const CString& name)
{
    // Setting the text sends EN_CHANGE at once, from inside the call. The flag keeps OnCommand
    // from reacting, so callers decide themselves, through UpdatePath, whether the program is
    // notified.
    m_settingName = true;
    SetWindowTextW(Item(kFileDialogName), name);
    m_settingName = false;
}

// The current path follows the box: the folder joined with its (first) name.
void CFileDialog::CImpl::UpdatePath(bool notify)
{
    const std::vector<CString> names = BoxNames();
    // m_path is set before the notification, so that GetPathName called from OnFileNameChange
    // gives the new path.
    m_path = names.empty() ? CString() : Resolve(names.front());
    if (notify)
        m_dialog.OnFileNameChange();
}

void CFileDialog::CImpl::OpenFolder(const CString& folder)
{
    m_folder = PathCollapse(folder);
    FillList();
    // Read before the box is emptied: the program is told of a change only when there was a name
    // to lose.
    const bool hadName = GetWindowTextLengthW(Item(kFileDialogName)) > 0;
    SetName(CString());
    UpdatePath(hadName);
}

std::vector<CString> CFileDialog::CImpl::BoxNames() const
{
    const CString text = WindowTextOf(Item(kFileDialogName));
    if (!m_listNames.empty() && text == m_listText)
        return m_listNames;
    return NamesOf(text, Multiple());
}

void CFileDialog::CImpl::OnListSelection()
{
    HWND list = Item(kFileDialogList);
    if (Multiple()) {
        // The selected files in the list's order: one goes into the box as
        // it is, several quoted. Folders among them are left out; with no
        // file left, a box the list had filled is emptied.
        const auto textOf = [list](WPARAM i) {
            // One more unit than the length, as LB_GETTEXT writes a closing zero; resize then cuts
            // the string back to the text.
            std::u16string name(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name.data()));
            name.resize(WideLength(name.c_str()));
            return CString(std::move(name));
        };
        std::vector<CString> names;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
            if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0
                && SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) != kFolderEntry)
                names.push_back(textOf(static_cast<WPARAM>(i)));
        if (names.empty() && (m_listNames.empty() || WindowTextOf(Item(kFileDialogName)) != m_listText))
            return;
        CString text;
        // One name stays bare, blanks and all; two become "a.mpg" "b.mpg", the form NamesOf reads
        // back.
        for (const CString& name : names)
            text += names.size() == 1 ? name : (text.IsEmpty() ? CString() : CString(u" ")) + u"\"" + name + u"\"";
        // Stored before UpdatePath runs, since that asks BoxNames, which compares the box with
        // m_listText to decide whether these names still hold.
        m_listNames = std::move(names);
        m_listText = text;
        SetName(text);
        UpdatePath(true);
        return;
    }
    const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (at == LB_ERR || SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0) == kFolderEntry)
        return; // a folder is only opened, never chosen
    std::u16string name(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0)) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name.data()));
    name.resize(WideLength(name.c_str()));
    SetName(CString(std::move(name)));
    UpdatePath(true);
}

void CFileDialog::CImpl::OnListActivated()
{
    HWND list = Item(kFileDialogList);
    const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (at == LB_ERR)
        return;
    std::u16string name(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0)) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name.data()));
    name.resize(WideLength(name.c_str()));
    if (SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0) == kFolderEntry) {
        OpenFolder(PathJoin(m_folder, CString(std::move(name))));
        return;
    }
    // The first click of a double click has normally put the name in the box through
    // LBN_SELCHANGE; the test saves the program a second notification.
    if (WindowTextOf(Item(kFileDialogName)) != CString(name)) {
        SetName(CString(name));
        UpdatePath(true);
    }
    Ok();
}

void CFileDialog::CImpl::OnFilterChosen()
{
    const LRESULT at = SendMessageW(Item(kFileDialogFilter), CB_GETCURSEL, 0, 0);
    if (at == CB_ERR || at >= static_cast<LRESULT>(m_filters.size()))
        return;
    m_filterIndex = static_cast<int>(at);
    m_dialog.m_ofn.nFilterIndex = static_cast<DWORD>(at + 1);
    // A pattern typed into the box would otherwise go on overriding the filter in FillList.
    m_typedPattern.Empty();
    FillList();
}

void CFileDialog::CImpl::Ok()
{
    // OnOK may be called with no dialog running or after End; in neither case may the controls or
    // the result be touched.
    if (!m_open || m_modality.Ended())
        return;
    const OPENFILENAMEW& ofn = m_dialog.m_ofn;
    const std::vector<CString> names = BoxNames();
    if (names.empty()) {
        // Enter on a folder of the list opens it.
        HWND list = Item(kFileDialogList);
        const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (at != LB_ERR && SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0) == kFolderEntry)
            OnListActivated();
        return;
    }
    if (names.size() == 1 && IsExistingFolder(Resolve(names.front()))) {
        OpenFolder(Resolve(names.front()));
        return;
    }
    // A name with wildcards lists what it matches instead of choosing.
    if (names.size() == 1 && names.front().FindOneOf(u"*?") >= 0) {
        m_typedPattern = PathFileName(names.front());
        FillList();
        return;
    }
    const LPCWSTR caption = Title();
    std::vector<CString> paths;
    for (CString name : names) {
        // The extension goes only onto names without a dot: with lpstrDefExt "mpg", clip becomes
        // clip.mpg and clip.v2 stays. It comes before the checks, so they look at the name that is
        // returned.
        if (ofn.lpstrDefExt != nullptr && *ofn.lpstrDefExt != 0 && PathFileName(name).Find(u'.') < 0)
            name += CString(u".") + ofn.lpstrDefExt;
        const CString path = Resolve(name);
        CString problem;
        if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0 && !IsExistingFolder(PathCollapse(PathFolder(path))))
            problem = name + u"\nThe folder was not found.\nCheck the path and try again.";
        else if ((ofn.Flags & OFN_FILEMUSTEXIST) != 0 && !IsFile(path))
            problem = name + u"\nFile not found.\nCheck the file name and try again.";
        if (!problem.IsEmpty()) {
            MessageBoxW(m_window, problem, caption, MB_OK | MB_ICONWARNING);
            FocusName();
            return;
        }
        // Saving over a file asks first; No leaves the dialog open. The
        // dialog itself writes nothing.
        if (!m_dialog.m_bOpenFileDialog && (ofn.Flags & OFN_OVERWRITEPROMPT) != 0 && IsFile(path)
            && MessageBoxW(m_window, PathFileName(path) + u" already exists.\nDo you want to replace it?", caption,
                   MB_YESNO | MB_ICONWARNING)
                != IDYES) {
            FocusName();
            return;
        }
        // Paths are only gathered here; lpstrFile is not touched until each name has passed, so a
        // refused selection leaves the caller's buffer as it was.
        paths.push_back(path);
    }
    // A result that does not fit the caller's buffer is never cut (a cut
    // name would be another file's, and the closing zeros would be lost):
    // the dialog says so and stays.
    const std::u16string result = ResultOf(paths);
    // The size of result includes its zeros, so with nMaxFile 260 a path of 259 units just fits
    // and one of 260 is refused.
    if (ofn.lpstrFile != nullptr && ofn.nMaxFile > 0 && result.size() > ofn.nMaxFile) {
        const CString problem = paths.size() == 1
            ? names.front() + u"\nThe path is too long.\nChoose a file with a shorter path and try again."
            : CString(u"The selection is too long.\nSelect fewer files and try again.");
        MessageBoxW(m_window, problem, caption, MB_OK | MB_ICONWARNING);
        if (paths.size() == 1)
            FocusName();
        else
            SetFocus(Item(kFileDialogList));
        return;
    }
    m_path = paths.front();
    m_chosen = true;
    WriteResult(result);
    End(IDOK);
}

// What lpstrFile receives, zeros included. One name: the path and its
// zero. Several: the folder, then each name, each zero-ended, and a closing
// zero.
std::u16string CFileDialog::CImpl::ResultOf(const std::vector<CString>& paths) const
{
    std::u16string out;
    if (paths.size() == 1) {
        out = paths.front().Str();
    } else {
        // Folder /v with a and b gives /v, 0, a, 0, b, 0, 0: eight units. The zero is put before
        // each name, which is why two more are pushed at the end.
        out = m_folder.Str();
        for (const CString& path : paths)
            out += std::u16string(1, u'\0') + PathFileName(path).Str();
        out.push_back(u'\0');
    }
    out.push_back(u'\0');
    return out;
}

void CFileDialog::CImpl::WriteResult(const std::u16string& result)
{
    OPENFILENAMEW& ofn = m_dialog.m_ofn;
    ofn.nFilterIndex = static_cast<DWORD>(m_filterIndex + 1);
    if (ofn.lpstrFile == nullptr || ofn.nMaxFile == 0)
        return;
    std::copy(result.begin(), result.end(), ofn.lpstrFile);
    // One path is followed by a second zero where there is room, so that a
    // walk of the buffer never reads past it into what was there before.
    if (result.size() < ofn.nMaxFile)
        ofn.lpstrFile[result.size()] = 0;
}

void CFileDialog::CImpl::End(INT_PTR result)
{
    // The first call wins: a Cancel that arrives after a successful Ok cannot replace its result.
    if (m_modality.Ended())
        return;
    m_result = result;
    m_modality.End(m_window);
}

void CFileDialog::CImpl::OnCommand(WORD id, WORD code)
{
    switch (id) {
    case kFileDialogList:
        if (code == LBN_SELCHANGE)
            OnListSelection();
        else if (code == LBN_DBLCLK)
            OnListActivated();
        break;
    case kFileDialogName:
        if (code == EN_CHANGE && !m_settingName)
            UpdatePath(true);
        break;
    case kFileDialogFilter:
        if (code == CBN_SELCHANGE)
            OnFilterChosen();
        break;
    case IDOK:
        if (code == BN_CLICKED)
            Ok();
        break;
    case IDCANCEL:
        if (code == BN_CLICKED)
            End(IDCANCEL);
        break;
    default:
        break;
    }
}

INT_PTR CFileDialog::CImpl::Proc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    auto* self = reinterpret_cast<CImpl*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr || message != WM_COMMAND)
        return FALSE;
    Guarded([&] { self->OnCommand(LOWORD(wParam), HIWORD(wParam)); });
    // For a dialog procedure TRUE means handled, and the value WM_COMMAND returns is then taken
    // from DWLP_MSGRESULT.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
    return TRUE;
}

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags,
    LPCWSTR filter, CWnd* parent)
    : CDialog(0, parent)
    , m_bOpenFileDialog(openFileDialog)
    , m_impl(std::make_unique<CImpl>(*this))
    , m_fileBuffer(MAX_PATH, u'\0')
{
    if (fileName != nullptr) {
        // At most 259 units are copied into the 260 zeros, so a closing zero remains; a longer
        // name is cut.
        const size_t length = std::min<size_t>(WideLength(fileName), m_fileBuffer.size() - 1);
        std::copy_n(fileName, length, m_fileBuffer.begin());
    }
    if (filter != nullptr) {
        m_filter = filter;
        // "Video|*.mpg||" becomes Video, 0, *.mpg, 0, 0, the form ReadFilters walks.
        std::replace(m_filter.begin(), m_filter.end(), u'|', u'\0');
        m_filter.push_back(u'\0'); // a filter without its closing "||" still ends
    }
    // m_ofn points into this object's own strings, so they must not be resized while it is in use.
    // Code here reads the name through lpstrFile and nMaxFile, so another buffer put there has to
    // come with its own size.
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
    m_ofn.lpstrFilter = filter != nullptr ? m_filter.c_str() : nullptr;
    // Only the pointer is kept: the caller's string has to live until DoModal returns.
    m_ofn.lpstrDefExt = defaultExtension;
    m_ofn.Flags = flags | OFN_EXPLORER; // as MFC sets it
    m_ofn.hInstance = nullptr;
}

CFileDialog::~CFileDialog() = default;

namespace {
thread_local DWORD t_commonDialogError = 0;
}

INT_PTR CFileDialog::DoModal()
{
    const INT_PTR result = m_impl->Run();
    // Cancel leaves 0 here and a dialog that could not run leaves CDERR_DIALOGFAILURE, which is
    // how CommDlgExtendedError tells them apart.
    t_commonDialogError = result == -1 ? CDERR_DIALOGFAILURE : 0;
    return result;
}

void CFileDialog::OnOK() { m_impl->Ok(); }

void CFileDialog::OnCancel() { m_impl->End(IDCANCEL); }

CString CFileDialog::GetPathName() const
{
    if (m_impl->IsOpen() || m_impl->HasChosen())
        return m_impl->Path();
    // Before the dialog, or after Cancel: the name the caller gave.
    if (m_ofn.lpstrFile == nullptr || m_ofn.nMaxFile == 0)
        return CString();
    return CString(m_ofn.lpstrFile, static_cast<int>(std::min<size_t>(WideLength(m_ofn.lpstrFile), m_ofn.nMaxFile)));
}

CString CFileDialog::GetFileName() const { return PathFileName(GetPathName()); }

CString CFileDialog::GetFileExt() const
{
    const CString name = GetFileName();
    // The last dot counts: a.tar.gz gives gz, and a name that ends in a dot gives an empty
    // extension, like one without a dot.
    const int dot = name.ReverseFind(u'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFolderPath() const { return m_impl->Folder(); }

POSITION CFileDialog::GetStartPosition() const
{
    if (m_ofn.lpstrFile == nullptr || m_ofn.nMaxFile == 0 || m_ofn.lpstrFile[0] == 0)
        return nullptr;
    // The position is a plain address inside lpstrFile, so it loses its meaning once that buffer
    // is changed or replaced.
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& position) const
{
    // lpstrFile holds one path, or the folder and each name zero-ended with
    // a closing zero (several names chosen).
    const char16_t* const start = m_ofn.lpstrFile;
    const char16_t* const end = start + m_ofn.nMaxFile;
    const auto* at = reinterpret_cast<const char16_t*>(position);
    // Cleared first, so that each early return also ends the caller's loop.
    position = nullptr;
    if (at == nullptr || at < start || at >= end)
        return CString();
    auto lengthFrom = [end](const char16_t* p) { return static_cast<int>(std::find(p, end, u'\0') - p); };
    const int firstLength = lengthFrom(start);
    const char16_t* const firstName = start + firstLength + 1;
    if (firstName >= end || *firstName == 0)
        return CString(start, firstLength); // one path
    // The first entry is the folder, not a file, so the walk begins at the name after it. With /v,
    // 0, a, 0, b, 0, 0 the first call returns /v/a and leaves position at b; the second returns
    // /v/b and leaves null.
    if (at == start)
        at = firstName;
    const int length = lengthFrom(at);
    const char16_t* const next = at + length + 1;
    if (next < end && *next != 0)
        position = reinterpret_cast<POSITION>(const_cast<char16_t*>(next));
    return PathJoin(CString(start, firstLength), CString(at, length));
}

DWORD CommDlgExtendedError() { return t_commonDialogError; }
