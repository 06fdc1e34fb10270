// Serverlink's main dialog, headless, with a connection tree and documents
// of the tests' own: the command states and option controls it applies, the
// bin options, the search columns, the keys, hiding and showing with the
// task list, the placement in the application key and the command line.
#include "serverlink/app/ServerlinkDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/Q7ConnConnMan.h"
#include "serverlink/app/Q7ConnListView.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/Q7cTreeView.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/SettingsStore.h"
#include "serverlink/app/tests/StubConnListView.h"
#include "serverlink/app/TaskListDlg.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/engine/tests/TestTransfers.h"

#include "makerlibs/trellink/Trellink.h"
#include "peers/kavel/EditorPeer.h"
#include "peers/sessionman/LineProcess.h"
#include "peers/sessionman/tests/MockLogind.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/SessionEnd.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/KavelEdition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tree's selection as the test sets it.
class CTreeDouble : public CQ7cTreeView {
public:
    // The getters hand back the public fields below, so a test sets a selection by assigning them.
    // Assigning tells the dialog nothing: the test then calls its update methods or sends
    // UM_TREESELCHANGED.
    boost::shared_ptr<CQ7ConnDoc> GetSelectedDoc() const override { return doc; }
    int GetSelectedKind() const override { return kind; }
    DWORD GetSelectedPathId() const override { return pathId; }

    // Independent of the kind: a test may set a kind without a document when it looks at control
    // states alone, while the command tests set both together.
    boost::shared_ptr<CQ7ConnDoc> doc;
    // In the tables of cases below 0 goes with nothing selected.
    int kind { 0 };
    DWORD pathId { 0 };
};

// What the commands asked of a document's parts.
struct CCommandLog {
    // The document, its manager and its list all hold a reference to one log, so the log has to be
    // declared before the document and outlive the calls made on it.
    int connects { 0 };
    // The cases expect 0 from the user's disconnect and 1 from a connection check that found the
    // connection dead.
    std::vector<int> disconnects;              // the flags
    std::vector<std::pair<DWORD, int>> reloads; // (path ID, reason)
    std::vector<DWORD> shownFolders;
    std::vector<DWORD> viewStyles;
    int processed { 0 };
    // What the manager answers.
    HRESULT refreshResult { S_OK };
    // The answer of Check(), which the dialog's refresh timer asks for after a failed refresh.
    BOOL alive { TRUE };
    int checks { 0 };
};

// A connection manager that connects as told and tells the main dialog's
// command states so, as the tree does for a real one.
class CCommandMan : public CQ7ConnConnMan {
public:
    // The result of Connect() is fixed here for the life of the manager, so a refused connection
    // needs a document of its own.
    CCommandMan(CQ7ConnDoc* doc, CCommandLog& log, CSharedSettings& settings, HRESULT connectResult)
        : CQ7ConnConnMan(doc), m_log(log), m_settings(settings), m_connectResult(connectResult) { }
    HRESULT Connect() override
    {
        // Counted before the result is looked at: a refused connection still shows as one attempt
        // in the log.
        ++m_log.connects;
        // A failed connect leaves the command states as they were, so the connect button stays in
        // place of the disconnect button.
        if (SUCCEEDED(m_connectResult))
            SetConnected(true);
        return m_connectResult;
    }
    HRESULT Disconnect(int flag) override
    {
        m_log.disconnects.push_back(flag);
        SetConnected(false);
        return S_OK;
    }
    HRESULT Refresh(DWORD id, int reason) override
    {
        m_log.reloads.emplace_back(id, reason);
        return m_log.refreshResult;
    }
    BOOL Check() override
    {
        ++m_log.checks;
        return m_log.alive;
    }
    // There is nothing to enumerate: the caller's pointer is left null.
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override { out.reset(); }
    // Changes the manager's own flag and the dialog's command states, but applies nothing to the
    // controls. That happens when the dialog next runs UpdateCommandStates.
    void SetConnected(bool connected)
    {
        {
            // The inner block ends the item lock before the settings are changed, so the two locks
            // are not held together here.
            const Lock lock = LockItems();
            m_bConnected = connected ? TRUE : FALSE;
        }
        // The three flags change in one step. CanConnect is the opposite of CanDisconnect, so
        // after an update exactly one of the buttons 401 and 406 is shown.
        m_settings.Change([&](AppSettings& s) {
            s.CommandStates.IsDocConnected = connected;
            s.CommandStates.CanConnect = !connected;
            s.CommandStates.CanDisconnect = connected;
        });
    }

private:
    CCommandLog& m_log;
    CSharedSettings& m_settings;
    HRESULT m_connectResult;
};

// A list control that only notes the folder and view style asked of it.
class CCommandList : public CStubConnListView {
public:
    // The log reference is shared with the manager of the same document, so folder and view
    // requests land beside the connects and disconnects.
    CCommandList(CQ7ConnDoc* doc, CCommandLog& log) : CStubConnListView(doc), m_log(log) { }
    HRESULT ShowFolder(DWORD id) override
    {
        m_log.shownFolders.push_back(id);
        return S_OK;
    }
    // Notes the style as passed and answers S_FALSE, which SUCCEEDED still counts as success.
    HRESULT SetViewStyle(DWORD style) override
    {
        m_log.viewStyles.push_back(style);
        return S_FALSE;
    }

private:
    CCommandLog& m_log;
};

// A document whose manager and list report to the test's log. It builds its parts itself, so the
// dialog reaches them through the document as it would with a real one.
class CCommandDoc : public CTestConnDoc {
public:
    CCommandDoc(int kind, CCommandLog& log, CSharedSettings& settings, HRESULT connectResult)
        : CTestConnDoc(kind, u"/media/clips"), m_log(log)
    {
        // The parts take a raw pointer to this document, so they depend on it and have to be
        // released before it is gone.
        SetParts(boost::make_shared<CCommandMan>(this, log, settings, connectResult),
            boost::make_shared<CCommandList>(this, log), boost::make_shared<CTestConnProp>(this, u"/media/clips"));
    }
    // Releases the parts while this class's share of the object still exists, because they were
    // built with a pointer to it.
    ~CCommandDoc() override { ReleaseParts(); }
    HRESULT ProcessSelection() override
    {
        // Counts what the transfer command and the local item message lead to. Nothing is
        // transferred.
        ++m_log.processed;
        return S_OK;
    }

private:
    CCommandLog& m_log;
};

// A document offering the search fields the test gives it.
class CFieldsDoc : public CTestConnDoc {
public:
    // Takes the fields by value and keeps them, so the reference GetSearchFields returns stays
    // good as long as the document lives.
    CFieldsDoc(int kind, std::vector<SearchField> fields) : CTestConnDoc(kind), m_fields(std::move(fields)) { }
    const std::vector<SearchField>& GetSearchFields() const override { return m_fields; }

private:
    std::vector<SearchField> m_fields;
};

// A tree with a window of its own: notes what the main dialog passes on
// to it (a sent message is there when the send returns, a posted one only
// once the queue is served).
class CRecordingTree : public CTreeDouble {
public:
    struct CReceived {
        UINT message;
        WPARAM wp;
        LPARAM lp;
        // Lets whole vectors of received messages be compared in one expectation, order included.
        bool operator==(const CReceived&) const = default;
    };
    // Writes its own address into the dialog's pointer. From then on the dialog's GetTreeView
    // returns this tree, and PostNcDestroy takes the address out again.
    explicit CRecordingTree(CRecordingTree*& owner) : m_owner(owner) { m_owner = this; }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override
    {
        // Notes the three messages the dialog may pass on and still gives them to the base class.
        // Other messages are left out so that a vector can be compared exactly.
        if (message == UM_TREEREFRESH || message == UM_CONNECTSTATE || message == UM_TREENODESTATE)
            received.push_back({ message, wp, lp });
        return CTreeDouble::WindowProc(message, wp, lp);
    }
    void PostNcDestroy() override
    {
        // Cleared before the base class runs, since the object may be gone after that call and
        // m_owner with it.
        m_owner = nullptr;
        CTreeDouble::PostNcDestroy();
    }
    std::vector<CReceived> received;

private:
    CRecordingTree*& m_owner;
};

// The dialog under test with its tree replaced, its conversion request counted and two hooks for
// acting inside its message handling. The dialog's own code runs in each override.
class CTestMainDlg : public CServerlinkDlg {
public:
    using CServerlinkDlg::CServerlinkDlg;
    CQ7cTreeView* GetTreeView() const override
    {
        // The tree with a window goes first, whatever withTree says. A test that wants no tree at
        // all must clear windowTree as well as withTree.
        if (windowTree != nullptr)
            return windowTree;
        // The method is const but hands out a changeable tree, hence the cast.
        return withTree ? const_cast<CTreeDouble*>(&tree) : nullptr;
    }
    // The tree double with a window, as the tree of the frame is.
    CRecordingTree& MakeWindowTree()
    {
        // The constructor has already put the object into windowTree, so it is not stored again
        // here. As a child window of the dialog it goes when the dialog is destroyed.
        auto* made = new CRecordingTree(windowTree);
        made->Create(nullptr, nullptr, WS_CHILD, RECT { 0, 0, 50, 50 }, this, 0x7000);
        return *made;
    }
    void OpenFilesToConvert() override
    {
        // Counted before the base class runs, because the base may stay in a modal file dialog
        // until that is closed.
        ++converts;
        CServerlinkDlg::OpenFilesToConvert();
    }
    using CServerlinkDlg::SaveTaskListState;
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override
    {
        // Runs before the dialog's own handler, so a test can add work at the very moment a
        // message arrives. The message is handled as usual afterwards.
        if (onMessage)
            onMessage(message, wp, lp);
        return CServerlinkDlg::WindowProc(message, wp, lp);
    }
    BOOL OnInitDialog() override
    {
        const BOOL result = CServerlinkDlg::OnInitDialog();
        // Called after the base class has set the dialog up, when the window exists. A message
        // posted from here is handled as soon as the modal loop runs.
        if (onInit)
            onInit();
        return result;
    }

    CTreeDouble tree;
    bool withTree { true };
    CRecordingTree* windowTree { nullptr };
    int converts { 0 };
    std::function<void()> onInit;
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;
};

// Sets the command line the dialog reads, so it has to be called before Open. A failed ASSERT
// leaves this function alone and the calling test goes on.
void SetArguments(std::vector<std::string> args)
{
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which is a copy of the caller's list and lives
    // until this function returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null is not part of the count: one argument gives a count of 1 and an array of
    // two pointers.
    argv.push_back(nullptr);
    ASSERT_TRUE(SetProcessArguments(static_cast<int>(args.size()), argv.data()));
}

// The task list as the application makes it until it has its class; it
// notes when it is disabled and enabled again.
class CTaskListStandIn : public CVekGuiDialog {
public:
    // Built from the task list's own template. The last argument is the one the dialog class takes
    // for its window, not an item number.
    CTaskListStandIn() : CVekGuiDialog(IDD_SERVERLINK_TASKLIST, nullptr, 5) { }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override
    {
        if (message == WM_ENABLE) {
            // A modal box disables the windows the application has registered and enables them
            // when it ends, so one box leaves { false, true } here.
            enables.push_back(wp != 0);
            // The box is not up yet while this window is being disabled. A posted message is
            // handled later, by the box's own loop, when there is a box to close.
            if (wp == 0)
                PostMessageW(GetSafeHwnd(), kCloseActive, 0, 0);
        }
        if (message == kCloseActive) {
            // Handled inside the modal box's loop: the box is the active window.
            boxed = GetActiveWindow();
            // Posted, not sent, so that the box ends from its own loop and not inside this
            // handler.
            PostMessageW(boxed, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        return CVekGuiDialog::WindowProc(message, wp, lp);
    }
    // A message of this window's own, above WM_APP so that it does not meet the system's numbers.
    static constexpr UINT kCloseActive = WM_APP + 1;
    std::vector<bool> enables;
    HWND boxed { nullptr };
};

// The window layer's session client starts with the process's first
// top-level window, under the session manager named then.
bool g_windowsMade = false;

class MainDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the first window below is made. The session and sleep fixtures look at it and
        // skip when an earlier test in this process has already made windows.
        g_windowsMade = true;
        // Both registries and the home folder lie in the test's temporary folder and are named
        // before a key is opened, so tests share no stored settings and leave the user's own
        // alone.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
        setenv("HOME", m_dir.Narrow("").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        // The edition is kept once read, so what an earlier test's registry gave must be forgotten
        // here.
        ResetKavelEditionCache();
        // The plain command line without switches. Tests for a silent start or automatic closing
        // replace it before they open the dialog.
        SetArguments({ "/opt/serverlink/serverlink" });
        // A global of the process: a test that left it set would disable controls in the next one.
        g_bQueueRunning = false;
        m_settings.Change([&](AppSettings& s) {
            // The defaults replace everything first, then the two folders are pointed into the
            // temporary folder. The other way round the defaults would overwrite them.
            s = DefaultAppSettings();
            SetSettingText(s.DestDirForDL, m_dir.Wide("downloads"));
            SetSettingText(s.DestDirForTC, m_dir.Wide("transcoded"));
        });
        // The application key the dialog loads from and saves to. Tests write values into it
        // before Open and look at it afterwards.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvane\\Serverlink", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, &m_key, nullptr),
            ERROR_SUCCESS);
        // The task list has to exist before Open hands it to the dialog.
        ASSERT_TRUE(m_taskList.Create(IDD_SERVERLINK_TASKLIST));
        m_app.windows.Register(m_taskList.GetSafeHwnd());
    }
    void TearDown() override
    {
        // The dialog goes first because it holds pointers to the task list and the key, which are
        // taken down after it.
        Close();
        m_taskList.DestroyWindow();
        RegCloseKey(m_key);
        g_bQueueRunning = false;
        // Serves what the windows left in the queue, so that the next test does not receive it.
        user::Pump();
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
    }
    // Makes a new dialog each time, so a second Open acts as the next start of the program on the
    // same key. With show false the window keeps whatever state its own start gave it.
    void Open(bool show = true)
    {
        m_dialog = std::make_unique<CTestMainDlg>(m_app, m_settings, m_key);
        // Set before Create, so the task list is already known while the dialog initialises.
        m_dialog->SetTaskListDialog(&m_taskList);
        ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_MAIN));
        if (show)
            m_dialog->ShowWindow(SW_SHOW);
        user::Pump();
    }
    // May be called more than once, and after a dialog has ended itself: the window is destroyed
    // only if there still is one.
    void Close()
    {
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        // The object is freed after its window, because messages that come during the destruction
        // still reach it.
        m_dialog.reset();
        user::Pump();
    }
    HWND Dlg() const { return m_dialog->GetSafeHwnd(); }
    HWND Item(int id) const { return GetDlgItem(Dlg(), id); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    // Reads the control's own style bit. IsWindowVisible would also ask about the dialog, which
    // some tests keep hidden.
    bool Shown(int id) const { return (GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool IsChecked(int id) const { return IsDlgButtonChecked(Dlg(), id) == BST_CHECKED; }
    std::u16string Text(int id) const
    {
        // Room for 255 characters and the closing null; a longer text comes back cut.
        char16_t text[256] {};
        GetWindowTextW(Item(id), text, 256);
        return text;
    }
    // Sent, so the handler of the click has finished when this returns. The tests read the
    // settings right after it.
    void Click(int id) { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // A copy, so a test compares one consistent state and holds no lock while it does.
    AppSettings Current() const { return m_settings.Copy(); }
    // Changes the settings alone. The controls follow when the test calls UpdateCommandStates.
    void ChangeStates(const std::function<void(AppSettings::CCommandStates&)>& change)
    {
        m_settings.Change([&](AppSettings& s) { change(s.CommandStates); });
    }

    CTempDir m_dir;
    CTestServerlinkApp m_app;
    CSharedSettings m_settings;
    HKEY m_key { nullptr };
    CTaskListStandIn m_taskList;
    // Declared last and so destroyed first: it uses the application, the settings, the key and the
    // task list declared above it.
    std::unique_ptr<CTestMainDlg> m_dialog;
};

} // namespace

// One dialog serves all the cases, so each case sets every input again and nothing of the case
// before shows through.
TEST_F(MainDlgTest, TheControlsFollowTheCommandStatesForEachKindConnectionAndQueueState)
{
    Open();
    struct Case {
        const char* name;
        int kind;
        // The inputs: the connection and queue state, the bin options, whether the editor is
        // there, the CanTransfer flag, and whether the search box holds an entry.
        bool connected, running, addToBin, prefix, editor, canTransfer, combo;
        // Expected: 401 shown, 406 shown, and the enabled controls.
        bool connectShown, disconnectShown;
        // Holds the controls that matter to the case, not all of them. A control left out is not
        // checked there.
        std::vector<std::pair<int, bool>> enabled;
    } cases[] = {
        { "none selected", 0, false, false, false, false, false, true, false, true, false,
            { { 401, true }, { 406, false }, { 407, false }, { 400, false }, { 408, true }, { 1006, false },
                { 1045, false }, { 1034, false }, { 1002, true }, { 1003, false }, { 1005, false }, { 1008, false } } },
        { "ftp connected, bin options on with prefix", 1, true, false, true, true, false, true, true, false, true,
            { { 406, true }, { 407, true }, { 400, false }, { 408, true }, { 1006, true }, { 1045, true },
                { 1034, true }, { 1002, true }, { 1003, true }, { 1004, true }, { 1005, true }, { 1008, true },
                { 1012, true } } },
        { "ftp connected, queue running", 1, true, true, true, true, false, false, true, false, true,
            { { 408, false }, { 1002, false }, { 1003, false }, { 1004, false }, { 1005, true }, { 1008, false },
                { 1012, false }, { 1009, true } } },
        { "san without the editor", 2, true, false, false, false, false, true, true, false, true,
            { { 400, true }, { 408, false }, { 1002, false }, { 1008, false }, { 1012, false }, { 1003, true },
                { 1005, false } } },
        { "san with the editor", 2, true, false, false, false, true, true, false, false, true,
            { { 408, true }, { 1045, false }, { 1006, false } } },
        { "local folder, no transfer, clip name", 3, false, false, true, false, false, false, true, true, false,
            { { 400, false }, { 408, false }, { 407, false }, { 1003, true }, { 1005, false }, { 1008, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag alone is set, no worker runs: the dialog's controls depend on the flag.
        g_bQueueRunning = c.running;
        m_dialog->tree.kind = c.kind;
        m_settings.Change([&](AppSettings& s) {
            s.CommandStates.CanConnect = !c.connected;
            s.CommandStates.CanDisconnect = c.connected;
            s.CommandStates.IsDocConnected = c.connected;
            s.CommandStates.CanTransfer = c.canTransfer;
            s.AddToBin = c.addToBin;
            // Clip is the opposite of the prefix option. With bin options on, prefix true gives
            // Clip 0 and an enabled edit 1005; the local folder case has prefix false, so 1003 is
            // enabled but 1005 is not.
            s.Clip = !c.prefix;
            s.IsEditorPresent = c.editor;
        });
        // Emptied for each case and filled with one entry if the case asks for it: the search box
        // 1045 is disabled while it is empty, even for a connected document.
        SendDlgItemMessageW(Dlg(), 1045, CB_RESETCONTENT, 0, 0);
        if (c.combo)
            SendDlgItemMessageW(Dlg(), 1045, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Name"));
        // Checks and texts come from the first call, enabling and showing from the second. Both
        // are needed before the expectations hold.
        m_dialog->UpdateOptionControls();
        m_dialog->UpdateCommandStates();
        EXPECT_EQ(Shown(401), c.connectShown);
        EXPECT_EQ(Shown(406), c.disconnectShown);
        EXPECT_TRUE(Shown(407));
        for (const auto& [id, enabled] : c.enabled)
            EXPECT_EQ(Enabled(id), enabled) << id;
    }

    // The flags that stand alone.
    for (int id : { 1036, 404, 410 })
        EXPECT_TRUE(Enabled(id)) << id;
    // The last case left a local folder selected with bin options on and the queue idle, so what
    // becomes disabled now is due to these four flags.
    ChangeStates([](auto& c) { c.CanClose = 0, c.CanOpenSettings = 0, c.CanShowTaskList = 0, c.CanChangeBinOptions = 0; });
    m_dialog->UpdateCommandStates();
    for (int id : { 1036, 404, 410, 1009, 1002, 1003 })
        EXPECT_FALSE(Enabled(id)) << id;

    // Without a tree nothing is applied.
    ChangeStates([](auto& c) { c.CanClose = 1; });
    // CanClose is 1 again at this point. The close button 1036 staying disabled shows that the
    // update stopped before it applied anything.
    m_dialog->withTree = false;
    m_dialog->UpdateCommandStates();
    EXPECT_FALSE(Enabled(1036));
}

// The settings are written before Open, so the dialog also has to show what it found at its start.
TEST_F(MainDlgTest, TheOptionControlsFollowTheSettingsAndTheSelectedKind)
{
    m_settings.Change([](AppSettings& s) {
        s.AddToBin = 0;
        s.Clip = 0;
        s.RegistClipAsTaskStarts = 1;
        SetSettingText(s.Prefix, u"CAM_");
    });
    Open();
    struct Case {
        int kind;
        const char16_t* text;
        bool checked;
    } cases[] = { { 0, u"Down&load", false }, { 1, u"Down&load", false }, { 2, u"Send to &BIN", true },
        { 3, u"&Convert", false } };
    // AddToBin is 0 throughout, yet 1002 is checked for kind 2: sending to the bin is what that
    // kind does, whatever the setting says. Kinds 0, 1 and 3 show the setting.
    for (const Case& c : cases) {
        m_dialog->tree.kind = c.kind;
        m_dialog->UpdateOptionControls();
        EXPECT_EQ(Text(408), c.text) << c.kind;
        EXPECT_EQ(IsChecked(1002), c.checked) << c.kind;
    }
    // Clip 0 checks 1004 and not 1003, and RegistClipAsTaskStarts 1 checks 1008 and not 1012. In
    // each pair one button stands for either value.
    EXPECT_TRUE(IsChecked(1004));
    EXPECT_FALSE(IsChecked(1003));
    EXPECT_TRUE(IsChecked(1008));
    EXPECT_FALSE(IsChecked(1012));
    EXPECT_EQ(Text(1005), u"CAM_");
}

TEST_F(MainDlgTest, TheBinOptionsWriteTheSettingsAndThePrefixOnlyWhileItsEditIsEnabled)
{
    m_settings.Change([](AppSettings& s) {
        s.AddToBin = 0;
        s.Clip = 1;
        s.RegistClipAsTaskStarts = 0;
    });
    Open();
    // Kind and states have to be in place before the clicks, because a disabled check box takes no
    // click.
    m_dialog->tree.kind = 1;
    m_dialog->UpdateCommandStates();
    // With AddToBin 0 the choice between clip name and prefix is closed.
    EXPECT_FALSE(Enabled(1003));

    // One click has to write the setting and then refresh the controls. Without the refresh 1003
    // would stay disabled although AddToBin is 1.
    Click(1002);
    EXPECT_EQ(Current().AddToBin, 1);
    EXPECT_TRUE(Enabled(1003)); // both updates ran
    // Clip is still 1, so the clip's own name is used and the prefix edit stays closed.
    EXPECT_FALSE(Enabled(1005));

    // The prefix edit is disabled: a text typed in is not taken.
    SetWindowTextW(Item(1005), u"ignored");
    // The text was set by the program, which a disabled edit accepts, so it is the dialog that has
    // to leave the setting alone.
    EXPECT_EQ(std::u16string(SettingText(Current().Prefix)), u"");

    // Choosing the prefix sets Clip to 0 and opens the edit, and from here on a changed text goes
    // into the settings at once.
    Click(1004);
    EXPECT_EQ(Current().Clip, 0);
    EXPECT_TRUE(Enabled(1005));
    SetWindowTextW(Item(1005), u"DAY1_");
    EXPECT_EQ(std::u16string(SettingText(Current().Prefix)), u"DAY1_");
    // At most 127 characters: the edit's limit.
    EXPECT_EQ(SendMessageW(Item(1005), EM_GETLIMITTEXT, 0, 0), 127);

    // Going back to the clip's name closes the edit again.
    Click(1003);
    EXPECT_EQ(Current().Clip, 1);
    EXPECT_FALSE(Enabled(1005));

    // The two buttons write 1 and 0 to the same setting.
    Click(1008);
    EXPECT_EQ(Current().RegistClipAsTaskStarts, 1u);
    Click(1012);
    EXPECT_EQ(Current().RegistClipAsTaskStarts, 0u);
}

// A new selection refills the box, picks an entry by its ID and writes the picked ID back to the
// settings.
TEST_F(MainDlgTest, TheSearchColumnsSelectTheStoredIdElseIdOneElseNone)
{
    Open();
    // The IDs differ from the positions, so taking one for the other would show: ID 9 is entry 2
    // and ID 7 is entry 1.
    const std::vector<SearchField> withOne { { 1, u"Name" }, { 7, u"Reel" }, { 9, u"Date" } };
    const std::vector<SearchField> withoutOne { { 7, u"Reel" }, { 9, u"Date" } };
    struct Case {
        const char* name;
        const std::vector<SearchField>* fields;
        DWORD stored;
        int selected;
        // The stored ID after the refill: 9 is offered and stays, 4 is not offered and gives way
        // to 1, and with neither offered the selection is -1, stored as 0xFFFFFFFF.
        DWORD after;
    } cases[] = {
        { "stored offered", &withOne, 9, 2, 9 },
        { "stored not offered, 1 is", &withOne, 4, 0, 1 },
        { "neither", &withoutOne, 4, -1, static_cast<DWORD>(-1) },
    };
    m_dialog->tree.kind = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialog->tree.doc = boost::make_shared<CFieldsDoc>(1, *c.fields);
        // Has to be set before the message, because handling the message reads the ID and then
        // overwrites it.
        m_settings.Change([&](AppSettings& s) { s.Search.MetadataID = c.stored; });
        SendMessageW(Dlg(), UM_TREESELCHANGED, 0, 0);
        const HWND combo = Item(1045);
        // An equal count also shows that the old entries were removed: without that the second
        // case would hold six entries instead of three.
        ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(c.fields->size()));
        // The ID travels as the entry's item data, and the order of the document's fields is kept.
        for (size_t i = 0; i < c.fields->size(); ++i)
            EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, i, 0), (*c.fields)[i].metadataId);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selected);
        EXPECT_EQ(Current().Search.MetadataID, c.after);
        EXPECT_TRUE(Enabled(1045));
    }

    // Without a document the box stays empty and the ID as it was.
    m_dialog->tree.doc.reset();
    // An ID that could be told from both fallbacks, 1 and -1, had the handler written one of them.
    m_settings.Change([](AppSettings& s) { s.Search.MetadataID = 7; });
    SendMessageW(Dlg(), UM_TREESELCHANGED, 0, 0);
    EXPECT_EQ(SendMessageW(Item(1045), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Current().Search.MetadataID, 7u);
    EXPECT_FALSE(Enabled(1045));
}

TEST_F(MainDlgTest, CtrlAPostsSelectAllToTheFocusWindowAndEnterDoesNothing)
{
    Open();
    SetForegroundWindow(Dlg());
    // The focus goes to a button, not to the dialog: the message is to reach the window with the
    // focus, and a button makes the two easy to tell apart.
    SetFocus(Item(1036));
    user::Pump();
    ASSERT_EQ(GetFocus(), Item(1036));
    HWND target = nullptr;
    // Looks at messages as they leave the queue. The button itself does nothing visible with
    // UM_LISTSELECTALL, so the queue is where it can be seen.
    const auto peek = [&](MSG& m) {
        if (m.message == UM_LISTSELECTALL)
            target = m.hwnd;
    };
    INPUT in {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_CONTROL;
    // Ctrl goes down here and comes up after the A, so the A arrives while Ctrl is held, as the
    // accelerator needs.
    SendInput(1, &in, sizeof in);
    user::Key('A');
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
    const DWORD start = GetTickCount();
    // A loop of the test's own, limited to ten seconds. It has to see each message and still run
    // the pre-translation, where keys become accelerators.
    while (target == nullptr && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            peek(msg);
            // A message the pre-translation has used must not be dispatched as well, or the key
            // would act twice.
            if (CWnd::WalkPreTranslateTree(nullptr, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EXPECT_EQ(target, Item(1036));

    // A plain A is no accelerator; Enter neither closes nor hides.
    target = nullptr;
    user::Key('A');
    user::Key(VK_RETURN);
    user::PumpAsProgram();
    EXPECT_EQ(target, nullptr);
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    // Enter in a dialog arrives as IDOK. Sending the command directly checks the handler without
    // depending on where the focus is.
    SendMessageW(Dlg(), WM_COMMAND, IDOK, 0);
    user::PumpAsProgram();
    EXPECT_TRUE(IsWindowVisible(Dlg()));
}

TEST_F(MainDlgTest, CloseEscAndTheSystemCloseHideBothWindowsAndShowMainWindowBringsThemBack)
{
    Open();
    // The three ways a user closes the window: the button, Esc, which arrives as IDCANCEL, and the
    // close command of the system menu. All of them are to hide it, not destroy it.
    const std::function<void()> closers[] = {
        [&] { Click(1036); },
        [&] { SendMessageW(Dlg(), WM_COMMAND, IDCANCEL, 0); },
        [&] { SendMessageW(Dlg(), WM_SYSCOMMAND, SC_CLOSE, 0); },
    };
    for (const auto& close : closers) {
        // Shown again for each round, because the dialog brings the task list back only if it was
        // visible when both were hidden.
        m_taskList.ShowWindow(SW_SHOW);
        close();
        user::Pump();
        EXPECT_FALSE(IsWindowVisible(Dlg()));
        EXPECT_FALSE(IsWindowVisible(m_taskList.GetSafeHwnd()));
        m_dialog->ShowMainWindow();
        user::Pump();
        EXPECT_TRUE(IsWindowVisible(Dlg()));
        EXPECT_TRUE(IsWindowVisible(m_taskList.GetSafeHwnd()));
        // Being visible is not enough: the window also has to come to the front.
        EXPECT_EQ(GetForegroundWindow(), Dlg());
    }

    // A task list that was hidden stays hidden.
    m_taskList.ShowWindow(SW_HIDE);
    // Hidden and shown again with the task list already hidden, so there is nothing to bring back.
    // Without this memory the task list would pop up by itself.
    m_dialog->HideToTray();
    m_dialog->ShowMainWindow();
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    EXPECT_FALSE(IsWindowVisible(m_taskList.GetSafeHwnd()));

    // Minimising takes the task list along; restoring brings it back.
    m_taskList.ShowWindow(SW_SHOW);
    ShowWindow(Dlg(), SW_MINIMIZE);
    user::Pump();
    EXPECT_FALSE(IsWindowVisible(m_taskList.GetSafeHwnd()));
    m_dialog->ShowMainWindow();
    user::Pump();
    // The window has to be restored as well as shown, since a minimised window counts as visible.
    EXPECT_FALSE(IsIconic(Dlg()));
    EXPECT_TRUE(IsWindowVisible(m_taskList.GetSafeHwnd()));
}

TEST_F(MainDlgTest, ThePlacementWrittenIsReadBackAtTheNextStart)
{
    Open();
    // The positions are taken relative to the work area. A rectangle outside it would be moved at
    // the next start and the comparison would fail.
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Larger than the minimum in both directions, so the minimum size has no part in the result.
    const int width = m_dialog->GetMinWidth() + 40;
    const int height = m_dialog->GetMinHeight() + 30;
    MoveWindow(Dlg(), work.left + 20, work.top + 10, width, height, TRUE);
    // The search ID and the initial folder of the file dialog are written along with the
    // placement.
    m_settings.Change([](AppSettings& s) {
        s.Search.MetadataID = 9;
        SetSettingText(s.OFN.InitialPath, u"/media/clips");
    });
    m_dialog->SaveWindowPlacement(m_key);
    // A second save point writes again.
    MoveWindow(Dlg(), work.left + 30, work.top + 12, width, height, TRUE);
    // Saved a second time after a move by 10 and 2: the expectations below ask for 30 and 12, not
    // the 20 and 10 of the first save.
    m_dialog->SaveWindowPlacement(m_key);
    Close();
    // Cleared in memory, so the path found after the next Open can only have come from the key.
    m_settings.Change([](AppSettings& s) { SetSettingText(s.OFN.InitialPath, u""); });

    Open();
    RECT r {};
    GetWindowRect(Dlg(), &r);
    EXPECT_EQ(r.left, work.left + 30);
    EXPECT_EQ(r.top, work.top + 12);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
    EXPECT_EQ(Current().Search.MetadataID, 9u);
    EXPECT_EQ(std::u16string(SettingText(Current().OFN.InitialPath)), u"/media/clips");
    EXPECT_FALSE(IsZoomed(Dlg()));
}

TEST_F(MainDlgTest, AStoredRectangleOffTheWorkAreaComesBackAndAnInvertedOneIsNotApplied)
{
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // A rectangle of 300 by 200 that begins 500 beyond the work area on both axes, as if from a
    // screen no longer there.
    SetRegDword(m_key, u"Window.Left", static_cast<DWORD>(work.right + 500));
    SetRegDword(m_key, u"Window.Top", static_cast<DWORD>(work.bottom + 500));
    SetRegDword(m_key, u"Window.Right", static_cast<DWORD>(work.right + 500 + 300));
    SetRegDword(m_key, u"Window.Bottom", static_cast<DWORD>(work.bottom + 500 + 200));
    Open();
    RECT r {};
    GetWindowRect(Dlg(), &r);
    // All four edges are checked: the whole window has to come back, not just a corner of it.
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    // Never smaller than the minimum size.
    EXPECT_GE(r.right - r.left, m_dialog->GetMinWidth());
    EXPECT_GE(r.bottom - r.top, m_dialog->GetMinHeight());
    Close();

    // Inverted and empty: the window stays where the template put it.
    for (const char16_t* name : { u"Window.Left", u"Window.Top", u"Window.Right", u"Window.Bottom" })
        RegDeleteValueW(m_key, name);
    // Opened without stored values to learn where the template puts the window. The two bad
    // rectangles are compared with that.
    Open();
    RECT first {};
    GetWindowRect(Dlg(), &first);
    Close();
    // The first rectangle has its right edge 300 left of its left edge, the second is 0 wide and
    // 300 high. Neither has an area, so both must be passed over.
    for (const auto& [l, t, rr, b] : { std::tuple { 400, 300, 100, 500 }, std::tuple { 100, 100, 100, 400 } }) {
        SetRegDword(m_key, u"Window.Left", static_cast<DWORD>(l));
        SetRegDword(m_key, u"Window.Top", static_cast<DWORD>(t));
        SetRegDword(m_key, u"Window.Right", static_cast<DWORD>(rr));
        SetRegDword(m_key, u"Window.Bottom", static_cast<DWORD>(b));
        Open();
        RECT now {};
        GetWindowRect(Dlg(), &now);
        EXPECT_EQ(now.left, first.left) << l;
        EXPECT_EQ(now.top, first.top) << l;
        EXPECT_EQ(now.right, first.right) << l;
        // Closed within the round, so the next one starts a new dialog that reads the values
        // written for it.
        Close();
    }
}

TEST_F(MainDlgTest, SilentInAnyCaseKeepsTheWindowHiddenUntilTimerThreeAndNeverMaximises)
{
    // The stored state asks for a maximised window. That makes the silent start prove that it
    // ignores the value, and the normal start below that it follows it.
    SetRegDword(m_key, u"Window.IsMaximized", 1);
    SetArguments({ "/opt/serverlink/serverlink", "--sILENT" });
    Open(false);
    EXPECT_TRUE(m_dialog->IsSilent());
    // Two different ways of showing a window, by ShowWindow and by a flag of SetWindowPos. A
    // silent start has to refuse both.
    ShowWindow(Dlg(), SW_SHOW);
    SetWindowPos(Dlg(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    user::Pump();
    EXPECT_FALSE(IsWindowVisible(Dlg()));
    EXPECT_FALSE(IsZoomed(Dlg()));
    // Timer 3 lets it be shown.
    ASSERT_TRUE(user::PumpUntil([&] { return !m_dialog->IsSilent(); }, 20000));
    // The end of the silent time does not show the window by itself; it only lets this request
    // through.
    m_dialog->ShowMainWindow();
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    Close();

    SetArguments({ "/opt/serverlink/serverlink" });
    // Opened without a ShowWindow from the test: the window is maximised by its own start, from
    // the same stored value as above.
    Open(false);
    EXPECT_FALSE(m_dialog->IsSilent());
    EXPECT_TRUE(IsZoomed(Dlg()));
}

// Needs no window and no registry, so it stands outside the fixture.
TEST(CommandLineSwitch, ArgumentsAreSplitByTheShellsRulesAndComparedWithoutCase)
{
    struct Case {
        // Quotes are taken off before comparing, so a quoted --Silent matches. A quoted "--Silent
        // now" is one longer argument and does not, nor does --Silently: the whole argument has to
        // be equal.
        const char16_t* line;
        const char16_t* name;
        BOOL found;
    } cases[] = {
        { u"serverlink --Silent", kSilentSwitch, TRUE },
        { u"serverlink --silent --AUTOCLOSE", kAutoCloseSwitch, TRUE },
        { u"serverlink \"--Silent\"", kSilentSwitch, TRUE },
        { u"serverlink \"--Silent now\"", kSilentSwitch, FALSE },
        { u"serverlink --Silently", kSilentSwitch, FALSE },
        { u"\"/opt/my apps/--Silent\" x", kSilentSwitch, FALSE },
        { u"--Silent", kSilentSwitch, TRUE }, // the program path counts
        { u"serverlink", kSilentSwitch, FALSE },
    };
    // The line is narrowed character by character for the failure text, which works because the
    // lines are plain ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(HasCommandLineSwitch(c.line, c.name), c.found) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
}

TEST_F(MainDlgTest, WithEditionCodeFourTheBinCheckBoxNamesBrellin)
{
    const DWORD version = 0x00050000;
    const DWORD flags = 0x200000; // edition code 4
    HKEY editor = nullptr;
    // Goes to the machine registry that SetUp placed in the temporary folder.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, 0, nullptr, 0, KEY_WRITE, nullptr, &editor, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(editor, u"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), 4);
    RegSetValueExW(editor, u"EditionFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4);
    RegCloseKey(editor);
    RegisterTrellinkModule();
    // Comes after the values are written and the module is registered, and before Open, so that
    // the dialog's texts are built from an edition read anew.
    ResetKavelEditionCache();
    Open();
    // The caption is set while the dialog starts; no update call is needed.
    EXPECT_EQ(Text(1002), u"Add imported clip to the Brellin bin");
}

TEST_F(MainDlgTest, TheFrameIsAnchoredAndTheSystemMenuHoldsTheAboutItem)
{
    Open();
    ASSERT_NE(m_dialog->GetFrame(), nullptr);
    const HWND frame = m_dialog->GetFrame()->GetSafeHwnd();
    RECT before {};
    GetWindowRect(frame, &before);
    RECT w {};
    GetWindowRect(Dlg(), &w);
    // Size only, 60 wider and 40 higher. The frame has to grow by exactly the same amounts, which
    // shows that its edges keep their distance from the dialog's.
    SetWindowPos(Dlg(), nullptr, 0, 0, w.right - w.left + 60, w.bottom - w.top + 40, SWP_NOMOVE | SWP_NOZORDER);
    RECT after {};
    GetWindowRect(frame, &after);
    // Sizes are compared, not positions, so it does not matter where on the screen the dialog
    // stands.
    EXPECT_EQ(after.right - after.left, before.right - before.left + 60);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 40);
    // The close button follows the bottom-right corner.
    const HMENU menu = GetSystemMenu(Dlg(), FALSE);
    const int count = GetMenuItemCount(menu);
    // The system's own entries have to be there too, not the added one alone.
    ASSERT_GE(count, 2);
    // Last in the menu, which the test that opens it by keys relies on.
    EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_SERVERLINK_ABOUTBOX);
}

TEST_F(MainDlgTest, AltSpaceOpensTheSystemMenuWhoseAboutItemRunsTheAboutBoxWithTheOtherWindowsDisabled)
{
    Open();
    SetForegroundWindow(Dlg());
    SetFocus(Item(1036));
    user::Pump();
    // What the window noted before the test is dropped, so that the two entries awaited below
    // belong to the about box.
    m_taskList.enables.clear();
    // The menu takes the keys sent to it, as a shown one does.
    CHeadlessPopupMenus::QueueUserInput();
    // Alt+Space, the last item (the about box), Enter; the task list closes
    // the box once it is up.
    INPUT in {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_MENU;
    // Alt goes down before the space and comes up after it. Pressed one after the other the keys
    // would not open the system menu.
    SendInput(1, &in, sizeof in);
    user::Key(VK_SPACE);
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
    // From a freshly opened menu Up goes round to the last item, which is the about box, and Enter
    // runs it.
    user::Key(VK_UP);
    user::Key(VK_RETURN);
    // The first entry comes when the box opens, the second when it has ended, so two entries mean
    // that the box has come and gone.
    ASSERT_TRUE(user::PumpUntil([&] { return m_taskList.enables.size() >= 2; }, 20000));
    ASSERT_NE(m_taskList.boxed, nullptr);
    EXPECT_NE(m_taskList.boxed, Dlg());
    // One menu, owned by the dialog: the keys reached the dialog's system menu and no other.
    const std::vector<CPopupMenuRecord> menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, Dlg());
    EXPECT_EQ(m_taskList.enables, (std::vector<bool> { false, true }));
    EXPECT_TRUE(IsWindowEnabled(m_taskList.GetSafeHwnd()));
    EXPECT_TRUE(IsWindowVisible(Dlg()));
}

// Sends each command with and without a selected document and compares everything the document's
// parts were asked to do. What a case leaves empty has to stay empty.
TEST_F(MainDlgTest, TheConnectionAndListCommandsActOnTheSelectedDocument)
{
    Open();
    // A failure code: its top bit is set, so SUCCEEDED is false for it. The cast is needed because
    // the number does not fit a positive HRESULT.
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80004005);
    struct Case {
        const char* name;
        int command;
        bool selected, connectedBefore;
        HRESULT connectResult;
        // Expected.
        int connects;
        std::vector<int> disconnects;
        std::vector<std::pair<DWORD, int>> reloads;
        bool folderShown;
        std::vector<DWORD> viewStyles;
        int processed;
        bool convertPosted;
        bool disconnectShownAfter;
    } cases[] = {
        { "connect", 401, true, false, S_OK, 1, {}, {}, true, {}, 0, false, true },
        { "connect refused", 401, true, false, kRefused, 1, {}, {}, false, {}, 0, false, false },
        { "connect when connected", 401, true, true, S_OK, 0, {}, {}, false, {}, 0, false, true },
        { "connect with none selected", 401, false, false, S_OK, 0, {}, {}, false, {}, 0, false, false },
        { "disconnect", 406, true, true, S_OK, 0, { 0 }, {}, true, {}, 0, false, false },
        { "disconnect with none selected", 406, false, true, S_OK, 0, {}, {}, false, {}, 0, false, true },
        { "reload", 407, true, true, S_OK, 0, {}, { { 42, 1 } }, false, {}, 0, false, true },
        { "reload with none selected", 407, false, true, S_OK, 0, {}, {}, false, {}, 0, false, true },
        { "transfer", 408, true, true, S_OK, 0, {}, {}, false, {}, 1, false, true },
        { "transfer with none selected", 408, false, true, S_OK, 0, {}, {}, false, {}, 0, true, true },
        { "change view", 400, true, true, S_OK, 0, {}, {}, false, { 0xFFFFFFFF }, 0, false, true },
        { "change view with none selected", 400, false, true, S_OK, 0, {}, {}, false, {}, 0, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the document, which refers to it and so has to be destroyed first.
        CCommandLog log;
        const auto doc = boost::make_shared<CCommandDoc>(kConnDocFtp, log, m_settings, c.connectResult);
        // Also sets the command states in the settings, even where the document is not selected.
        // That is why those cases still expect the disconnect button.
        static_cast<CCommandMan&>(*doc->GetConnMan()).SetConnected(c.connectedBefore);
        m_dialog->tree.kind = c.selected ? kConnDocFtp : 0;
        m_dialog->tree.doc = c.selected ? doc : nullptr;
        // The path the reload has to pass on: the expected entry is { 42, 1 }, path and reason.
        m_dialog->tree.pathId = 42;
        // Brings the buttons in line with the starting state, so a change seen afterwards comes
        // from the command.
        m_dialog->UpdateCommandStates();
        user::Pump();
        // Sent as a command and not as a click, so that the handler runs even when its button is
        // hidden or disabled. "connect when connected" tests the handler's own check this way.
        SendMessageW(Dlg(), WM_COMMAND, MAKEWPARAM(c.command, BN_CLICKED), reinterpret_cast<LPARAM>(Item(c.command)));
        EXPECT_EQ(log.connects, c.connects);
        EXPECT_EQ(log.disconnects, c.disconnects);
        EXPECT_EQ(log.reloads, c.reloads);
        // The folder shown is the document's own, its empty relative path.
        EXPECT_EQ(log.shownFolders, c.folderShown ? std::vector<DWORD> { doc->GetPathId(u"", TRUE) } : std::vector<DWORD> {});
        EXPECT_EQ(log.viewStyles, c.viewStyles);
        EXPECT_EQ(log.processed, c.processed);
        MSG posted {};
        // The request to convert is posted and not yet handled, so it can be taken from the queue
        // here. Left there, it would be handled in the next case.
        const bool convert = PeekMessageW(&posted, Dlg(), UM_CONVERTFILES, UM_CONVERTFILES, PM_REMOVE) != FALSE;
        EXPECT_EQ(convert, c.convertPosted);
        if (convert) {
            // With 1 the request acts for a selected local folder and for no other selection; the
            // test of the convert message goes through the kinds.
            EXPECT_EQ(posted.wParam, 1u);
        }
        // Both updates ran after a connect or disconnect: the buttons follow
        // the states the manager set.
        EXPECT_EQ(Shown(406), c.disconnectShownAfter);
        EXPECT_EQ(Shown(401), !c.disconnectShownAfter);
        // The document and its log end with this round, so the tree must not keep the document
        // beyond it.
        m_dialog->tree.doc = nullptr;
    }
}

TEST_F(MainDlgTest, TheTaskListButtonShowsAndHidesTheTaskList)
{
    Open();
    const HWND taskList = m_taskList.GetSafeHwnd();
    // A known starting point, so the first press has to show the window, the second hide it and
    // the third show it.
    ShowWindow(taskList, SW_HIDE);
    for (bool shown : { true, false, true }) {
        SendMessageW(Dlg(), WM_COMMAND, MAKEWPARAM(410, BN_CLICKED), reinterpret_cast<LPARAM>(Item(410)));
        EXPECT_EQ(IsWindowVisible(taskList) != FALSE, shown);
    }
    // Without a task list the button does nothing.
    m_dialog->SetTaskListDialog(nullptr);
    // The window was visible after the third press. It staying so shows that the button no longer
    // reaches it.
    SendMessageW(Dlg(), WM_COMMAND, MAKEWPARAM(410, BN_CLICKED), reinterpret_cast<LPARAM>(Item(410)));
    EXPECT_TRUE(IsWindowVisible(taskList));
}

namespace {

// Asks for existence alone: with no buffers given, a value of any type and size answers
// ERROR_SUCCESS.
bool HasValue(HKEY key, LPCWSTR name) { return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; }

// The posted messages `message` for `window` still queued, taken.
int TakePosted(HWND window, UINT message)
{
    int count = 0;
    MSG msg {};
    // The filter takes one message number for one window and leaves everything else in the queue
    // in its order.
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE))
        ++count;
    return count;
}

// One of the session layer's deliveries, from a thread of its own as the
// desktop's sources make it, while this thread serves its windows.
template <class Call> auto Deliver(Call call)
{
    // Atomic because one thread sets it while the other looks at it.
    std::atomic<bool> done { false };
    // Needs a result type with a value, so a delivery without an answer returns a dummy one, as
    // the suspend case does.
    decltype(call()) answer {};
    std::thread source([&] {
        // The answer is written before the flag and read after the join, so the two threads do not
        // touch it at the same time.
        answer = call();
        done = true;
    });
    // The call waits for a window of this thread, so this thread has to keep serving messages.
    // Simply waiting for the source would block both.
    const bool answered = user::PumpUntil([&] { return done.load(); }, 30000);
    // Joined even when the time ran out, because destroying a thread that has not been joined ends
    // the program.
    source.join();
    EXPECT_TRUE(answered);
    return answer;
}

} // namespace

// Walks through the dialog's private messages. Each case has a check straight after the send and
// one after the queue is served, which tells what is sent on from what is posted on.
TEST_F(MainDlgTest, EachPrivateMessageHasItsEffectAndResult)
{
    Open();
    // A tree with a window is needed here, because messages are passed on to it.
    CRecordingTree& tree = m_dialog->MakeWindowTree();
    CCommandLog selectedLog;
    CCommandLog sanLog;
    const auto selected = boost::make_shared<CCommandDoc>(kConnDocFtp, selectedLog, m_settings, S_OK);
    const auto san = boost::make_shared<CCommandDoc>(kConnDocSan, sanLog, m_settings, S_OK);
    // The list needs a real window too, as it is to receive posted messages and have an area to
    // repaint.
    ASSERT_EQ(CreateConnListWindow(selected->GetListCtrl().get(), Dlg(), FALSE), S_OK);
    const HWND list = selected->GetListCtrl()->GetSafeHwnd();
    ShowWindow(list, SW_SHOW);
    // The list of documents a SAN event's pointer is looked up in.
    m_app.documents.docs = { selected, san };
    // A document that left the list and was freed before its event came.
    const LPARAM gone = [&] {
        CCommandLog log;
        auto doc = boost::make_shared<CCommandDoc>(kConnDocSan, log, m_settings, S_OK);
        // Only the address outlives the lambda. It may be compared with the listed documents but
        // must not be followed, which is what the case tests.
        return reinterpret_cast<LPARAM>(doc.get());
    }();
    auto& man = static_cast<CCommandMan&>(*selected->GetConnMan());
    using Received = CRecordingTree::CReceived;
    const auto none = [] { };
    struct Case {
        const char* name;
        UINT message;
        WPARAM wp;
        LPARAM lp;
        LRESULT result;
        std::function<void()> arrange;
        std::function<void()> check;      // at once, before any message is handled
        std::function<void()> afterPump;  // once what was posted is handled
    } cases[] = {
        { "reconnect SAN", UM_RECONNECTSAN, 0, 0, 0,
            [&] {
                // Both documents are marked as connected at the last exit, so the kind alone
                // decides which one comes back.
                selected->m_bConnectedAtExit = TRUE;
                san->m_bConnectedAtExit = TRUE;
            },
            [&] {
                EXPECT_EQ(selectedLog.connects, 0); // only SAN documents come back
                EXPECT_EQ(sanLog.connects, 1);
            },
            none },
        { "tree selection", UM_TREESELCHANGED, 0, 0, 0,
            [&] { SendDlgItemMessageW(Dlg(), 1045, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"stale")); },
            [&] { EXPECT_EQ(SendDlgItemMessageW(Dlg(), 1045, CB_GETCOUNT, 0, 0), 0); }, none },
        { "documents changed", UM_DOCSCHANGED, 0, 0, 0,
            [&] {
                // Removed beforehand, so finding them again shows that the message saved them.
                RegDeleteValueW(m_key, u"Window.Left");
                RegDeleteValueW(m_key, u"FirstTime");
            },
            [&] {
                EXPECT_TRUE(HasValue(m_key, u"Window.Left"));
                // The fallback 7 tells a missing value from a stored 0.
                EXPECT_EQ(QueryRegDword(m_key, u"FirstTime", 7), 0u);
            },
            none },
        { "children changed", UM_CHILDRENCHANGED, 7, 9, 0, none, [&] { EXPECT_TRUE(tree.received.empty()); },
            [&] { EXPECT_EQ(tree.received, (std::vector<Received> { { UM_TREEREFRESH, 7, 9 } })); } },
        { "connect state", UM_CONNECTSTATE, 3, 4, 0, none, [&] { EXPECT_TRUE(tree.received.empty()); },
            [&] { EXPECT_EQ(tree.received, (std::vector<Received> { { UM_CONNECTSTATE, 3, 4 } })); } },
        { "node state", UM_NODESTATE, 5, 6, 0, none,
            [&] { EXPECT_EQ(tree.received, (std::vector<Received> { { UM_TREENODESTATE, 5, 6 } })); }, none },
        { "local item open", UM_LOCALITEMOPEN, 0, 0, 0, none, [&] { EXPECT_EQ(selectedLog.processed, 1); }, none },
        { "SAN event for the selected document", UM_SANEVENT, 12, 0, 0, none,
            [&] { EXPECT_EQ(selectedLog.reloads, (std::vector<std::pair<DWORD, int>> { { 12, 0 } })); }, none },
        { "SAN event for a listed document", UM_SANEVENT, 13, reinterpret_cast<LPARAM>(san.get()), 0, none,
            [&] {
                // With a document in lParam the event goes to that document and not to the
                // selected one; with 0, as in the case before, it goes to the selected one.
                EXPECT_TRUE(selectedLog.reloads.empty());
                EXPECT_EQ(sanLog.reloads, (std::vector<std::pair<DWORD, int>> { { 13, 0 } }));
            },
            none },
        { "SAN event for a removed document", UM_SANEVENT, 14, gone, 0, none,
            [&] { EXPECT_TRUE(selectedLog.reloads.empty() && sanLog.reloads.empty()); }, none },
        { "task state", UM_TASKSTATECHANGED, 0, 0, 1, [&] { m_settings.Change([](AppSettings& s) { s.Clip = 0; }); },
            [&] { EXPECT_TRUE(IsChecked(1004)); }, none },
        { "hide", UM_HIDEMAINWINDOW, 0, 0, 0, none, [&] { EXPECT_FALSE(IsWindowVisible(Dlg())); },
            [&] { ShowWindow(Dlg(), SW_SHOW); } },
        { "disconnect selected", UM_DISCONNECTSELECTED, 0, 0, 0, [&] { man.SetConnected(true); },
            [&] { EXPECT_EQ(selectedLog.disconnects, std::vector<int> { 0 }); }, none },
        { "activate instance", UM_ACTIVATEINSTANCE, 0, 0, 1,
            [&] {
                // Another window is put in front first, otherwise the dialog might be there
                // already and the check would prove nothing.
                ShowWindow(m_taskList.GetSafeHwnd(), SW_SHOW);
                SetForegroundWindow(m_taskList.GetSafeHwnd());
            },
            [&] {
                // Foreground and active window are asked separately: the first belongs to the
                // whole desktop, the second to this thread.
                EXPECT_EQ(GetForegroundWindow(), Dlg());
                EXPECT_EQ(GetActiveWindow(), Dlg());
            },
            none },
        { "FTP item open, reconnecting", UM_FTPITEMOPEN, 1, 0, 0, [&] { man.SetConnected(true); },
            [&] {
                // With wParam 1 an existing connection is ended and made again. With 0, in the
                // next two cases, it connects only when there is no connection.
                EXPECT_EQ(selectedLog.disconnects, std::vector<int> { 0 });
                EXPECT_EQ(selectedLog.connects, 1);
            },
            none },
        { "FTP item open while connected", UM_FTPITEMOPEN, 0, 0, 0, [&] { man.SetConnected(true); },
            [&] { EXPECT_EQ(selectedLog.connects, 0); }, none },
        { "FTP item open while disconnected", UM_FTPITEMOPEN, 0, 0, 0, [&] { man.SetConnected(false); },
            [&] { EXPECT_EQ(selectedLog.connects, 1); }, none },
        { "task list changed, one task", UM_TASKLISTCHANGED, 21, 0, 0, none,
            [&] {
                // A single task gives a message for the list naming it, here 21. It is taken out
                // here, before the list handles it.
                MSG msg {};
                ASSERT_TRUE(PeekMessageW(&msg, list, UM_LISTUPDATEITEM, UM_LISTUPDATEITEM, PM_REMOVE));
                EXPECT_EQ(msg.wParam, 21u);
                EXPECT_EQ(msg.lParam, 1);
            },
            none },
        { "task list changed, all", UM_TASKLISTCHANGED, 0, 0, 0, [&] { ValidateRect(list, nullptr); },
            [&] {
                // With 0 for the task no single item is named. The list as a whole is marked for
                // repainting, which the arrangement had cleared beforehand.
                EXPECT_EQ(TakePosted(list, UM_LISTUPDATEITEM), 0);
                RECT dirty {};
                EXPECT_TRUE(GetUpdateRect(list, &dirty, FALSE));
            },
            none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, so the cases do not depend on the order in which they run.
        tree.doc = selected;
        tree.kind = kConnDocFtp;
        tree.pathId = 42;
        // Arranging may itself connect, disconnect or post. Its messages are served and the logs
        // emptied before the message under test is sent.
        c.arrange();
        user::Pump();
        selectedLog = {};
        sanLog = {};
        tree.received.clear();
        EXPECT_EQ(SendMessageW(Dlg(), c.message, c.wp, c.lp), c.result);
        c.check();
        user::Pump();
        c.afterPump();
    }

    // Without a tree the SAN event has nothing to refresh.
    CRecordingTree* windowTree = m_dialog->windowTree;
    // Both have to go, as GetTreeView looks at the window tree first. The answer is then -1, where
    // the other cases get 0.
    m_dialog->windowTree = nullptr;
    m_dialog->withTree = false;
    EXPECT_EQ(SendMessageW(Dlg(), UM_SANEVENT, 12, 0), -1);
    EXPECT_TRUE(selectedLog.reloads.empty());
    // Put back because the window still exists; its destruction clears the pointer itself.
    m_dialog->windowTree = windowTree;
}

// With wParam 1 the request acts only when a local folder is selected; with 0 it acts whatever is
// selected. Where it acts, the task list is shown as well.
TEST_F(MainDlgTest, ConvertFilesActsByKindAndShowsTheTaskList)
{
    Open();
    const HWND taskList = m_taskList.GetSafeHwnd();
    struct Case {
        WPARAM wp;
        int kind;
        bool opens;
    } cases[] = {
        { 1, kConnDocFtp, false }, { 1, kConnDocSan, false }, { 1, 0, false }, { 1, kConnDocLocal, true },
        { 0, kConnDocFtp, true }, { 0, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wp << " " << c.kind);
        // Hidden before each case, so that being visible afterwards is this request's doing.
        ShowWindow(taskList, SW_HIDE);
        m_dialog->tree.kind = c.kind;
        m_dialog->converts = 0;
        EXPECT_EQ(SendMessageW(Dlg(), UM_CONVERTFILES, c.wp, 0), 0);
        EXPECT_EQ(m_dialog->converts, c.opens ? 1 : 0);
        EXPECT_EQ(IsWindowVisible(taskList) != FALSE, c.opens);
    }
}

// The file dialog a conversion request opens, seen and cancelled from a
// thread timer inside its modal loop.
HWND g_openSeen = nullptr;
void CancelOpenDialog(HWND, UINT, UINT_PTR, DWORD)
{
    // The timer keeps firing while the dialog closes. The check of g_openSeen makes sure that the
    // cancel is posted once.
    if (const HWND open = FindWindowW(nullptr, u"Open"); open != nullptr && g_openSeen == nullptr) {
        g_openSeen = open;
        PostMessageW(open, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

TEST_F(MainDlgTest, ConvertFilesRunsTheTaskListsFileDialogAndTheEndKeepsItsPlacement)
{
    Open();
    // The stand-in closes every box it sees while disabled: this one is
    // the timer's.
    m_app.windows.Unregister(m_taskList.GetSafeHwnd());
    // Declared before the task list dialog, which uses it and is destroyed first.
    CTaskMan tasks;
    CTaskListDlg taskList(m_app, tasks, nullptr);
    ASSERT_TRUE(taskList.Create(IDD_SERVERLINK_TASKLIST, nullptr));
    m_dialog->SetTaskListDialog(&taskList);
    // A global that the timer function tests, so it has to be empty before the timer starts.
    g_openSeen = nullptr;
    // A timer without a window: its function is called from whatever message loop runs, here the
    // one of the file dialog. The returned number is needed to stop it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &CancelOpenDialog);
    // Returns only once the file dialog has been closed, so without the timer the test would hang
    // at this line.
    EXPECT_EQ(SendMessageW(Dlg(), UM_CONVERTFILES, 0, 0), 0);
    KillTimer(nullptr, timer);
    EXPECT_NE(g_openSeen, nullptr);
    EXPECT_TRUE(IsWindowVisible(taskList.GetSafeHwnd()));
    // The file dialog disables the windows around it; both have to be usable again afterwards.
    EXPECT_TRUE(IsWindowEnabled(taskList.GetSafeHwnd()));
    EXPECT_TRUE(IsWindowEnabled(Dlg()));

    MoveWindow(taskList.GetSafeHwnd(), 20, 30, 520, 260, TRUE);
    m_dialog->SaveTaskListState(m_key);
    EXPECT_EQ(QueryRegDword(m_key, kTaskListVisible, 0), 1u);
    EXPECT_EQ(QueryRegDword(m_key, kTaskListLeft, 0), 20u);
    // The edges are stored, not the size: top 30 and height 260 give a bottom of 290.
    EXPECT_EQ(QueryRegDword(m_key, kTaskListBottom, 0), 290u);
    // The dialog gets the fixture's task list back before the local one is destroyed, so it holds
    // no pointer to an object that is gone.
    m_dialog->SetTaskListDialog(&m_taskList);
    taskList.DestroyWindow();
}

// Several additions in a row are to start one run, and none if the automatic run is switched off.
TEST_F(MainDlgTest, TasksAddedTwicePostOneRunAndNoneWithoutAutomaticRun)
{
    Open();
    for (const DWORD automatic : { 1u, 0u }) {
        SCOPED_TRACE(automatic);
        m_settings.Change([automatic](AppSettings& s) { s.AutoRunWhenTaskChanges = automatic; });
        PostMessageW(Dlg(), UM_TASKSADDED, 0, 0);
        PostMessageW(Dlg(), UM_TASKSADDED, 0, 0);
        // Handled here; the runs they post stay queued.
        for (int i = 0; i < 2; ++i) {
            MSG msg {};
            // Taken by number and dispatched by hand. Serving the whole queue would also handle
            // the UM_RUNTASKS they post, and it could no longer be counted.
            ASSERT_TRUE(PeekMessageW(&msg, Dlg(), UM_TASKSADDED, UM_TASKSADDED, PM_REMOVE));
            DispatchMessageW(&msg);
        }
        // Two additions give one message with the automatic run on and none with it off.
        EXPECT_EQ(TakePosted(Dlg(), UM_RUNTASKS), automatic ? 1 : 0);
        // The run, handled, lets the next addition post again.
        SendMessageW(Dlg(), UM_RUNTASKS, 0, 0);
    }
}

// A change of the filter edit starts a timer, and the text counts when the timer fires. The cases
// build on each other: three spaces leave the "clip" of the case before.
TEST_F(MainDlgTest, TheFilterIsAppliedAfterTheLastChangeAndSpacesLeaveIt)
{
    Open();
    CCommandLog log;
    const auto doc = boost::make_shared<CCommandDoc>(kConnDocFtp, log, m_settings, S_OK);
    ASSERT_EQ(CreateConnListWindow(doc->GetListCtrl().get(), Dlg(), FALSE), S_OK);
    const HWND list = doc->GetListCtrl()->GetSafeHwnd();
    m_dialog->tree.doc = doc;
    m_dialog->tree.kind = kConnDocFtp;
    const HWND edit = Item(1006);
    struct Case {
        const char16_t* text;
        const char16_t* filter; // after the timer
        bool posted;
    } cases[] = {
        { u"clip", u"clip", true }, { u"   ", u"clip", false }, { u"", u"", true }, { u" a ", u" a ", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // Two changes in a row: if each one were applied, the list would be told twice and "x"
        // would be stored on the way.
        SetWindowTextW(edit, u"x");
        SetWindowTextW(edit, c.text);
        // Measured from the second change, since every change has to start the waiting time again.
        const DWORD changed = timeGetTime();
        int posted = 0;
        bool fired = false;
        DWORD firedAt = 0;
        // The last argument sees the messages as they are served, which gives the moment the timer
        // message came.
        ASSERT_TRUE(user::PumpUntil([&] { return fired; }, 20000, [&](MSG& msg) {
            if (msg.hwnd == Dlg() && msg.message == WM_TIMER && msg.wParam == kFilterTimer && !fired) {
                fired = true;
                firedAt = timeGetTime();
            }
            if (msg.hwnd == list && msg.message == UM_LISTUPDATEITEM && msg.wParam == 0 && msg.lParam == kFilterTextChanged)
                ++posted;
        }));
        // The timer's handler posts to the list, and that message may still be queued when the
        // loop above ends. It is counted here.
        user::Pump([&](MSG& msg) {
            if (msg.hwnd == list && msg.message == UM_LISTUPDATEITEM && msg.lParam == kFilterTextChanged)
                ++posted;
        });
        // A little under the waiting time expected, to allow for the clock's steps. The
        // subtraction is unsigned and stays right when the clock wraps round.
        EXPECT_GE(firedAt - changed, 190u);
        EXPECT_EQ(std::u16string(Current().FilterText), c.filter);
        // Spaces alone post nothing, while an empty text does: it removes the filter. Spaces
        // around other characters are kept, as " a " shows.
        EXPECT_EQ(posted, c.posted ? 1 : 0);
    }
    // The filter keeps at most 258 characters.
    SetWindowTextW(edit, std::u16string(300, u'z').c_str());
    // From 300 characters typed 258 are kept; the loop waits for the timer to apply them.
    ASSERT_TRUE(user::PumpUntil([&] { return std::u16string(Current().FilterText).size() == 258; }, 20000));
}

TEST_F(MainDlgTest, ASilentStartRefusesTheSecondStartsShowUntilTimerThree)
{
    SetArguments({ "/opt/serverlink/serverlink", "--Silent" });
    Open(false);
    ASSERT_TRUE(m_dialog->IsSilent());
    // What a second start does to the first's window.
    const auto secondStart = [&] {
        // Shows the window without activating it and then asks the dialog to come forward. The
        // first is refused by the silent state, and the second must not get round it.
        ShowWindow(Dlg(), SW_SHOWNA);
        SendMessageW(Dlg(), UM_ACTIVATEINSTANCE, 0, 0);
        user::Pump();
    };
    secondStart();
    EXPECT_FALSE(IsWindowVisible(Dlg()));
    ASSERT_TRUE(user::PumpUntil([&] { return !m_dialog->IsSilent(); }, 20000));
    // The same steps after the silent time: now they show the window and bring it to the front, so
    // nothing of the refusal remains.
    secondStart();
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    EXPECT_EQ(GetForegroundWindow(), Dlg());
}

TEST_F(MainDlgTest, ThePowerEventsAndTheSessionsEndWhileIdleSaveWithoutAQuestion)
{
    Open();
    // Empties the record of message boxes, so that a box found later belongs to this test.
    CHeadlessMessageBoxes::Take();
    struct Case {
        const char* name;
        std::function<LRESULT()> deliver;
        LRESULT expected;
    } cases[] = {
        { "logoff", [] { return static_cast<LRESULT>(QuerySessionEnd(ENDSESSION_LOGOFF)); }, TRUE },
        { "suspend", [] { BroadcastPowerEvent(PBT_APMSUSPEND); return LRESULT { 0 }; }, 0 },
        { "suspend query", [&] { return SendMessageW(Dlg(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One value of the settings and one of the placement are removed. Both coming back shows
        // that each event saves both.
        RegDeleteValueW(m_key, kSettingPrefix);
        RegDeleteValueW(m_key, u"Window.Left");
        // Delivered from a second thread, while this one serves the window. TRUE allows the
        // logoff, and 0 raises no objection to the sleep.
        EXPECT_EQ(Deliver(c.deliver), c.expected);
        EXPECT_TRUE(HasValue(m_key, kSettingPrefix));
        EXPECT_TRUE(HasValue(m_key, u"Window.Left"));
        EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    }
}

TEST_F(MainDlgTest, ExitApplicationDisconnectsKeepsTheFlagsAndThePlacementAndEndsTheModalLoop)
{
    // Made at full size at once: the documents keep references to the elements, which a growing
    // vector would move.
    std::vector<CCommandLog> logs(3);
    m_app.documents.docs = { boost::make_shared<CCommandDoc>(kConnDocFtp, logs[0], m_settings, S_OK),
        boost::make_shared<CCommandDoc>(kConnDocFtp, logs[1], m_settings, S_OK),
        boost::make_shared<CCommandDoc>(kConnDocSan, logs[2], m_settings, S_OK) };
    for (size_t i = 0; i < 3; ++i) {
        // The first two are connected and the third is not, so the exit has to tell them apart.
        static_cast<CCommandMan&>(*m_app.documents.docs[i]->GetConnMan()).SetConnected(i < 2);
        // Cleared, so a TRUE found at the end was written by the exit.
        m_app.documents.docs[i]->m_bConnectedAtExit = FALSE;
    }
    RegDeleteValueW(m_key, u"Window.Left");
    // Built here and not by Open, because DoModal makes the window itself.
    m_dialog = std::make_unique<CTestMainDlg>(m_app, m_settings, m_key);
    m_dialog->SetTaskListDialog(&m_taskList);
    // Posted while the dialog initialises, so the exit command is handled once the modal loop
    // runs. Without it DoModal would not return.
    m_dialog->onInit = [&] { PostMessageW(m_dialog->GetSafeHwnd(), WM_COMMAND, ID_SERVERLINK_EXIT, 0); };
    EXPECT_EQ(m_dialog->DoModal(), 0);
    EXPECT_TRUE(m_dialog->IsExiting());
    EXPECT_EQ(m_dialog->GetFrame(), nullptr);
    // The exit destroys the task list's window too, so a test that goes on needs to create it
    // again.
    EXPECT_EQ(m_taskList.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(HasValue(m_key, u"Window.Left"));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The flag keeps the state from before the exit disconnected the document: it is TRUE for
        // the first two although they are disconnected by now.
        EXPECT_EQ(m_app.documents.docs[i]->m_bConnectedAtExit, i < 2 ? TRUE : FALSE);
        EXPECT_EQ(logs[i].disconnects, i < 2 ? std::vector<int> { 0 } : std::vector<int> {});
    }
    // Nothing was asked: the queue was idle.
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

namespace {

// The main dialog with the application's task manager running tasks whose
// conversions run until they are released or aborted.
class MainDlgQueueTest : public MainDlgTest {
protected:
    void SetUp() override
    {
        MainDlgTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the rest has to be held
        // back here.
        if (HasFatalFailure())
            return;
        // The application object keeps settings of its own; they get the test's folders as well.
        m_app.settings = m_settings.Copy();
        m_tasks.SetTransferFactory(m_transfers.Factory());
        // Shorter waits for the worker, so the tests need not sit through the usual ones.
        m_tasks.m_waits = CTaskWaits { 10, 6, 20, 10, 5000 };
        m_tasks.m_hNotifyWnd = m_taskList.GetSafeHwnd();
    }
    void TearDown() override
    {
        // A held conversion runs until it is released. Stopping the worker first could leave it
        // waiting for a conversion that does not end.
        for (auto& script : m_scripts)
            script->release.SetEvent();
        m_tasks.StopWorker();
        // The windows go after the worker, which sends its notices to them.
        MainDlgTest::TearDown();
    }
    void OpenWithTasks(bool show = true)
    {
        Open(show);
        // Given after Open, because the dialog object is made there.
        m_dialog->SetTaskManager(&m_tasks);
        m_app.mainWindow = Dlg();
    }
    // Adds a waiting task whose conversion, once started, holds until the script is released or
    // the task aborted. The ID goes into the file names, so a test must not use one twice.
    boost::shared_ptr<CCoConvScript> Held(DWORD id)
    {
        const std::string name = "held" + std::to_string(id) + ".gxf";
        // The length 6 is given because the text begins with zero bytes and would otherwise end at
        // once. With the filler the file is 106 bytes long.
        std::ofstream(m_dir.Narrow(name), std::ios::binary) << std::string("\x00\x00\x00\x00\x01\xBC", 6) << std::string(100, 'x');
        boost::shared_ptr<TASKITEM> item(new TASKITEM);
        item->id = id;
        item->state = kTaskWaiting;
        item->kind = kTaskLocal;
        item->sourcePath = m_dir.Wide(name).c_str();
        item->name = GetPathFileName(item->sourcePath);
        item->outputPath = m_dir.Wide("held" + std::to_string(id) + ".mxf").c_str();
        // Filed under the item's name, by which the transfers find their script.
        auto& script = m_transfers[item->name];
        script.reset(new CCoConvScript);
        script->hold = true;
        // Kept so that TearDown can release it, even when the test ends early.
        m_scripts.push_back(script);
        // Added last: a running worker may take the task at once, and its script has to be in
        // place by then.
        m_tasks.AddTask(item);
        return script;
    }
    // Runs the queue as an addition does, until `script`'s task runs.
    void RunUntilRunning(const boost::shared_ptr<CCoConvScript>& script)
    {
        // Without this setting UM_TASKSADDED posts no run and the wait below would run out.
        m_settings.Change([](AppSettings& s) { s.AutoRunWhenTaskChanges = 1; });
        PostMessageW(Dlg(), UM_TASKSADDED, 0, 0);
        // Waits for the conversion itself, not just for the queue flag, so a test that goes on can
        // rely on a task in progress.
        ASSERT_TRUE(user::PumpUntil([&] { return script->running.load(); }, 30000));
        ASSERT_TRUE(IsQueueRunning());
    }

    CScriptedTransfers m_transfers;
    std::vector<boost::shared_ptr<CCoConvScript>> m_scripts;
    // Declared after the transfers and scripts and so destroyed before them, as its worker uses
    // them.
    CTaskMan m_tasks;
};

} // namespace

TEST_F(MainDlgQueueTest, ARunBlinksTheIconAndATaskAddedDuringTheStopStartsAfterIt)
{
    OpenWithTasks();
    const auto first = Held(1);
    RunUntilRunning(first);
    // Timer 7 flips the phase while the queue runs.
    ASSERT_TRUE(user::PumpUntil([&] { return m_dialog->GetTrayPhase() == 1; }, 20000));

    // The stop's old worker is still ending when the next task comes: it
    // has swept the waiting tasks and waits before its last notice.
    first->abortResult = S_OK;
    // Makes the old worker linger for two seconds, long enough for the next task to arrive while
    // the stop is still going on.
    m_tasks.m_waits.afterTaskMs = 2000;
    boost::shared_ptr<CCoConvScript> second;
    // Runs inside the stop. It waits for the notice about task 1 with the worker in its wait, and
    // the test of `second` lets it add the new task just once.
    m_dialog->onMessage = [&](UINT message, WPARAM wp, LPARAM) {
        if (message == UM_TASKLISTCHANGED && wp == 1 && m_tasks.IsWaiting() && !second) {
            second = Held(2);
            PostMessageW(Dlg(), UM_TASKSADDED, 0, 0);
        }
    };
    // Returns after the stop, during which the hook above has to have run.
    SendMessageW(Dlg(), UM_TASKQUEUEDONE, 0, 0);
    // Taken off before the test goes on, so that later notices run the dialog's own code alone.
    m_dialog->onMessage = nullptr;
    ASSERT_TRUE(second);
    EXPECT_EQ(m_tasks.FindTask(1)->state, kTaskAborted);
    // The addition made during the stop must not be lost: the second task has to start by itself
    // once the old worker is gone.
    ASSERT_TRUE(user::PumpUntil([&] { return second->running.load(); }, 30000));
    EXPECT_TRUE(IsQueueRunning());
}

TEST_F(MainDlgQueueTest, AutoCloseEndsAHiddenWindowAfterTheQueueEmptiesUnlessItIsShown)
{
    // Set before the dialog is opened, since that is when the switch is read.
    SetArguments({ "/opt/serverlink/serverlink", "--AutoClose" });
    for (const bool shown : { false, true }) {
        SCOPED_TRACE(shown);
        OpenWithTasks(false);
        // The task manager serves both rounds, so the second needs an ID and files of its own.
        const auto task = Held(shown ? 11 : 10);
        RunUntilRunning(task);
        // Lets the conversion finish normally, so the queue empties instead of being stopped.
        task->release.SetEvent();
        // The worker finds nothing more and the queue stops.
        ASSERT_TRUE(user::PumpUntil([&] { return !IsQueueRunning() && m_tasks.m_pWorker == nullptr; }, 30000));
        if (shown)
            m_dialog->ShowMainWindow();
        bool fired = false;
        // Waits for the timer message itself. In the round with the window shown nothing else
        // would tell that the time had come and passed.
        ASSERT_TRUE(user::PumpUntil([&] { return fired; }, 30000, [&](MSG& msg) {
            fired = fired || (msg.hwnd == Dlg() && msg.message == WM_TIMER && msg.wParam == kAutoCloseTimer);
        }));
        // Lets whatever the timer started come to its end before the result is looked at.
        user::Pump();
        EXPECT_EQ(m_dialog->IsExiting(), !shown);
        Close();
        // The exit of the first round destroyed the task list's window, so it is made again for
        // the next.
        ASSERT_TRUE(m_taskList.GetSafeHwnd() != nullptr || m_taskList.Create(IDD_SERVERLINK_TASKLIST));
        // The new window has a new handle; the manager would otherwise go on notifying the old
        // one.
        m_tasks.m_hNotifyWnd = m_taskList.GetSafeHwnd();
    }
}

// Three requests meet a running queue: leaving the program asks the user, a logoff is refused
// outright, and a sleep query asks. One task serves all three up to the Yes that stops it.
TEST_F(MainDlgQueueTest, WhileTheQueueRunsExitAsksALogoffIsRefusedAndASleepQueryAsks)
{
    OpenWithTasks(false);
    const auto task = Held(1);
    RunUntilRunning(task);
    CHeadlessMessageBoxes::Take();

    // Exit: No changes nothing; the window was shown for the question.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    m_dialog->ExitApplication();
    auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Still processing now.\nDo you want to stop it and close the application?");
    EXPECT_EQ(boxes[0].flags, MB_YESNO);
    EXPECT_EQ(boxes[0].owner, Dlg());
    EXPECT_FALSE(m_dialog->IsExiting());
    // The dialog was opened hidden. It stays visible after the No, as it was shown to carry the
    // question.
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    EXPECT_TRUE(IsQueueRunning());

    // A logoff is refused without a question, the window in front.
    ShowWindow(Dlg(), SW_HIDE);
    // The task list is put in front so that the dialog's coming forward can be seen.
    ShowWindow(m_taskList.GetSafeHwnd(), SW_SHOW);
    SetForegroundWindow(m_taskList.GetSafeHwnd());
    // FALSE refuses the end of the session. No answer is queued, since no box may appear.
    EXPECT_EQ(Deliver([] { return QuerySessionEnd(ENDSESSION_LOGOFF); }), FALSE);
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    EXPECT_EQ(GetForegroundWindow(), Dlg());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // Notices are not questions: the queue runs on.
    for (const WPARAM notice : { PBT_APMSUSPEND, PBT_APMRESUMESUSPEND, WPARAM { 0x000A } }) {
        // Sent straight to the window: each has to return 0 and leave the running task alone.
        EXPECT_EQ(SendMessageW(Dlg(), WM_POWERBROADCAST, notice, 0), 0);
        EXPECT_TRUE(IsQueueRunning());
    }
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // A sleep query asks: No denies and the task runs on, Yes stops.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    // A No has to deny the sleep and must not touch the task, so both the queue and the conversion
    // are looked at.
    EXPECT_EQ(SendMessageW(Dlg(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY);
    EXPECT_TRUE(IsQueueRunning());
    EXPECT_TRUE(task->running.load());
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    // After a Yes the queue has already stopped when the message returns, so the machine does not
    // go to sleep in the middle of a task.
    EXPECT_EQ(SendMessageW(Dlg(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 0);
    EXPECT_FALSE(IsQueueRunning());
    // Collects the boxes of both sleep queries; the text compared is that of the second.
    boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, u"Still processing now.\nDo you want to stop it and continue changing the power state?");

    // Exit with Yes stops the worker first.
    const auto next = Held(2);
    RunUntilRunning(next);
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    m_dialog->ExitApplication();
    EXPECT_TRUE(m_dialog->IsExiting());
    EXPECT_FALSE(IsQueueRunning());
    // The worker has to be gone when ExitApplication returns, not just told to stop.
    EXPECT_EQ(m_tasks.m_pWorker, nullptr);
}

namespace {

// The runtime is declared before the peer, so it is set up first and outlasts the editor process
// that runs in it.
class MainDlgEditorTest : public MainDlgTest {
protected:
    CIsolatedRuntime m_runtime;
    CEditorPeer m_peer;
};

} // namespace

TEST_F(MainDlgEditorTest, IsEditorPresentFollowsTheEditorsMainWindow)
{
    Open();
    m_dialog->tree.kind = kConnDocSan;
    ChangeStates([](AppSettings::CCommandStates& c) { c.CanTransfer = 1; });
    m_dialog->UpdateCommandStates();
    // A SAN document may transfer by its flag, but without the editor the button stays disabled.
    EXPECT_FALSE(Enabled(408));
    ASSERT_TRUE(m_peer.Start());
    ASSERT_TRUE(m_peer.WaitReady()) << m_peer.Transcript(300);
    // The running process alone is not enough: the peer is told to make its window, and its line
    // in reply says that it is there.
    m_peer.Send("window");
    ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript(300);
    // The dialog notices the window by itself; the test only serves messages and watches the
    // setting.
    ASSERT_TRUE(user::PumpUntil([&] { return Current().IsEditorPresent == 1; }, 30000));
    // The test has not called UpdateCommandStates since the window came, so the dialog has to
    // refresh its buttons along with the setting.
    EXPECT_TRUE(Enabled(408));
    m_peer.Stop();
    // The setting goes back when the editor ends, not only when it starts.
    ASSERT_TRUE(user::PumpUntil([&] { return Current().IsEditorPresent == 0; }, 30000));
    EXPECT_FALSE(Enabled(408));
}

namespace {

// Under the session-manager peer: the window layer's client registers with
// the first window of the process, so the test runs in a process of its
// own (as ctest runs each test).
class MainDlgSessionTest : public MainDlgQueueTest {
protected:
    void SetUp() override
    {
        // Checked before anything is started: with a window already made the client would not look
        // at the address set below.
        if (g_windowsMade)
            GTEST_SKIP() << "the session client follows the process's first window: run this test alone";
        const std::filesystem::path runtime = m_sessionDir.Path() / "manager";
        std::filesystem::create_directories(runtime);
        // The folder is kept to its owner, as a runtime directory has to be.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const std::string authority = m_sessionDir.Narrow("iceauthority");
        // Manager and program are given the same authority file, since the program proves itself
        // to the manager with what is in it.
        ASSERT_TRUE(m_manager.Start(SESSIONMAN_PEER_PATH, {},
            { { "XDG_RUNTIME_DIR", runtime.string() }, { "ICEAUTHORITY", authority } }));
        const std::optional<std::string> address = m_manager.WaitLine("address ");
        ASSERT_TRUE(address) << m_manager.Transcript();
        // The line begins with "address ", which is 8 characters; the rest is the address. It has
        // to be set before the base SetUp makes the first window.
        setenv("SESSION_MANAGER", address->substr(8).c_str(), 1);
        setenv("ICEAUTHORITY", authority.c_str(), 1);
        MainDlgQueueTest::SetUp();
    }
    void TearDown() override
    {
        // A skipped test never ran the base SetUp, so there is nothing for the base TearDown to
        // take down.
        if (!IsSkipped())
            MainDlgQueueTest::TearDown();
        unsetenv("SESSION_MANAGER");
        unsetenv("ICEAUTHORITY");
    }
    // The manager's shutdown with interaction, answered while this thread
    // serves the windows; true when the program cancelled it.
    bool ShutdownCancelled(const std::string& client)
    {
        // The count before the request tells this shutdown's reply from that of an earlier one.
        const int before = m_manager.Count("interact-done " + client);
        m_manager.Send("shutdown");
        EXPECT_TRUE(user::PumpUntil([&] { return m_manager.Count("interact-done " + client) > before; }, 60000))
            << m_manager.Transcript();
        // Looks through the whole transcript, so once one shutdown was cancelled later calls
        // answer true as well. A test has to ask for the allowed one first.
        const bool cancelled = m_manager.Count("interact-done " + client + " cancel=1") > 0;
        // Calls the shutdown off, so the program stays connected and a second one can be tried.
        m_manager.Send("cancel");
        return cancelled;
    }

    CTempDir m_sessionDir;
    CLineProcess m_manager;
};

} // namespace

TEST_F(MainDlgSessionTest, ALogoffIsRefusedWhileTheQueueRunsAndAllowedWithTheSettingsWrittenWhenIdle)
{
    OpenWithTasks(false);
    const std::optional<std::string> registered = m_manager.WaitLine("registered ");
    ASSERT_TRUE(registered) << m_manager.Transcript();
    // Cuts off "registered ", 11 characters, and leaves the name the manager's other lines use for
    // this client.
    const std::string client = registered->substr(11);
    // The client's first save after registering has to be over; a shutdown sent before that would
    // mix its replies with those awaited later.
    ASSERT_TRUE(user::PumpUntil([&] { return m_manager.Count("save-done " + client) > 0; }, 30000));
    CHeadlessMessageBoxes::Take();

    RegDeleteValueW(m_key, kSettingPrefix);
    RegDeleteValueW(m_key, u"Window.Left");
    // The idle case comes first, as ShutdownCancelled requires. The removed values coming back
    // show that the settings were written on the way.
    EXPECT_FALSE(ShutdownCancelled(client));
    EXPECT_TRUE(HasValue(m_key, kSettingPrefix));
    EXPECT_TRUE(HasValue(m_key, u"Window.Left"));

    RunUntilRunning(Held(1));
    ShowWindow(m_taskList.GetSafeHwnd(), SW_SHOW);
    SetForegroundWindow(m_taskList.GetSafeHwnd());
    // The task is running, so the program cancels the logoff. It comes to the front without asking
    // anything.
    EXPECT_TRUE(ShutdownCancelled(client));
    EXPECT_TRUE(IsWindowVisible(Dlg()));
    EXPECT_EQ(GetForegroundWindow(), Dlg());
    EXPECT_TRUE(IsQueueRunning());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

namespace {

// Under the mock logind on a private system bus: the window layer's sleep
// watch starts with the first window of the process and takes the bus
// named then, so the test runs in a process of its own.
class MainDlgSleepTest : public MainDlgQueueTest {
protected:
    void SetUp() override
    {
        if (g_windowsMade)
            GTEST_SKIP() << "the sleep watch follows the process's first window: run this test alone";
        ASSERT_TRUE(m_logind.Start()) << m_logind.Transcript();
        // Has to be set before the base SetUp makes the first window, when the watch connects to
        // the bus.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_logind.Address().c_str(), 1);
        MainDlgQueueTest::SetUp();
    }
    void TearDown() override
    {
        if (!IsSkipped())
            MainDlgQueueTest::TearDown();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // The inhibitor is looked up under the short name of the running program, so one held by
    // another process does not count.
    bool HoldsDelayInhibitor() { return m_logind.HoldsDelayInhibitor(program_invocation_short_name); }

    CMockLogind m_logind;
};

} // namespace

TEST_F(MainDlgSleepTest, ASuspendSavesAndAsksNothingIdleOrWhileTheQueueRuns)
{
    OpenWithTasks(false);
    // The sleep watch starts on its own time. Announcing a sleep before it holds its inhibitor
    // could be missed.
    ASSERT_TRUE(user::PumpUntil([&] { return HoldsDelayInhibitor(); }, 30000)) << m_logind.Transcript();
    CHeadlessMessageBoxes::Take();
    // Idle first, then with a task in progress, since a started task keeps running to the end of
    // the test.
    for (const bool running : { false, true }) {
        SCOPED_TRACE(running ? "queue running" : "idle");
        if (running)
            RunUntilRunning(Held(1));
        RegDeleteValueW(m_key, kSettingPrefix);
        RegDeleteValueW(m_key, u"Window.Left");
        // An announcement and not a query: nobody can refuse it, so the dialog may save but has no
        // use for a question.
        ASSERT_TRUE(m_logind.PrepareForSleep(true)) << m_logind.Transcript();
        EXPECT_TRUE(user::PumpUntil(
            [&] { return HasValue(m_key, kSettingPrefix) && HasValue(m_key, u"Window.Left"); }, 30000));
        // The machine may sleep once the window has saved.
        EXPECT_TRUE(user::PumpUntil([&] { return m_logind.Inhibitors().empty(); }, 30000));
        EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
        // A running queue goes on through the sleep, and an idle one is not started by it.
        EXPECT_EQ(IsQueueRunning(), running);
        // Back from sleep: the watch takes a new inhibitor once the resume
        // has been delivered.
        ASSERT_TRUE(m_logind.PrepareForSleep(false)) << m_logind.Transcript();
        // The next round needs the inhibitor again, so the loop waits for it before going on.
        ASSERT_TRUE(user::PumpUntil([&] { return HoldsDelayInhibitor(); }, 30000));
        EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    }
}

// The refresh timer tries a refresh, checks the connection if that failed, and disconnects with
// flag 1 if the check failed too. The FTP check skips the refresh. Neither does anything during a
// wait loop.
TEST_F(MainDlgTest, TheConnectionChecksDisconnectADeadOneAndWaitWhileAWaitLoopRuns)
{
    Open();
    // A failure code with its top bit set, given as the refresh result to drive the dialog on to
    // the check.
    constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005);
    struct Case {
        const char* name;
        UINT_PTR timer;
        int kind;
        bool connected, inWait;
        HRESULT refresh;
        BOOL alive;
        // Expected.
        size_t refreshes;
        int checks;
        std::vector<int> disconnects;
    } cases[] = {
        { "refreshed", kRefreshTimer, kConnDocFtp, true, false, S_OK, TRUE, 1, 0, {} },
        { "refresh failed, alive", kRefreshTimer, kConnDocFtp, true, false, kFailed, TRUE, 1, 1, {} },
        { "refresh failed, dead", kRefreshTimer, kConnDocFtp, true, false, kFailed, FALSE, 1, 1, { 1 } },
        { "local folder, dead", kRefreshTimer, kConnDocLocal, true, false, kFailed, FALSE, 1, 1, { 1 } },
        { "SAN is not checked", kRefreshTimer, kConnDocSan, true, false, kFailed, FALSE, 0, 0, {} },
        { "not connected", kRefreshTimer, kConnDocFtp, false, false, kFailed, FALSE, 0, 0, {} },
        { "selected, during a wait", kRefreshTimer, kConnDocFtp, true, true, kFailed, FALSE, 0, 0, {} },
        { "FTP check, dead", kFtpCheckTimer, kConnDocFtp, true, false, S_OK, FALSE, 0, 1, { 1 } },
        { "FTP check, alive", kFtpCheckTimer, kConnDocFtp, true, false, S_OK, TRUE, 0, 1, {} },
        { "FTP check, not connected", kFtpCheckTimer, kConnDocFtp, false, false, S_OK, FALSE, 0, 0, {} },
        { "FTP check of a SAN document", kFtpCheckTimer, kConnDocSan, true, false, S_OK, FALSE, 0, 0, {} },
        { "FTP check, during a wait", kFtpCheckTimer, kConnDocFtp, true, true, S_OK, FALSE, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommandLog log;
        // The answers are put into the log before the timer message, because the manager reads
        // them from there when asked.
        log.refreshResult = c.refresh;
        log.alive = c.alive;
        const auto doc = boost::make_shared<CCommandDoc>(c.kind, log, m_settings, S_OK);
        static_cast<CCommandMan&>(*doc->GetConnMan()).SetConnected(c.connected);
        // The document is both listed and selected, so either timer can find it. Its kind and
        // state then decide whether it is touched.
        m_app.documents.docs = { doc };
        m_dialog->tree.doc = doc;
        m_dialog->tree.kind = c.kind;
        m_dialog->tree.pathId = 42;
        if (c.inWait) {
            bool fired = false;
            RunWaitLoop(nullptr, nullptr, [&] {
                // The loop may call this more than once; the flag keeps the timer message to one.
                if (!fired)
                    SendMessageW(Dlg(), WM_TIMER, c.timer, 0);
                fired = true;
                return false;
            });
        } else {
            // The timer's message is sent by hand, so the case need not wait for the real
            // interval.
            SendMessageW(Dlg(), WM_TIMER, c.timer, 0);
        }
        EXPECT_EQ(log.reloads.size(), c.refreshes);
        EXPECT_EQ(log.checks, c.checks);
        // Flag 1 where the connection was found dead; the empty list also covers the cases in
        // which nobody asked.
        EXPECT_EQ(log.disconnects, c.disconnects);
        // Document and log end with this round, so both the tree and the application's list have
        // to let go of the document.
        m_dialog->tree.doc = nullptr;
        m_app.documents.docs.clear();
    }
}

TEST_F(MainDlgTest, TimerTwoDuringAWaitEndsTheRunOnlyOnceTheWaitIsOver)
{
    Open(false);
    // Starts as true, so the expectation below also fails if the wait loop never ran the function.
    bool exitingDuringWait = true;
    bool fired = false;
    RunWaitLoop(nullptr, nullptr, [&] {
        if (!fired) {
            // Sent during the wait: closing now would take the dialog away from under the code
            // that is still waiting.
            SendMessageW(Dlg(), WM_TIMER, kAutoCloseTimer, 0);
            fired = true;
            exitingDuringWait = m_dialog->IsExiting();
        }
        return false;
    });
    EXPECT_FALSE(exitingDuringWait);
    // The test sends no second timer message. The dialog has to remember the request and end by
    // itself once the wait is over.
    ASSERT_TRUE(user::PumpUntil([&] { return m_dialog->IsExiting(); }, 20000));
}
