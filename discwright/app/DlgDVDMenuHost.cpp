// The main dialog's side of the editor link: the records the link thread
// posts, the resume state the editor keeps, and how the dialog closes
// towards the editor.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/DlgDVDMenuTargets.h"
#include "discwright/common/HostRecords.h"
#include "discwright/engine/HostLink.h"
#include "discwright/app/CDiscwrightApp.h"
#include "discwright/engine/HostWorkFolder.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"

#include <string>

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

// The program file a process runs; empty when it cannot be had (gone, or
// another user's). 0 is this process (a message sent within it).
std::u16string ProgramOfProcess(DWORD pid)
{
    char16_t path[4096] {};
    DWORD size = 4096;
    if (pid == 0 || pid == GetCurrentProcessId()) {
        size = GetModuleFileNameW(nullptr, path, 4096);
        return size == 0 || size >= 4096 ? std::u16string() : std::u16string(path, size);
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::u16string(path, size) : std::u16string();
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

void CDlgDVDMenu::FreeQueuedHostData()
{
    // Data records still queued are freed, not leaked.
    if (m_hWnd == nullptr)
        return;
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, WM_DVDMENU_HOSTDATA, WM_DVDMENU_HOSTDATA, PM_REMOVE)) {
        FreeHostDataRecord(reinterpret_cast<HostFrameRequest*>(msg.lParam));
        UncountHostData();
    }
}

void CDlgDVDMenu::CloseTowardsHost(int result)
{
    // 3.
    HostNotifyClose();
    // 4.
    FreeQueuedHostData();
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

BOOL CDlgDVDMenu::OnCopyData(CWnd*, COPYDATASTRUCT* data)
{
    // 1. Only a second start of this very program hands its command line
    // over: the bus takes the same user's processes, not only ours.
    if (data == nullptr || data->dwData != COPYDATA_COMMAND_LINE)
        return FALSE;
    const std::u16string own = ProgramOfProcess(0);
    if (own.empty() || ProgramOfProcess(GetBusSenderProcessId()) != own)
        return FALSE;
    if (auto* app = dynamic_cast<CDiscwrightApp*>(AfxGetApp()))
        app->OnCommandLineRecord(*data);
    // 2.
    HostPostCommand(TRUE, 0);
    HostPostCommand(FALSE, 0);
    // 3. The record arrives inside modal loops too: while the dialog is
    // disabled or a build or write runs, the model is not replaced under
    // them; the command line waits and runs once the dialog is free. It
    // never runs inside this call: a box it shows would keep the second
    // start waiting for the answer until the user closes it.
    m_forwardedLines.push_back(ReadCommandLineRecord(data->lpData, data->cbData));
    SetTimer(DVDMENU_TIMER_FORWARDED, IsForwardingHeld() ? kForwardedPeriod : kForwardedSoon);
    // 4.
    return TRUE;
}

BOOL CDlgDVDMenu::IsForwardingHeld()
{
    return !IsWindowEnabled() || m_bBusy || g_bBurning || m_bWriting;
}

void CDlgDVDMenu::RunForwardedCommandLines()
{
    while (!m_forwardedLines.empty() && !IsForwardingHeld()) {
        const std::vector<CString> texts = std::move(m_forwardedLines.front());
        m_forwardedLines.erase(m_forwardedLines.begin());
        RunForwardedCommandLine(texts);
    }
    if (m_forwardedLines.empty())
        KillTimer(DVDMENU_TIMER_FORWARDED);
    else
        SetTimer(DVDMENU_TIMER_FORWARDED, kForwardedPeriod);
}

void CDlgDVDMenu::RunForwardedCommandLine(const std::vector<CString>& texts)
{
    for (CString text : texts) {
        text.Trim();
        if (text.IsEmpty())
            continue;
        if (text[0] != u'-') {
            text.Trim(u'"');
            OpenProject(text);
            continue;
        }
        CString name;
        CString value;
        SplitCommandLineOption(text, name, value);
        if (name.CompareNoCase(u"-Continue") == 0) {
            ResumeFromHost();
        } else if (name.CompareNoCase(u"-path") == 0) {
            if (m_Doc.IsLumenMode())
                SetWorkFolder(value, FALSE, FALSE, FALSE);
        } else if (name.CompareNoCase(u"-dvdimage") == 0) {
            m_Doc.SetImageOnly(TRUE);
        }
    }
}
