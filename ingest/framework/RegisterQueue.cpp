/*
 * Packs editor requests into WM_COPYDATA records and sends them one at a time from a worker
 * thread. Callers queue items, the thread pops and executes each, and the idle event tells whether
 * work is outstanding. One lock covers both the reset with its push and the thread's empty test
 * with its set, so the two cannot interleave.
 */
#include "ingest/framework/RegisterQueue.h"

#include "ingest/framework/JoinableThread.h"

#include "platform/kernel/Events.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/WindowTypes.h"

namespace {

void AppendText(std::vector<BYTE>& out, const CString& text)
{
    // Each UTF-16 unit goes out low byte first, so "A" becomes 41 00.
    for (int i = 0; i < text.GetLength(); ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        out.push_back(static_cast<BYTE>(unit & 0xFF));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

} // namespace

LRESULT SendToEditor(ULONG_PTR kind, const void* data, DWORD size)
{
    const HWND editor = FindWindowW(kEditorWindowClass, nullptr);
    if (editor == nullptr)
        return 0;
    COPYDATASTRUCT copy { kind, size, const_cast<void*>(data) };
    DWORD_PTR reply = 0;
    if (SendMessageTimeoutW(editor, WM_COPYDATA, reinterpret_cast<WPARAM>(editor), reinterpret_cast<LPARAM>(&copy),
            SMTO_NORMAL, kEditorTimeoutMs, &reply)
        == 0)
        return 0;
    return static_cast<LRESULT>(reply);
}

std::vector<BYTE> BuildShotRenameData(const CString& oldPath, const CString& newPath)
{
    std::vector<BYTE> record;
    // Two bytes per character plus three two-byte zeros: paths of 1 and 2 characters take 2 * 3 +
    // 6 = 12 bytes.
    record.reserve(2 * static_cast<std::size_t>(oldPath.GetLength() + newPath.GetLength()) + 6);
    AppendText(record, oldPath);
    AppendText(record, newPath);
    record.push_back(0);
    record.push_back(0);
    return record;
}

LRESULT SendRenameShot(const CString& oldPath, const CString& newPath)
{
    const std::vector<BYTE> record = BuildShotRenameData(oldPath, newPath);
    return SendToEditor(COPYDATA_RENAME_SHOT, record.data(), static_cast<DWORD>(record.size()));
}

int CShotRenameItem::Execute()
{
    SendRenameShot(m_oldPath, m_newPath);
    return 1;
}

CRegisterQueue::CRegisterQueue()
    : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
}

CRegisterQueue::~CRegisterQueue()
{
    Stop();
    CloseHandle(m_idle);
}

bool CRegisterQueue::Start()
{
    if (m_thread != nullptr)
        return false;
    // Stop leaves the queue closed, so a restart has to reopen it before the thread pops.
    m_queue.Reset();
    SetEvent(m_idle);
    m_thread = cmlib::StartJoinableThread(&CRegisterQueue::RegisterThreadProc, this);
    return m_thread != nullptr;
}

void CRegisterQueue::Stop()
{
    if (m_thread == nullptr)
        return;
    // Closing wakes a thread blocked in Pop, which then gets an empty item and leaves its loop;
    // joining without it could wait forever.
    m_queue.Close();
    cmlib::JoinThread(m_thread);
    m_queue.Clear();
    SetEvent(m_idle);
}

void CRegisterQueue::QueueRegisterItem(PTypedRefObject<CRegQueueItem> item)
{
    if (!item)
        return;
    cmlib::CCriticalSec::CLock lock(m_idleLock);
    // A stopped queue takes nothing, and stays idle.
    if (m_queue.IsClosed())
        return;
    ResetEvent(m_idle);
    m_queue.Push(std::move(item));
}

bool CRegisterQueue::IsIdle() const { return WaitForSingleObject(m_idle, 0) == WAIT_OBJECT_0; }

UINT CRegisterQueue::RegisterThreadProc(LPVOID self)
{
    static_cast<CRegisterQueue*>(self)->Run();
    return 0;
}

void CRegisterQueue::Run()
{
    for (;;) {
        PTypedRefObject<CRegQueueItem> item = m_queue.Pop();
        if (!item)
            break;
        item->Execute();
        bool idle = false;
        {
            // The count can reach 0 while an item still executes, so idleness is judged only after
            // Execute returns.
            cmlib::CCriticalSec::CLock lock(m_idleLock);
            if (m_queue.GetCount() == 0) {
                SetEvent(m_idle);
                idle = true;
            }
        }
        item.Release();
        // Called outside the lock, so a slow listener does not hold up QueueRegisterItem; a new
        // request may already be waiting by then.
        if (idle && m_listener != nullptr)
            m_listener->OnRegisterIdle();
    }
    SetEvent(m_idle);
}
