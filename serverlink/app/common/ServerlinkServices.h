#pragma once
// The server browser application's services that Serverlink's engine calls:
// its settings, its connection documents and their FTP items, its path map,
// its top-level windows and its wait dialog. The application implements
// IServerlinkApp and installs it at start-up; the engine reaches it through
// GetServerlinkApp().

#include "serverlink/app/common/AppSettings.h"
#include "serverlink/app/common/Q7ConnDoc.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <boost/shared_ptr.hpp>

#include <functional>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Window messages of the application's windows that the engine posts to.
constexpr UINT UM_TASKQUEUEDONE = 0x5EF;    // main window (0, 0)
constexpr UINT UM_TASKSTATECHANGED = 0x5F7; // task list dialog (0, 0)
constexpr UINT UM_TASKLISTCHANGED = 0x5FF;  // main window (task ID, 1 changed / 2 added / 3 removed)
// The task list view (task ID or 0, 1 refresh / 2 added / 3 removed), and
// the document list controls (path ID or 0, ChangeReason).
constexpr UINT UM_LISTUPDATEITEM = 0x6FD;
constexpr UINT UM_REMOVETASKS = 0x6FE;      // task list view (task ID, 0)

// The application's strings the engine shows.
constexpr UINT IDS_BYTE_UNITS = 108;
constexpr UINT IDS_STILL_PROCESSING = 144;

// FTP connection parameters.
struct tagFTPPARAM {
    WCHAR server[256];
    WCHAR user[128];
    WCHAR password[128];
    WCHAR folder[260];
    BYTE flag;
};

// The size of an FTP file whose SIZE answer has not come yet.
constexpr ULONGLONG kFtpSizeUnknown = 0xFFFFFFFFFFFFFFFFULL;

// The data record of an FTP file item. The background task writes the
// sizes, the growing flag and the cached text while the list reads them:
// every read and write holds the owning manager's lock.
struct tagFTPFILEDATA {
    CString name;                         // file name with extension, as listed
    ULONGLONG size { kFtpSizeUnknown };   // bytes, from the server's SIZE answer
    FILETIME lastWrite {};                // UTC
    CString serverPath;                   // bin, folder and name joined with '/', below the login folder
    DWORD listedLength { 0 };             // low 32 bits of the listed length
    ULONGLONG previousSize { 0 };         // the size before the last SIZE answer
    ULONGLONG sizeBeforeThat { 0 };
    CString cachedText;                   // the text of metadata ID `cachedId`
    int cachedId { 0 };                   // 0: nothing cached
    BOOL growing { FALSE };               // still being recorded on the server
};

// The record of an FTP folder item.
struct tagFTPFOLDERDATA {
    CString name;
    CString relativePath; // below the bin, '/'-separated, no leading '/'; empty for the bin
};

// The engine's view of an FTP document's file items (the document's
// m_connMan): the FTP connection manager implements it.
class CFtpConnMan {
public:
    virtual ~CFtpConnMan() = default;
    // A copy of the record of the file item with path ID `id`, taken under
    // the manager's lock; FALSE when no file item has that ID.
    virtual BOOL CopyFileData(DWORD id, tagFTPFILEDATA& out) const = 0;
};

enum ConnDocKind : int { kConnDocFtp = 1, kConnDocSan = 2, kConnDocLocal = 3 };

// The application's document list.
struct ConnDocList {
    std::mutex lock;
    std::vector<boost::shared_ptr<CQ7ConnDoc>> docs;
    HRESULT status { 0 };
};

// Every FTP document of the list, in list order; safe from any thread.
void GetFtpConnDocs(ConnDocList* list, std::vector<boost::shared_ptr<CQ7ConnDoc>>& out);

// The process's path map, under one lock, from any thread. The ID of a
// virtual path (compared exactly): a new number on first use (the first is
// 2; 0 is never given), the same number after, for the whole run.
DWORD GetVirtualPathId(LPCWSTR virtualPath);
// The path that holds `id`, or an empty text.
CString GetVirtualPathById(DWORD id);

// The application's registered top-level windows.
class CAppWindows {
public:
    void Register(HWND window);
    void Unregister(HWND window);
    // EnableWindow(enable) on each but `except`; the number of windows changed.
    int Enable(HWND except, BOOL enable);
    bool IsRegistered(HWND window);

private:
    std::mutex m_lock;
    std::vector<HWND> m_windows;
};

// The modeless wait dialog: made hidden, centred on a window; destroyed
// with the object.
class IWaitDlg {
public:
    virtual ~IWaitDlg() = default;
    virtual void Show() = 0;
    virtual BOOL IsVisible() const = 0;
};

class CTaskMan;

class IServerlinkApp {
public:
    virtual ~IServerlinkApp() = default;

    // A copy of the settings, made under their lock.
    virtual AppSettings Settings() const = 0;
    // Runs `change` on the settings under their lock (the user-interface
    // thread's command states, say).
    virtual void ChangeSettings(const std::function<void(AppSettings&)>& change) = 0;
    virtual ConnDocList* Documents() = 0;
    // A new document of `kind`, not added to the list; the list's status
    // S_OK, or E_FAIL and an empty pointer.
    virtual void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind) = 0;
    virtual CAppWindows& Windows() = 0;
    virtual std::unique_ptr<IWaitDlg> CreateWaitDlg(HWND centreOn) = 0;
    // The calling thread's main window, else the application's; may be null.
    virtual HWND GetMainWindow() = 0;
    // The application's task manager; none here.
    virtual CTaskMan* GetTaskMan() { return nullptr; }
};

void SetServerlinkApp(IServerlinkApp* app);
IServerlinkApp* GetServerlinkApp();

inline void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind)
{
    GetServerlinkApp()->CreateConnDoc(list, doc, kind);
}
inline int EnableAppWindows(IServerlinkApp* app, HWND except, BOOL enable)
{
    return app->Windows().Enable(except, enable);
}

// Makes the application's built-in strings the program's resources; false
// when a script is damaged.
bool RegisterServerlinkResources();
