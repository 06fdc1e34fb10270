// The FTP document's connection manager against the real FTP server on
// loopback, headless, with the settings dialog and the message boxes
// scripted: missing settings, offline mode, the login into the bin below
// the login folder, a failed attempt and its loop through the dialog, the
// wait dialog of a slow login, the liveness check and disconnecting.
#include "serverlink/app/FtpConnMan.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/WaitLoop.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/FtpTestSupport.h"

#include "platform/kernel/SystemTime.h"
#include "platform/net/WinInet.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Drives one FTP connection manager through Connect, Check, Refresh and Disconnect, and judges it
// by return codes, by how often the scripted settings dialog ran, by the message boxes taken from
// the headless queue and by the messages that reached the main window. The window hook records
// those messages only when they are dispatched, so a test pumps through TakePosted before
// comparing. Settings are edited in the document's own parameter block, which the next Connect
// reads. The constant is a private message whose handler lets a test run code inside the message
// loop of a Connect that is still waiting.
constexpr UINT kPoke = WM_APP + 31;

// A loopback port that listens and never answers: where the session would
// connect when a test must see that nothing connected.
class CCountingListener {
public:
    CCountingListener()
    {
        // Nonblocking, so that the accept loop in Accepted ends with an error once the backlog is
        // empty instead of hanging the test.
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // No port was filled in, so the kernel picks a free one; getsockname writes it back into
        // the same address, and it is published in host byte order.
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 8) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        setenv("SUITE_FTP_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    }
    ~CCountingListener()
    {
        // The variable belongs to the whole process, so it must go before another test or a real
        // server relies on the port.
        unsetenv("SUITE_FTP_PORT");
        close(m_socket);
    }
    // Connections accepted so far, taken off the backlog.
    int Accepted()
    {
        // The kernel completes handshakes for a listening socket by itself, so a connection made
        // earlier is counted here although nobody was accepting at that moment. The total is kept
        // in m_accepted, so repeated calls never lose connections already counted.
        for (int peer; (peer = accept(m_socket, nullptr, nullptr)) >= 0;) {
            close(peer);
            ++m_accepted;
        }
        return m_accepted;
    }

private:
    int m_socket { -1 };
    int m_accepted { 0 };
};

// The null handle makes this a setting of the process, not of one session, so it outlives a test
// unless it is put back; SetUp and TearDown both do so. A failed assertion here returns from this
// helper only, and the caller runs on.
void SetOffline(bool offline)
{
    INTERNET_CONNECTED_INFO info { offline ? INTERNET_STATE_DISCONNECTED_BY_USER : INTERNET_STATE_CONNECTED, 0 };
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info));
}

class FtpConnManTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        SetOffline(false);
        // Throws away boxes left by an earlier test, so that the counts taken later belong to this
        // one.
        CHeadlessMessageBoxes::Take();
        m_main = m_windows.Create(u"main", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 700, 500 });
        m_app.mainWindow = m_main;
        m_app.windows.Register(m_main);
        // Messages of other windows pass by untouched. The poke is answered here, while the
        // recorded messages are noted and then go on to their normal handling.
        m_windows.SetHook([this](HWND window, UINT message, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (window != m_main)
                return std::nullopt;
            // A nonzero wParam of WM_ENABLE means enabled, so one disabled spell of the main
            // window is recorded as false, true.
            if (message == WM_ENABLE)
                m_enables.push_back(wp != 0);
            if (message == kPoke) {
                if (m_onPoke)
                    m_onPoke();
                return 0;
            }
            if (message == UM_NODESTATE || message == UM_CONNECTSTATE || message == UM_DOCSCHANGED)
                m_posted.push_back({ message, wp, lp });
            return std::nullopt;
        });
        AddConnDoc(&m_app.documents, m_doc, kConnDocFtp);
        ASSERT_TRUE(m_doc);
        // Borrowed from the document, not owned: it is valid only while m_doc holds the document.
        m_man = dynamic_cast<CFtpDocConnMan*>(m_doc->GetConnMan().get());
        ASSERT_NE(m_man, nullptr);
        // Stands in for the modal dialog. It checks that the dialog gets the main window as parent
        // and the document's own settings, not a copy, so a script that edits them changes what
        // the next attempt uses. Without a script it answers IDCANCEL, which ends a failing
        // attempt instead of sending it round again.
        SetConnSettingsDialog(kConnDocFtp, [this](HWND parent, CQ7ConnProp* prop) -> INT_PTR {
            ++m_dialogs;
            EXPECT_EQ(parent, m_main);
            EXPECT_EQ(prop, m_doc->GetProp().get());
            return m_dialog ? m_dialog(Param()) : IDCANCEL;
        });
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at a failed assertion, so the manager may still be
        // null here.
        if (m_man != nullptr)
            m_man->Disconnect(TRUE);
        SetConnSettingsDialog(kConnDocFtp, {});
        // The hook captures the fixture and is removed before the fixture's members are destroyed.
        m_windows.SetHook(nullptr);
        m_app.documents.docs.clear();
        SetOffline(false);
    }

    // Returns the live block by reference: what a test writes here is what the document holds,
    // without any separate step to apply it.
    tagFTPPARAM& Param() { return static_cast<CFtpProp*>(m_doc->GetProp().get())->m_param; }
    void Set(const std::string& server, const std::string& user, const std::string& password,
        const std::string& bin)
    {
        SetSettingText(Param().server, Utf8ToText(server.c_str()).View());
        SetSettingText(Param().user, Utf8ToText(user.c_str()).View());
        SetSettingText(Param().password, Utf8ToText(password.c_str()).View());
        SetSettingText(Param().folder, Utf8ToText(bin.c_str()).View());
    }
    void SetFor(const CFtpTestServer& server, const std::string& bin)
    {
        Set("127.0.0.1", server.User(), server.Password(), bin);
    }
    // What was posted to the main window, once every waiting message ran.
    std::vector<Posted> TakePosted()
    {
        // The null window takes messages of all this thread's windows. Dispatching them is what
        // fills m_posted, and the exchange leaves it empty, so the next call reports only what
        // came afterwards.
        for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);)
            DispatchMessageW(&msg);
        return std::exchange(m_posted, {});
    }
    // What every attempt ends with.
    static std::vector<Posted> AttemptEnd()
    {
        // Order matters, as the tests compare whole vectors: first the node state for the id of
        // the document's name, then the connection state. Success, failure and cancelling all end
        // with this pair.
        return { { UM_NODESTATE, GetVirtualPathId(kFtpDocName), 1 }, { UM_CONNECTSTATE, 0, 0 } };
    }
    std::vector<CString> BoxTexts()
    {
        // Taking the boxes empties the queue, so a second call in the same test counts only newer
        // ones.
        std::vector<CString> texts;
        for (const auto& box : CHeadlessMessageBoxes::Take())
            texts.push_back(box.text);
        return texts;
    }

    // Members are destroyed in reverse order, so the runtime outlives the application, the windows
    // and the document declared after it.
    CIsolatedRuntime m_runtime;
    // 0x0409 is US English; the expected box texts below are English resource strings and would
    // not match under another language.
    LANGID m_language { SetThreadUILanguage(0x0409) };
    CFtpTestApp m_app;
    CRecordingClass m_windows;
    HWND m_main { nullptr };
    boost::shared_ptr<CQ7ConnDoc> m_doc;
    CFtpDocConnMan* m_man { nullptr };
    std::function<INT_PTR(tagFTPPARAM&)> m_dialog;
    int m_dialogs { 0 };
    std::vector<Posted> m_posted;
    std::vector<bool> m_enables;
    std::function<void()> m_onPoke;
};

// The first line only: a failed attempt appends the server and the bin, each on a line of its own.
const CString kCannotConnect = u"Cannot connect to server.  Please check the connection settings.";

} // namespace

TEST_F(FtpConnManTest, MissingSettingsOpenTheDialogBeforeAnyTraffic)
{
    CCountingListener listener;
    struct Case {
        const char* what;
        const char* server;
        const char* user;
    } cases[] = { { "no user", "127.0.0.1", "" }, { "no server", "", "q7user" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case leaves exactly one required setting empty; the password and the bin are filled
        // in, so they cannot be what opens the dialog.
        Set(c.server, c.user, "pw", "/GXF");
        m_dialogs = 0;
        // The unscripted dialog answers IDCANCEL. Cancelling at this stage gives E_FAIL, while
        // cancelling after a failed login gives FTPCONN_E_CANCELLED.
        EXPECT_EQ(m_man->Connect(), E_FAIL);
        EXPECT_EQ(m_dialogs, 1);
        EXPECT_EQ(listener.Accepted(), 0);
        EXPECT_EQ(TakePosted(), AttemptEnd()) << "the tree and the main dialog still refresh";
        EXPECT_FALSE(m_man->IsConnected());
        EXPECT_TRUE(BoxTexts().empty());
    }
}

TEST_F(FtpConnManTest, AGoodLoginEndsInTheBinBelowTheLoginFolder)
{
    SUITE_NEEDS_ICMP();
    // The server puts the login into /home/u, so the bin setting /GXF must end up as /home/u/GXF
    // although it starts with a slash.
    CFtpTestServer server("normal", { "/home/u", 0 });
    ASSERT_TRUE(server.Running());
    server.AddFolder("home/u/GXF");
    SetFor(server, "/GXF");
    // Sets a field that Set does not touch, so the byte comparison of the blocks below covers more
    // than the four texts.
    Param().flag = 1;

    EXPECT_EQ(m_man->Connect(), S_OK);
    EXPECT_EQ(m_dialogs, 0);
    EXPECT_TRUE(m_man->IsConnected());
    EXPECT_EQ(m_man->GetLoginFolder(), CString(u"/home/u"));
    EXPECT_EQ(m_man->GetBinFolder(), CString(u"/home/u/GXF"));
    {
        // The session is read under the item lock, and the inner scope lets go of it before the
        // next calls into the manager.
        const auto lock = m_man->LockItems();
        EXPECT_EQ(m_man->Session().GetCurrentDirectory(), CString(u"/home/u/GXF"));
    }
    EXPECT_TRUE(m_man->BGTask().IsRunning());
    const tagFTPPARAM copy = m_man->BGTask().GetParam();
    EXPECT_EQ(memcmp(&copy, &Param(), sizeof copy), 0) << "the task works on a copy of the whole block";
    EXPECT_NE(&copy, &Param());
    EXPECT_EQ(TakePosted(), AttemptEnd()) << "no settings changed: nothing to save";
    EXPECT_TRUE(BoxTexts().empty());

    // The task's copy is its own: an edit while connected does not reach it.
    SetSettingText(Param().folder, u"/other");
    EXPECT_EQ(CString(m_man->BGTask().GetParam().folder), CString(u"/GXF"));
    // Start on the running task refreshes the copy.
    EXPECT_EQ(m_man->BGTask().Start(), S_FALSE);
    EXPECT_EQ(CString(m_man->BGTask().GetParam().folder), CString(u"/other"));

    EXPECT_EQ(m_man->Connect(), S_FALSE);
    EXPECT_TRUE(TakePosted().empty()) << "connected already: nothing is posted";
    EXPECT_TRUE(m_man->Check());
}

TEST_F(FtpConnManTest, AMissingBinShowsTheMessageThenLoopsThroughTheDialog)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    // The login itself can succeed here; it is the missing GXF folder that makes the attempt fail.
    server.AddFolder("clips");
    SetFor(server, "/GXF");

    // Cancel after the failure.
    EXPECT_EQ(m_man->Connect(), FTPCONN_E_CANCELLED);
    EXPECT_EQ(m_dialogs, 1);
    const std::vector<CString> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], kCannotConnect + u"\n127.0.0.1\n/GXF");
    // Find gives -1 when the text is absent: the box names the server and the bin but must not
    // show the password.
    EXPECT_EQ(texts[0].Find(Utf8ToText(server.Password().c_str())), -1);
    EXPECT_FALSE(m_man->IsConnected());
    {
        const auto lock = m_man->LockItems();
        EXPECT_EQ(m_man->Session().ConnectionHandle(), nullptr) << "nothing of the attempt stays";
    }
    EXPECT_EQ(TakePosted(), AttemptEnd());

    // The bin corrected in the dialog: the attempt runs again from the
    // settings test on, and the changed settings are saved once.
    m_dialogs = 0;
    // Replaces only the folder, so the second round logs in with the same server, user and
    // password.
    m_dialog = [](tagFTPPARAM& param) -> INT_PTR {
        SetSettingText(param.folder, u"/clips");
        return IDOK;
    };
    // One call makes two attempts: /GXF fails and shows its box, the dialog changes the bin to
    // /clips and answers IDOK, then /clips succeeds. Hence one dialog, one box, and a single
    // UM_DOCSCHANGED ahead of the closing pair.
    EXPECT_EQ(m_man->Connect(), S_OK);
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(m_man->GetBinFolder(), CString(u"/clips"));
    std::vector<Posted> expected { { UM_DOCSCHANGED, 0, 0 } };
    for (const Posted& p : AttemptEnd())
        expected.push_back(p);
    EXPECT_EQ(TakePosted(), expected);
}

TEST_F(FtpConnManTest, OfflineModeAsksFirst)
{
    SUITE_NEEDS_ICMP();
    {
        // Lives in its own scope so that its destructor clears the port variable before the real
        // server starts.
        CCountingListener listener;
        Set("127.0.0.1", "q7user", "pw", "/GXF");
        SetOffline(true);
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
        EXPECT_EQ(m_man->Connect(), E_FAIL);
        const auto boxes = CHeadlessMessageBoxes::Take();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
        EXPECT_NE(boxes[0].text.Find(u"offline mode"), -1);
        EXPECT_EQ(listener.Accepted(), 0) << "No: no traffic";
        EXPECT_TRUE(IsOffline());
        EXPECT_EQ(TakePosted(), AttemptEnd());
    }
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFolder("GXF");
    SetFor(server, "/GXF");
    // Offline mode is still on from the refused attempt, since nothing has reset it. That
    // IsOffline is false afterwards is therefore the work of the Yes answer.
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_EQ(m_man->Connect(), S_OK);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_FALSE(IsOffline());
    EXPECT_TRUE(m_man->IsConnected());
}

TEST_F(FtpConnManTest, TheWaitDialogShowsOnlyForASlowLoginAndHandlersAnswerAtOnce)
{
    SUITE_NEEDS_ICMP();
    {
        CFtpTestServer quick;
        ASSERT_TRUE(quick.Running());
        quick.AddFolder("GXF");
        SetFor(quick, "/GXF");
        const DWORD start = timeGetTime();
        ASSERT_EQ(m_man->Connect(), S_OK);
        // On a loaded machine even this login may take longer than the delay, and then the dialog
        // may rightly show; the check applies only when the measured time rules that out.
        if (timeGetTime() - start < kWaitDialogDelayMs) {
            EXPECT_EQ(m_app.waitLog.shownAt.load(), 0u) << "a quick attempt never shows the wait dialog";
        }
        EXPECT_EQ(m_app.waitLog.made.load(), m_app.waitLog.destroyed.load());
        ASSERT_EQ(m_man->Disconnect(TRUE), S_OK);
    }
    // The second value delays the login by 800 ms, long enough to pass the wait dialog's delay.
    CFtpTestServer slow("normal", { "", 800 });
    ASSERT_TRUE(slow.Running());
    slow.AddFolder("GXF");
    SetFor(slow, "/GXF");
    m_enables.clear();
    // The log still holds what the quick login left, so it is reset before the slow one is judged.
    m_app.waitLog.shownAt = 0;

    // A handler run by the wait: every call answers at once and leaves the
    // session to the login thread.
    struct Answers {
        // The results start as the opposite of what is expected, so a call that never ran cannot
        // pass. The time starts at 0, which would pass, and is covered by the ran flag.
        BOOL connected { TRUE };
        BOOL checked { TRUE };
        HRESULT disconnect { S_OK };
        HRESULT connect { S_OK };
        HRESULT refresh { S_OK };
        DWORD took { 0 };
        bool ran { false };
    } answers;
    m_onPoke = [&] {
        const DWORD start = timeGetTime();
        answers.connected = m_man->IsConnected();
        answers.checked = m_man->Check();
        answers.disconnect = m_man->Disconnect(TRUE);
        answers.connect = m_man->Connect();
        answers.refresh = m_man->Refresh(0, 0);
        answers.took = timeGetTime() - start;
        answers.ran = true;
    };
    // Posted before Connect because Connect keeps this thread until it is done; the message
    // already waits in the queue when the wait loop starts to dispatch.
    PostMessageW(m_main, kPoke, 0, 0);
    const DWORD start = timeGetTime();
    ASSERT_EQ(m_man->Connect(), S_OK);
    const DWORD took = timeGetTime() - start;
    // Leaves 100 ms of slack below the server's 800 ms, and shows that the attempt really waited
    // for the slow login.
    EXPECT_GE(took, 700u);
    ASSERT_TRUE(answers.ran);
    EXPECT_FALSE(answers.connected);
    EXPECT_FALSE(answers.checked);
    // S_FALSE even though the handler asked for a forced disconnect: a running attempt is left
    // alone.
    EXPECT_EQ(answers.disconnect, S_FALSE);
    EXPECT_EQ(answers.connect, S_FALSE);
    EXPECT_EQ(answers.refresh, E_FAIL);
    EXPECT_LT(answers.took, 200u);
    EXPECT_TRUE(m_man->IsConnected()) << "the handler's Disconnect did not touch the attempt";

    const DWORD madeAt = m_app.waitLog.madeAt;
    const DWORD shownAt = m_app.waitLog.shownAt;
    ASSERT_NE(shownAt, 0u) << "the slow attempt shows the wait dialog";
    EXPECT_GE(shownAt - madeAt, kWaitDialogDelayMs);
    EXPECT_EQ(m_enables, (std::vector<bool> { false, true })) << "the windows are disabled meanwhile";
    EXPECT_EQ(m_app.waitLog.made.load(), m_app.waitLog.destroyed.load());
}

TEST_F(FtpConnManTest, CheckAsksTheServer)
{
    SUITE_NEEDS_ICMP();
    struct Case {
        const char* mode;
        BOOL alive;
    } cases[] = { { "normal", TRUE }, { "noop421", FALSE } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both modes let the login through; they differ in what a later Check finds, so a FALSE
        // there comes from asking the server and not from the manager's own state.
        CFtpTestServer server(c.mode);
        ASSERT_TRUE(server.Running());
        server.AddFolder("GXF");
        SetFor(server, "/GXF");
        EXPECT_FALSE(m_man->Check()) << "not connected";
        ASSERT_EQ(m_man->Connect(), S_OK);
        EXPECT_EQ(m_man->Check(), c.alive);
        ASSERT_EQ(m_man->Disconnect(TRUE), S_OK);
    }
}

TEST_F(FtpConnManTest, DisconnectEmptiesTheItemsAndPostsItsFourMessages)
{
    SUITE_NEEDS_ICMP();
    // Without force, a document that is not connected has nothing to do: S_FALSE and no messages.
    EXPECT_EQ(m_man->Disconnect(FALSE), S_FALSE);
    EXPECT_TRUE(TakePosted().empty());

    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFolder("GXF");
    SetFor(server, "/GXF");
    ASSERT_EQ(m_man->Connect(), S_OK);
    // Drops the messages of the login, so the comparison after the disconnect sees only its own.
    TakePosted();
    CQ7ConnConnMan::ItemPtr root;
    m_man->GetRootItem(root);
    const DWORD top = m_doc->GetPathId(u"", TRUE);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->m_dwId, top);
    {
        const auto lock = m_man->LockItems();
        // The served folder is empty, so a child is put in by hand to show that disconnecting
        // removes it. The lock is needed because the background task is running.
        root->m_children[12345] = boost::make_shared<CQ7ConnManItem>(kConnItemFile, CString(u"x"), 12345);
    }

    EXPECT_EQ(m_man->Disconnect(TRUE), S_OK);
    EXPECT_FALSE(m_man->IsConnected());
    EXPECT_FALSE(m_man->BGTask().IsRunning());
    CQ7ConnConnMan::ItemPtr after;
    m_man->GetRootItem(after);
    // Compares the pointers: the same root object survives, emptied, so references to it held
    // elsewhere stay good.
    EXPECT_EQ(after, root) << "the root stays known";
    EXPECT_TRUE(after->m_children.empty());
    EXPECT_TRUE(static_cast<CFtpFolderItem&>(*after).m_bListed);
    EXPECT_EQ(m_man->GetItemsOfKind(kConnItemFolder).size(), 1u);
    EXPECT_TRUE(m_man->GetItemsOfKind(kConnItemFile).empty());
    // The values are compared in order: 6 for the top folder first, then 1 twice for the same id,
    // then the connection state.
    EXPECT_EQ(TakePosted(), (std::vector<Posted> { { UM_NODESTATE, top, 6 }, { UM_NODESTATE, top, 1 },
                                 { UM_NODESTATE, top, 1 }, { UM_CONNECTSTATE, 0, 0 } }));

    // Forced again on the disconnected document: the same, and a new
    // connection after it works.
    EXPECT_EQ(m_man->Disconnect(TRUE), S_OK);
    EXPECT_EQ(TakePosted().size(), 4u);
    EXPECT_EQ(m_man->Disconnect(FALSE), S_FALSE);
    EXPECT_EQ(m_man->Connect(), S_OK);
    EXPECT_TRUE(m_man->Check());
}
