#pragma once
// The copy worker of an ingest tool: copy commands, one per clip or
// playlist, run one after another on a thread of its own. Progress and
// state go to the owner's window as posted messages; the run event pauses
// both the taking of the next command and every block of the running one.

#include "ingest/framework/CriticalSec.h"
#include "ingest/framework/IngestItem.h"
#include "ingest/framework/Queue.h"
#include "ingest/framework/RefObject.h"
#include "ingest/framework/RegisterQueue.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

#include <atomic>
#include <functional>
#include <vector>

class CWinThread;
class CWnd;
class CCopyControler;
class CCopyFinishDlg;

// wParam of WM_COPY_STATUS.
enum CopyStatus : WPARAM {
    COPY_STATUS_STARTED = 0,
    COPY_STATUS_FINISHED = 1,
    COPY_STATUS_PROGRESS = 2, // lParam: the new percent
    COPY_STATUS_QUEUED = 3,
    COPY_STATUS_STOPPED = 4, // lParam: 1 for Stop All
    COPY_STATUS_FILE = 5,
    COPY_STATUS_PAUSED = 6,
    COPY_STATUS_RESUMED = 7,
};
inline constexpr UINT WM_COPY_STATUS = WM_APP + 12;
inline constexpr UINT WM_COPY_QUEUE_EMPTY = WM_APP + 13;

// What the worker needs of the main dialog.
class ICopyWorkerOwner {
public:
    // The window the messages go to (none: nothing is posted).
    virtual HWND GetCopyWindow() const = 0;
    virtual bool IsRegisterIdle() const = 0;
    virtual void QueueRegisterItem(PTypedRefObject<CRegQueueItem> item) = 0;

protected:
    ~ICopyWorkerOwner() = default;
};

class CCopyWorker : public IRegisterIdleListener {
public:
    class CCommand;
    using Command = PTypedRefObject<CCommand>;
    // Milliseconds for the progress throttle; GetTickCount unless a test
    // drives its own clock.
    using TickSource = std::function<DWORD()>;

    CCopyWorker();
    virtual ~CCopyWorker();
    CCopyWorker(const CCopyWorker&) = delete;
    CCopyWorker& operator=(const CCopyWorker&) = delete;

    // False when the thread exists already or cannot be made. Makes the
    // progress and finish dialogs (hidden, owned by the desktop window)
    // when the program's resources hold them.
    bool Start(ICopyWorkerOwner* owner);
    void Enqueue(Command command);
    // Cancels the running command; Stop All drops the queued ones too.
    // Never waits: the end-of-queue notice follows once the register queue
    // is idle.
    void Stop(bool stopAll);
    void Pause();
    void Resume();
    // Closes the queue, cancels and resumes, waits for the thread, and
    // destroys the dialogs.
    void Shutdown();
    bool IsBusy();
    // A running or queued command of the same kind, for an item with the
    // same texts and the same destination root (compared exactly, after
    // separators are made one form and one trailing one is dropped).
    bool IsDuplicate(const CCommand& command);
    CString GetCurrentDisplayText();
    CString GetCurrentItemName();
    CString GetCurrentClipName();
    // Every command ended since the last call, taken out of the list and
    // handed to the finish dialog (when there is one).
    std::vector<Command> ShowFinished();

    // The dialogs while their windows exist, else null.
    CCopyControler* Controler() const { return m_controler; }
    CCopyFinishDlg* FinishDialog() const { return m_finishDlg; }
    // A dialog whose window is gone.
    void ForgetDialog(const CWnd* dialog);
    // The queued commands, in order, while the queue's state lock is held.
    void WithQueuedCommands(const std::function<void(const std::vector<Command>&)>& use);

    void SetTickSource(TickSource source) { m_tick = std::move(source); }
    DWORD Tick() const { return m_tick ? m_tick() : GetTickCountNow(); }
    ICopyWorkerOwner* Owner() const { return m_owner; }
    HANDLE RunEvent() const { return m_run; }
    void PostStatus(CopyStatus status, LPARAM lParam = 0);

    void OnRegisterIdle() override;

private:
    static DWORD GetTickCountNow();
    static UINT ThreadProc(LPVOID self);
    void Run();
    void RunCommand(const Command& command);
    // The end-of-queue notice is owed: posted now when the register queue is
    // idle, else when it goes idle with no copy waiting or running.
    void OweQueueEmptyNotice();
    void PostQueueEmpty();
    void Cancel();

    ICopyWorkerOwner* m_owner { nullptr };
    cmlib::CQueue<Command> m_queue;
    CWinThread* m_thread { nullptr };
    Command m_current;
    cmlib::CCriticalSec m_currentLock;
    std::vector<Command> m_finished;
    cmlib::CCriticalSec m_finishedLock;
    HANDLE m_run;
    cmlib::CCriticalSec m_noticeLock;
    bool m_noticeOwed { false };
    TickSource m_tick;
    CCopyControler* m_controler { nullptr };
    CCopyFinishDlg* m_finishDlg { nullptr };
    // Read by the worker thread for its posts.
    std::atomic<HWND> m_controlerWindow { nullptr };

    friend class CCommand;
};

class CCopyWorker::CCommand : public CRefObject {
public:
    enum Status : LONG { kNew = -3, kCancelled = -2, kFailed = -1, kDone = 0, kRunning = 1 };

    CCommand(PTypedRefObject<CIngestItem> item, CString destinationRoot);

    // "<item name> - <percent>%", a negative percent shown as 0.
    virtual CString GetDisplayText();
    virtual int GetKind() const = 0;
    virtual bool GetDestinationFiles(std::vector<CString>& files) const = 0;
    virtual bool CheckDestination() const = 0;
    virtual LONGLONG GetTotalSize() const = 0;
    virtual bool Execute() = 0;

    // Counts the bytes, posts the percent when it changed (at most one in
    // 500 ms, 0 and 100 always), waits while paused; false once cancelled.
    bool ReportProgress(DWORD bytes);
    void DeleteCreatedFiles();
    // One rename request per clip, from its card path to its copy, when
    // this command copied every clip.
    void QueueRenames();

    const PTypedRefObject<CIngestItem>& Item() const { return m_item; }
    const CString& DestinationRoot() const { return m_destinationRoot; }
    LONG GetStatus() const { return m_status.load(); }
    int GetLastPercent() const { return m_lastPercent.load(); }
    ULONGLONG GetTotalBytes() const { return m_totalBytes; }
    ULONGLONG GetDoneBytes() const { return m_doneBytes.load(); }
    const std::vector<CString>& CompletedClips() const { return m_completedClips; }
    const std::vector<CString>& CreatedFiles() const { return m_createdFiles; }
    CString GetRegisteredName() const { return m_registeredName; }
    void SetRegisteredName(const CString& name) { m_registeredName = name; }
    CString GetCurrentClipName();

protected:
    void SetCurrentClipName(const CString& name);
    // Posts to the owner's window once the command is queued.
    void Post(CopyStatus status, LPARAM lParam = 0);
    CCopyWorker* Worker() const { return m_worker; }

    PTypedRefObject<CIngestItem> m_item;
    CString m_destinationRoot;
    CString m_registeredName;
    ULONGLONG m_totalBytes { 0 };
    std::atomic<ULONGLONG> m_doneBytes { 0 };
    std::vector<CString> m_completedClips;
    std::vector<CString> m_createdFiles;

private:
    friend class CCopyWorker;

    CCopyWorker* m_worker { nullptr };
    CString m_currentClipName;
    cmlib::CCriticalSec m_clipNameLock;
    std::atomic<int> m_lastPercent { -1 };
    DWORD m_lastPostTime { 0 };
    std::atomic<LONG> m_status { kNew };
};

// An item's name as the copy shows it (its column 0 text); empty for none.
CString CopyItemName(const CIngestItem* item);

// Paths as the copy compares them: either separator read as "/", one
// trailing separator dropped, case kept.
CString NormalizeCopyPath(const CString& path);
