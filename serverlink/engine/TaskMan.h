#pragma once
// Serverlink's transfer tasks and their queue. One CTaskMan, owned by the
// application; the user-interface thread calls every operation, and the one
// worker thread runs the waiting tasks in queue order.

#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/SharedMem.h"
#include "serverlink/engine/WinThreadEx.h"

#include "platform/base/CString.h"
#include "platform/kernel/CriticalSection.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <functional>
#include <vector>

class CTaskBase;

enum TaskState : LONG {
    kTaskNew = 0,
    kTaskConverting = 1,   // a local task runs
    kTaskDownloading = 2,  // an FTP task runs
    kTaskWaiting = 3,
    kTaskComplete = 4,
    kTaskIncomplete = 5,   // finished with a failure
    kTaskAborted = 6,
    kTaskInitializing = 7, // counts as active; nothing sets it
    kTaskTerminating = 8,  // the worker closes the transfer
};

// The string of a state's text; 0 for state 0 and unknown values.
UINT TaskStateStringId(LONG state);

enum TaskKind : DWORD { kTaskLocal = 1, kTaskFtp = 2 };

// One transfer task. The fields other threads write while the task runs are
// atomic; the rest are set before it is queued.
struct TASKITEM {
    TASKITEM();

    CString name;                            // the source's file name; base of the output name
    std::atomic<ULONGLONG> size { 0 };       // all ones when not given
    std::atomic<ULONGLONG> doneBytes { 0 };
    std::atomic<DWORD> progressTotal { 0 };  // 0 or all ones: none
    std::atomic<ULONGLONG> progressDone { 0 }; // 0x00000000FFFFFFFF: the converter keeps none
    std::atomic<FILETIME> sourceTime {};
    DWORD kind { 0 };
    std::atomic<LONG> state { kTaskNew };
    CString outputPath;
    CString sourcePath;                      // local path, or the path on the server
    tagFTPPARAM ftp;
    std::atomic<HRESULT> result { 0 };
    DWORD id { 0 };                          // the source's virtual path ID
    BYTE movieId[16];
    boost::shared_ptr<CSharedMem> request;   // the editor's download request, if any
};

bool IsTaskActive(const TASKITEM& task);

// The editor's download request: offsets in the block's data.
namespace DownloadRequest {
constexpr DWORD kDataBytes = 1120;
constexpr DWORD kStatus = 8;
constexpr DWORD kRemotePath = 12;   // 260 UTF-16 units
constexpr DWORD kOutputPath = 532;  // 260 UTF-16 units
constexpr DWORD kResult = 1056;
constexpr DWORD kSourceTime = 1060;
constexpr DWORD kSize = 1072;
constexpr DWORD kProgressTotal = 1080;
constexpr DWORD kMovieId = 1084;    // 16 bytes
constexpr DWORD kPathUnits = 260;
constexpr LONG kStatusStarted = 1;
constexpr LONG kStatusFinished = 2;

// Status 2 with `result`, unless the block holds status 2 already; the
// result is in place before the status.
void WriteFinished(CSharedMem& block, HRESULT result);
// The same whatever the block holds: a task's own end.
void WriteEnd(CSharedMem& block, HRESULT result);
// The movie ID and then status 1, unless the block holds status 2 already
// (a request resumed after its end keeps status 2); false then.
bool WriteStarted(CSharedMem& block, const BYTE (&movieId)[16]);
void WriteMovieId(CSharedMem& block, const BYTE (&movieId)[16]);
LONG ReadStatus(CSharedMem& block);
} // namespace DownloadRequest

// The output path and the other fields of a new task (state 3). The base
// folder comes from the settings; an FTP task adds the server and the
// server's folder as levels below it. E_FAIL when a name from outside (the
// server, a folder of the server, the file name) is empty, "." or "..", or
// holds a separator, ':', '*', '?' or a control character.
HRESULT InitTaskItem(LPCWSTR server, TASKITEM& item, LPCWSTR name, LPCWSTR source, DWORD id, FILETIME time,
    ULONGLONG size, DWORD progressTotal, DWORD kind);

// True from a successful StartWorker until the worker is stopped.
extern std::atomic<bool> g_bQueueRunning;
inline bool IsQueueRunning() { return g_bQueueRunning; }

// The worker's fixed waits, in one place so that tests can shorten them.
struct CTaskWaits {
    DWORD afterTaskMs { 1000 };    // before the second notice of a task's end
    DWORD outputTries { 6 };       // opens of an existing output for writing
    DWORD outputRetryMs { 1000 };  // between two of those opens
    DWORD pollMs { 1000 };         // each wait on a running transfer
    DWORD finalWaitMs { 30000 };   // the last wait, after its end or an abort
};

// Makes a task's transfer object; tests give objects of their own.
using TransferFactory = std::function<boost::shared_ptr<CTaskBase>(const TASKITEM& item)>;

class CTaskMan {
public:
    CTaskMan();
    ~CTaskMan();
    CTaskMan(const CTaskMan&) = delete;
    CTaskMan& operator=(const CTaskMan&) = delete;

    // A download of the FTP file item `id` of `items`: its record is copied
    // under the manager's lock, and the task's ID is the item's path ID.
    // E_FAIL when there is no such file item.
    HRESULT AddFtpTask(const tagFTPPARAM& connection, const CFtpConnMan& items, DWORD id);
    HRESULT AddLocalTask(LPCWSTR path, DWORD id);
    HRESULT AddRequestedTask(const boost::shared_ptr<CSharedMem>& request);
    HRESULT AddTask(const boost::shared_ptr<TASKITEM>& item);
    HRESULT RemoveTask(DWORD id);
    HRESULT RemoveTaskItem(const boost::shared_ptr<TASKITEM>& item, BOOL notify);
    // The OR of each removal's result.
    HRESULT RemoveTasks(const std::vector<boost::shared_ptr<TASKITEM>>& items);
    boost::shared_ptr<TASKITEM> FindTask(DWORD id);
    int CountWaitingTasks();
    HRESULT SwapTasks(DWORD first, DWORD second);
    HRESULT MoveTasks(const std::vector<DWORD>& ids, int position);

    // While WaitWorker pumps messages, these give S_FALSE at once.
    HRESULT StartWorker();
    HRESULT StopWorker();
    HRESULT WaitWorker();
    // Whether WaitWorker is waiting (a stop or a start collecting the old
    // worker is under way).
    bool IsWaiting() const { return m_bWaiting; }

    // The worker's function: runs the waiting tasks in queue order until
    // none waits (S_FALSE) or the queue is aborted (the last task's result).
    long Run();
    // The transfer object of the task's kind (state 1 for a local task, 2
    // for a server's); null for another kind. m_csTasks held.
    boost::shared_ptr<CTaskBase> CreateTask(const boost::shared_ptr<TASKITEM>& item);
    // Null: the objects of the program.
    void SetTransferFactory(TransferFactory factory) { m_transferFactory = std::move(factory); }

    // A copy of the queue, in order.
    std::vector<boost::shared_ptr<TASKITEM>> GetTasks();

    HWND m_hView { nullptr }; // the task list view; may be null
    std::vector<boost::shared_ptr<TASKITEM>> m_tasks;
    CCriticalSection m_csTasks;
    CCriticalSection m_csWorker;
    std::atomic<bool> m_bAbort { false };
    std::atomic<bool> m_bSkip { false };
    HWND m_hNotifyWnd { nullptr }; // the task list dialog; may be null
    HRESULT m_hrStatus { 0 };
    CWinThreadEx* m_pWorker { nullptr };
    CTaskWaits m_waits;

private:
    struct CPass;
    // Steps of one pass of Run.
    HRESULT PrepareOutput(CPass& pass);
    HRESULT StartTransfer(CPass& pass);
    void RunTransfer(CPass& pass);
    void EndTask(CPass& pass);
    void AbortWaitingTasks();

    // The index of the first queued task with `id`, or -1; m_csTasks held.
    int IndexOf(DWORD id) const;
    void PostQueueChange(DWORD id, LPARAM change, LPARAM listChange);

    std::atomic<bool> m_bWaiting { false };
    TransferFactory m_transferFactory;
};
