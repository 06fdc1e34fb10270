// The Burn button: the model is put in its output form (chapter and
// thumbnail frames relative to each editor content's in point), the
// interface and the editor link's frame traffic are frozen while the disc
// is made, and the user's model comes back merged with whatever changed in
// the editor meanwhile. An image built from the same model, into the same
// folder and under the same label, is reused.

#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/app/DlgDVDMenuTargets.h"
#include "discwright/common/AppMessageBox.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "platform/kernel/Files.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowTree.h"

#include <string>

namespace {

using namespace dvdmenu;

constexpr UINT IDS_MAKE_LABEL_QUESTION = 13028;
constexpr UINT kBurnStatePeriod = 300;

CString ControlText(HWND page, int id)
{
    CString text;
    const HWND control = ::GetDlgItem(page, id);
    if (control == nullptr)
        return text;
    const int length = GetWindowTextLengthW(control);
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    GetWindowTextW(control, buffer.data(), length + 1);
    return CString(buffer.c_str());
}

bool FolderPresent(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

CString CDlgDVDMenu::BuiltImageKey() const
{
    // What the Write page prepares a build with and the model's snapshot
    // does not hold: the output folder and the volume label as typed.
    const CDVDMenuWritePage* page = m_pWritePage.get();
    if (page == nullptr || page->GetSafeHwnd() == nullptr)
        return CString();
    return ControlText(*page, IDC_WRITE_FOLDER) + u"\n" + ControlText(*page, IDC_WRITE_LABEL);
}

BOOL CDlgDVDMenu::IsBuiltImageCurrent() const
{
    const CDVDMenuWritePage* page = m_pWritePage.get();
    return page != nullptr && !m_strBuiltImageKey.IsEmpty() && m_strBuiltImageKey == BuiltImageKey()
        && FolderPresent(page->GetImageFolder() + u"/VIDEO_TS");
}

void CDlgDVDMenu::AnnounceUserModel()
{
    PostMessage(WM_DVDMENU_RELAYOUT);
    // The item dialog starts again from its first tab, out of sight.
    if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr) {
        m_pItemDialog->Tabs().SetCurSel(0);
        m_pItemDialog->ShowWindow(SW_HIDE);
    }
    NotifyTargets(DVDMENU_CHANGE_MODEL_RESTORED, 0, nullptr,
        kTargetStyle | kTargetMovie | kTargetCommand | kTargetItem | kTargetEdit);
}

void CDlgDVDMenu::OnBurn()
{
    // Enter pressed anywhere else on the Write page starts nothing.
    if (m_nPage != DVDMENU_PAGE_WRITE || m_burn.GetSafeHwnd() == nullptr || ::GetFocus() != m_burn.GetSafeHwnd())
        return;
    if (m_bInBurn)
        return;
    m_bInBurn = TRUE;
    struct CBurnEnd {
        BOOL& flag;
        ~CBurnEnd() { flag = FALSE; }
    } burnEnd { m_bInBurn };
    CDvdMenuModel& model = m_Doc.GetModel();
    // 1.
    CBlobStream snapshot(TRUE);
    model.SaveToBlob(&snapshot, TRUE);
    m_bBusy = 0;
    // 2. The model alone does not tell whether the image still stands: it
    // must have gone to the same folder under the same label and be there.
    if (snapshot.IsEqual(&m_BurnBlob)) {
        if (m_BuiltBlob.GetSize() != 0 && !IsBuiltImageCurrent()) {
            m_BuiltBlob.Free();
        } else if (m_BuiltBlob.GetSize() != 0) {
            if (!ResyncModel(&m_BuiltBlob)) {
                m_BuiltBlob.Free();
                ResyncModel(&m_BurnBlob);
                AnnounceUserModel();
                return;
            }
            m_bBusy = 1;
        }
    } else {
        m_BurnBlob.Take(snapshot);
        m_BuiltBlob.Free();
    }
    // 3. The page and undo keys are off until the disc is made.
    g_bHookEnabled = FALSE;
    int title = -1;
    int pageInTitle = 0;
    const int current = m_Doc.GetPageAt(-1, &title, &pageInTitle) ? m_Doc.FindPageIndex(title, pageInTitle) : 0;
    for (int index = 0; index < m_Doc.GetPageCount() && m_Doc.MovePage(index, FALSE, TRUE, FALSE); ++index) {
        if (CDvdMenuPage* page = m_Doc.GetCurrentPage()) {
            const CDvdMenuItemList& items = page->GetItemList();
            for (int i = 0; i < items.GetCount(); ++i)
                if (CDvdMenuItem* item = items.GetAt(i))
                    item->MakeThumbnailFrameRelative();
        }
    }
    m_Doc.MovePage(current < 0 ? 0 : current, FALSE, TRUE, FALSE);
    // 4. The output form: the editor's chapter frames from their in points.
    // The merge is the one undo and the resume make, so the disc also
    // follows what the editor changed since the last merge.
    snapshot.Free();
    snapshot.SetStoring(TRUE);
    model.SaveToBlob(&snapshot, TRUE);
    g_bRelativeFrames = TRUE;
    model.Clear();
    if (!m_Doc.SyncWithHostContents(&snapshot, TRUE, FALSE))
        model.Clear();
    // 5.
    NotifyTargets(DVDMENU_CHANGE_MODEL_REPLACED, 0, nullptr, kTargetStyle | kTargetMovie | kTargetCommand | kTargetItem);
    // 6.
    m_burn.EnableWindow(FALSE);
    KillTimer(DVDMENU_TIMER_BURN_STATE);
    if (m_pWritePage != nullptr && m_pWritePage->GetSafeHwnd() != nullptr)
        m_pWritePage->SetDrivePolling(FALSE, FALSE);
    // 7. Frame data from the editor is dropped from here on.
    g_bBurning = TRUE;
    UpdateDeleteWorkFilesFlag();
    // 8. It reports its own failures; what follows runs whatever happened.
    MakeDisc();
    m_strBuiltImageKey = m_bBusy ? BuiltImageKey() : CString();
    // 9.
    RecreateCanvas();
    // 10. The user's model, merged with the editor's contents as they are
    // now: a chapter the editor moved during the burn is followed here.
    g_bRelativeFrames = FALSE;
    g_bHostSyncPending = TRUE;
    if (!m_Doc.SyncWithHostContents(&m_BurnBlob, TRUE, FALSE))
        model.Clear();
    SetTimer(DVDMENU_TIMER_HOST_SYNC, kBurnStatePeriod);
    AnnounceUserModel();
    // 11.
    m_bBusy = 0;
    if (m_pWritePage != nullptr && m_pWritePage->GetSafeHwnd() != nullptr)
        m_pWritePage->SetDrivePolling(TRUE, TRUE);
    g_bBurning = FALSE;
    SetTimer(DVDMENU_TIMER_BURN_STATE, kBurnStatePeriod);
    g_bHookEnabled = TRUE;
    // 12.
    if (m_LabelLink.FindLabelProgram()
        && ShowAppMessageBoxId(IDS_MAKE_LABEL_QUESTION, MB_YESNO | MB_ICONQUESTION) == IDYES)
        OnMakeLabel();
    // 13. The snapshot goes with the scope.
}
