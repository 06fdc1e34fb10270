#pragma once
// The FTP document's connection manager: its main session (login, the bin
// folder, the liveness check), its items and its background task with a
// session of its own. Connecting asks for missing settings, for leaving
// offline mode, logs in on a short-lived thread while the user-interface
// thread pumps its messages, and loops through the settings dialog when
// the attempt fails. See docs/serverlink-ftp.md.
//
// The engine reads the file records through the CFtpConnMan view
// (common/ServerlinkServices.h, CQ7ConnDoc::m_connMan), which this manager
// implements: the engine sits below the application.

#include "serverlink/app/BGTask.h"
#include "serverlink/app/FtpItems.h"
#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "serverlink/engine/FtpLib.h"

#include <atomic>
#include <memory>

class CFtpDoc;
class CFtpDocConnMan;

// The fixed times of the FTP document: the login's receive time-out; the
// reachability ping's is the session's own (1500 ms).
constexpr DWORD kFtpReceiveTimeoutMs = 2500;
// The result of Connect when the attempt failed and the user then
// cancelled the settings dialog.
constexpr HRESULT FTPCONN_E_CANCELLED = static_cast<HRESULT>(0x8004F01EL);
constexpr UINT IDS_FTPCONN_CANNOT_CONNECT = 130;
constexpr UINT IDS_FTPCONN_OFFLINE = 157;

// The background task of one FTP manager, with its own session and its own
// copy of the connection parameters, taken at each Start.
class CFtpBGTask : public CBGTask<unsigned long> {
public:
    explicit CFtpBGTask(CFtpDocConnMan* manager);
    ~CFtpBGTask() override;

    // The base start; when it succeeds (S_OK, or S_FALSE when the thread
    // ran already) the parameter copy is the document's properties block.
    HRESULT Start() override;
    // Cuts the own session, stops the thread, closes the own session; S_OK.
    HRESULT Stop() override;
    // A folder is listed (the manager's Refresh), then marked listed; a
    // file's exact size is asked (CheckFileSize). E_FAIL when the item is
    // gone.
    HRESULT Process(unsigned long* id) override;
    // Timer 10 (200 ms) on the list's window when rows were updated since
    // the queue was last idle. 0.
    HRESULT OnQueueIdle() override;
    // The own session's login and the bin below its login folder.
    HRESULT OpenSession();
    // The exact size of the file at `remotePath` (below the login folder)
    // from a SIZE command, the own session opened or reopened once when it
    // turns out dead. E_FAIL, and the size unknown, when none came.
    HRESULT QueryRemoteSize(LPCWSTR remotePath, ULONGLONG& size);
    // Asks the file's size and, under the manager's lock, shifts the size
    // history, decides whether the file still grows and reports a change
    // to the list. E_FAIL when no size came; S_OK (nothing changed) when
    // the item went meanwhile.
    HRESULT CheckFileSize(const CQ7ConnManItem::Ptr& item);
    // Closes the own session's handles when it holds a connection.
    void CloseSession();
    // A copy of the parameter copy, under the task's lock.
    tagFTPPARAM GetParam() const;

protected:
    void CutProcess() override;

private:
    CFtpDocConnMan* m_pManager;
    // Remade after a cut, which lasts for a session's life.
    std::unique_ptr<CFtpLibSession> m_session;
    tagFTPPARAM m_param {}; // under m_lock
    CString m_strStartFolder;
    int m_nUpdateCount { 0 }; // the task's thread only
};

class CFtpDocConnMan : public CQ7ConnDocItemHelper<CQ7ConnConnMan, CFtpDoc>, public CFtpConnMan {
public:
    explicit CFtpDocConnMan(CFtpDoc* doc);
    ~CFtpDocConnMan() override;

    // S_FALSE when connected, or while another Connect of this manager
    // runs; S_OK (or the task's S_FALSE) when connected now; E_FAIL when
    // the settings dialog for missing settings or the offline question was
    // declined; FTPCONN_E_CANCELLED when the attempt failed and the
    // settings dialog was cancelled. UM_NODESTATE and UM_CONNECTSTATE are
    // posted after every attempt.
    HRESULT Connect() override;
    // S_FALSE without `force` when not connected, or during a Connect;
    // else S_OK with the task stopped, the session closed, the items gone
    // and the root left empty and listed.
    HRESULT Disconnect(int force) override;
    // Reads the folder or file of `id` (0: the bin) again under the lock
    // and reports what changed: UM_LISTREFRESH to the list, the changed
    // files queued for their sizes, the tree's messages for a folder added
    // or removed. E_FAIL during a Connect, without a list window or a
    // connection, or when a failure left the server not answering NOOP.
    HRESULT Refresh(DWORD id, int reason) override;
    // The session holds a connection (no traffic); FALSE during a Connect.
    BOOL IsConnected() override;
    // Connected and NOOP answered with 200; FALSE during a Connect, at once.
    BOOL Check() override;
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override;
    BOOL CopyFileData(DWORD id, tagFTPFILEDATA& out) const override;

    // Refresh's steps, under the lock. The folder's entries become items,
    // changes go to the pending list; a listing that fails keeps the known
    // children, an empty one removes them all. S_OK, or S_FALSE when the
    // session was in the folder already.
    HRESULT ListFolder(const CQ7ConnManItem::Ptr& folder);
    // One file's time and listed length from a listing of its name.
    HRESULT RefreshFile(const CQ7ConnManItem::Ptr& file);
    // The entry's listed length and time into the record: FALSE when they
    // changed (the cached text is dropped) or when the file stopped growing.
    static BOOL UpdateFromListing(const CFtpLibFileFind& find, tagFTPFILEDATA& record);

    // The window the changes are posted to: the document's list control's
    // when it has one, else the one a caller set (a test's recording
    // window; null clears it).
    HWND GetListWindow() const;
    void SetListWindow(HWND window) { m_hListWindow = window; }

    // The folder the login ended in, and the bin folder below it.
    CString GetLoginFolder() const;
    CString GetBinFolder() const;
    CFtpBGTask& BGTask() { return m_task; }
    // The main session; use it only under the lock.
    CFtpLibSession& Session() { return *m_session; }

    // The login thread's body.
    class CWorker {
    public:
        explicit CWorker(CFtpDocConnMan* manager) : m_pManager(manager) { }
        HRESULT Run(const tagFTPPARAM* param);
        HRESULT Result() const { return m_hrResult; }

    private:
        CFtpDocConnMan* m_pManager;
        std::atomic<HRESULT> m_hrResult { S_OK };
    };

protected:
    ItemPtr MakeRootItem(DWORD id, const CString& text) override;

private:
    // One login attempt on the worker thread while the messages are
    // pumped: the login's result, E_FAIL when no thread could be made.
    HRESULT LogIn(const tagFTPPARAM& param);
    void PostToMain(UINT message, WPARAM wp, LPARAM lp) const;

    std::unique_ptr<CFtpLibSession> m_session; // under the lock; remade after a cut
    CFtpBGTask m_task;
    CString m_strLoginFolder;                  // under the lock
    std::vector<ItemChange> m_pendingChanges;  // under the lock
    std::atomic<bool> m_bConnecting { false };
    std::atomic<bool> m_bHasConnection { false }; // the session's connection handle, for IsConnected
    std::atomic<HWND> m_hListWindow { nullptr };
};
