// The editor's download requests end to end, headless: this process is
// Serverlink (its application object, main dialog and task manager), the
// editor peer is a second process with its main window, and the clip comes
// from a real FTP server on a loopback port.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ConfDlg.h"
#include "serverlink/app/DownloadRequests.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/FtpDoc.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/SharedMem.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/Modules.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kClip = "/127.0.0.1/clips/clip01.gxf";

std::string Narrow(const CString& text)
{
    std::string out;
    Utf16ToUtf8(text.GetString(), out);
    return out;
}

// What the peer read from a block: "request-state STATUS RESULT MOVIE OTHER OUTPUT".
struct CBlockState {
    std::string status, result, movie, other, output;
};

CBlockState ParseState(const std::string& line)
{
    CBlockState state;
    std::istringstream words(line.substr(std::min<size_t>(line.size(), 14)));
    words >> state.status >> state.result >> state.movie >> state.other;
    std::getline(words >> std::ws, state.output);
    return state;
}

class DownloadRequestTest : public ::testing::Test {
protected:
    // One runtime folder for the whole process: its bus listener starts with
    // its first window and stays where it started.
    static void SetUpTestSuite() { s_runtime = new CIsolatedRuntime; }
    static void TearDownTestSuite()
    {
        delete s_runtime;
        s_runtime = nullptr;
    }
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
        setenv("HOME", m_dir.Narrow("").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        RegisterVekCoreModule();
        m_wrapkit = RegisterWrapkitModule();
        g_bQueueRunning = false;
        std::filesystem::create_directories(m_dir.Path() / "dl");
        Settings([&](AppSettings& s) {
            s = DefaultAppSettings();
            s.MXF = 1;
            SetSettingText(s.DestDirForDL, m_dir.Wide("dl"));
            SetSettingText(s.DestDirForTC, m_dir.Wide("dl"));
            s.SameDir = 1;
            s.UsePrjDir = 0;
            s.AutoRunWhenTaskChanges = 1;
        });
        m_dialog = std::make_unique<CServerlinkDlg>(m_app, m_app.SharedSettings(), nullptr);
        m_dialog->SetTaskManager(&m_app.m_taskMan);
        ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_MAIN));
        m_app.SetMainWindowHandle(Dlg());
        // The running instance names its main window, as the start does.
        m_titleBlock = std::make_unique<CSharedMem>(kInstanceTitleBlock, kInstanceTitleBlockBytes, 0);
        auto* title = static_cast<char16_t*>(m_titleBlock->GetData());
        ASSERT_NE(title, nullptr);
        GetWindowTextW(Dlg(), title, static_cast<int>(kInstanceTitleUnits));
        ASSERT_NE(title[0], 0);
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady()) << m_peer.Transcript(300);
        m_peer.Send("window");
        ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript(300);
    }
    void TearDown() override
    {
        m_peer.Send("copydata-release");
        m_app.m_taskMan.StopWorker();
        m_app.m_taskMan.WaitWorker();
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        user::Pump();
        m_peer.Stop();
        UnregisterModule(m_wrapkit);
        g_bQueueRunning = false;
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
    }
    void Settings(const std::function<void(AppSettings&)>& change) { m_app.SharedSettings().Change(change); }
    HWND Dlg() const { return m_dialog->GetSafeHwnd(); }
    // An FTP document for the test server with its login.
    void AddServerDocument(const CFtpTestServer& server)
    {
        boost::shared_ptr<CQ7ConnDoc> doc;
        AddConnDoc(m_app.Documents(), doc, kConnDocFtp);
        CFtpProp& prop = *static_cast<CFtpDoc&>(*doc).GetTypedProp();
        SetSettingText(prop.m_param.server, u"127.0.0.1");
        SetSettingText(prop.m_param.user, Utf8ToText(server.User().c_str()).Str());
        SetSettingText(prop.m_param.password, Utf8ToText(server.Password().c_str()).Str());
        prop.m_param.flag = 1;
    }
    void ServeClip(const CFtpTestServer& server)
    {
        TestClipOptions options;
        options.frames = 6;
        options.audioTracks = 1;
        const std::filesystem::path made = MakeGxfTestMedia(m_dir.Path(), "made.gxf", options);
        std::ifstream in(made, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m_clipSize = bytes.str().size();
        server.AddFile("clips/clip01.gxf", bytes.str());
    }
    // The next line of the peer's with `prefix`, this thread's messages
    // handled meanwhile (Serverlink's window answers the peer's send).
    std::string Pumped(const std::string& prefix, DWORD milliseconds = 30000)
    {
        std::optional<std::string> line;
        user::PumpUntil([&] { return (line = m_peer.WaitLine(prefix, 0)).has_value(); }, milliseconds);
        return line.value_or("none (" + prefix + ")");
    }
    void MakeBlock(const std::string& name, const std::string& remote)
    {
        m_peer.Send("request-block " + name + " " + remote + " 133497216000000000 " + std::to_string(m_clipSize) + " 0");
        ASSERT_TRUE(m_peer.WaitLine("request-block " + name)) << m_peer.Transcript(300);
    }
    // Sends the request as told; the reply, and the block as read when the
    // send returned (for a block the peer made).
    std::pair<std::string, CBlockState> Send(const std::string& name, const std::string& how = {})
    {
        m_peer.Send("request-send " + name + (how.empty() ? "" : " " + how));
        const std::string sent = Pumped("request-sent ");
        return { sent, ParseState(Pumped("request-state ", 2000)) };
    }
    CBlockState Read(const std::string& name)
    {
        m_peer.Send("request-read " + name);
        return ParseState(Pumped("request-state "));
    }
    // The block as the peer reads it once it shows status 2.
    CBlockState ReadUntilEnd(const std::string& name)
    {
        CBlockState state;
        EXPECT_TRUE(user::PumpUntil([&] { return (state = Read(name)).status == "2"; }, 120000)) << state.status;
        return state;
    }

public:
    static inline CIsolatedRuntime* s_runtime = nullptr;
    CTempDir m_dir;
    CServerlinkApp m_app;
    std::unique_ptr<CServerlinkDlg> m_dialog;
    std::unique_ptr<CSharedMem> m_titleBlock;
    CEditorPeer m_peer;
    HMODULE m_wrapkit { nullptr };
    size_t m_clipSize { 1000 };
};

TEST_F(DownloadRequestTest, TheOutputPathIsInTheBlockAtTheReplyAndTheTaskRunsToItsEnd)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    ServeClip(server);
    AddServerDocument(server);
    // The kind-26 notice is held, to read the block while it is sent.
    m_peer.Send("copydata-hold");
    m_peer.Send("copydata-reply 1");
    MakeBlock("ReqRun", kClip);
    const auto [reply, atReply] = Send("ReqRun");
    EXPECT_EQ(reply, "request-sent 0") << m_peer.Transcript(300);
    ASSERT_EQ(m_app.m_taskMan.GetTasks().size(), 1u);
    const auto task = m_app.m_taskMan.GetTasks().front();
    const std::string output = Narrow(task->outputPath);
    EXPECT_EQ(atReply.output, output);
    EXPECT_EQ(atReply.status, "0");
    EXPECT_EQ(atReply.other, "unchanged");
    EXPECT_EQ(Narrow(task->name), "clip01.gxf");

    // The automatic start: status 1 and the movie ID when the transfer has
    // opened the clip, at the notice of the file.
    const std::string notice = Pumped("copydata 26 ", 60000);
    EXPECT_NE(notice.find(PeerHex(std::span<const BYTE>(reinterpret_cast<const BYTE*>(task->outputPath.GetString()),
                  static_cast<size_t>(task->outputPath.GetLength()) * 2))),
        std::string::npos)
        << notice;
    const CBlockState started = Read("ReqRun");
    EXPECT_EQ(started.status, "1");
    EXPECT_EQ(started.movie, std::string(32, '0')); // ffmpeg's clip has no movie ID
    m_peer.Send("copydata-release");
    const CBlockState ended = ReadUntilEnd("ReqRun");
    EXPECT_EQ(task->state, kTaskComplete);
    EXPECT_EQ(ended.status, "2");
    EXPECT_EQ(ended.result, "0x00000000") << Narrow(task->outputPath);
    EXPECT_EQ(ended.other, "unchanged");
    // Never a bin registration for a request.
    m_peer.Sync();
    EXPECT_FALSE(m_peer.WaitLine("copydata 8 ", 0));
    const auto probe = ProbeFlat(m_dir.Path(), std::filesystem::path(output), "format=format_name:stream=codec_type", false);
    EXPECT_EQ(probe.count("format.format_name") ? probe.at("format.format_name") : "", "mxf");
    EXPECT_EQ(probe.count("streams.stream.0.codec_type") ? probe.at("streams.stream.0.codec_type") : "", "video");
}

TEST_F(DownloadRequestTest, WithoutTheAutomaticStartTheTaskWaitsAndTheStatusStaysAsMade)
{
    Settings([](AppSettings& s) { s.AutoRunWhenTaskChanges = 0; });
    MakeBlock("ReqWait", kClip);
    const auto [reply, atReply] = Send("ReqWait");
    EXPECT_EQ(reply, "request-sent 0");
    EXPECT_FALSE(atReply.output.empty());
    user::Pump();
    ASSERT_EQ(m_app.m_taskMan.GetTasks().size(), 1u);
    EXPECT_EQ(m_app.m_taskMan.GetTasks().front()->state, kTaskWaiting);
    EXPECT_FALSE(IsQueueRunning());
    EXPECT_EQ(Read("ReqWait").status, "0");
}

TEST_F(DownloadRequestTest, WithTheProjectFolderTheOutputGoesWhereTheEditorAnswersDuringItsSend)
{
    Settings([](AppSettings& s) {
        s.AutoRunWhenTaskChanges = 0;
        s.UsePrjDir = 1;
    });
    std::filesystem::create_directories(m_dir.Path() / "project");
    m_peer.Send("getdata text " + m_dir.Narrow("project"));
    MakeBlock("ReqProject", kClip);
    const auto [reply, atReply] = Send("ReqProject");
    EXPECT_EQ(reply, "request-sent 0");
    // Asked while the peer's own send waited.
    EXPECT_TRUE(m_peer.WaitLine("getdata 0 ", 0)) << m_peer.Transcript(300);
    EXPECT_EQ(atReply.output.rfind(m_dir.Narrow("project") + "/", 0), 0u) << atReply.output;
}

TEST_F(DownloadRequestTest, RefusedRequestsLeaveTheBlockAsMadeCreateNothingAndQueueNothing)
{
    Settings([](AppSettings& s) { s.AutoRunWhenTaskChanges = 0; });
    // A window of the editor's class that is not the sender's: this
    // process's own.
    WNDCLASSW wc {};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"Orvane.Kavel.1";
    RegisterClassW(&wc);
    const HWND notOwn = CreateWindowExW(0, u"Orvane.Kavel.1", u"Kavel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
        nullptr, nullptr, nullptr);
    ASSERT_NE(notOwn, nullptr);
    const std::string otherWindow = std::to_string(reinterpret_cast<std::uintptr_t>(notOwn));
    struct Case {
        const char* block;
        const char* remote; // null: the block is never made
        std::string how;
    };
    const Case cases[] = {
        { "RefKind", kClip, "kind 2" },
        { "RefClass", kClip, "from other" },
        { "RefNotOwn", kClip, "wparam " + otherWindow },
        { "RefUnterminated", kClip, "unterminated" },
        { "RefMissing", nullptr, "" },
        { "RefSmall", nullptr, "" }, // made by the peer with 100 bytes of data
        { "RefNoClip", "/127.0.0.1", "" },
        { "RefNoServer", "///", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        if (c.remote != nullptr)
            MakeBlock(c.block, c.remote);
        if (std::string(c.block) == "RefSmall") {
            m_peer.Send("lock-block RefSmall 100");
            m_peer.Send("unlock-block");
            ASSERT_TRUE(m_peer.WaitLine("unlocked 1")) << m_peer.Transcript(300);
        }
        m_peer.Send("request-send " + std::string(c.block) + (c.how.empty() ? "" : " " + c.how));
        EXPECT_EQ(Pumped("request-sent "), "request-sent 0") << m_peer.Transcript(300);
        user::Pump();
        EXPECT_TRUE(m_app.m_taskMan.GetTasks().empty());
        m_app.m_taskMan.RemoveTasks(m_app.m_taskMan.GetTasks()); // one case's fault stays its own
        const std::u16string name(c.block, c.block + std::strlen(c.block));
        CSharedMem probe;
        if (c.remote == nullptr) {
            EXPECT_FALSE(probe.OpenNamed(name.c_str(), DownloadRequest::kDataBytes, 0)); // none was made whole
            continue;
        }
        const CBlockState state = ParseState(Pumped("request-state ", 2000));
        EXPECT_EQ(state.status, "0");
        EXPECT_EQ(state.result, "0x00000000");
        EXPECT_EQ(state.movie, std::string(32, '0'));
        EXPECT_EQ(state.other, "unchanged");
        EXPECT_EQ(state.output, "");
    }
    DestroyWindow(notOwn);
    UnregisterClassW(u"Orvane.Kavel.1", nullptr);
}

TEST_F(DownloadRequestTest, ThreeLeadingSlashesNameTheSameServerAndClipAsOne)
{
    Settings([](AppSettings& s) { s.AutoRunWhenTaskChanges = 0; });
    MakeBlock("ReqOne", kClip);
    MakeBlock("ReqThree", std::string("//") + kClip);
    EXPECT_EQ(Send("ReqOne").first, "request-sent 0");
    ASSERT_EQ(m_app.m_taskMan.GetTasks().size(), 1u);
    const auto one = m_app.m_taskMan.GetTasks().back();
    const auto [reply, atReply] = Send("ReqThree");
    EXPECT_EQ(reply, "request-sent 0");
    EXPECT_EQ(atReply.output, Narrow(one->outputPath));
    // The same clip: the waiting task of the first request gives way.
    ASSERT_EQ(m_app.m_taskMan.GetTasks().size(), 1u);
    const auto three = m_app.m_taskMan.GetTasks().back();
    EXPECT_NE(three, one);
    EXPECT_EQ(three->id, one->id);
    EXPECT_EQ(CString(three->ftp.server), CString(one->ftp.server));
    EXPECT_EQ(CString(three->ftp.server), u"127.0.0.1");
    EXPECT_EQ(three->sourcePath, one->sourcePath);
    EXPECT_EQ(three->sourcePath, u"/clips/clip01.gxf");
    EXPECT_EQ(CString(three->ftp.folder), u"/clips");
    EXPECT_EQ(three->outputPath, one->outputPath);
}

TEST_F(DownloadRequestTest, WithoutADocumentForTheServerTheTaskFailsAtConnectionWithItsResultInTheBlock)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    ServeClip(server);
    MakeBlock("ReqNoLogin", kClip);
    EXPECT_EQ(Send("ReqNoLogin").first, "request-sent 0");
    ASSERT_EQ(m_app.m_taskMan.GetTasks().size(), 1u);
    const auto task = m_app.m_taskMan.GetTasks().front();
    const CBlockState ended = ReadUntilEnd("ReqNoLogin");
    EXPECT_EQ(task->state, kTaskIncomplete);
    EXPECT_EQ(ended.status, "2");
    char expected[16];
    std::snprintf(expected, sizeof expected, "0x%08x", static_cast<unsigned>(task->result.load()));
    EXPECT_EQ(ended.result, expected);
    EXPECT_NE(ended.result, "0x00000000");
    m_peer.Sync();
    EXPECT_FALSE(m_peer.WaitLine("copydata 26 ", 0));
}

// The request's block is opened, never made: a missing one, one smaller than
// the request and a name too long for a block are refused.
TEST(RequestBlockTest, OnlyAnExistingBlockOfTheRequestsSizeIsOpened)
{
    CIsolatedRuntime runtime;
    EXPECT_FALSE(OpenRequestBlock(u"NeverMade"));
    CSharedMem probe;
    EXPECT_FALSE(probe.OpenNamed(u"NeverMade", DownloadRequest::kDataBytes, 0)); // nothing was left behind
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    CSharedMem made(u"MadeByTheEditor", DownloadRequest::kDataBytes, 0);
    ASSERT_NE(made.GetData(), nullptr);
    static_cast<BYTE*>(made.GetData())[100] = 0x5A;
    const auto opened = OpenRequestBlock(u"MadeByTheEditor");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->AlreadyExisted());
    EXPECT_EQ(static_cast<BYTE*>(opened->GetData())[100], 0x5A);

    CSharedMem small(u"TooSmall", 100, 0);
    ASSERT_NE(small.GetData(), nullptr);
    EXPECT_FALSE(OpenRequestBlock(u"TooSmall"));
    EXPECT_FALSE(OpenRequestBlock(std::u16string(CSharedMem::kMaxName + 1, u'n')));
}

// The thread's top-level window that has a child with `id`, else null.
HWND ThreadWindowWith(int id)
{
    struct CFind {
        int id;
        HWND found { nullptr };
    } find { id };
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) {
            auto& f = *reinterpret_cast<CFind*>(lp);
            if (IsWindowVisible(hwnd) && GetDlgItem(hwnd, f.id) != nullptr) {
                f.found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

DownloadRequestTest* g_test = nullptr;
bool g_sent = false;

TEST_F(DownloadRequestTest, ARequestClosesTheSettingsDialogWithItsPickerAndAMessageBoxAsCancel)
{
    Settings([](AppSettings& s) { s.AutoRunWhenTaskChanges = 0; });
    // A registered window of the application's own, a dialog too.
    CDialog registered(IDD_SERVERLINK_TASKLIST);
    ASSERT_TRUE(registered.Create(IDD_SERVERLINK_TASKLIST));
    registered.ShowWindow(SW_SHOW);
    m_app.Windows().Register(registered.GetSafeHwnd());
    MakeBlock("ReqSettings", kClip);
    MakeBlock("ReqBox", "/127.0.0.1/clips/clip02.gxf");
    const std::u16string before(CString(m_app.Settings().DestDirForDL).GetString());

    // The settings dialog: its folder picker is opened, and while the picker
    // shows the request is sent.
    g_test = this;
    g_sent = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        if (g_sent)
            return;
        if (ThreadWindowWith(kFolderBrowserList) != nullptr) {
            g_sent = true;
            g_test->m_peer.Send("request-send ReqSettings");
        } else if (const HWND settings = ThreadWindowWith(IDC_CONF_DL_LOCATION)) {
            SetWindowTextW(GetDlgItem(settings, IDC_CONF_DL_FOLDER), u"/srv/changed");
            PostMessageW(GetDlgItem(settings, IDC_CONF_DL_LOCATION), BM_CLICK, 0, 0);
        }
    });
    m_dialog->OnSettings();
    KillTimer(nullptr, timer);
    EXPECT_TRUE(g_sent);
    EXPECT_EQ(Pumped("request-sent "), "request-sent 0");
    EXPECT_EQ(Pumped("request-state ", 2000).find("request-state 0 "), 0u);
    // Cancel: the typed folder was not kept; and the task came after.
    EXPECT_EQ(std::u16string(CString(m_app.Settings().DestDirForDL).GetString()), before);
    EXPECT_EQ(m_app.m_taskMan.GetTasks().size(), 1u);
    EXPECT_EQ(ThreadWindowWith(kFolderBrowserList), nullptr);
    EXPECT_EQ(ThreadWindowWith(IDC_CONF_DL_LOCATION), nullptr);

    // A message box: the request's send waits for this thread before the box
    // shows, so the box's own loop is what serves it.
    m_peer.Send("request-send ReqBox");
    ASSERT_TRUE(WaitUntil([] { return (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0; }));
    const int answer = VekGuiMessageBox(u"Go on?", MB_YESNO, 0, u"Serverlink", nullptr, Dlg());
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(Pumped("request-sent "), "request-sent 0");
    EXPECT_EQ(m_app.m_taskMan.GetTasks().size(), 2u);

    // The registered window and the main window stay.
    EXPECT_TRUE(IsWindow(registered.GetSafeHwnd()) && IsWindowVisible(registered.GetSafeHwnd()));
    EXPECT_FALSE(IsDialogEnded(registered.GetSafeHwnd()));
    EXPECT_TRUE(IsWindow(Dlg()));
    m_app.Windows().Unregister(registered.GetSafeHwnd());
    registered.DestroyWindow();
}

} // namespace
