// The main dialog's side of the editor link: the records the link thread
// posts, the resume state the editor keeps, and how the dialog closes
// towards the editor.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/DlgDVDMenuTargets.h"
#include "discwright/app/common/HostRecords.h"
#include "discwright/engine/HostLink.h"
#include "platform/ui/Messages.h"

#include <memory>

namespace {

using namespace dvdmenu;

// One posted data message handled or dropped: the link thread, which
// counted it, may post again.
void UncountHostData()
{
    LONG pending = g_nPendingHostData.load();
    while (pending > 0 && !g_nPendingHostData.compare_exchange_weak(pending, pending - 1)) { }
}

// Frees a posted data record on every way out of its handler.
struct CHostDataRecordFree {
    void operator()(HostFrameRequest* record) const { FreeHostDataRecord(record); }
};

} // namespace

LRESULT CDlgDVDMenu::OnHostRecord(WPARAM, LPARAM lParam)
{
    std::unique_ptr<HostChapterChange> record(reinterpret_cast<HostChapterChange*>(lParam));
    if (record == nullptr)
        return E_FAIL;
    m_Doc.ChangeChapterFrame(record->id, static_cast<LONG>(record->oldFrame), static_cast<LONG>(record->newFrame));
    return 0;
}

LRESULT CDlgDVDMenu::OnHostData(WPARAM frame, LPARAM lParam)
{
    std::unique_ptr<HostFrameRequest, CHostDataRecordFree> record(reinterpret_cast<HostFrameRequest*>(lParam));
    // The link thread counted the message when it posted it; it is
    // uncounted whatever the document does with it.
    struct CUncount {
        ~CUncount() { UncountHostData(); }
    } uncount;
    if (record == nullptr)
        return 0;
    m_Doc.RefreshContentThumbnails(record->id, static_cast<DWORD>(frame));
    RefreshCanvas();
    NotifyTargets(DVDMENU_CHANGE_HOST_DATA, reinterpret_cast<LPARAM>(record.get()), nullptr,
        kTargetStyle | kTargetMovie | kTargetItem);
    return 0;
}

void CDlgDVDMenu::ResumeFromHost()
{
    // 1. Without an editor the state is empty and nothing waits.
    CBlobStream snapshot(TRUE);
    HostLoadResumeState(snapshot);
    // 2.
    int changed = 0;
    ResyncModel(&snapshot, 1, &changed);
    m_Doc.MovePage(0, FALSE, TRUE, FALSE);
    // 3, 4: the model-loaded sequence stores the state in m_ResumeBlob and
    // tells the pages.
    NotifyChange(DVDMENU_CHANGE_MODEL_REPLACED, 0, static_cast<CWnd*>(nullptr));
    // 5.
    if (changed)
        m_bContinued = 1;
}

void CDlgDVDMenu::CloseTowardsHost(int result)
{
    // 3.
    HostNotifyClose();
    // 4. Data records still queued are freed, not leaked.
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, WM_DVDMENU_HOSTDATA, WM_DVDMENU_HOSTDATA, PM_REMOVE)) {
        FreeHostDataRecord(reinterpret_cast<HostFrameRequest*>(msg.lParam));
        UncountHostData();
    }
    // 5.
    PostMessage(WM_DVDMENU_CLOSING, 0, 0);
    // 6.
    EndDialog(result);
}

void CDlgDVDMenu::OnReturn()
{
    // 1.
    if (m_Doc.IsLumenMode()) {
        CBlobStream snapshot(TRUE);
        m_Doc.GetModel().SaveToBlob(&snapshot, TRUE);
        if (!snapshot.IsEqual(&m_ResumeBlob))
            HostSaveResumeState(snapshot);
    } else if (!QueryClose()) {
        return;
    }
    // 2.
    SaveWindowPlacement();
    CloseTowardsHost(IDOK);
}

void CDlgDVDMenu::OnCancel()
{
    if (!QueryClose())
        return;
    CloseTowardsHost(IDCANCEL);
}
