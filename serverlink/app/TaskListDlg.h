#pragma once
// Serverlink's modeless "Task List" window: the task manager's queue in a
// task list view, with the buttons that run, abort, skip, resume, delete
// and reorder tasks, the check box that starts the queue on its own, and
// local GXF files added through a file dialog or dropped on the window
// (shortcuts to them included). Made once, hidden, at start-up; Close only
// hides it. See docs/serverlink-app.md.

#include "serverlink/app/common/ServerlinkServices.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "platform/ui/Accelerators.h"
#include "platform/shell/DragDrop.h"
#include "skinlib/CResizableDialog.h"

class CTaskListView;
class CTaskMan;
class CVekGuiSkinSelector;

constexpr UINT IDS_TASKLIST_TOO_MANY_FILES = 136;
constexpr UINT IDS_TASKLIST_GXF_FILTER = 138;
// The command of the file dialog for GXF files (no control carries it).
constexpr UINT ID_TASKLIST_OPEN_FILES = 412;
// The file dialog's name buffer, in characters.
constexpr DWORD kTaskListFileBufferChars = 2600;
// The buttons are brought up to date this long after the last selection
// change.
constexpr UINT kTaskListButtonDelayMs = 100;
constexpr UINT_PTR kTaskListButtonTimer = 1;

enum : int {
    kTaskListAbort = 409,
    kTaskListRun = 413,
    kTaskListDelete = 417,
    kTaskListResume = 418,
    kTaskListMoveDown = 419,
    kTaskListMoveUp = 420,
    kTaskListSkip = 421,
    kTaskListAutoRun = 1038,
    kTaskListPlace = 1041,
};

inline constexpr const char16_t* kTaskListIsMaximized = u"Window.TaskList.IsMaximized";
inline constexpr const char16_t* kTaskListVisible = u"Window.TaskList.Visible";
inline constexpr const char16_t* kTaskListTop = u"Window.TaskList.Top";
inline constexpr const char16_t* kTaskListLeft = u"Window.TaskList.Left";
inline constexpr const char16_t* kTaskListBottom = u"Window.TaskList.Bottom";
inline constexpr const char16_t* kTaskListRight = u"Window.TaskList.Right";

// What the buttons show, from the queue's state and the view's selection.
struct TaskListButtonInputs {
    bool running;      // IsQueueRunning
    bool abort;        // an abort is asked for
    bool skip;         // a skip is asked for
    int waiting;       // tasks in state 3
    int selected;      // selected rows
    int first;         // the first selected row's index
    int last;          // the last selected row's index
    int rows;
    bool resumable;    // a selected row's task is done incomplete or aborted
};
struct TaskListButtonStates {
    bool abortShown, abortEnabled;
    bool runShown, runEnabled;
    bool skipEnabled;
    bool resumeEnabled;
    bool deleteEnabled;
    bool moveUpEnabled;
    bool moveDownEnabled;
};
TaskListButtonStates TaskListButtons(const TaskListButtonInputs& in);

// Whether a path names a file of the extension, without regard to case
// (".gxf", ".lnk").
bool HasExtensionNoCase(const CString& path, LPCWSTR extension);
// The target of a shortcut through the shell link object; empty when it
// cannot be read (the shortcut is then ignored).
CString ResolveShortcut(const CString& path);

class CTaskListDlg : public CResizableDialog {
public:
    // `tasks` is the application's task manager; `appKey` the key the
    // placement is kept in (none: nothing is read or written); the skin
    // selector may be none.
    CTaskListDlg(IServerlinkApp& app, CTaskMan& tasks, HKEY appKey, CVekGuiSkinSelector* skinSelector = nullptr);
    ~CTaskListDlg() override;

    // The file dialog for local GXF files: S_OK, or E_FAIL after the
    // message about too many selected files, owned by `owner`. The
    // application's windows are disabled meanwhile and enabled again on
    // every path.
    HRESULT OpenFiles(CWnd* owner);
    // Writes the placement into `key`: at every call (the flag records that
    // one has been written); 1 when one had been, else 0.
    int SavePlacement(HKEY key);
    void LoadPlacement(HKEY key);
    virtual void UpdateButtons();
    // The dropped files, as WM_DROPFILES hands them over; frees the drop.
    void AddDroppedFiles(HDROP drop);

    CTaskListView* GetView() const { return m_pView; }
    // Whether the stored placement asked for the list shown while the start
    // was silent: it then comes with the main window.
    bool IsHeldBack() const { return m_bHeldBack; }

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Writes the placement while the window still shows as it did, then
    // destroys it.
    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override { }
    void OnCancel() override { ShowWindow(SW_HIDE); }

    void OnRun();
    void OnAbort();
    void OnSkip();
    void OnResume();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();
    void OnAutoRun();
    void OnOpenFiles() { OpenFiles(this); }
    void OnSelectAll();
    void OnCloseButton() { ShowWindow(SW_HIDE); }
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnSysColorChange();
    void OnDropFiles(HDROP drop);
    void OnItemChanged(NMHDR* header, LRESULT* result);
    LRESULT OnTaskStateChanged(WPARAM, LPARAM);
    LRESULT OnActivate(WPARAM wp, LPARAM lp);
    LRESULT OnSysCommand(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    // AddLocalTask for each path in order; after each success, with the
    // automatic start on, UM_TASKSADDED to the main window.
    void AddFiles(const std::vector<CString>& paths);
    void PostTasksAdded();
    bool AutoRun() const;

    IServerlinkApp& m_app;
    CTaskMan& m_tasks;
    HKEY m_appKey;
    CVekGuiSkinSelector* m_pSkinSelector;

    CVekGuiButton m_btnRun;
    CVekGuiButton m_btnAbort;
    CVekGuiButton m_btnDelete;
    CVekGuiButton m_btnSkip;
    CVekGuiButton m_btnResume;
    CVekGuiButton m_btnMoveUp;
    CVekGuiButton m_btnMoveDown;
    CVekGuiButton m_btnClose;
    CVekGuiButton m_checkAutoRun;

    CTaskListView* m_pView { nullptr }; // a child window that frees itself
    HACCEL m_hAccel { nullptr };
    DWORD m_dwPlacementSaved { 0 };
    bool m_bHeldBack { false };
};
