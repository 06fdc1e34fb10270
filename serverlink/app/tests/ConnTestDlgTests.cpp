// The connection test dialog, modal and headless, against the real FTP
// server on loopback; the steps below run inside its modal loop, one per
// timer tick, each waiting for its condition.
#include "serverlink/app/ConnTestDlg.h"

#include "serverlink/app/tests/DialogDriver.h"

#include "makerlibs/vekcore/VekCore.h"
#include "platform/kernel/SystemTime.h"
#include "platform/net/Icmp.h"
#include "platform/net/WinInet.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/tests/FileDialogDriver.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/FtpLib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

CString Wide(const std::string& text) { return Utf8ToText(text.c_str()); }

void SetOffline(bool offline)
{
    INTERNET_CONNECTED_INFO info { offline ? INTERNET_STATE_DISCONNECTED_BY_USER : INTERNET_STATE_CONNECTED, 0 };
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info));
}

tagFTPPARAM Params(const std::string& server, const std::string& user, const std::string& password,
    const std::string& folder)
{
    tagFTPPARAM p {};
    auto put = [](WCHAR* field, size_t size, const std::string& text) {
        const CString wide = Wide(text);
        std::copy_n(static_cast<LPCWSTR>(wide), std::min<size_t>(wide.GetLength(), size - 1), field);
    };
    put(p.server, std::size(p.server), server);
    put(p.user, std::size(p.user), user);
    put(p.password, std::size(p.password), password);
    put(p.folder, std::size(p.folder), folder);
    return p;
}

// The dialog with the driver of DialogDriver.h.
class CDrivenConnTestDlg : public CConnTestDlg, public CDialogDriver<CDrivenConnTestDlg> {
public:
    explicit CDrivenConnTestDlg(const tagFTPPARAM* params) : CConnTestDlg(params, nullptr) { }

    BOOL OnInitDialog() override
    {
        const BOOL result = CConnTestDlg::OnInitDialog();
        window = m_hWnd;
        StartDriver(*this);
        return result;
    }
    void OnTimer(UINT_PTR id)
    {
        if (!Tick(*this, id))
            CConnTestDlg::OnTimer(id);
    }

    CString Log() const
    {
        CString text;
        m_editLog.GetWindowText(text);
        return text;
    }
    bool Ended() const { return Log().Find(u"Passed this") != -1 || Log().Find(u"test failed.") != -1; }
    bool ButtonsEnabled(BOOL enabled) const
    {
        return (IsWindowEnabled(m_btnClose) != FALSE) == (enabled != FALSE)
            && (IsWindowEnabled(m_btnSaveAs) != FALSE) == (enabled != FALSE)
            && (IsWindowEnabled(m_btnRetry) != FALSE) == (enabled != FALSE);
    }
    void Click(int id) { PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED)); }

    // Waits for the test to end and its buttons to come back, checks the
    // focus and closes the dialog.
    static Step EndAndClose(bool focus)
    {
        return [focus](CDrivenConnTestDlg& d) {
            if (!d.Ended() || d.IsTestRunning())
                return false;
            EXPECT_TRUE(d.ButtonsEnabled(TRUE));
            if (focus) {
                EXPECT_EQ(GetFocus(), d.m_btnSaveAs.m_hWnd);
            }
            d.finalLog = d.Log();
            d.Click(IDOK);
            return true;
        };
    }

    DECLARE_MESSAGE_MAP()

    CString finalLog; // the log as the dialog closed
    HWND window { nullptr };
};

BEGIN_MESSAGE_MAP(CDrivenConnTestDlg, CConnTestDlg)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// What a test's log holds, line by line.
std::vector<std::string> Lines(const CString& log)
{
    std::vector<std::string> lines;
    std::string text = Narrow(log);
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "the log ends with CR LF";
    return lines;
}

class ConnTestDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        RegisterVekCoreModule();
        CHeadlessMessageBoxes::Take();
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
        m_app.windows.Register(m_main);
    }
    void TearDown() override { m_app.windows.Unregister(m_main); }

    // Runs the dialog with `steps` and then the end of its test and the
    // close; the final log.
    // The focus is checked unless a save dialog came after the test.
    CString Run(const tagFTPPARAM& params, std::vector<CDrivenConnTestDlg::Step> steps = {}, bool focusAtEnd = true)
    {
        CDrivenConnTestDlg dialog(&params);
        dialog.steps = std::move(steps);
        dialog.steps.push_back(CDrivenConnTestDlg::EndAndClose(focusAtEnd));
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_FALSE(dialog.timedOut);
        EXPECT_FALSE(dialog.IsTestRunning());
        m_lastLog = dialog.finalLog;
        m_lastWindow = dialog.window;
        return m_lastLog;
    }

    CTestServerlinkApp m_app;
    CWnd m_main;
    CString m_lastLog;
    HWND m_lastWindow { nullptr };
};

// The date line, then an empty line: what every test starts its log with.
void ExpectDateLine(const std::vector<std::string>& lines)
{
    ASSERT_GE(lines.size(), 1u);
    EXPECT_FALSE(lines[0].empty());
    EXPECT_NE(lines[0].find_first_of("0123456789"), std::string::npos) << lines[0];
}

} // namespace

TEST(ConnTestLine, Formats)
{
    ASSERT_TRUE(RegisterServerlinkResources());
    EXPECT_EQ(FormatTestLine(IDS_CONNTEST_BIN_FOUND, u"/bin", S_FALSE), CString(u" The bin is found: /bin\r\n"));
    EXPECT_EQ(FormatTestLine(IDS_CONNTEST_LOGIN_FAILED, u"q7", E_FAIL),
        CString(u" Cannot connect to the server with the username and password: q7 (80004005)\r\n"));
    EXPECT_EQ(FormatTestLine(IDS_CONNTEST_PASSED, nullptr, S_OK), CString(u" Passed this connection test.\r\n"));
    EXPECT_EQ(FormatTestLine(IDS_CONNTEST_FAILED, u"", E_FAIL), CString(u" Connection test failed.  (80004005)\r\n"));
}

// The test starts 100 ms after the dialog opens, with the buttons disabled
// until it ends; an unknown server fails at the ping without FTP traffic.
TEST_F(ConnTestDlgTest, AnUnknownServerFailsAtThePing)
{
    const tagFTPPARAM params = Params("no-such-host.invalid", "q7user", "Secr3t!", "/bin");
    Clock::time_point firstLog {};
    bool disabledWhileRunning = false;
    const CString log = Run(params, { [&](CDrivenConnTestDlg& d) {
        if (d.Log().IsEmpty())
            return false;
        firstLog = Clock::now();
        EXPECT_GE(firstLog - d.initAt, std::chrono::milliseconds(90));
        disabledWhileRunning = d.ButtonsEnabled(FALSE);
        return true;
    } });
    EXPECT_TRUE(disabledWhileRunning);
    const auto lines = Lines(log);
    ASSERT_NO_FATAL_FAILURE(ExpectDateLine(lines));
    EXPECT_EQ(lines, (std::vector<std::string> { lines[0], "", " The server is not found: no-such-host.invalid (8004f001)",
                         "", " Connection test failed." }));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(ConnTestDlgTest, EachStepAgainstTheServer)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFolder("bin");
    const std::string& user = server.User();
    const std::string& password = server.Password();
    struct Case {
        const char* what;
        std::string password;
        const char* folder;
        std::vector<std::string> lines; // after the date line and the empty one
    };
    const std::string found = " The server is found: 127.0.0.1";
    const std::string loggedIn = " Connected to the server with the username and password: " + user;
    const Case cases[] = {
        { "all pass", password, "/bin",
            { found, loggedIn, " The bin is found: /bin", "", " Passed this connection test." } },
        { "wrong password", password + "x", "/bin",
            { found, " Cannot connect to the server with the username and password: " + user + " (80004005)", "",
                " Connection test failed." } },
        { "missing bin", password, "/clips",
            { found, loggedIn, " The bin is not found: /clips (80004005)", "", " Connection test failed." } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tagFTPPARAM params = Params("127.0.0.1", user, c.password, c.folder);
        const CString log = Run(params);
        auto lines = Lines(log);
        ASSERT_NO_FATAL_FAILURE(ExpectDateLine(lines));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.lines);
        EXPECT_EQ(Narrow(log).find(c.password), std::string::npos);
    }
}

// Offline, the question comes from the worker with the dialog as owner:
// No ends the test without a ping or a connection, Yes goes online.
TEST_F(ConnTestDlgTest, OfflineAsksFromTheWorker)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFolder("bin");
    const tagFTPPARAM params = Params("127.0.0.1", server.User(), server.Password(), "/bin");
    int echoes = 0;
    SetIcmpEchoTransport([&](IPAddr, DWORD) -> DWORD {
        ++echoes;
        return 1;
    });
    SetOffline(true);
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    auto lines = Lines(Run(params));
    ASSERT_NO_FATAL_FAILURE(ExpectDateLine(lines));
    EXPECT_EQ(lines, (std::vector<std::string> { lines[0], "", " Connection test failed." }));
    EXPECT_EQ(echoes, 0);
    EXPECT_TRUE(IsOffline());
    auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBoxKind::Skinned);
    EXPECT_NE(boxes[0].text.Find(u"working as offline mode"), -1);
    EXPECT_EQ(boxes[0].caption, CString(u"Serverlink"));
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(boxes[0].owner, m_lastWindow);

    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    lines = Lines(Run(params));
    EXPECT_FALSE(IsOffline());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " Passed this connection test.");
    EXPECT_GE(echoes, 1);
    SetIcmpEchoTransport({});
    SetOffline(false);
}

TEST_F(ConnTestDlgTest, RetryStartsAFreshTest)
{
    const tagFTPPARAM params = Params("no-such-host.invalid", "q7user", "pw", "/bin");
    bool emptied = false;
    const CString log = Run(params,
        { [&](CDrivenConnTestDlg& d) {
            if (!d.Ended() || d.IsTestRunning())
                return false;
            ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_CONNTEST_RETRY, BN_CLICKED), 0);
            emptied = d.Log().IsEmpty() && d.IsTestRunning();
            EXPECT_TRUE(d.ButtonsEnabled(FALSE));
            return true;
        } });
    EXPECT_TRUE(emptied);
    const auto lines = Lines(log);
    EXPECT_EQ(lines.size(), 5u);
}

TEST_F(ConnTestDlgTest, WithoutParametersTheButtonsComeBack)
{
    CDrivenConnTestDlg dialog(nullptr);
    bool started = false;
    dialog.steps = { [&](CDrivenConnTestDlg& d) {
                        started = started || d.IsTestRunning();
                        return started;
                    },
        [](CDrivenConnTestDlg& d) {
            if (d.IsTestRunning())
                return false;
            EXPECT_TRUE(d.ButtonsEnabled(TRUE));
            EXPECT_TRUE(d.Log().IsEmpty());
            d.Click(IDOK);
            return true;
        } };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.timedOut);
}

// Save as writes what the log shows, byte for byte as UTF-8, to exactly the
// chosen file, with the application's windows disabled meanwhile.
TEST_F(ConnTestDlgTest, SaveAsWritesTheLog)
{
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "logs \u00e9t\u00e9");
    const std::string target = dir.Narrow("logs \u00e9t\u00e9/test log.txt");
    const std::string empty = dir.Narrow("empty.txt");
    const std::string fifo = dir.Narrow("fifo.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const tagFTPPARAM params = Params("no-such-host.invalid", "q7user", "Pa55word", "/bin");

    // Chooses `path` in the save dialog, checking the main window meanwhile.
    auto save = [&](const std::string& path, bool* disabledMeanwhile) {
        return std::vector<CDrivenConnTestDlg::Step> {
            [](CDrivenConnTestDlg& d) {
                d.Click(IDC_CONNTEST_SAVEAS);
                return true;
            },
            [this, path, disabledMeanwhile](CDrivenConnTestDlg&) {
                const HWND box = FindWindowW(nullptr, u"Save As");
                if (box == nullptr)
                    return false;
                *disabledMeanwhile = !IsWindowEnabled(m_main);
                char16_t offered[16] {};
                GetWindowTextW(GetDlgItem(box, kFileDialogName), offered, 16);
                EXPECT_EQ(CString(offered), CString(u"*.txt"));
                TypeFileName(box, Wide(path));
                PressFileDialogButton(box, IDOK);
                return true;
            },
            [path](CDrivenConnTestDlg&) { return FindWindowW(nullptr, u"Save As") == nullptr; },
        };
    };
    auto wait = [](CDrivenConnTestDlg& d) {
        if (!d.Ended() || d.IsTestRunning())
            return false;
        EXPECT_EQ(GetFocus(), d.m_btnSaveAs.m_hWnd);
        return true;
    };

    // Before the test has started the log is empty: an empty file.
    bool disabled = false;
    {
        Run(params, save(empty, &disabled), false);
    }
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(IsWindowEnabled(m_main));
    ASSERT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);

    disabled = false;
    {
        auto steps = save(target, &disabled);
        steps.insert(steps.begin(), wait);
        Run(params, steps, false);
    }
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(IsWindowEnabled(m_main));
    const std::string written = ReadWholeFile(target);
    EXPECT_EQ(written, Narrow(m_lastLog));
    EXPECT_NE(written.find("\r\n Connection test failed.\r\n"), std::string::npos);
    EXPECT_EQ(written.find("Pa55word"), std::string::npos);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // A FIFO is no file the log can go to: the replace question, then the
    // failure with the application's name, unowned.
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    {
        auto steps = save(fifo, &disabled);
        steps.insert(steps.begin(), wait);
        Run(params, steps, false);
    }
    EXPECT_TRUE(IsWindowEnabled(m_main));
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, CString(u"Cannot write the file."));
    EXPECT_EQ(boxes.back().caption, CString(u"Serverlink"));
    EXPECT_EQ(boxes.back().flags, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes.back().owner, nullptr);
}

// Closing while the worker waits on a server that has stopped answering
// cuts the connection and ends the worker before the dialog goes.
TEST_F(ConnTestDlgTest, ClosingDuringATestEndsTheWorkerFirst)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server("cwdsilent");
    ASSERT_TRUE(server.Running());
    const tagFTPPARAM params = Params("127.0.0.1", server.User(), server.Password(), "/bin");
    Clock::time_point closedAt {};
    HWND window = nullptr;
    CString logAtClose;
    {
        CDrivenConnTestDlg dialog(&params);
        dialog.steps = { [&](CDrivenConnTestDlg& d) {
            if (d.Log().Find(u"Connected to the server") == -1)
                return false;
            // The worker is in the folder change now, which the server leaves
            // unanswered; Esc closes the dialog.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(d.IsTestRunning());
            logAtClose = d.Log();
            closedAt = Clock::now();
            d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return true;
        } };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        const auto took = Clock::now() - closedAt;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        EXPECT_FALSE(dialog.timedOut);
        EXPECT_FALSE(dialog.IsTestRunning());
        window = dialog.window;
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(logAtClose.Find(u"bin"), -1);
    // Nothing is left to arrive: a while of messages handles nothing of it.
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    MSG msg;
    while (Clock::now() < until) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Closing during the ping (echoes held until cut) and during the login (a
// server that never greets): the session is cut and the dialog goes at
// once, well within the 2500 ms the login may wait.
TEST_F(ConnTestDlgTest, ClosingDuringThePingOrTheLoginIsAtOnce)
{
    CFtpTestServer silent("silent");
    ASSERT_TRUE(silent.Running());
    std::atomic<int> echoes { 0 };
    std::atomic<bool> hold { true };
    SetIcmpEchoTransport([&](IPAddr, DWORD timeout) -> DWORD {
        ++echoes;
        if (!hold)
            return 1;
        IcmpTransportWait(timeout);
        return 0;
    });
    const tagFTPPARAM params = Params("127.0.0.1", "q7user", "pw", "/bin");
    for (const bool duringPing : { true, false }) {
        SCOPED_TRACE(duringPing ? "during the ping" : "during the login");
        hold = duringPing;
        echoes = 0;
        Clock::time_point closedAt {};
        CDrivenConnTestDlg dialog(&params);
        dialog.steps = { [&](CDrivenConnTestDlg& d) {
            // The login waits for the greeting once the ping has passed.
            if (echoes == 0 || (!duringPing && d.Log().Find(u"The server is found") == -1))
                return false;
            EXPECT_TRUE(d.IsTestRunning());
            closedAt = Clock::now();
            d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return true;
        } };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_LT(Clock::now() - closedAt, std::chrono::milliseconds(1000));
        EXPECT_FALSE(dialog.timedOut);
        EXPECT_FALSE(dialog.IsTestRunning());
    }
    SetIcmpEchoTransport({});
}
