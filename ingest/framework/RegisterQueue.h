#pragma once
// The editor requests of the ingest tools and the register queue that sends
// them in order on a thread of its own. The queue's register-idle event is
// reset whenever a request waits and set again once the thread has sent
// every one; a listener hears when it goes idle.

#include "ingest/framework/CriticalSec.h"
#include "ingest/framework/Queue.h"
#include "ingest/framework/RefObject.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

class CWinThread;

// The editor's main window class, looked up at each send.
inline constexpr char16_t kEditorWindowClass[] = u"Orvane.Kavel.1";
// The bound of every send to the editor; after it the request counts as
// not delivered. The same value as Serverlink's editor link, kept here so
// that the ingest tools do not link Serverlink's engine.
inline constexpr DWORD kEditorTimeoutMs = 3000;

// The dwData of the editor's WM_COPYDATA requests.
enum EditorCopyDataKind : ULONG_PTR {
    COPYDATA_RENAME_SHOT = 4,
    COPYDATA_REGISTER_SHOTS = 24,
    COPYDATA_PLAY_SHOTS = 28,
};

// Sends one WM_COPYDATA record to the editor window, wParam that window;
// its reply, or 0 when there is no editor or it did not answer in time.
LRESULT SendToEditor(ULONG_PTR kind, const void* data, DWORD size);

// The rename record: old path, new path, each with its zero, and a zero.
std::vector<BYTE> BuildShotRenameData(const CString& oldPath, const CString& newPath);
LRESULT SendRenameShot(const CString& oldPath, const CString& newPath);

class CRegQueueItem : public CRefObject {
public:
    virtual int Execute() = 0;
};

class CShotRenameItem : public CRegQueueItem {
public:
    CShotRenameItem(CString oldPath, CString newPath) : m_oldPath(std::move(oldPath)), m_newPath(std::move(newPath)) {}
    // 1 after the send, whatever the editor replied.
    int Execute() override;

    const CString& OldPath() const { return m_oldPath; }
    const CString& NewPath() const { return m_newPath; }

private:
    CString m_oldPath;
    CString m_newPath;
};

class IRegisterIdleListener {
public:
    // On the register thread, each time its queue has become empty.
    virtual void OnRegisterIdle() = 0;

protected:
    ~IRegisterIdleListener() = default;
};

class CRegisterQueue {
public:
    CRegisterQueue();
    ~CRegisterQueue();
    CRegisterQueue(const CRegisterQueue&) = delete;
    CRegisterQueue& operator=(const CRegisterQueue&) = delete;

    // Sets the idle event and starts the thread; false when it runs already
    // or cannot be made.
    bool Start();
    // Closes the queue and waits for the thread (a send under way ends
    // within the editor bound); the requests still queued are dropped.
    void Stop();

    // Resets the idle event, then queues the request (an empty one, or one
    // for a stopped queue, is dropped).
    void QueueRegisterItem(PTypedRefObject<CRegQueueItem> item);
    HANDLE GetIdleEvent() const { return m_idle; }
    bool IsIdle() const;
    // Set before Start; the listener must outlive the thread (Stop first).
    void SetIdleListener(IRegisterIdleListener* listener) { m_listener = listener; }

private:
    static UINT RegisterThreadProc(LPVOID self);
    void Run();

    cmlib::CQueue<PTypedRefObject<CRegQueueItem>> m_queue;
    // Orders the reset and push against the thread's test and set, so the
    // event is never found set while a request waits.
    cmlib::CCriticalSec m_idleLock;
    HANDLE m_idle;
    CWinThread* m_thread { nullptr };
    IRegisterIdleListener* m_listener { nullptr };
};
