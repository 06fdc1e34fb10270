/*
 * Shows the state of a disc write, test write or erase, and passes on the user's wish to stop.
 * OnInitDialog reads the mode, the rewritable value and the start action, so these must be set
 * before the dialog opens. BurnProgressCallback sends each report to OnWriteProgress, whose return
 * value carries the abort request back. The last done and total values stay in members, from which
 * a one-second timer works out the remaining time. WM_WRITE_END closes the dialog.
 */
#include "discwright/engine/CDVDWriteProgress.h"

#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/DialogClock.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <climits>

namespace {

// Posted from OnInitDialog: the start action's turn.
constexpr UINT WM_WRITE_START_ACTION = WM_APP + 211;
constexpr DWORD kCountsRefreshMs = 200;
constexpr LONGLONG kCloseToTheEnd = 10;
constexpr DWORD kEndPauseMs = 50;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// The stage text of a report; 0 leaves the text as it is.
UINT StageText(WPARAM stage)
{
    switch (stage) {
    case 0: return 11352;
    case 1: return 11353;
    case 2:
    case 3:
    case 4: return 11354;
    case 5: return 11355;
    case 6:
    case 7: return 11356;
    default: return 0;
    }
}

// For the other stages the record's numbers are ignored: the percentage shows 0, the counts go
// blank, and the bar and the remaining-time values keep their last state.
bool UsesProgressValues(WPARAM stage) { return stage == 4 || stage == 5 || stage == 7; }

} // namespace

// Tick of the last counts update, shared by all instances and not reset when a dialog opens.
DWORD CDVDWriteProgress::s_dwCountsShown = 0;

CDVDWriteProgress::CDVDWriteProgress()
    : CVekGuiDialog(IDD_DVD_WRITE_PROGRESS, nullptr)
{
}

CDVDWriteProgress::~CDVDWriteProgress() = default;

BEGIN_MESSAGE_MAP(CDVDWriteProgress, CVekGuiDialog)
    ON_MESSAGE(WM_WRITE_PROGRESS, &CDVDWriteProgress::OnWriteProgress)
    ON_MESSAGE(WM_WRITE_END, &CDVDWriteProgress::OnWriteEnd)
    ON_MESSAGE(WM_WRITE_START_ACTION, &CDVDWriteProgress::OnStartAction)
    ON_MESSAGE(WM_CLOSE, &CDVDWriteProgress::OnCloseMessage)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void CDVDWriteProgress::DoDataExchange(CDataExchange* dx)
{
    CVekGuiDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_WRITE_MODE_TITLE, m_modeTitle);
    DDX_Control(dx, IDC_WRITE_STAGE, m_stage);
    DDX_Control(dx, IDC_WRITE_BAR, m_bar);
    DDX_Control(dx, IDC_WRITE_PERCENT, m_percent);
    DDX_Control(dx, IDC_WRITE_COUNTS, m_counts);
    DDX_Control(dx, IDC_WRITE_PASSED, m_passed);
    DDX_Control(dx, IDC_WRITE_LEFT, m_left);
    DDX_Control(dx, IDC_WRITE_ABORT, m_abort);
}

BOOL CDVDWriteProgress::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    EnableSystemClose(FALSE);
    m_bAbortRequested = FALSE;
    // Rewritable values 1 and 2 permit aborting; the mode then overrides this, so a test can be
    // aborted on any medium and an erase on none.
    m_bAbortAllowed = m_nRewritable == 1 || m_nRewritable == 2;
    if (m_nMode == DVD_WRITE_MODE_TEST)
        m_bAbortAllowed = TRUE;
    else if (m_nMode == DVD_WRITE_MODE_ERASE)
        m_bAbortAllowed = FALSE;
    const UINT title = m_nMode == DVD_WRITE_MODE_TEST ? 11358 : m_nMode == DVD_WRITE_MODE_ERASE ? 11359 : 11357;
    // The texts stand on the dialog's background, not on boxes of their own.
    for (CVekGuiColorStaticCtrl* text : { &m_modeTitle, &m_stage, &m_percent, &m_counts, &m_passed, &m_left }) {
        text->SetBackColor(DialogBackColour());
        text->SetTextColor(DialogTextColour());
    }
    SetText(IDC_WRITE_MODE_TITLE, LoadText(title));
    m_abort.EnableWindow(m_bAbortAllowed);
    m_dwStartTick = DialogTickCount();
    m_dwDone = 0;
    m_dwTotal = 0;
    SetTimer(kWriteClockTimer, 1000);
    // Posted, not called, so that initialisation returns before the action starts.
    if (m_startAction)
        PostMessage(WM_WRITE_START_ACTION);
    return TRUE;
}

LRESULT CDVDWriteProgress::OnStartAction(WPARAM, LPARAM)
{
    // Once: the action is gone before it runs.
    const std::function<void()> action = std::move(m_startAction);
    m_startAction = nullptr;
    if (action)
        action();
    return 0;
}

LRESULT CDVDWriteProgress::OnWriteProgress(WPARAM stage, LPARAM lParam)
{
    // A report without its record counts as 0 of 0.
    DvdWriteProgressRecord record;
    if (lParam != 0)
        record = *reinterpret_cast<const DvdWriteProgressRecord*>(lParam);
    int percent = 0;
    CString counts;
    ULONGLONG done = 0;
    ULONGLONG total = 0;
    if (UsesProgressValues(stage)) {
        done = record.done;
        total = record.total;
        // The range is set before the position, because the control clamps a position to its
        // current range. Both are capped at INT_MAX, as the control takes signed values.
        m_bar.SetRange32(0, static_cast<int>(std::min<ULONGLONG>(total, INT_MAX)));
        m_bar.SetPos(static_cast<int>(std::min<ULONGLONG>(done, INT_MAX)));
        // Worked out in 64 bits, since done * 100 can exceed 32 bits: 50000000 of 200000000 gives
        // 25.
        percent = total != 0 ? static_cast<int>(done * 100 / total) : 0;
        m_dwDone = record.done;
        m_dwTotal = record.total;
        counts.Format(u"%u / %u", record.done, record.total);
    }
    UINT stageText = StageText(stage);
    // Once an abort is requested its text replaces that of every stage, even one that would leave
    // the text alone.
    if (m_bAbortRequested)
        stageText = 11395;
    if (stageText != 0)
        SetText(IDC_WRITE_STAGE, LoadText(stageText));
    CString percentText;
    percentText.Format(u"%d%%", percent);
    SetText(IDC_WRITE_PERCENT, percentText);
    const DWORD now = DialogTickCount();
    // Limits the counts to one update per 200 ms, except at zero and within the last 10 units, so
    // the final numbers are not skipped. The signed difference also lets through a done value
    // above the total.
    if (now - s_dwCountsShown >= kCountsRefreshMs || done == 0
        || static_cast<LONGLONG>(total) - static_cast<LONGLONG>(done) < kCloseToTheEnd) {
        s_dwCountsShown = now;
        SetText(IDC_WRITE_COUNTS, counts);
    }
    return m_bAbortRequested ? FALSE : TRUE;
}

LRESULT CDVDWriteProgress::OnWriteEnd(WPARAM, LPARAM)
{
    int lower = 0;
    int upper = 0;
    m_bar.GetRange(lower, upper);
    m_bar.SetPos(upper);
    Sleep(kEndPauseMs);
    m_bAbortAllowed = TRUE; // closing is allowed from here on
    KillTimer(kWriteClockTimer);
    EndDialog(IDOK);
    return 0;
}

LRESULT CDVDWriteProgress::OnCloseMessage(WPARAM, LPARAM)
{
    // The title bar's Close counts as Cancel only where aborting is allowed.
    return m_bAbortAllowed ? Default() : 0;
}

// Only records the request and leaves the window open; the next report returns FALSE, and
// OnWriteEnd does the closing.
void CDVDWriteProgress::OnCancel()
{
    if (m_bAbortAllowed)
        m_bAbortRequested = TRUE;
}

BOOL CDVDWriteProgress::PreTranslateMessage(MSG* msg)
{
    // Swallows key presses while aborting is barred, so Esc or Alt+F4 does not reach the dialog.
    if (!m_bAbortAllowed && msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN))
        return TRUE;
    return CVekGuiDialog::PreTranslateMessage(msg);
}

void CDVDWriteProgress::OnTimer(UINT_PTR id)
{
    if (id != kWriteClockTimer) {
        CVekGuiDialog::OnTimer(id);
        return;
    }
    const ULONGLONG passed = (DialogTickCount() - m_dwStartTick) / 1000;
    SetText(IDC_WRITE_PASSED, FormatDialogTime(passed));
    // No estimate is made in the first six seconds, or while done is 0, which would divide by
    // zero.
    if (passed >= 6 && m_dwDone != 0) {
        // Scales the elapsed time by the work left: 1000 of 4000 done after 10 s gives 3000 * 10 /
        // 1000 = 30 s. Testing done against total first keeps the unsigned subtraction from
        // wrapping.
        const ULONGLONG left = m_dwDone >= m_dwTotal ? 0 : (ULONGLONG { m_dwTotal } - m_dwDone) * passed / m_dwDone;
        SetText(IDC_WRITE_LEFT, FormatDialogTime(left));
    } else {
        SetText(IDC_WRITE_LEFT, u"--:--:--");
    }
}

void CDVDWriteProgress::SetText(int id, const CString& text)
{
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, id), text);
}

BOOL BurnProgressCallback(DWORD stage, void* data, void* progress)
{
    auto* dialog = static_cast<CDVDWriteProgress*>(progress);
    const HWND window = dialog != nullptr ? dialog->GetSafeHwnd() : nullptr;
    // Before the window exists (or after it went) there is nobody to ask.
    if (window == nullptr || !IsWindow(window))
        return TRUE;
    // Sent, not posted: the handler reads the record through the caller's pointer, and its answer
    // is needed here.
    return SendMessageW(window, WM_WRITE_PROGRESS, stage, reinterpret_cast<LPARAM>(data)) != 0 ? TRUE : FALSE;
}
