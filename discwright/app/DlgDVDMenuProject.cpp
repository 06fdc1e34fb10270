// The main dialog's commands on the menu project as a whole: a new menu,
// opening and saving a project file (.qmp), files dropped on the window,
// and the closing check that offers to hand the work back to the editor.

#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/app/IDvdMenuCommandPage.h"
#include "discwright/common/AppMessageBox.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/common/TextHelpers.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CUndoHistory.h"
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "platform/kernel/Files.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"

#include <string>
#include <vector>

namespace {

// "DVD Menu Project File(*.qmp)|*.qmp||"
constexpr UINT IDS_PROJECT_SAVE_FILTER = 11496;
// "Save DVD Menu Project"
constexpr UINT IDS_PROJECT_SAVE_TITLE = 11498;
// "qmp"
constexpr UINT IDS_PROJECT_EXTENSION = 11499;
// "DVD Menu Project File(*.qmp)|*.qmp|All Files(*.*)|*.*||"
constexpr UINT IDS_PROJECT_OPEN_FILTER = 11505;
// "These titles of the project cannot be had and were left out:\n\n%s"
constexpr UINT IDS_TITLES_LEFT_OUT = 11398;
// "Open DVD Menu Project"
constexpr UINT IDS_PROJECT_OPEN_TITLE = 11506;
// "Do you want to return to %s with SAVE?"
constexpr UINT IDS_RETURN_WITH_SAVE = 12850;
// "Kavel", "Kavel Lumen"
constexpr UINT IDS_EDITOR_NAME = 13010;
constexpr UINT IDS_EDITOR_NAME_LUMEN = 13011;

constexpr LPCWSTR kProfiles = u"Profiles";
constexpr LPCWSTR kLastProjectEntry = u"LastDvdProjectFile";

// {3BC62117-EF99-4D57-AED1-A5BA42F8BBEF}: both project dialogs.
constexpr GUID kProjectDialogCallSite { 0x3BC62117, 0xEF99, 0x4D57, { 0xAE, 0xD1, 0xA5, 0xBA, 0x42, 0xF8, 0xBB, 0xEF } };
constexpr DWORD kOpenFlags = (OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY) & ~OFN_ENABLESIZING;
constexpr DWORD kSaveFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// The folder of the project last saved with Save As while it is there,
// else the documents folder.
CString ProjectStartFolder()
{
    const CString last = CAppProfile::Current().GetProfileString(kProfiles, kLastProjectEntry, u"");
    if (!last.IsEmpty()) {
        const CString folder = GetFolderOfPath(last);
        const DWORD attributes = folder.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return folder;
    }
    return kDocumentsShellName;
}

// The failure of one step of a command: its own text, the error icon.
void Report(CException* e)
{
    e->ReportError(MB_ICONERROR);
    e->Delete();
}

// Says which titles of the project just opened could not be had.
void ReportLeftOutTitles(CDvdMenuModel& model)
{
    const std::vector<CLeftOutTitle>& leftOut = model.GetLeftOutTitles();
    if (leftOut.empty())
        return;
    // The project in memory is no longer the file: saving it drops them.
    model.SetModified(TRUE);
    CString list;
    for (const CLeftOutTitle& title : leftOut) {
        CString reason = title.reason;
        reason.Replace(u"\n", u" ");
        list.AppendFormat(u"%d: %s\n    %s\n", title.number + 1, title.source.GetString(), reason.GetString());
    }
    CString text;
    text.Format(LoadText(IDS_TITLES_LEFT_OUT), list.GetString());
    ShowAppMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

BOOL CDlgDVDMenu::IsBurnSequenceRunning() const
{
    // The build progress dialog is modal over this window, which is then
    // disabled.
    return g_bBurning || m_bWriting || m_bBusy || (m_hWnd != nullptr && !::IsWindowEnabled(m_hWnd));
}

void CDlgDVDMenu::UpdateWindowTitle() { UpdateCaption(); }

void CDlgDVDMenu::NewProject()
{
    if (IsBurnSequenceRunning())
        return;
    // 1. to 8.: as any other model that is made, from page 0.
    m_Doc.GetModel().Clear();
    OnNotifyChange(DVDMENU_CHANGE_MODEL_CLEARED, 0);
    // 9. The pages show the empty model.
    NotifyChange(DVDMENU_CHANGE_MODEL_CLEARED, 0, this);
}

BOOL CDlgDVDMenu::OpenProject(const CString& path)
{
    if (IsBurnSequenceRunning())
        return TRUE;
    // 1. to 3.
    PumpWaitingMessages();
    CString file = path;
    if (file.IsEmpty()) {
        CVekGuiFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, LoadText(IDS_PROJECT_OPEN_FILTER), nullptr,
            kProjectDialogCallSite);
        const CString title = LoadText(IDS_PROJECT_OPEN_TITLE);
        const CString folder = ProjectStartFolder();
        dialog.m_ofn.lpstrTitle = title;
        dialog.m_ofn.lpstrInitialDir = folder;
        if (dialog.DoModal() == IDOK)
            file = dialog.GetPathName();
    }
    if (file.IsEmpty() || IsBurnSequenceRunning())
        return TRUE;
    // 4.
    PumpWaitingMessages();
    CWaitCursor wait;
    g_bHostSyncPending = TRUE;
    // 5, 6. A failed open leaves what the model kept (it clears first), and
    // the pages show that too.
    try {
        m_Doc.GetModel().OpenProject(file);
        ReportLeftOutTitles(m_Doc.GetModel());
    } catch (CException* e) {
        Report(e);
    }
    NotifyChange(DVDMENU_CHANGE_PROJECT_OPENED, 0, nullptr);
    return TRUE;
}

BOOL CDlgDVDMenu::SaveProjectAs()
{
    if (IsBurnSequenceRunning())
        return FALSE;
    // 1.
    PumpWaitingMessages();
    const CString extension = LoadText(IDS_PROJECT_EXTENSION);
    CString name = m_Doc.GetProjectPath();
    CString folder;
    if (name.IsEmpty()) {
        name = LoadText(IDS_UNTITLED_PROJECT) + u"." + extension;
        folder = ProjectStartFolder();
    }
    CVekGuiFileDialog dialog(FALSE, extension, name, kSaveFlags, LoadText(IDS_PROJECT_SAVE_FILTER), nullptr,
        kProjectDialogCallSite);
    const CString title = LoadText(IDS_PROJECT_SAVE_TITLE);
    dialog.m_ofn.lpstrTitle = title;
    if (!folder.IsEmpty())
        dialog.m_ofn.lpstrInitialDir = folder;
    // 2.
    if (dialog.DoModal() != IDOK || IsBurnSequenceRunning())
        return FALSE;
    // 3, 4.
    CWaitCursor wait;
    const CString path = dialog.GetPathName();
    try {
        PumpWaitingMessages();
        if (auto* command = dynamic_cast<IDvdMenuCommandPage*>(m_pCommandPage.get()))
            command->StoreChoices();
        // The closing check is about the editor, not the file: the flag stays.
        CDvdMenuModel& model = m_Doc.GetModel();
        const BOOL modified = model.IsModified();
        model.SaveProject(path);
        model.SetModified(modified);
        CAppProfile::Current().WriteProfileString(kProfiles, kLastProjectEntry, path);
        UpdateWindowTitle();
    } catch (CException* e) {
        Report(e);
        return FALSE;
    }
    return TRUE;
}

void CDlgDVDMenu::OnDropFiles(HDROP drop)
{
    // The build renders from the model: a drop now is declined unread.
    if (IsBurnSequenceRunning()) {
        DragFinish(drop);
        return;
    }
    try {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Each path whole, however long.
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
            const UINT copied = DragQueryFileW(drop, i, buffer.data(), length + 1);
            const CString path(buffer.data(), static_cast<int>(copied));
            if (i == 0 && HasFileExtension(path, u"qmp")) {
                OpenProject(path);
                break;
            }
            CWaitCursor wait;
            try {
                CDvdMenuTitleInfo* title = AddSourceAsTitle(path);
                NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, m_Doc.GetModel().IndexOfTitle(title), nullptr);
            } catch (CException* e) {
                Report(e);
            }
        }
    } catch (CException* e) {
        Report(e);
    }
    DragFinish(drop);
}

LRESULT CDlgDVDMenu::OnAddSources(WPARAM tag, LPARAM list)
{
    // A copy: the row refills its list at its next Add.
    const std::vector<CString> sources
        = list != 0 ? *reinterpret_cast<const std::vector<CString>*>(list) : std::vector<CString>();
    BOOL added = FALSE;
    for (const CString& source : sources) {
        try {
            CDvdMenuTitleInfo* title = AddSourceAsTitle(source);
            added |= title != nullptr;
            NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, m_Doc.GetModel().IndexOfTitle(title), nullptr);
        } catch (CException* e) {
            Report(e);
        }
    }
    if (added)
        PostMessage(WM_DVDMENU_SNAPSHOT, UNDO_TITLES_CHANGED);
    NotifyChange(DVDMENU_CHANGE_SOURCES_ADDED, static_cast<int>(tag), static_cast<CWnd*>(nullptr));
    return 0;
}

BOOL CDlgDVDMenu::QueryClose()
{
    // 1, 2.
    if (IsItemPanelVisible())
        return FALSE;
    if (m_Doc.IsImageOnly())
        return TRUE;
    // 3. Nothing changed since the last exchange with the editor. A snapshot
    // that could not be made counts as a change: the user is asked.
    CBlobStream snapshot(TRUE);
    m_Doc.GetModel().SaveToBlob(&snapshot, TRUE);
    if (m_bContinued == 0 && snapshot.GetData() != nullptr && snapshot.IsEqual(&m_ResumeBlob))
        return TRUE;
    // 4.
    g_bHookEnabled = FALSE;
    const CString name = PageText(m_Doc.IsLumenMode() ? IDS_EDITOR_NAME_LUMEN : IDS_EDITOR_NAME);
    CString text;
    text.Format(LoadText(IDS_RETURN_WITH_SAVE), name, name, name);
    const int answer = ShowAppMessageBox(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    // 5.
    BOOL result = FALSE;
    if (answer == IDYES) {
        HostSaveResumeState(snapshot);
        result = TRUE;
    } else if (answer == IDNO) {
        result = TRUE;
    }
    // 6.
    g_bHookEnabled = TRUE;
    return result;
}

void CDlgDVDMenu::OnNewProject() { NewProject(); }

void CDlgDVDMenu::OnOpenProject() { OpenProject(CString()); }

void CDlgDVDMenu::OnSaveProject() { SaveProjectAs(); }

BOOL CDlgDVDMenu::TranslateProjectKeys(MSG* msg)
{
    // The file buttons stay hidden; their commands are on the keys, ahead
    // of every other key of the dialog.
    if (msg != nullptr && msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0
        && GetKeyState(VK_SHIFT) >= 0) {
        switch (msg->wParam) {
        case 'N':
            OnNewProject();
            return TRUE;
        case 'O':
            OnOpenProject();
            return TRUE;
        case 'S':
            OnSaveProject();
            return TRUE;
        default:
            break;
        }
    }
    return FALSE;
}
