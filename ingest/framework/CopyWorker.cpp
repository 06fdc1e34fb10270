/*
 * Runs queued copy commands one at a time on a worker thread and reports their state to the
 * owner's window and the progress dialog by posted messages. Start makes the dialogs and then the
 * thread, Enqueue feeds the queue, and Run hands each popped command to RunCommand, which makes it
 * current, executes it and files it in the finished list. While executing, a command calls
 * ReportProgress, where pausing and cancelling take effect. Separate locks guard the current
 * command, the finished list and the end-of-queue notice, which waits until the register queue is
 * idle too.
 */
#include "ingest/framework/CopyWorker.h"

#include "ingest/framework/CopyDialogs.h"
#include "ingest/framework/JoinableThread.h"
#include "ingest/framework/PathFunctions.h"

#include "platform/kernel/Events.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

constexpr DWORD kProgressIntervalMs = 500;

} // namespace

CString CopyItemName(const CIngestItem* item)
{
    CString name;
    if (item != nullptr)
        item->GetColumnText(name, 0, false);
    return name;
}

CString NormalizeCopyPath(const CString& path)
{
    CString out = path;
    out.Replace(u'\\', u'/');
    // The length test keeps a lone "/" whole. "D:\Out\" becomes "D:/Out", while "D:/Out//" keeps
    // one of its two trailing separators.
    if (out.GetLength() > 1 && out[out.GetLength() - 1] == u'/')
        out = out.Left(out.GetLength() - 1);
    return out;
}

// ---- the worker ------------------------------------------------------------

CCopyWorker::CCopyWorker()
    : m_run(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
}

CCopyWorker::~CCopyWorker()
{
    // The thread waits on m_run, so it must be joined before the handle is closed.
    Shutdown();
    CloseHandle(m_run);
}

DWORD CCopyWorker::GetTickCountNow() { return GetTickCount(); }

bool CCopyWorker::Start(ICopyWorkerOwner* owner)
{
    if (m_thread != nullptr)
        return false;
    m_owner = owner;
    CWnd* desktop = CWnd::FromHandle(GetDesktopWindow());
    if (m_controler == nullptr) {
        m_controler = new CCopyControler(*this);
        // The pointer is tested again after a failed Create because a dialog deletes itself when
        // its window goes, and ForgetDialog may have cleared the member by then; deleting it here
        // as well would free it twice.
        if (!m_controler->Create(IDD_COPY_CONTROLER, desktop) && m_controler != nullptr) {
            delete m_controler;
            m_controler = nullptr;
        }
        m_controlerWindow = m_controler != nullptr ? m_controler->GetSafeHwnd() : nullptr;
    }
    if (m_finishDlg == nullptr) {
        m_finishDlg = new CCopyFinishDlg(*this);
        if (!m_finishDlg->Create(IDD_COPY_FINISH, desktop) && m_finishDlg != nullptr) {
            delete m_finishDlg;
            m_finishDlg = nullptr;
        }
    }
    // An earlier Pause may have left the event reset, which would hold the new thread at its first
    // Pop.
    SetEvent(m_run);
    m_thread = cmlib::StartJoinableThread(&CCopyWorker::ThreadProc, this);
    return m_thread != nullptr;
}

// Posting instead of sending keeps the worker thread from waiting for the window's thread, which
// may itself be blocked in Shutdown waiting for the worker.
void CCopyWorker::PostStatus(CopyStatus status, LPARAM lParam)
{
    const HWND window = m_owner != nullptr ? m_owner->GetCopyWindow() : nullptr;
    if (window != nullptr)
        PostMessageW(window, WM_COPY_STATUS, status, lParam);
    if (const HWND controler = m_controlerWindow.load())
        PostMessageW(controler, WM_COPY_STATUS, status, lParam);
}

void CCopyWorker::PostQueueEmpty()
{
    const HWND window = m_owner != nullptr ? m_owner->GetCopyWindow() : nullptr;
    if (window != nullptr)
        PostMessageW(window, WM_COPY_QUEUE_EMPTY, 0, 0);
}

void CCopyWorker::Enqueue(Command command)
{
    if (!command)
        return;
    // Set before the push, since the worker thread may pop and run the command at once.
    command->m_worker = this;
    m_queue.Push(command);
    PostStatus(COPY_STATUS_QUEUED);
}

// Only marks the command. It ends when its next ReportProgress returns false and Execute gives up.
// The lock keeps RunCommand from releasing m_current in between.
void CCopyWorker::Cancel()
{
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    if (m_current)
        m_current->m_status = CCommand::kCancelled;
}

void CCopyWorker::Stop(bool stopAll)
{
    // The queue is emptied before the running command is cancelled; the other way round, the
    // thread could take the next command in the gap.
    if (stopAll)
        m_queue.Reset();
    Cancel();
    PostStatus(COPY_STATUS_STOPPED, stopAll ? 1 : 0);
    if (m_queue.GetCount() == 0)
        OweQueueEmptyNotice();
}

void CCopyWorker::Pause()
{
    ResetEvent(m_run);
    PostStatus(COPY_STATUS_PAUSED);
}

void CCopyWorker::Resume()
{
    SetEvent(m_run);
    PostStatus(COPY_STATUS_RESUMED);
}

void CCopyWorker::Shutdown()
{
    if (m_thread != nullptr) {
        // Cancel comes before Resume so that a paused command wakes already cancelled and copies
        // no further block. Without Resume, a paused thread would never end and the join would
        // hang.
        m_queue.Close();
        Cancel();
        Resume();
        cmlib::JoinThread(m_thread);
    }
    // Each deletes itself with its window.
    if (m_controler != nullptr)
        m_controler->DestroyWindow();
    if (m_finishDlg != nullptr)
        m_finishDlg->DestroyWindow();
}

void CCopyWorker::ForgetDialog(const CWnd* dialog)
{
    if (dialog == m_controler) {
        m_controler = nullptr;
        // Clearing the handle ends the posts to the destroyed window.
        m_controlerWindow = nullptr;
    }
    if (dialog == m_finishDlg)
        m_finishDlg = nullptr;
}

void CCopyWorker::WithQueuedCommands(const std::function<void(const std::vector<Command>&)>& use)
{
    cmlib::CQueue<Command>::CWalk walk(m_queue);
    const std::vector<Command> queued(walk.Items().begin(), walk.Items().end());
    // Called while the walk is still alive, so a slow callback holds up whoever needs the queue's
    // lock.
    use(queued);
}

bool CCopyWorker::IsBusy()
{
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    return static_cast<bool>(m_current);
}

bool CCopyWorker::IsDuplicate(const CCommand& command)
{
    // "D:\Out\" and "D:/Out" count as one root, "d:/out" as another. A command without an item
    // matches nothing.
    const CString root = NormalizeCopyPath(command.m_destinationRoot);
    const auto same = [&](const CCommand& other) {
        return other.GetKind() == command.GetKind() && other.m_item && command.m_item
            && other.m_item->IsSameItem(*command.m_item) && NormalizeCopyPath(other.m_destinationRoot) == root;
    };
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    if (m_current && same(*m_current))
        return true;
    // The queue's lock is taken inside m_currentLock; code needing both must keep this order to
    // avoid a deadlock.
    cmlib::CQueue<Command>::CWalk walk(m_queue);
    return std::any_of(walk.Items().begin(), walk.Items().end(),
        [&](const Command& queued) { return queued && same(*queued); });
}

CString CCopyWorker::GetCurrentDisplayText()
{
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    return m_current ? m_current->GetDisplayText() : CString();
}

CString CCopyWorker::GetCurrentItemName()
{
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    return m_current ? CopyItemName(m_current->m_item.Get()) : CString();
}

CString CCopyWorker::GetCurrentClipName()
{
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    return m_current ? m_current->GetCurrentClipName() : CString();
}

std::vector<CCopyWorker::Command> CCopyWorker::ShowFinished()
{
    cmlib::CCriticalSec::CLock lock(m_finishedLock);
    std::vector<Command> finished;
    finished.swap(m_finished);
    if (!finished.empty() && m_finishDlg != nullptr)
        m_finishDlg->AddCommands(finished);
    return finished;
}

UINT CCopyWorker::ThreadProc(LPVOID self)
{
    static_cast<CCopyWorker*>(self)->Run();
    return 0;
}

void CCopyWorker::Run()
{
    for (;;) {
        // Pop is given the run event, so a pause also holds back the next command. A null command
        // ends the thread.
        const Command command = m_queue.Pop(m_run);
        if (!command)
            break;
        RunCommand(command);
        if (m_queue.GetCount() == 0)
            OweQueueEmptyNotice();
    }
}

void CCopyWorker::RunCommand(const Command& command)
{
    // Running before it is current: a Stop that finds it current has its
    // cancel kept, however soon after the start it comes.
    command->m_doneBytes = 0;
    command->m_status = CCommand::kRunning;
    {
        cmlib::CCriticalSec::CLock lock(m_currentLock);
        m_current = command;
    }
    PostStatus(COPY_STATUS_STARTED);
    const LONGLONG total = command->GetTotalSize();
    // A negative total counts as 0, and ReportProgress then posts no percent.
    command->m_totalBytes = total > 0 ? static_cast<ULONGLONG>(total) : 0;
    const bool done = command->Execute();
    LONG running = CCommand::kRunning;
    // The result is stored only if the status is still kRunning, so a cancelled command stays
    // cancelled even when Execute returns true.
    command->m_status.compare_exchange_strong(running, done ? CCommand::kDone : CCommand::kFailed);
    // With nothing to count (the files came after the total was taken) the
    // command shows its end as whole.
    if (done && command->m_totalBytes == 0 && command->m_lastPercent != 100) {
        command->m_lastPercent = 100;
        PostStatus(COPY_STATUS_PROGRESS, 100);
    }
    {
        cmlib::CCriticalSec::CLock lock(m_finishedLock);
        // Failed and cancelled commands are listed too. Adding comes before the post, so a
        // receiver that calls ShowFinished finds the command there.
        m_finished.push_back(command);
    }
    PostStatus(COPY_STATUS_FINISHED);
    cmlib::CCriticalSec::CLock lock(m_currentLock);
    m_current.Release();
}

void CCopyWorker::OweQueueEmptyNotice()
{
    cmlib::CCriticalSec::CLock lock(m_noticeLock);
    // The flag is set before the idle test, under the lock OnRegisterIdle also takes. If the
    // register queue goes idle just after the test, that call still finds the notice owed.
    m_noticeOwed = true;
    if (m_owner == nullptr || m_owner->IsRegisterIdle()) {
        m_noticeOwed = false;
        PostQueueEmpty();
    }
}

void CCopyWorker::OnRegisterIdle()
{
    cmlib::CCriticalSec::CLock lock(m_noticeLock);
    // With copies still waiting or running the notice stays owed; Run raises it again once the
    // queue is empty.
    if (!m_noticeOwed || m_queue.GetCount() != 0 || IsBusy())
        return;
    m_noticeOwed = false;
    PostQueueEmpty();
}

// ---- the command -----------------------------------------------------------

CCopyWorker::CCommand::CCommand(PTypedRefObject<CIngestItem> item, CString destinationRoot)
    : m_item(std::move(item))
    , m_destinationRoot(std::move(destinationRoot))
{
}

CString CCopyWorker::CCommand::GetDisplayText()
{
    CString text;
    text.Format(u"%s - %d%%", static_cast<const char16_t*>(CopyItemName(m_item.Get())), std::max(0, m_lastPercent.load()));
    return text;
}

CString CCopyWorker::CCommand::GetCurrentClipName()
{
    cmlib::CCriticalSec::CLock lock(m_clipNameLock);
    return m_currentClipName;
}

void CCopyWorker::CCommand::SetCurrentClipName(const CString& name)
{
    cmlib::CCriticalSec::CLock lock(m_clipNameLock);
    m_currentClipName = name;
}

void CCopyWorker::CCommand::Post(CopyStatus status, LPARAM lParam)
{
    if (m_worker != nullptr)
        m_worker->PostStatus(status, lParam);
}

bool CCopyWorker::CCommand::ReportProgress(DWORD bytes)
{
    // Capped at the total, as a file may have grown since it was measured: 990 of 1000 bytes done
    // plus 50 more gives 1000, not 1040.
    const ULONGLONG done = std::min(m_doneBytes.load() + bytes, m_totalBytes);
    m_doneBytes = done;
    if (m_totalBytes != 0) {
        const auto percent = static_cast<int>(done * 100 / m_totalBytes);
        if (percent != m_lastPercent) {
            const DWORD now = m_worker != nullptr ? m_worker->Tick() : GetTickCount();
            // A zero m_lastPostTime means nothing was posted yet, and a clock that went backwards,
            // as when the tick count wraps, does not hold the post back.
            const bool throttled = percent != 0 && percent != 100 && m_lastPostTime != 0 && now >= m_lastPostTime
                && now - m_lastPostTime < kProgressIntervalMs;
            if (!throttled) {
                // Stored only when posted, so a held-back percent is tried again at a later block.
                // With 41 posted at 10000 ms, 42 at 10300 is held back and 43 at 10500 goes out.
                m_lastPercent = percent;
                m_lastPostTime = now;
                Post(COPY_STATUS_PROGRESS, percent);
            }
        }
    }
    // The status is read after this wait, so a command cancelled while paused stops as soon as it
    // is resumed.
    if (m_worker != nullptr)
        WaitForSingleObject(m_worker->m_run, INFINITE);
    return m_status != kCancelled;
}

void CCopyWorker::CCommand::DeleteCreatedFiles()
{
    // A file that cannot be deleted does not stop the loop, and its path is forgotten with the
    // rest.
    for (const CString& file : m_createdFiles)
        DeleteFileW(file);
    m_createdFiles.clear();
}

void CCopyWorker::CCommand::QueueRenames()
{
    Sleep(100);
    // Nothing is queued for a partial copy, such as 2 completed of 3 clips. Paths are paired by
    // index, so m_completedClips must be filled in clip order.
    const int clips = m_item ? m_item->GetClipCount() : 0;
    if (m_worker == nullptr || m_worker->m_owner == nullptr || clips < 0
        || static_cast<std::size_t>(clips) != m_completedClips.size())
        return;
    for (int i = 0; i < clips; ++i) {
        const CIngestItem* clip = m_item->GetClip(i, nullptr, nullptr);
        if (clip == nullptr)
            continue;
        // Joined without adding a separator, so the two texts must already supply it.
        const CString oldPath = clip->GetClipFolder() + clip->GetInfoFileName();
        m_worker->m_owner->QueueRegisterItem(
            PTypedRefObject<CRegQueueItem>(new CShotRenameItem(oldPath, m_completedClips[static_cast<std::size_t>(i)])));
    }
}
