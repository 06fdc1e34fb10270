/*
 * Keeps a queue of download and conversion tasks and runs them one at a time on a worker thread.
 * Tasks enter from a server listing, a local path or a request block shared with the editor; each
 * way fills an item completely before it joins the queue. The worker takes the first waiting item,
 * prepares its output, drives a transfer object until it ends, then records the result and posts
 * messages to the windows. One lock guards the queue and another the worker's start and stop,
 * while the abort and skip flags tell the worker to break off. The queue's lock must not be held
 * while waiting for the worker, which needs it to go on.
 */
#include "serverlink/engine/TaskMan.h"

#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/EditorLink.h"
#include "serverlink/engine/FileInfo.h"
#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/TransferTask.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/SystemTime.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cstring>
#include <string>

std::atomic<bool> g_bQueueRunning { false };

namespace {

// Holds a section for the length of a scope. StartWorker and StopWorker call WaitWorker with
// m_csWorker held, and it takes the same section again, so the section must let its owner
// re-enter.
class CLock {
public:
    explicit CLock(CCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~CLock() { m_section.Unlock(); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CCriticalSection& m_section;
};

// Posting does not wait for the receiver, so it may be done under the queue's lock. The null test
// matters: PostMessageW with a null window would put the message in the calling thread's own
// queue.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != nullptr)
        PostMessageW(window, message, wParam, lParam);
}

HWND MainWindow()
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

// A name from outside that becomes one level of a local path.
bool IsSafePathPart(std::u16string_view part)
{
    // "." and ".." are folder references rather than names; ".." would lead out of the output
    // folder.
    if (part.empty() || part == u"." || part == u"..")
        return false;
    // A separator would add a level to the path, and a colon could name a drive.
    return std::none_of(part.begin(), part.end(), [](char16_t c) {
        return c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?';
    });
}

// The length of a text in a fixed field; -1 without its terminator.
template <size_t N> int FieldLength(const WCHAR (&field)[N])
{
    // The search stops at the end of the field, so a missing terminator is never read past. With N
    // = 4, "abc" gives 3 and four letters without a NUL give -1.
    const auto end = std::find(field, field + N, u'\0');
    return end == field + N ? -1 : static_cast<int>(end - field);
}

template <size_t N> bool CopyField(WCHAR (&field)[N], std::u16string_view text)
{
    // Text of exactly N characters is refused too, as its terminator would not fit.
    if (text.size() >= N)
        return false;
    std::copy(text.begin(), text.end(), field);
    field[text.size()] = 0;
    return true;
}

// The same at most N - 1 characters the old copies kept, for the login.
template <size_t N> void CopyFieldCut(WCHAR (&field)[N], const WCHAR* text)
{
    size_t count = 0;
    // Stops one short of the field's size to leave room for the terminator: with N = 4, "abcdef"
    // is kept as "abc".
    while (count < N - 1 && text[count] != 0)
        ++count;
    std::copy_n(text, count, field);
    field[count] = 0;
}

BYTE* BlockData(CSharedMem& block)
{
    // Null when the block is not open; the callers test for it.
    return static_cast<BYTE*>(block.GetData());
}

} // namespace

UINT TaskStateStringId(LONG state)
{
    static constexpr UINT ids[] = { 0, 110, 109, 111, 112, 113, 114, 125, 124 };
    // The state is the index: 1 gives 110 and 2 gives 109. State 0 and values outside the table
    // give 0, which stands for no text.
    return state >= 0 && state < 9 ? ids[state] : 0;
}

TASKITEM::TASKITEM()
{
    // AddRequestedTask relies on these zeros: without a matching connection document the user and
    // password stay empty strings.
    std::memset(&ftp, 0, sizeof ftp);
    std::memset(movieId, 0, sizeof movieId);
}

bool IsTaskActive(const TASKITEM& task)
{
    // Read once, because the worker may change the state between the comparisons. The four states
    // cover a task from its pick-up by the worker until its final state; a waiting task is not
    // active.
    const LONG state = task.state;
    return state == kTaskConverting || state == kTaskDownloading || state == kTaskInitializing
        || state == kTaskTerminating;
}

namespace DownloadRequest {

LONG ReadStatus(CSharedMem& block)
{
    BYTE* data = BlockData(block);
    if (data == nullptr)
        return 0;
    // Acquire order pairs with the release stores below, so a reader that sees a status also sees
    // the fields written before it.
    return std::atomic_ref<LONG>(*reinterpret_cast<LONG*>(data + kStatus)).load(std::memory_order_acquire);
}

// The editor reads the block without its lock, and none is taken here: each
// status is stored last, with release order, after the fields it announces.
void WriteEnd(CSharedMem& block, HRESULT result)
{
    BYTE* data = BlockData(block);
    if (data == nullptr)
        return;
    std::atomic_ref<LONG>(*reinterpret_cast<LONG*>(data + kResult)).store(result, std::memory_order_relaxed);
    std::atomic_ref<LONG>(*reinterpret_cast<LONG*>(data + kStatus)).store(kStatusFinished, std::memory_order_release);
}

void WriteFinished(CSharedMem& block, HRESULT result)
{
    // Keeps the result of a request that has already ended, where WriteEnd would overwrite it.
    if (ReadStatus(block) != kStatusFinished)
        WriteEnd(block, result);
}

void WriteMovieId(CSharedMem& block, const BYTE (&movieId)[16])
{
    // Changes no status, so it must come before the status store that announces the ID.
    if (BYTE* data = BlockData(block))
        std::memcpy(data + kMovieId, movieId, sizeof movieId);
}

bool WriteStarted(CSharedMem& block, const BYTE (&movieId)[16])
{
    BYTE* data = BlockData(block);
    // Once the editor has seen the end, the status never goes back to 1.
    if (data == nullptr || ReadStatus(block) == kStatusFinished)
        return false;
    WriteMovieId(block, movieId);
    std::atomic_ref<LONG>(*reinterpret_cast<LONG*>(data + kStatus)).store(kStatusStarted, std::memory_order_release);
    return true;
}

} // namespace DownloadRequest

HRESULT InitTaskItem(LPCWSTR server, TASKITEM& item, LPCWSTR name, LPCWSTR source, DWORD id, FILETIME time,
    ULONGLONG size, DWORD progressTotal, DWORD kind)
{
    IServerlinkApp* app = GetServerlinkApp();
    // The name becomes the last level of the output path, so it must be a single level.
    if (app == nullptr || name == nullptr || source == nullptr || !IsSafePathPart(name))
        return E_FAIL;
    // One copy serves the whole item, so the folder and the extension come from the same settings.
    const AppSettings settings = app->Settings();

    CString base;
    std::u16string project;
    // The editor's project folder wins when it is switched on and can be found. Otherwise a local
    // task goes beside its source or to DestDirForTC, and a download goes to DestDirForDL.
    if (settings.UsePrjDir != 0 && GetEditorProjectFolder(project))
        base = CString(project);
    else if (kind == kTaskLocal)
        base = settings.SameDir != 0 ? GetPathFolder(source) : CString(settings.DestDirForTC);
    else
        base = CString(settings.DestDirForDL);

    CString folder = base;
    if (kind == kTaskFtp) {
        if (server == nullptr || !IsSafePathPart(server))
            return E_FAIL;
        // The server's folder of the source: every level a name of ours.
        const std::u16string_view path(source);
        // For "/GXF/News/clip" the last slash is at 9, so the levels are "/GXF/News/". They keep
        // their final slash, which guarantees that the search in the loop below finds an end for
        // each level.
        const size_t slash = path.rfind(u'/');
        std::u16string levels(slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1));
        // Skips one leading slash, then checks "GXF" at 1 to 4 and "News" at 5 to 9. A doubled
        // slash yields an empty level and fails the task.
        for (size_t start = levels.empty() || levels[0] != u'/' ? 0 : 1; start < levels.size();) {
            const size_t end = levels.find(u'/', start);
            if (!IsSafePathPart(std::u16string_view(levels).substr(start, end - start)))
                return E_FAIL;
            start = end + 1;
        }
        // Only the first "GXF" in the levels counts, and only at their start: "/GXF/News/" becomes
        // "/MXF/News/", while "/News/GXF/" stays as it is.
        const size_t gxf = levels.find(u"GXF");
        if (settings.MXF != 0 && (gxf == 0 || gxf == 1))
            levels[gxf] = u'M';
        folder = JoinPathWithSeparator(JoinPathWithSeparator(base, server, u'\\'), levels.c_str(), u'\\');
    }
    // Checked again after the attempt to create it; a folder that still does not exist is replaced
    // by the default one instead of failing the task.
    if (!FolderExists(folder)) {
        CreateFolderPath(folder, FALSE);
        if (!FolderExists(folder))
            folder = GetDefaultOutputFolder();
    }

    item.name = name;
    // A size or progress total of 0 is stored as the largest value, so a share worked out as done
    // over total has no zero divisor.
    item.size = size == 0 ? ~0ULL : size;
    item.doneBytes = 0;
    item.progressTotal = progressTotal == 0 ? 0xFFFFFFFFu : progressTotal;
    item.progressDone = 0;
    // With MXF set, "clip.gxf" gets the extension .mxf, otherwise .avi. PrepareOutput still looks
    // for both, as either may already exist.
    item.outputPath = JoinPathWithSeparator(folder, ReplacePathExtension(name, settings.MXF != 0 ? u".mxf" : u".avi"), u'\\');
    item.sourcePath = source;
    item.kind = kind;
    item.state = kTaskWaiting;
    item.sourceTime = time;
    item.id = id;
    return S_OK;
}

CTaskMan::CTaskMan() = default;

CTaskMan::~CTaskMan() = default;

int CTaskMan::IndexOf(DWORD id) const
{
    // The caller must hold m_csTasks, and the index is good only while it does.
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i]->id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void CTaskMan::PostQueueChange(DWORD id, LPARAM change, LPARAM listChange)
{
    // The list and the main window are told which task changed and how; the notify window only
    // learns that something did.
    Post(m_hView, UM_LISTUPDATEITEM, id, listChange);
    Post(MainWindow(), UM_TASKLISTCHANGED, id, change);
    Post(m_hNotifyWnd, UM_TASKSTATECHANGED, 0, 0);
}

std::vector<boost::shared_ptr<TASKITEM>> CTaskMan::GetTasks()
{
    CLock lock(m_csTasks);
    // Returns a copy of the list, which the caller can walk without the lock. The items themselves
    // are shared with the worker and may change meanwhile.
    return m_tasks;
}

HRESULT CTaskMan::AddFtpTask(const tagFTPPARAM& connection, const CFtpConnMan& items, DWORD id)
{
    // The background task writes the record meanwhile: a copy, under the
    // manager's lock.
    tagFTPFILEDATA data;
    if (!items.CopyFileData(id, data) || FieldLength(connection.server) < 0)
        return E_FAIL;
    boost::shared_ptr<TASKITEM> task(new TASKITEM);
    const HRESULT hr = InitTaskItem(connection.server, *task, data.name, data.serverPath, id, data.lastWrite,
        data.size, data.listedLength, kTaskFtp);
    if (FAILED(hr))
        return hr;
    // Set before AddTask: once the item is in the queue the worker may pick it up at once.
    task->ftp = connection;
    return AddTask(task);
}

HRESULT CTaskMan::AddLocalTask(LPCWSTR path, DWORD id)
{
    if (path == nullptr)
        return E_FAIL;
    ULONGLONG size = 0;
    FILETIME time {};
    // Local file times are UTC already.
    if (FAILED(GetFileTimeAndSize(path, &size, &time)))
        return E_FAIL;
    // An ID of 0 means the caller has none yet, so the local connection document supplies one for
    // the path.
    if (id == 0) {
        IServerlinkApp* app = GetServerlinkApp();
        if (app == nullptr)
            return E_FAIL;
        boost::shared_ptr<CQ7ConnDoc> doc;
        app->CreateConnDoc(app->Documents(), doc, kConnDocLocal);
        if (!doc)
            return E_FAIL;
        id = doc->GetPathId(path, 0);
    }
    boost::shared_ptr<TASKITEM> task(new TASKITEM);
    const HRESULT hr = InitTaskItem(nullptr, *task, GetPathFileName(path), path, id, time, size, 0xFFFFFFFFu, kTaskLocal);
    if (FAILED(hr))
        return hr;
    return AddTask(task);
}

HRESULT CTaskMan::AddRequestedTask(const boost::shared_ptr<CSharedMem>& request)
{
    using namespace DownloadRequest;
    IServerlinkApp* app = GetServerlinkApp();
    BYTE* data = request ? BlockData(*request) : nullptr;
    if (app == nullptr || data == nullptr)
        return E_FAIL;

    // Copied out before it is parsed, because another process can write the block: the text that
    // is checked must be the text that is used.
    char16_t units[kPathUnits];
    std::memcpy(units, data + kRemotePath, sizeof units);
    const char16_t* end = std::find(units, units + kPathUnits, u'\0');
    if (end == units + kPathUnits)
        return E_FAIL; // no terminator within the field
    const std::u16string_view remote(units, static_cast<size_t>(end - units));

    boost::shared_ptr<TASKITEM> task(new TASKITEM);
    // The server: the first level after the leading '/'s.
    const size_t serverStart = std::min(remote.find_first_not_of(u'/'), remote.size());
    // A server without a path after it, or a path of slashes alone, ends here as a failure.
    const size_t serverEnd = remote.find(u'/', serverStart);
    if (serverEnd == std::u16string_view::npos || serverEnd == serverStart)
        return E_FAIL;
    const std::u16string_view server = remote.substr(serverStart, serverEnd - serverStart);
    // The path on the server: the rest from the '/' after the server.
    const std::u16string_view source = remote.substr(serverEnd);
    // For "/S1/V/News/clip" the server is "S1", the source "/V/News/clip", the folder "/V/News"
    // and the name "clip". The source begins with a slash, so this search finds one; for
    // "/S1/clip" the folder is empty.
    const size_t lastSlash = source.rfind(u'/');
    const std::u16string_view serverFolder = source.substr(0, lastSlash);
    if (!CopyField(task->ftp.server, server) || !CopyField(task->ftp.folder, serverFolder))
        return E_FAIL; // too long for its field: never cut

    std::vector<boost::shared_ptr<CQ7ConnDoc>> docs;
    GetFtpConnDocs(app->Documents(), docs);
    // The request carries no login, so it is taken from the first connection document for the same
    // server, compared without regard to case.
    for (const auto& doc : docs) {
        const tagFTPPARAM* param = doc->GetFtpParam();
        if (param != nullptr && FieldLength(param->server) >= 0
            && CString(task->ftp.server).CompareNoCase(param->server) == 0) {
            CopyFieldCut(task->ftp.user, param->user);
            CopyFieldCut(task->ftp.password, param->password);
            break;
        }
    }

    boost::shared_ptr<CQ7ConnDoc> doc;
    app->CreateConnDoc(app->Documents(), doc, kConnDocFtp);
    if (!doc)
        return E_FAIL;
    const std::u16string remoteText(remote);
    const DWORD id = doc->GetPathId(remoteText.c_str(), 0);

    const std::u16string name(source.substr(lastSlash + 1));
    const std::u16string sourceText(source);
    FILETIME time {};
    ULONGLONG size = 0;
    DWORD total = 0;
    // Copied bytewise, so the fields need no particular alignment within the block.
    std::memcpy(&time, data + kSourceTime, sizeof time);
    std::memcpy(&size, data + kSize, sizeof size);
    std::memcpy(&total, data + kProgressTotal, sizeof total);
    HRESULT hr = InitTaskItem(task->ftp.server, *task, name.c_str(), sourceText.c_str(), id, time, size, total, kTaskFtp);
    if (FAILED(hr))
        return hr;
    const int length = task->outputPath.GetLength();
    if (length >= static_cast<int>(kPathUnits))
        return E_FAIL; // the block holds 259 characters; a cut path names another file
    // The request and the output path are in place before AddTask, since the worker may announce
    // the start as soon as the item is queued.
    task->request = request;
    std::memcpy(data + kOutputPath, task->outputPath.GetString(), (static_cast<size_t>(length) + 1) * sizeof(char16_t));
    return AddTask(task);
}

HRESULT CTaskMan::AddTask(const boost::shared_ptr<TASKITEM>& item)
{
    if (!item)
        return E_FAIL;
    CLock lock(m_csTasks);
    const int index = IndexOf(item->id);
    if (index >= 0) {
        const TASKITEM& queued = *m_tasks[static_cast<size_t>(index)];
        // An active or complete task with this ID stays and the new item is dropped. A waiting,
        // aborted or incomplete one is replaced where it stands, so it keeps its turn and the ID
        // remains unique.
        if (IsTaskActive(queued) || queued.state == kTaskComplete)
            return S_FALSE;
        m_tasks[static_cast<size_t>(index)] = item;
    } else {
        m_tasks.push_back(item);
    }
    PostQueueChange(item->id, 2, 2);
    return S_OK;
}

HRESULT CTaskMan::RemoveTask(DWORD id)
{
    return RemoveTaskItem(FindTask(id), TRUE);
}

HRESULT CTaskMan::RemoveTaskItem(const boost::shared_ptr<TASKITEM>& item, BOOL notify)
{
    if (!item)
        return E_FAIL;
    const DWORD id = item->id;
    bool active = false;
    {
        CLock lock(m_csTasks);
        const int index = IndexOf(id);
        if (index < 0)
            return E_FAIL;
        // Only the state is read under the lock, which is released before the question and
        // StopWorker. The worker needs this lock to finish, so waiting for it with the lock held
        // would never end.
        active = IsTaskActive(*m_tasks[static_cast<size_t>(index)]);
    }
    if (active) {
        CString text;
        text.LoadString(IDS_STILL_PROCESSING);
        const CString caption = CAppProfile::Current().GetAppName();
        if (VekGuiMessageBox(text, MB_YESNO, 0, caption, nullptr, MainWindow()) != IDYES)
            return E_FAIL;
        // Stops the whole queue, not just this task: the worker marks the tasks still waiting as
        // aborted.
        StopWorker();
    }
    boost::shared_ptr<TASKITEM> removed;
    {
        CLock lock(m_csTasks);
        // Looked up again, because the queue may have changed while the lock was free. A task that
        // has gone meanwhile gives S_FALSE.
        const int index = IndexOf(id);
        if (index < 0)
            return S_FALSE;
        // Keeps the item alive after it leaves the list, so its request can be answered outside
        // the lock.
        removed = m_tasks[static_cast<size_t>(index)];
        m_tasks.erase(m_tasks.begin() + index);
    }
    // The editor waits for its request's end: one removed before it ends
    // is answered as aborted; a finished one keeps its result.
    if (removed->request)
        DownloadRequest::WriteFinished(*removed->request, SL_E_ABORTED);
    // RemoveTasks passes FALSE and posts a single change for the whole group.
    if (notify)
        PostQueueChange(id, 3, 3);
    return S_OK;
}

HRESULT CTaskMan::RemoveTasks(const std::vector<boost::shared_ptr<TASKITEM>>& items)
{
    HRESULT combined = S_OK;
    // One failure sets the top bit and makes the combined result a failure, but the code can be a
    // mixture. S_OK remains only if each removal returned it; S_FALSE with S_OK gives S_FALSE.
    for (const auto& item : items)
        combined |= RemoveTaskItem(item, FALSE);
    PostQueueChange(0, 3, 3);
    return combined;
}

boost::shared_ptr<TASKITEM> CTaskMan::FindTask(DWORD id)
{
    CLock lock(m_csTasks);
    const int index = IndexOf(id);
    // The returned pointer keeps the item alive even if it is removed from the queue afterwards.
    return index >= 0 ? m_tasks[static_cast<size_t>(index)] : boost::shared_ptr<TASKITEM>();
}

int CTaskMan::CountWaitingTasks()
{
    CLock lock(m_csTasks);
    return static_cast<int>(std::count_if(m_tasks.begin(), m_tasks.end(),
        [](const auto& task) { return task->state == kTaskWaiting; }));
}

HRESULT CTaskMan::SwapTasks(DWORD first, DWORD second)
{
    CLock lock(m_csTasks);
    const int a = IndexOf(first);
    const int b = IndexOf(second);
    if (a < 0 || b < 0)
        return E_FAIL;
    // The order decides what runs next, as the worker takes the first waiting task.
    std::swap(m_tasks[static_cast<size_t>(a)], m_tasks[static_cast<size_t>(b)]);
    return S_OK;
}

HRESULT CTaskMan::MoveTasks(const std::vector<DWORD>& ids, int position)
{
    {
        CLock lock(m_csTasks);
        // The position refers to the queue before the moved tasks are taken out, and is held to
        // between 0 and its length.
        const int target = std::clamp(position, 0, static_cast<int>(m_tasks.size()));
        int insertAt = target;
        std::vector<boost::shared_ptr<TASKITEM>> moved;
        for (DWORD id : ids) {
            const int index = IndexOf(id);
            if (index < 0)
                continue;
            const auto& task = m_tasks[static_cast<size_t>(index)];
            if (std::find(moved.begin(), moved.end(), task) != moved.end())
                continue; // an ID given twice moves once
            moved.push_back(task);
            // Each moved task that stood before the target shifts the insertion point back by one.
            // With A B C D, moving A and C to 3 lowers it to 1; B D remain, and the result is B A
            // C D.
            if (index < target)
                --insertAt;
        }
        std::erase_if(m_tasks, [&moved](const auto& task) {
            return std::find(moved.begin(), moved.end(), task) != moved.end();
        });
        // The moved tasks go in as one group, in the order of the given IDs.
        m_tasks.insert(m_tasks.begin() + insertAt, moved.begin(), moved.end());
    }
    Post(m_hView, UM_LISTUPDATEITEM, 0, 1);
    return S_OK;
}

HRESULT CTaskMan::StartWorker()
{
    // Tested before the lock: WaitWorker holds m_csWorker during its loop, and a call arriving on
    // that same thread would pass the lock, so the flag has to turn it away.
    if (m_bWaiting)
        return S_FALSE;
    CLock lock(m_csWorker);
    if (m_pWorker != nullptr && m_pWorker->IsRunning())
        return S_FALSE;
    // A worker that ended by itself must still be joined before its pointer is replaced.
    if (m_pWorker != nullptr)
        WaitWorker();
    // Cleared before the thread starts; an abort left set would end the new run after its first
    // task.
    m_bAbort = false;
    m_bSkip = false;
    CWinThreadEx* worker = CWinThreadEx::Start(boost::bind(&CTaskMan::Run, this));
    if (worker == nullptr) {
        m_hrStatus = E_OUTOFMEMORY;
        return E_OUTOFMEMORY;
    }
    m_pWorker = worker;
    g_bQueueRunning = true;
    Post(m_hNotifyWnd, UM_TASKSTATECHANGED, 0, 0);
    m_hrStatus = S_OK;
    return S_OK;
}

HRESULT CTaskMan::StopWorker()
{
    if (m_bWaiting)
        return S_FALSE;
    CLock lock(m_csWorker);
    // Either there is no worker or a stop is already under way.
    if (m_pWorker == nullptr || m_bAbort) {
        m_hrStatus = S_FALSE;
        return S_FALSE;
    }
    // Must be set before the wait: the worker looks at it between polls of its transfer and after
    // each task.
    m_bAbort = true;
    WaitWorker();
    g_bQueueRunning = false;
    // Cleared only after the worker has been joined, otherwise it could miss the request and go on
    // to the next task.
    m_bAbort = false;
    m_bSkip = false;
    Post(m_hNotifyWnd, UM_TASKSTATECHANGED, 0, 0);
    m_hrStatus = S_OK;
    return S_OK;
}

HRESULT CTaskMan::WaitWorker()
{
    if (m_bWaiting)
        return S_FALSE;
    CLock lock(m_csWorker);
    if (m_pWorker == nullptr)
        return S_FALSE;
    // Set for the whole loop, so starts, stops and waits that arrive meanwhile return S_FALSE
    // instead of joining the same thread twice.
    m_bWaiting = true;
    RunWaitLoop(GetServerlinkApp(), m_hNotifyWnd, [this] { return m_pWorker->IsRunning(); });
    m_pWorker->Join(INFINITE, TRUE);
    // Cleared before m_bWaiting, so whoever passes that test next finds no stale worker.
    m_pWorker = nullptr;
    m_bWaiting = false;
    return S_OK;
}

namespace {

bool Exists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A copy made under the settings' lock: the user may change them meanwhile.
AppSettings CurrentSettings()
{
    IServerlinkApp* app = GetServerlinkApp();
    // Without an application object the defaults apply, so the worker has settings in either case.
    return app != nullptr ? app->Settings() : DefaultAppSettings();
}

// The clip name the editor's bin shows: the task's name, or the prefix
// followed by it.
CString ClipName(const AppSettings& settings, const CString& name)
{
    if (settings.Clip != 0)
        return name;
    return CString(SettingText(settings.Prefix)) + name;
}

} // namespace

// What one pass of the worker keeps about its task.
struct CTaskMan::CPass {
    // Shared ownership: the item outlives its removal from the queue while the pass still uses it.
    boost::shared_ptr<TASKITEM> item;
    boost::shared_ptr<CTaskBase> transfer;
    CString reportPath;         // the output, or the existing file when complete
    HRESULT hr { S_OK };        // the working result
    // Incomplete until proven otherwise, so a pass that sets no state is not taken for a finished
    // one.
    LONG finalState { kTaskIncomplete };
    // A request resumed after its end: it keeps status 2, and its movie ID
    // is written with the new end.
    bool resumed { false };
};

boost::shared_ptr<CTaskBase> CTaskMan::CreateTask(const boost::shared_ptr<TASKITEM>& item)
{
    if (!item || (item->kind != kTaskLocal && item->kind != kTaskFtp))
        return {};
    boost::shared_ptr<CTaskBase> task;
    // A factory, when set, replaces both built-in transfer classes; it may also return nothing,
    // which Run treats as a failed task.
    if (m_transferFactory)
        task = m_transferFactory(*item);
    else if (item->kind == kTaskLocal)
        task.reset(new CTaskLocal);
    else
        task.reset(new CTaskFtp);
    if (!task)
        return {};
    // Run calls this under the queue's lock, so the task turns from waiting to active in the same
    // step that picks it.
    item->state = item->kind == kTaskLocal ? kTaskConverting : kTaskDownloading;
    item->progressDone = 0;
    item->doneBytes = 0;
    return task;
}

HRESULT CTaskMan::PrepareOutput(CPass& pass)
{
    const TASKITEM& item = *pass.item;
    // Both extensions are checked, since an earlier run may have written the other format. If both
    // files exist, the AVI is the one examined.
    const CString avi = ReplacePathExtension(item.outputPath, u".avi");
    const CString mxf = ReplacePathExtension(item.outputPath, u".mxf");
    const bool aviExists = Exists(avi);
    if (!aviExists && !Exists(mxf)) {
        if (!CreateFolderPath(item.outputPath, TRUE))
            return SL_E_OUTPUT_FOLDER_OR_WRITER;
    } else {
        const CString existing = aviExists ? avi : mxf;
        FILETIME written {};
        if (FAILED(GetFileWriteTime(existing, &written)))
            return SL_E_OUTPUT_BUSY;
        const FILETIME source = item.sourceTime;
        // Equal times mark an output that an earlier run finished, so nothing is copied. A source
        // time of zero is unknown and never counts as a match.
        if ((source.dwLowDateTime != 0 || source.dwHighDateTime != 0) && SameTime(source, written)) {
            // The file that exists may have a different extension from the task's output path, and
            // it is the one to report.
            pass.reportPath = existing;
            return SL_S_OUTPUT_COMPLETE;
        }
        // Free for writing: another program may still be writing it. The
        // handle decides, not the last error a successful open may leave.
        bool free = false;
        // Sleeps between tries but not before the first, so n tries have at most n - 1 pauses.
        for (DWORD attempt = 0; attempt < m_waits.outputTries && !free; ++attempt) {
            if (attempt != 0)
                Sleep(m_waits.outputRetryMs);
            // Keeps the system from showing an error box during the attempt; the previous mode is
            // restored right after it.
            const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
            SetLastError(0);
            // Share mode 0 makes the open fail while another program has the file open, and
            // OPEN_EXISTING leaves its content untouched.
            const HANDLE file = CreateFileW(existing, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            SetErrorMode(mode);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                free = true;
            }
        }
        if (!free)
            return SL_E_OUTPUT_BUSY;
    }
    // The AVI converter takes the side file's content as the sign that its
    // output can be read: one left from an earlier run would give it at once.
    if (CurrentSettings().MXF == 0)
        DeleteFileW(avi + u".index");
    return S_OK;
}

HRESULT CTaskMan::StartTransfer(CPass& pass)
{
    return ResultOfCall([&] {
        const HRESULT prepared = PrepareOutput(pass);
        // Compared with S_OK rather than tested with FAILED: SL_S_OUTPUT_COMPLETE is a success
        // code, yet it too must return before the transfer is opened.
        if (prepared != S_OK)
            return prepared;
        const HRESULT hr = pass.transfer->Init(pass.item);
        if (FAILED(hr))
            return hr;
        return pass.transfer->Open();
    });
}

void CTaskMan::RunTransfer(CPass& pass)
{
    TASKITEM& item = *pass.item;
    CTaskBase& transfer = *pass.transfer;
    // S_FALSE means the transfer is still running. Each poll repaints the task's line, and an
    // abort or skip is noticed at the latest after one poll interval.
    while (transfer.Wait(m_waits.pollMs) == S_FALSE) {
        if (m_bAbort || m_bSkip) {
            transfer.Abort();
            break;
        }
        Post(m_hView, UM_LISTUPDATEITEM, item.id, 1);
    }
    // After an abort this gives the transfer time to wind down before its result is read.
    transfer.Wait(m_waits.finalWaitMs);
    pass.hr = transfer.GetResult();
    // The user's abort or skip decides the outcome even if the transfer finished in the meantime.
    // pass.hr keeps the transfer's own answer, while item.result is what the editor receives.
    if (m_bAbort || m_bSkip) {
        pass.finalState = kTaskAborted;
        item.result = SL_E_ABORTED;
    } else {
        pass.finalState = SUCCEEDED(pass.hr) ? kTaskComplete : kTaskIncomplete;
        item.result = pass.hr;
    }
}

void CTaskMan::AbortWaitingTasks()
{
    {
        CLock lock(m_csTasks);
        for (const auto& task : m_tasks) {
            if (task->state != kTaskWaiting)
                continue;
            // No longer waiting, so a later run does not pick the task up.
            task->state = kTaskAborted;
            // A request that never ran is answered too.
            if (task->request)
                DownloadRequest::WriteEnd(*task->request, SL_E_ABORTED);
            Post(MainWindow(), UM_TASKLISTCHANGED, task->id, 1);
        }
    }
    // Outside the queue's lock: the window layer takes its own.
    if (m_hView != nullptr)
        InvalidateRect(m_hView, nullptr, TRUE);
}

void CTaskMan::EndTask(CPass& pass)
{
    TASKITEM& item = *pass.item;
    // This state still counts as active, so a removal during Close asks the user first. The final
    // state is set only once the transfer is closed.
    item.state = kTaskTerminating;
    Post(m_hView, UM_LISTUPDATEITEM, item.id, 1);
    if (pass.transfer)
        pass.transfer->Close();
    item.state = pass.finalState;

    // Only an abort clears the rest of the queue; after a skip the other tasks keep waiting.
    if (m_bAbort)
        AbortWaitingTasks();
    else
        Post(m_hView, UM_LISTUPDATEITEM, item.id, 1);
    Post(MainWindow(), UM_TASKLISTCHANGED, item.id, 1);
    if (SUCCEEDED(pass.hr)) {
        Sleep(m_waits.afterTaskMs);
        Post(MainWindow(), UM_TASKLISTCHANGED, item.id, 1);
    }

    // The editor takes the task's own end: an abort or a skip is 0x8004F000
    // whatever the transfer object answered.
    if (item.request) {
        // WriteStarted wrote nothing for such a request, so its ID goes in here, ahead of the
        // status that WriteEnd stores.
        if (pass.resumed)
            DownloadRequest::WriteMovieId(*item.request, item.movieId);
        DownloadRequest::WriteEnd(*item.request, item.result);
    }
    // Only complete tasks are sent for removal; aborted and incomplete ones stay in the queue,
    // where AddTask can replace them.
    if (pass.finalState == kTaskComplete)
        Post(m_hView, UM_REMOVETASKS, item.id, 0);
}

long CTaskMan::Run()
{
    CPass pass;
    const HRESULT hr = ResultOfCall([&]() -> HRESULT {
        for (;;) {
            // A skip applies to one task, so it is cleared before the next is taken.
            m_bSkip = false;
            // Starts from fresh values and lets go of the previous task's item and transfer.
            pass = CPass();
            {
                CLock lock(m_csTasks);
                // Search and pick-up share one lock, so a task cannot be moved or removed between
                // them. An empty queue, or one with nothing waiting, ends the run with S_FALSE.
                const auto waiting = std::find_if(m_tasks.begin(), m_tasks.end(),
                    [](const auto& task) { return task->state == kTaskWaiting; });
                if (waiting == m_tasks.end())
                    return S_FALSE;
                pass.item = *waiting;
                pass.transfer = CreateTask(pass.item);
            }
            TASKITEM& item = *pass.item;
            pass.reportPath = item.outputPath;
            Post(m_hView, UM_LISTUPDATEITEM, item.id, 1);

            // A kind without a transfer object fails like one that does not open.
            pass.hr = pass.transfer ? StartTransfer(pass) : E_FAIL;
            const boost::shared_ptr<CSharedMem> request = item.request;
            // WriteStarted returns false when the request already had its end, which marks the
            // pass as resumed.
            if (request && SUCCEEDED(pass.hr))
                pass.resumed = !DownloadRequest::WriteStarted(*request, item.movieId);

            if (FAILED(pass.hr)) {
                pass.finalState = kTaskIncomplete;
                item.result = pass.hr;
            } else {
                const AppSettings settings = CurrentSettings();
                // A requested file is not registered in the bin; the editor is told of it through
                // NotifyEditorRequestedFile instead.
                const bool registering = settings.AddToBin != 0 && !request;
                const CString clip = ClipName(settings, item.name);
                // Registers at the start or, further down, after success, depending on one
                // setting, so a clip is registered once per pass.
                if (registering && settings.RegistClipAsTaskStarts != 0)
                    RegisterClipInEditor(pass.reportPath, clip);
                if (request)
                    NotifyEditorRequestedFile(pass.reportPath);
                // The output was there already: the transfer was never opened, so there is nothing
                // to poll.
                if (pass.hr == SL_S_OUTPUT_COMPLETE) {
                    item.result = SL_S_OUTPUT_COMPLETE;
                    pass.finalState = kTaskComplete;
                } else {
                    RunTransfer(pass);
                }
                // Tests item.result, not pass.hr: after an abort or skip the transfer may report
                // success, but the clip must not be registered.
                if (registering && settings.RegistClipAsTaskStarts == 0 && SUCCEEDED(item.result.load()))
                    RegisterClipInEditor(pass.reportPath, clip);
            }
            EndTask(pass);
            // Checked after EndTask, so the interrupted task has its final state and its request
            // is answered before the thread ends.
            if (m_bAbort)
                return pass.hr;
        }
    });
    // EndTask leaves a final state, so an active item here means the pass never got that far. The
    // item is null when the last search found nothing waiting.
    if (pass.item && IsTaskActive(*pass.item)) {
        // A pass that broke off: its task is not left looking active.
        if (pass.transfer)
            ResultOfCall([&] { return pass.transfer->Close(); });
        pass.item->result = hr;
        pass.item->state = kTaskIncomplete;
        // Gives the editor an end for its request, which it would otherwise go on waiting for.
        if (pass.item->request)
            DownloadRequest::WriteEnd(*pass.item->request, hr);
    }
    Post(MainWindow(), UM_TASKQUEUEDONE, 0, 0);
    Post(m_hNotifyWnd, UM_TASKSTATECHANGED, 0, 0);
    return hr;
}
