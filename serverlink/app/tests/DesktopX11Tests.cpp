// Serverlink as a person meets it: the shipped program on an Xvfb display of
// the test's own with trayer as its system tray, driven through XTEST and
// XDND from this process (another client), with the editor peer, the
// session-manager peer and a real FTP server on loopback; the windows are
// read back by pixel rules, the outputs with ffprobe, the settings from the
// program's own store.
#include "serverlink/app/tests/StartFixture.h"

#include "peers/kavel/EditorPeer.h"
#include "peers/sessionman/LineProcess.h"
#include "platform/kernel/Registry.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/XvfbServer.h"
// Last: Xlib's macros must not meet the window layer's names.
#include "platform/testing/SystemTray.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kAppKey = u"Software\\Orvane\\Serverlink";
constexpr const char* kMainTitle = "Serverlink";
constexpr const char* kTaskListTitle = "Task List";
// Where the main dialog's buttons are in its window at the template's size,
// as fractions of the window (the template's dialog units over its size).
constexpr double kTaskListButton[] = { 0.796, 0.133 };
constexpr double kCloseButton[] = { 0.914, 0.938 };
constexpr double kAddToBinCheck[] = { 0.049, 0.740 };
// In the task list: its face between Resume and Move Up (the rows' view
// takes only its own rows).
constexpr double kTaskListFace[] = { 0.637, 0.185 };
// Its rows.
constexpr double kRows[] = { 0.04, 0.36, 0.96, 0.80 };

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Value(const std::map<std::string, std::string>& probe, const std::string& name)
{
    const auto found = probe.find(name);
    return found != probe.end() ? found->second : std::string();
}

// The video packets and the duration ffprobe reads from a file.
struct CMediaFacts {
    std::string packets;
    double duration { 0 };
};

CMediaFacts Facts(const fs::path& folder, const fs::path& media)
{
    const auto probe = ProbeFlat(folder, media, "format=duration:stream=codec_type,nb_read_packets");
    CMediaFacts facts;
    for (int i = 0; i < 8; ++i) {
        const std::string prefix = "streams.stream." + std::to_string(i) + ".";
        if (Value(probe, prefix + "codec_type") == "video") {
            facts.packets = Value(probe, prefix + "nb_read_packets");
            break;
        }
    }
    facts.duration = std::atof(Value(probe, "format.duration").c_str());
    return facts;
}

// What the editor peer read from a block: "request-state STATUS RESULT MOVIE OTHER OUTPUT".
struct CBlockState {
    std::string status, result, output;
};

CBlockState ParseState(const std::string& line)
{
    CBlockState state;
    std::string movie, other;
    std::istringstream words(line.substr(std::min<size_t>(line.size(), 14)));
    words >> state.status >> state.result >> movie >> other;
    std::getline(words >> std::ws, state.output);
    return state;
}

class ServerlinkDesktopX11Test : public CServerlinkStartTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        CServerlinkStartTest::SetUp();
        // This process only looks on and sends; its own windows need no display.
        setenv("SUITE_DISPLAY", "headless", 1);
        const std::string space = "desk-" + std::to_string(getpid()) + "-"
            + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        setenv("SUITE_OBJECT_NAMESPACE", space.c_str(), 1);
        fs::create_directories(m_dir.Path() / "dl");
        m_hands = std::make_unique<CXTestClient>(m_server.Name());
        ASSERT_TRUE(m_hands->Connected());
        m_watch = std::make_unique<CTrayWatch>(m_server.Name());
        ASSERT_TRUE(m_watch->Connected());
        m_trayer = std::make_unique<CTrayer>(m_server.Name());
        ASSERT_TRUE(WaitUntil([&] { return m_watch->Owner() != None; }, 30000)) << "trayer took no tray";
    }
    void TearDown() override
    {
        m_program.reset();
        m_trayer.reset();
        unsetenv("SUITE_OBJECT_NAMESPACE");
    }

    // The store a sample run has (the FTP document of `server`), as
    // scripts/run.sh makes it.
    void SampleStore(const CFtpTestServer* server, bool mxf, bool taskList)
    {
        std::vector<std::string> arguments { "--user", server != nullptr ? server->User() : "nobody", "--download",
            m_dir.Narrow("dl"), "--mxf", mxf ? "1" : "0" };
        if (taskList)
            arguments.push_back("--task-list");
        auto environment = Environment(m_server.Name());
        environment.emplace_back("SERVERLINK_SAMPLE_PASSWORD", server != nullptr ? server->Password() : "none");
        CProgramRun seed(SAMPLE_STORE_PROGRAM, arguments, environment, m_dir.Narrow("seed-errors"));
        ASSERT_EQ(seed.Wait(30000), 0) << seed.Errors();
    }
    // The shipped program on the display; its main window once it is there.
    HWND Start(const std::vector<std::string>& arguments = {},
        const std::vector<std::pair<std::string, std::string>>& extra = {})
    {
        auto environment = Environment(m_server.Name());
        environment.insert(environment.end(), extra.begin(), extra.end());
        m_program = std::make_unique<CProgramRun>(SERVERLINK_PROGRAM, arguments, environment, m_dir.Narrow("errors"));
        return WaitForWindowOf(m_program->Pid(), kServerlinkTitle, 30000);
    }
    int Ended(int milliseconds) { return m_program->Wait(milliseconds); }

    // The mapped top-level windows named `title`.
    std::vector<CXTestClient::CPlace> Mapped(const std::string& title)
    {
        std::vector<CXTestClient::CPlace> out;
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows()) {
            std::string name = m_hands->Property(place.window, "WM_NAME");
            name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
            if (name == title)
                out.push_back(place);
        }
        return out;
    }
    // The mapped windows as names and places, for a failure's message.
    std::string Described()
    {
        std::string out;
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows()) {
            std::string name = m_hands->Property(place.window, "WM_NAME");
            name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
            out += " [" + name + " " + std::to_string(place.x) + "," + std::to_string(place.y) + " "
                + std::to_string(place.width) + "x" + std::to_string(place.height) + "]";
        }
        return out;
    }
    // The single mapped window of the title, once there is one.
    bool WaitMapped(const std::string& title, CXTestClient::CPlace& place, int milliseconds = 30000)
    {
        return WaitUntil([&] {
            const auto shown = Mapped(title);
            if (shown.size() != 1)
                return false;
            place = shown[0];
            return true;
        }, milliseconds);
    }
    void ClickAt(const CXTestClient::CPlace& place, const double (&where)[2])
    {
        m_hands->Click(place.x + static_cast<int>(place.width * where[0]),
            place.y + static_cast<int>(place.height * where[1]));
    }
    // The single docked icon.
    bool WaitDocked(RECT& place)
    {
        return WaitUntil([&] {
            const std::vector<RECT> docked = DockedAs<RECT>(*m_watch);
            if (docked.size() != 1)
                return false;
            place = docked[0];
            return true;
        }, 30000);
    }
    std::vector<std::uint32_t> Picture(const RECT& r)
    {
        return m_hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top).pixels;
    }
    // Two different pictures at the icon's place: it blinks.
    bool WaitBlink(const RECT& icon)
    {
        std::set<std::vector<std::uint32_t>> seen;
        return WaitUntil([&] {
            seen.insert(Picture(icon));
            return seen.size() >= 2;
        }, 20000);
    }
    // A window that was not mapped before `act`: the first new one.
    bool WaitNewWindow(const std::function<void()>& act, CXTestClient::CPlace& found, int milliseconds = 20000)
    {
        std::set<unsigned long> before;
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows())
            before.insert(place.window);
        act();
        return WaitUntil([&] {
            for (const CXTestClient::CPlace& place : m_hands->MappedWindows()) {
                if (before.count(place.window) == 0 && place.width > 20) {
                    found = place;
                    return true;
                }
            }
            return false;
        }, milliseconds);
    }
    // The tray menu's last item, Exit.
    bool ExitFromTrayMenu(const RECT& icon)
    {
        // On a busy machine a menu has been seen to close before it was
        // looked at: a person clicks again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            CXTestClient::CPlace menu {};
            const std::vector<RECT> docked = DockedAs<RECT>(*m_watch);
            const RECT at = docked.size() == 1 ? docked[0] : icon;
            if (WaitNewWindow([&] {
                    m_hands->MoveTo((at.left + at.right) / 2, (at.top + at.bottom) / 2);
                    m_hands->Button(3, true);
                    m_hands->Button(3, false);
                }, menu, 15000)) {
                m_hands->Click(menu.x + menu.width / 2, menu.y + menu.height - 8);
                return true;
            }
        }
        return false;
    }
    // Exit, until it is asked while the queue no longer runs: true once the
    // program has ended.
    bool ExitWhenIdle(const RECT& icon)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!ExitFromTrayMenu(icon))
                return false;
            std::vector<CXTestClient::CPlace> named;
            if (!WaitUntil([&] { return Ended(0) >= 0 || (named = Mapped(kMainTitle)).size() >= 2; }, 30000))
                return false;
            if (Ended(0) >= 0)
                return true;
            if (!Answer(named, "n"))
                return false;
        }
        return false;
    }
    // The message box string 141 asks in (captioned with the program's
    // title, smaller than the main window), answered by its mnemonic.
    bool AnswerExitQuestion(const RECT& icon, const char* key)
    {
        if (!ExitFromTrayMenu(icon))
            return false;
        std::vector<CXTestClient::CPlace> named;
        return WaitUntil([&] { return (named = Mapped(kMainTitle)).size() >= 2; }) && Answer(named, key);
    }
    // The message box among the windows of the program's title (the
    // smallest) answered by a mnemonic; true once it has gone.
    bool Answer(const std::vector<CXTestClient::CPlace>& named, const char* key)
    {
        const auto box = std::min_element(
            named.begin(), named.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
        m_hands->FocusWindow(box->window);
        m_hands->Key(key);
        return WaitUntil([&] { return Mapped(kMainTitle).size() < 2; });
    }
    DWORD StoredDword(LPCWSTR name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0xFFFFFFFFu;
        DWORD value = 0xFFFFFFFFu, type = 0, size = sizeof(value);
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
            value = 0xFFFFFFFFu;
        RegCloseKey(key);
        return value;
    }
    bool HasSubKey(LPCWSTR name)
    {
        HKEY key = nullptr;
        const std::u16string path = std::u16string(kAppKey) + u"\\" + name;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    void DeleteStored(LPCWSTR name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, name);
            RegCloseKey(key);
        }
    }

    // The editor peer, its main window up.
    void StartEditor()
    {
        ASSERT_TRUE(m_editor.Start());
        ASSERT_TRUE(m_editor.WaitReady()) << m_editor.Transcript(300);
        m_editor.Send("window");
        ASSERT_TRUE(m_editor.WaitLine("window ")) << m_editor.Transcript(300);
    }
    // The editor asks for `remote` (of `size` bytes); the reply.
    std::string Request(const std::string& name, const std::string& remote, size_t size)
    {
        m_editor.Send("request-block " + name + " " + remote + " 133497216000000000 " + std::to_string(size) + " 0");
        EXPECT_TRUE(m_editor.WaitLine("request-block " + name)) << m_editor.Transcript(300);
        m_editor.Send("request-send " + name);
        return m_editor.WaitLine("request-sent ", 30000).value_or("none");
    }
    CBlockState Read(const std::string& name)
    {
        m_editor.Send("request-read " + name);
        return ParseState(m_editor.WaitLine("request-state ", 10000).value_or(""));
    }
    bool WaitStatus(const std::string& name, const std::string& status, CBlockState& state, int milliseconds = 120000)
    {
        return WaitUntil([&] { return (state = Read(name)).status == status; }, milliseconds);
    }
    // A clip of the tests' kind: DV25 PAL with two tracks of sound.
    fs::path Clip(const fs::path& folder, const std::string& name, int frames = 8)
    {
        TestClipOptions options;
        options.video = TestClipVideo::Dv25;
        options.pal = true;
        options.frames = frames;
        options.audioTracks = 2;
        fs::create_directories(folder);
        return MakeGxfTestMedia(folder, name, options);
    }

    CXvfbServer m_server { 1024, 768 };
    std::unique_ptr<CXTestClient> m_hands;
    std::unique_ptr<CTrayWatch> m_watch;
    std::unique_ptr<CTrayer> m_trayer;
    std::unique_ptr<CProgramRun> m_program;
    CEditorPeer m_editor;
};

// The bands of bright rows (text and pictures on the skin's dark face): one
// per node of the tree, or per row of a list.
int BrightBands(const CScreenImage& shot)
{
    int bands = 0;
    bool inBand = false;
    for (int y = shot.top; y < shot.top + shot.height; ++y) {
        int bright = 0;
        for (int x = shot.left; x < shot.left + shot.width; ++x) {
            const std::uint32_t p = shot.At(x, y);
            const int luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
            bright += luma > 150 ? 1 : 0;
        }
        const bool row = bright >= 3;
        bands += row && !inBand ? 1 : 0;
        inBand = row;
    }
    return bands;
}

} // namespace

TEST_F(ServerlinkDesktopX11Test, AFirstStartShowsTheDialogTheTreeTheTaskListAndTheIconAndASecondStartRaisesIt)
{
    const HWND window = Start();
    ASSERT_NE(window, nullptr) << m_program->Errors();
    CXTestClient::CPlace main {};
    ASSERT_TRUE(WaitMapped(kMainTitle, main)) << m_program->Errors();
    RECT icon {};
    ASSERT_TRUE(WaitDocked(icon)) << "the icon never docked";
    EXPECT_TRUE(WaitUntil([&] {
        const auto docked = DockedAs<RECT>(*m_watch);
        if (docked.size() != 1)
            return false;
        const std::vector<std::uint32_t> picture = Picture(docked[0]);
        return std::any_of(picture.begin(), picture.end(), [&](std::uint32_t p) { return p != picture[0]; });
    })) << "the docked icon shows no picture";

    // Skinned: the window is drawn in the skin's dark face, not the classic
    // grey; the tree shows the three roots, each with its first document.
    // The window is read until it is painted so (a slow machine paints late).
    std::uint32_t face = 0;
    int faceLuma = 255, bands = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const CScreenImage shot = m_hands->Capture(main.x, main.y, main.width, main.height);
        std::map<std::uint32_t, int> colours;
        for (const std::uint32_t p : shot.pixels)
            ++colours[p];
        if (colours.empty())
            return false;
        face = std::max_element(colours.begin(), colours.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; })->first;
        faceLuma = (((face >> 16) & 0xFF) * 3 + ((face >> 8) & 0xFF) * 6 + (face & 0xFF)) / 10;
        const CScreenImage tree = m_hands->Capture(main.x + main.width * 3 / 100, main.y + main.height * 19 / 100,
            main.width * 15 / 100, main.height * 46 / 100);
        bands = BrightBands(tree);
        return faceLuma < 128 && face != 0xD4D0C8u && bands == 6;
    })) << "the skinned window with its tree was not seen";
    EXPECT_LT(faceLuma, 128) << std::hex << face;
    EXPECT_NE(face, 0xD4D0C8u);
    EXPECT_EQ(bands, 6);

    // The Task list button shows the task list beside the main window.
    ClickAt(main, kTaskListButton);
    CXTestClient::CPlace list {};
    ASSERT_TRUE(WaitMapped(kTaskListTitle, list)) << "the task list never showed";

    // Close hides both into the tray; a second start brings the main
    // window back and ends without a window of its own.
    ClickAt(main, kCloseButton);
    ASSERT_TRUE(WaitUntil([&] { return Mapped(kMainTitle).empty() && Mapped(kTaskListTitle).empty(); }));
    {
        CProgramRun second(SERVERLINK_PROGRAM, {}, Environment(m_server.Name()), m_dir.Narrow("second"));
        EXPECT_EQ(second.Wait(30000), 0) << second.Errors();
    }
    EXPECT_TRUE(WaitMapped(kMainTitle, main));
    EXPECT_EQ(Ended(0), -1);

    // Exit from the tray menu: idle, it asks nothing and ends.
    ASSERT_TRUE(ExitFromTrayMenu(icon));
    EXPECT_EQ(Ended(60000), 0) << m_program->Errors();
    EXPECT_TRUE(WaitUntil([&] { return m_watch->Docked().empty(); }));
    for (const LPCWSTR document : { u"Document.FTP.01", u"Document.SAN.01", u"Document.LOC.01" })
        EXPECT_TRUE(HasSubKey(document)) << "no " << std::string(document, document + 15);
    EXPECT_EQ(StoredDword(u"AddToBin"), 1u);
    EXPECT_NE(StoredDword(u"Window.Right"), 0xFFFFFFFFu);
}

TEST_F(ServerlinkDesktopX11Test, DroppedClipsBecomeMxfOrAviBesideTheirSourcesAndLeaveTheList)
{
    for (const bool mxf : { true, false }) {
        SCOPED_TRACE(mxf ? "MXF" : "AVI");
        SampleStore(nullptr, mxf, true);
        ASSERT_NE(Start(), nullptr) << m_program->Errors();
        CXTestClient::CPlace list {};
        ASSERT_TRUE(WaitMapped(kTaskListTitle, list)) << m_program->Errors() << Described();
        RECT icon {};
        ASSERT_TRUE(WaitDocked(icon));

        // Rows show text: bright pixels on the view's dark face.
        const auto rowsShown = [&] {
            const int x0 = list.x + static_cast<int>(list.width * kRows[0]);
            const int y0 = list.y + static_cast<int>(list.height * kRows[1]);
            const CScreenImage rows = m_hands->Capture(x0, y0, static_cast<int>(list.width * (kRows[2] - kRows[0])),
                static_cast<int>(list.height * (kRows[3] - kRows[1])));
            return BrightBands(rows) > 0;
        };
        EXPECT_FALSE(rowsShown());
        const fs::path folder = m_dir.Path() / (mxf ? "mxf-run" : "avi-run");
        const fs::path first = Clip(folder, "first.gxf", 8);
        const fs::path second = Clip(folder, "second.gxf", 12);
        const std::string uris = "file://" + first.string() + "\r\nfile://" + second.string() + "\r\n";
        CXTestClient dragger(m_server.Name());
        const CXTestClient::CDropAnswer answer
            = dragger.DropOn(list.window, list.x + static_cast<int>(list.width * kTaskListFace[0]),
                list.y + static_cast<int>(list.height * kTaskListFace[1]), uris, "text/uri-list");
        EXPECT_TRUE(answer.accepted && answer.finishedAccepted)
            << "status " << answer.status << " accepted " << answer.accepted << " finished " << answer.finished
            << " aware " << m_hands->Property(list.window, "XdndAware").size() << " at " << list.x << "," << list.y
            << " " << list.width << "x" << list.height;

        // The outputs beside the sources, read as ffprobe reads the sources.
        const char* extension = mxf ? ".mxf" : ".avi";
        for (const fs::path& source : { first, second }) {
            fs::path output = source;
            output.replace_extension(extension);
            const CMediaFacts wanted = Facts(m_dir.Path(), source);
            CMediaFacts got;
            EXPECT_TRUE(WaitUntil([&] {
                if (!fs::exists(output))
                    return false;
                got = Facts(m_dir.Path(), output);
                return got.packets == wanted.packets;
            }, 120000)) << output << " has " << got.packets << " video packets, not " << wanted.packets;
            EXPECT_NEAR(got.duration, wanted.duration, 0.05) << output;
        }
        // Complete tasks leave the list; once the queue has ended, Exit asks
        // nothing (while it ends, the question is answered No and Exit tried
        // again).
        EXPECT_TRUE(WaitUntil([&] { return !rowsShown(); }, 60000));
        EXPECT_TRUE(ExitWhenIdle(icon));
        EXPECT_EQ(Ended(60000), 0) << m_program->Errors();
        EXPECT_EQ(StoredDword(u"MXF"), mxf ? 1u : 0u);
    }
}

TEST_F(ServerlinkDesktopX11Test, TheEditorsRequestDownloadsIntoTheServersFolderAsMxf)
{
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    const fs::path clip = Clip(m_dir.Path() / "made", "clip01.gxf", 10);
    const std::string bytes = ReadAll(clip);
    server.AddFile("GXF/clip01.gxf", bytes);
    SampleStore(&server, true, false);
    StartEditor();
    ASSERT_NE(Start(), nullptr) << m_program->Errors();

    EXPECT_EQ(Request("ReqDesk", "/127.0.0.1/GXF/clip01.gxf", bytes.size()), "request-sent 0") << m_editor.Transcript(300);
    CBlockState state;
    ASSERT_TRUE(WaitStatus("ReqDesk", "2", state)) << state.status << "\n" << m_editor.Transcript(400);
    EXPECT_EQ(state.result, "0x00000000");
    const fs::path output = state.output;
    EXPECT_EQ(output.string().rfind(m_dir.Narrow("dl") + "/", 0), 0u) << output;
    EXPECT_NE(output.string().find("/MXF/"), std::string::npos) << output;
    EXPECT_EQ(output.string().find("/GXF/"), std::string::npos) << output;
    EXPECT_TRUE(m_editor.WaitLine("copydata 26 ", 10000)) << m_editor.Transcript(400);
    EXPECT_EQ(Facts(m_dir.Path(), output).packets, Facts(m_dir.Path(), clip).packets);

    RECT icon {};
    ASSERT_TRUE(WaitDocked(icon));
    ASSERT_TRUE(ExitFromTrayMenu(icon));
    EXPECT_EQ(Ended(60000), 0) << m_program->Errors();
}

// A clip the server stops sending part way (for up to 30 s) keeps the task
// running while the windows are asked what a person would ask.
TEST_F(ServerlinkDesktopX11Test, WhileATaskRunsTheIconBlinksALogoffIsRefusedAndExitAsksAndTheNextStartRestores)
{
    CTempDir session;
    fs::create_directories(session.Path() / "manager");
    fs::permissions(session.Path() / "manager", fs::perms::owner_all);
    const std::string authority = session.Narrow("iceauthority");
    CLineProcess manager;
    ASSERT_TRUE(manager.Start(SESSIONMAN_PEER_PATH, {},
        { { "XDG_RUNTIME_DIR", session.Narrow("manager") }, { "ICEAUTHORITY", authority } }));
    const std::optional<std::string> address = manager.WaitLine("address ");
    ASSERT_TRUE(address) << manager.Transcript();
    const std::vector<std::pair<std::string, std::string>> sessionEnvironment { { "SESSION_MANAGER",
                                                                                   address->substr(8) },
        { "ICEAUTHORITY", authority } };
    // The manager asks for a logoff; true when the program cancelled it.
    const auto logoffCancelled = [&](const std::string& client) {
        const int before = manager.Count("interact-done " + client);
        manager.Send("shutdown");
        EXPECT_TRUE(WaitUntil([&] { return manager.Count("interact-done " + client) > before; }, 60000))
            << manager.Transcript();
        const bool cancelled = manager.Count("interact-done " + client + " cancel=1") > 0;
        manager.Send("cancel");
        return cancelled;
    };

    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    const std::string bytes = ReadAll(Clip(m_dir.Path() / "made", "made.gxf", 30));
    server.AddFile("GXF/stall-300000.gxf", bytes);
    SampleStore(&server, true, true);
    StartEditor();
    ASSERT_NE(Start({}, sessionEnvironment), nullptr) << m_program->Errors();
    const std::optional<std::string> registered = manager.WaitLine("registered ", 30000);
    ASSERT_TRUE(registered) << manager.Transcript();
    const std::string client = registered->substr(11);
    CXTestClient::CPlace main {}, list {};
    ASSERT_TRUE(WaitMapped(kMainTitle, main));
    ASSERT_TRUE(WaitMapped(kTaskListTitle, list));
    RECT icon {};
    ASSERT_TRUE(WaitDocked(icon));

    // The user's choices that the next start must bring back: both windows
    // moved (as a window manager moves them) and a bin option changed.
    m_hands->Configure(main.window, 40, 60, main.width, main.height);
    const int listTop = 60 + main.height + 10;
    m_hands->Configure(list.window, 60, listTop, list.width, list.height);
    ASSERT_TRUE(WaitUntil([&] {
        CXTestClient::CPlace now {};
        return WaitMapped(kMainTitle, now, 0) && now.x == 40 && now.y == 60;
    }));
    ASSERT_TRUE(WaitMapped(kMainTitle, main));
    ClickAt(main, kAddToBinCheck);

    EXPECT_EQ(Request("ReqStall", "/127.0.0.1/GXF/stall-300000.gxf", bytes.size()), "request-sent 0")
        << m_editor.Transcript(300);
    CBlockState state;
    ASSERT_TRUE(WaitStatus("ReqStall", "1", state, 60000)) << state.status;
    EXPECT_TRUE(WaitBlink(icon)) << "the icon did not blink while the task ran";

    // A logoff is refused while the task runs and brings the hidden window back.
    ClickAt(main, kCloseButton);
    ASSERT_TRUE(WaitUntil([&] { return Mapped(kMainTitle).empty(); }));
    EXPECT_TRUE(logoffCancelled(client));
    EXPECT_TRUE(WaitMapped(kMainTitle, main));
    ASSERT_TRUE(WaitMapped(kMainTitle, main));

    // Exit asks; No keeps the task, Yes stops the queue and ends.
    ASSERT_TRUE(AnswerExitQuestion(icon, "n"));
    EXPECT_EQ(Ended(0), -1);
    EXPECT_EQ(Read("ReqStall").status, "1");
    ASSERT_TRUE(AnswerExitQuestion(icon, "y"));
    EXPECT_EQ(Ended(90000), 0) << m_program->Errors();
    EXPECT_EQ(StoredDword(u"AddToBin"), 0u);

    // The next start: the windows where they were, the option as it was
    // left; idle, a logoff is allowed and finds the settings written.
    ASSERT_NE(Start({}, sessionEnvironment), nullptr) << m_program->Errors();
    const std::optional<std::string> again = manager.WaitLine("registered ", 30000);
    ASSERT_TRUE(again) << manager.Transcript();
    ASSERT_TRUE(WaitMapped(kMainTitle, main));
    ASSERT_TRUE(WaitMapped(kTaskListTitle, list));
    EXPECT_EQ(main.x, 40);
    EXPECT_EQ(main.y, 60);
    EXPECT_EQ(list.x, 60);
    EXPECT_EQ(list.y, listTop);
    const std::string nextClient = again->substr(11);
    ASSERT_TRUE(WaitUntil([&] { return manager.Count("save-done " + nextClient) > 0; }, 30000));
    DeleteStored(u"AddToBin");
    DeleteStored(u"Window.Left");
    EXPECT_FALSE(logoffCancelled(nextClient));
    EXPECT_EQ(StoredDword(u"AddToBin"), 0u);
    EXPECT_EQ(StoredDword(u"Window.Left"), 40u);
    ASSERT_TRUE(WaitDocked(icon));
    ASSERT_TRUE(ExitFromTrayMenu(icon));
    EXPECT_EQ(Ended(60000), 0) << m_program->Errors();
}

// A silent, self-closing start with the FTP server holding one clip for
// the editor to ask for.
class ServerlinkSilentX11Test : public ServerlinkDesktopX11Test {
protected:
    void SetUp() override
    {
        ServerlinkDesktopX11Test::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_ftp.Running());
        m_clip = ReadAll(Clip(m_dir.Path() / "made", "clip01.gxf", 10));
        m_ftp.AddFile("GXF/clip01.gxf", m_clip);
        SampleStore(&m_ftp, true, true);
        StartEditor();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(Start({ "--Silent", "--AutoClose" }), nullptr) << m_program->Errors();
    }
    std::string Ask(const std::string& block)
    {
        return Request(block, "/127.0.0.1/GXF/clip01.gxf", m_clip.size());
    }

    CFtpTestServer m_ftp;
    std::string m_clip;
};

TEST_F(ServerlinkSilentX11Test, SilentAndAutoCloseShowNothingAndEndTenSecondsAfterTheQueueWithTheSettingsWritten)
{
    RECT icon {};
    ASSERT_TRUE(WaitDocked(icon));
    DeleteStored(u"Prefix");
    EXPECT_EQ(Ask("ReqSilent"), "request-sent 0")
        << m_editor.Transcript(300);
    // Nothing is mapped while the task runs, nor until the program has
    // ended by itself.
    std::string shown;
    const auto look = [&] {
        if (!Mapped(kMainTitle).empty())
            shown += " main";
        if (!Mapped(kTaskListTitle).empty())
            shown += " list";
    };
    CBlockState state;
    ASSERT_TRUE(WaitUntil([&] {
        look();
        return (state = Read("ReqSilent")).status == "2";
    }, 120000)) << state.status;
    EXPECT_EQ(state.result, "0x00000000");
    EXPECT_TRUE(WaitUntil([&] {
        look();
        return Ended(0) >= 0;
    }, 60000));
    EXPECT_EQ(Ended(0), 0) << m_program->Errors();
    EXPECT_EQ(shown.substr(0, 40), "") << "a window was mapped";
    // Its settings, placements and documents are written.
    EXPECT_NE(StoredDword(u"Window.Right"), 0xFFFFFFFFu);
    EXPECT_NE(StoredDword(u"Window.TaskList.Right"), 0xFFFFFFFFu);
    EXPECT_TRUE(HasSubKey(u"Document.FTP.01"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Prefix", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(ServerlinkSilentX11Test, ASilentRunWhoseWindowIsOpenedAfterItsQueueKeepsRunning)
{
    EXPECT_EQ(Ask("ReqOpened"), "request-sent 0")
        << m_editor.Transcript(300);
    CBlockState state;
    ASSERT_TRUE(WaitStatus("ReqOpened", "2", state)) << state.status;
    // A second start opens the hidden main window before the ten seconds
    // are over: the program stays, looked at well past them.
    {
        CProgramRun second(SERVERLINK_PROGRAM, {}, Environment(m_server.Name()), m_dir.Narrow("second"));
        EXPECT_EQ(second.Wait(30000), 0) << second.Errors();
    }
    CXTestClient::CPlace main {};
    ASSERT_TRUE(WaitMapped(kMainTitle, main)) << Described();
    EXPECT_EQ(m_program->Wait(15000), -1);
    RECT icon {};
    ASSERT_TRUE(WaitDocked(icon));
    ASSERT_TRUE(ExitFromTrayMenu(icon));
    EXPECT_EQ(Ended(60000), 0) << m_program->Errors();
}
