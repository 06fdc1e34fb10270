/*
 * Runs a disc build behind a modal dialog and shows its progress. OnInitDialog resets the display,
 * then either posts the start message or lets the host's exports run first, whose final notice
 * leads to the same start. The build thread reports to the nested listener, which stores the
 * newest record under m_snapshotLock and posts a message; the dialog's thread copies that record
 * and draws from it. OnBuildEnd or Abort ends the dialog, and both detach the listener from the
 * author so that a later report has no dead object to reach.
 */
#include "discwright/engine/CDvdvProgressDialog.h"

#include "discwright/common/AppMessageBox.h"
#include "discwright/common/HostRecords.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/DialogClock.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/CPinoDocModel.h"
#include "platform/ui/CException.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <memory>

namespace {

// Both bars run from 0 to this value, so one position is a tenth of a percent.
constexpr int kBarTop = 1000;
constexpr DWORD kThrottleMs = 300;
// With fewer frames than this left in a title the throttle is lifted, so the closing frames are
// drawn even when they arrive quickly.
constexpr LONG kCloseToTheEnd = 10;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CString LoadTitleText(UINT id, DWORD title)
{
    CString text;
    text.Format(LoadText(id).GetString(), static_cast<int>(title));
    return text;
}

// part x scale / whole in 64 bits; 0 for an empty whole.
int Scaled(LONGLONG part, LONGLONG whole, LONGLONG scale)
{
    // Multiplying before dividing keeps the fraction: 450 of 900 on a scale of 1000 gives 450000 /
    // 900 = 500, where dividing first would give 0 until the part reached the whole.
    return whole > 0 ? static_cast<int>(part * scale / whole) : 0;
}

} // namespace

DWORD CDvdvProgressDialog::s_dwFrameShown = 0;
DWORD CDvdvProgressDialog::s_dwCountShown = 0;

// ---- the build's listener ---------------------------------------------------

void CDvdvProgressDialog::CDvdvNotifyImpl::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Called on the build thread. Posting does not wait for the dialog's thread, which may itself
    // be waiting for the build thread in Cancel or JoinBuildThread; a sent message would leave the
    // two waiting for each other.
    const HWND window = m_pDialog->GetSafeHwnd();
    if (window != nullptr && IsWindow(window))
        PostMessageW(window, message, wParam, lParam);
}

void CDvdvProgressDialog::CDvdvNotifyImpl::OnDone() { Post(WM_DVDV_BUILD_END, 1, 0); }

void CDvdvProgressDialog::CDvdvNotifyImpl::OnError(CException* exception)
{
    if (exception != nullptr) {
        m_strError = ExceptionText(exception);
        if (m_strError.GetLength() > 1024)
            m_strError = m_strError.Left(1024);
    } else {
        m_strError.Format(LoadText(11525).GetString(), 0xFFFFFFFFu);
    }
    // The message carries a bare pointer, so the text has to stay in the listener's member; a
    // local string would be gone by the time OnBuildEnd reads it. An empty text travels as null,
    // which OnBuildEnd takes as nothing to show.
    Post(WM_DVDV_BUILD_END, 0, m_strError.IsEmpty() ? 0 : reinterpret_cast<LPARAM>(m_strError.GetString()));
}

BOOL CDvdvProgressDialog::CDvdvNotifyImpl::OnProgress(const DvdvProgress* progress)
{
    if (progress == nullptr)
        return TRUE;
    {
        // Newer records overwrite older ones, so when reports outrun the message loop several
        // posted messages may draw the same latest record. The lock is released before posting.
        const std::lock_guard<std::mutex> guard(m_pDialog->m_snapshotLock);
        m_pDialog->m_snapshot = *progress;
    }
    Post(WM_DVDV_PROGRESS, 0, 0);
    return TRUE;
}

// ---- the dialog -------------------------------------------------------------

CDvdvProgressDialog::CDvdvProgressDialog(CDvdvAuthor* author, IDvdBuildHost* host)
    : CVekGuiDialog(IDD_DVDV_PROGRESS, host != nullptr ? host->GetBuildOwner() : nullptr)
    , m_pAuthor(author)
    , m_pHost(host)
{
}

CDvdvProgressDialog::~CDvdvProgressDialog()
{
    // A dialog that ended some other way (its loop quit) leaves no build
    // thread behind that would tell a listener that is gone.
    if (m_pAuthor != nullptr && m_pAuthor->m_pNotify == &m_notify) {
        // Cancel comes first because the thread may report through the listener until it has
        // finished; the pointer is cleared after that.
        m_pAuthor->Cancel();
        m_pAuthor->m_pNotify = nullptr;
    }
}

BEGIN_MESSAGE_MAP(CDvdvProgressDialog, CVekGuiDialog)
    ON_MESSAGE(WM_DVDV_START_BUILD, &CDvdvProgressDialog::OnStartBuild)
    ON_MESSAGE(WM_DVDV_BUILD_END, &CDvdvProgressDialog::OnBuildEnd)
    ON_MESSAGE(WM_DVDV_PROGRESS, &CDvdvProgressDialog::OnProgressMessage)
    ON_MESSAGE(WM_HOST_EXPORT_NOTIFY, &CDvdvProgressDialog::OnHostExportNotify)
    ON_MESSAGE(WM_DVDMENU_ABORT_BUILD, &CDvdvProgressDialog::OnAbortMessage)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_DVDV_ABORT, &CDvdvProgressDialog::OnAbort)
END_MESSAGE_MAP()

void CDvdvProgressDialog::DoDataExchange(CDataExchange* dx)
{
    CVekGuiDialog::DoDataExchange(dx);
    // OnInitDialog uses the bars directly after its base call, so the controls must be bound to
    // their members by then.
    DDX_Control(dx, IDC_DVDV_ABORT, m_abort);
    DDX_Control(dx, IDC_DVDV_OUTPUT, m_output);
    DDX_Control(dx, IDC_DVDV_STATUS, m_status);
    DDX_Control(dx, IDC_DVDV_STEP_BAR, m_stepBar);
    DDX_Control(dx, IDC_DVDV_STEP_COUNT, m_stepCount);
    DDX_Control(dx, IDC_DVDV_ENCODER, m_encoder);
    DDX_Control(dx, IDC_DVDV_TOTAL_BAR, m_totalBar);
    DDX_Control(dx, IDC_DVDV_TOTAL_COUNT, m_totalCount);
    DDX_Control(dx, IDC_DVDV_PASSED, m_passed);
    DDX_Control(dx, IDC_DVDV_LEFT, m_left);
    DDX_Control(dx, IDC_DVDV_EDIT_MODE, m_editMode);
}

BOOL CDvdvProgressDialog::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    EnableSystemClose(FALSE);

    m_llFinishedFrames = 0;
    m_nTitleFrames = 0;
    m_nCurrentFrame = 0;
    // The -1 values match no real frame, count or percentage, so the first report is drawn even
    // when it is 0.
    m_nShownFrame = -1;
    m_llShownCount = -1;
    m_nShownEncoder = -1;
    m_nShownEditMode = -1;
    m_nShownStepValue = -1;
    m_previous = DvdvProgress {};
    m_bAborting = FALSE;

    SetText(IDC_DVDV_STATUS, LoadText(11485));
    for (const int id : { IDC_DVDV_EDIT_MODE, IDC_DVDV_TOTAL_COUNT, IDC_DVDV_STEP_COUNT, IDC_DVDV_ENCODER })
        SetText(id, CString());
    SetText(IDC_DVDV_OUTPUT, m_strOutputFolder);
    for (CVekGuiProgressCtrl* bar : { &m_stepBar, &m_totalBar }) {
        bar->SetRange32(0, kBarTop);
        bar->SetPos(0);
    }

    // The author must not be null here, while the host may be. The total is needed before the
    // timer or a report uses it as the divisor or the upper limit.
    m_llGrandTotal = m_pAuthor->GetTotalFrames();
    m_dwStartTick = DialogTickCount();
    SetTimer(kDvdvClockTimer, 1000);

    if (m_pHost != nullptr)
        m_pHost->AnnounceBuildWindow(m_hWnd);
    // TRUE means the host has exports to run before the build; without a host the build starts
    // straight away.
    m_bExportsRunning = m_pHost != nullptr && m_pHost->WriteMovieProjectFile(TRUE);
    if (!m_bExportsRunning) {
        // Posted rather than called, so the build starts from the message loop once initialisation
        // has returned.
        PostMessage(WM_DVDV_START_BUILD);
    } else if (!HostRunExports(m_hWnd, TRUE, WM_HOST_EXPORT_NOTIFY)) {
        // Exports that cannot be started would never report: they failed.
        auto notice = std::make_unique<HostExportNotice>();
        notice->kind = HOST_EXPORT_FAILED;
        // The message owns the notice once it is queued and OnHostExportNotify deletes it. If
        // posting fails, the unique_ptr still holds it and frees it here.
        if (PostMessage(WM_HOST_EXPORT_NOTIFY, reinterpret_cast<WPARAM>(notice.get())))
            notice.release();
    }
    return TRUE;
}

LRESULT CDvdvProgressDialog::OnStartBuild(WPARAM, LPARAM)
{
    // The start message may already be queued when the user aborts, and a build must not begin
    // behind a closing dialog.
    if (m_bAborting)
        return 0;
    m_pAuthor->m_strOutputFolder = m_strOutputFolder;
    // Set before the thread starts, so that its first report already finds the listener.
    m_pAuthor->m_pNotify = &m_notify;
    try {
        m_pAuthor->StartBuildThread();
    } catch (CException* e) {
        // No thread, so no end message: the dialog ends here.
        m_pAuthor->m_pNotify = nullptr;
        ShowAppMessageBox(ExceptionText(e).GetString(), MB_ICONSTOP);
        e->Delete();
        EndDialog(3);
    }
    return 0;
}

LRESULT CDvdvProgressDialog::OnBuildEnd(WPARAM success, LPARAM text)
{
    // After an abort the dialog is closing; the abort joins the thread.
    if (m_bAborting)
        return 0;
    // Copied at once, as the pointer leads into the listener's own string.
    const CString message = text != 0 ? CString(reinterpret_cast<LPCWSTR>(text)) : CString();
    if (success == 0 && !message.IsEmpty())
        ShowAppMessageBox(message.GetString(), MB_ICONSTOP);
    // The end message was posted by the build thread itself, which may still be returning; joining
    // it lets the author be used again after the dialog closes.
    m_pAuthor->JoinBuildThread();
    m_pAuthor->m_pNotify = nullptr;
    EndDialog(success != 0 ? 1 : 3);
    return 0;
}

LRESULT CDvdvProgressDialog::OnHostExportNotify(WPARAM wParam, LPARAM)
{
    // Taking ownership first frees the notice on every path below, including the ones that leave
    // early because of an abort.
    const std::unique_ptr<HostExportNotice> notice(reinterpret_cast<HostExportNotice*>(wParam));
    if (notice == nullptr)
        return 0;
    switch (notice->kind) {
    case HOST_EXPORT_PROGRESS: {
        {
            const std::lock_guard<std::mutex> guard(m_snapshotLock);
            m_snapshot = DvdvProgress {};
            // Export progress goes through the same snapshot as build progress: title carries the
            // amount done and total the whole, which the export step in OnProgressMessage reads
            // back.
            m_snapshot.step = DVDV_STEP_EDITOR_EXPORT;
            m_snapshot.title = static_cast<DWORD>(notice->first);
            m_snapshot.total = static_cast<DWORD>(notice->second);
        }
        PostMessage(WM_DVDV_PROGRESS);
        break;
    }
    case HOST_EXPORT_DONE:
        m_bExportsRunning = FALSE;
        if (m_bAborting)
            break;
        if (m_pHost != nullptr) {
            m_pHost->WriteMovieProjectFile(FALSE);
            // The build would read projects that are not there.
            if (m_pHost->ProjectFilesFailed()) {
                EndDialog(3);
                break;
            }
        }
        PostMessage(WM_DVDV_START_BUILD);
        break;
    default:
        if (m_bAborting)
            break;
        // Abort runs while m_bExportsRunning is still set, so it also tells the host to stop its
        // exports. The warning follows, and the dialog's result is already 3.
        Abort();
        m_bExportsRunning = FALSE;
        ShowAppMessageBoxId(13020, MB_ICONWARNING);
        break;
    }
    return 0;
}

LRESULT CDvdvProgressDialog::OnAbortMessage(WPARAM, LPARAM)
{
    Abort();
    return 0;
}

void CDvdvProgressDialog::OnAbort() { Abort(); }

void CDvdvProgressDialog::Abort()
{
    // A second abort, from the button or from a message, must not cancel and end the dialog again.
    if (m_bAborting)
        return;
    m_abort.EnableWindow(FALSE);
    m_bAborting = TRUE;
    if (m_bExportsRunning) {
        HostRunExports(nullptr, FALSE, 0);
        m_bExportsRunning = FALSE;
    }
    // The listener stays attached until Cancel returns, since the thread may report while it winds
    // down; those posts find m_bAborting set and OnBuildEnd ignores them.
    m_pAuthor->Cancel();
    m_pAuthor->m_pNotify = nullptr;
    EndDialog(3);
    m_abort.EnableWindow(TRUE);
}

void CDvdvProgressDialog::OnTimer(UINT_PTR id)
{
    if (id != kDvdvClockTimer) {
        CVekGuiDialog::OnTimer(id);
        return;
    }
    // Unsigned: a tick count that wrapped since the start still counts on.
    const DWORD passedMs = DialogTickCount() - m_dwStartTick;
    const LONGLONG passed = passedMs / 1000;
    SetText(IDC_DVDV_PASSED, FormatDialogTime(static_cast<ULONGLONG>(passed)));
    const LONGLONG done = m_llFinishedFrames + m_nCurrentFrame;
    // The estimate waits for five seconds and for at least one finished frame; the second test
    // also keeps the division below from dividing by zero.
    if (passedMs > 5000 && done > 0) {
        // Assumes the remaining frames take as long as the finished ones: 3000 of 9000 frames in
        // 60 seconds give 6000 * 60 / 3000 = 120 seconds left.
        const LONGLONG left = done > m_llGrandTotal ? 0 : (m_llGrandTotal - done) * passed / done;
        SetText(IDC_DVDV_LEFT, FormatDialogTime(static_cast<ULONGLONG>(left)));
    }
}

void CDvdvProgressDialog::SetText(int id, const CString& text)
{
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, id), text);
}

void CDvdvProgressDialog::ShowOverall(LONGLONG count, LONGLONG remaining, DWORD now)
{
    count = std::min(count, m_llGrandTotal);
    // `remaining` counts down the current title or export, not the whole build. An update within
    // 300 ms of the last one is dropped unless fewer than 10 are left; an unchanged count is
    // dropped in any case.
    if (count == m_llShownCount || (now - s_dwCountShown < kThrottleMs && remaining >= kCloseToTheEnd))
        return;
    m_llShownCount = count;
    s_dwCountShown = now;
    m_totalBar.SetPos(Scaled(count, m_llGrandTotal, kBarTop));
    CString text;
    text.Format(u"%lld / %lld (%d%%)", count, m_llGrandTotal, Scaled(count, m_llGrandTotal, 100));
    SetText(IDC_DVDV_TOTAL_COUNT, text);
}

void CDvdvProgressDialog::ShowStep0(const DvdvProgress& record, CString& status, BOOL& haveStatus)
{
    const DWORD now = DialogTickCount();
    if (record.title != m_previous.title || record.step != m_previous.step) {
        // m_nTitleFrames still holds the previous title here, so it is added before being
        // replaced. With titles of 3000 and 2000 frames, frame 500 of the second shows as 3500
        // overall. At the first title it is 0 and adds nothing.
        m_llFinishedFrames += m_nTitleFrames;
        m_nTitleFrames = 0;
        if (record.title >= 1 && record.title <= m_pAuthor->m_titles.size()) {
            const IPinoDocModel* model = m_pAuthor->m_titles[record.title - 1]->m_pModel;
            if (model != nullptr)
                m_nTitleFrames = static_cast<LONG>(model->GetTotalFrames());
        }
        m_nShownFrame = -1;
        status = LoadTitleText(11486, record.title);
        haveStatus = TRUE;
    }
    // The value is capped before the cast so a large DWORD cannot turn negative, then limited to
    // the title's length so that `remaining` stays at 0 or above.
    const LONG frame = std::min(static_cast<LONG>(std::min<DWORD>(record.value, 0x7FFFFFFF)), m_nTitleFrames);
    const LONG remaining = m_nTitleFrames - frame;
    m_nCurrentFrame = frame;
    if (frame != m_nShownFrame && (now - s_dwFrameShown > kThrottleMs || remaining < kCloseToTheEnd)) {
        m_nShownFrame = frame;
        s_dwFrameShown = now;
        m_stepBar.SetPos(Scaled(frame, m_nTitleFrames, kBarTop));
        CString text;
        text.Format(u"%d / %d (%d%%)", frame, m_nTitleFrames, Scaled(frame, m_nTitleFrames, 100));
        SetText(IDC_DVDV_STEP_COUNT, text);
    }
    ShowOverall(m_llFinishedFrames + frame, remaining, now);

    LONG encoderKind = 0;
    LONG editMode = 0;
    // Titles are numbered from 1 in the record and from 0 in the author's list. The two labels are
    // rewritten when their value changes.
    if (record.title >= 1 && m_pAuthor->GetRunningSourceState(record.title - 1, frame, encoderKind, editMode)) {
        if (encoderKind != m_nShownEncoder) {
            m_nShownEncoder = encoderKind;
            SetText(IDC_DVDV_ENCODER, LoadText(encoderKind == 2 ? 11329 : 11328));
        }
        if (editMode != m_nShownEditMode) {
            m_nShownEditMode = editMode;
            const UINT id = editMode == MPEG_EDIT_FULL_ENCODE ? 11309
                : editMode == MPEG_EDIT_SEGMENT_ENCODE        ? 11310
                                                              : 11301;
            SetText(IDC_DVDV_EDIT_MODE, LoadText(id));
        }
    }
}

LRESULT CDvdvProgressDialog::OnProgressMessage(WPARAM, LPARAM)
{
    DvdvProgress record;
    {
        // Held just for the copy, so the build thread is not kept waiting while the controls are
        // drawn.
        const std::lock_guard<std::mutex> guard(m_snapshotLock);
        record = m_snapshot;
    }
    CString status;
    BOOL haveStatus = FALSE;
    const bool moved = record.step != m_previous.step || record.title != m_previous.title;
    switch (record.step) {
    case DVDV_STEP_TITLE_VOB:
        ShowStep0(record, status, haveStatus);
        break;
    case DVDV_STEP_TITLE_IFO:
    case DVDV_STEP_VMG_IFO:
    case DVDV_STEP_CHAPTER_MENU_VOB:
    case DVDV_STEP_TITLE_MENU_VOB: {
        // The step's own value is the index, so these four steps must keep the values 1 to 4 in
        // the order of the texts. 11488 and 11490 take no title number.
        static constexpr UINT kTexts[] = { 0, 11487, 11488, 11489, 11490 };
        const UINT id = kTexts[record.step];
        status = id == 11488 || id == 11490 ? LoadText(id) : LoadTitleText(id, record.title);
        haveStatus = TRUE;
        // These steps report no measurable part, so the bar is shown full. Resetting the shown
        // value makes the next percentage draw even if it equals the last one.
        m_stepBar.SetPos(kBarTop);
        m_nShownStepValue = -1;
        break;
    }
    case DVDV_STEP_TITLE_NAV:
    case DVDV_STEP_CHAPTER_MENU_NAV:
    case DVDV_STEP_TITLE_MENU_NAV: {
        if (moved) {
            // Relies on the three navigation steps having consecutive values, which map to 11491,
            // 11492 and 11493; the last has no title number.
            const UINT id = 11491 + (record.step - DVDV_STEP_TITLE_NAV);
            status = id == 11493 ? LoadText(id) : LoadTitleText(id, record.title);
            haveStatus = TRUE;
            m_nShownStepValue = -1;
        }
        const LONG percent = static_cast<LONG>(std::min<DWORD>(record.value, 100));
        if (percent != m_nShownStepValue) {
            m_nShownStepValue = percent;
            // One percent is ten bar positions: 37 percent sets 370 of 1000.
            m_stepBar.SetPos(percent * 10);
            CString text;
            text.Format(u"%d%%", percent);
            SetText(IDC_DVDV_STEP_COUNT, text);
        }
        break;
    }
    case DVDV_STEP_EDITOR_EXPORT: {
        if (record.step != m_previous.step) {
            status = LoadText(11529);
            haveStatus = TRUE;
            m_nShownStepValue = -1;
        }
        const LONG current = static_cast<LONG>(record.title);
        const LONG total = static_cast<LONG>(record.total);
        if (current != m_nShownStepValue) {
            m_nShownStepValue = current;
            m_stepBar.SetPos(Scaled(current, total, kBarTop));
            CString text;
            text.Format(u"%d / %d (%d%%)", current, total, Scaled(current, total, 100));
            SetText(IDC_DVDV_STEP_COUNT, text);
        }
        m_llGrandTotal = m_pAuthor->GetTotalFrames() + total;
        ShowOverall(current, static_cast<LONGLONG>(total) - current, DialogTickCount());
        break;
    }
    default:
        break;
    }
    if (haveStatus)
        SetText(IDC_DVDV_STATUS, status);
    // Updated last, because ShowStep0 and the cases above detect a new step or title by comparing
    // with the record before this one.
    m_previous = record;
    return 0;
}
