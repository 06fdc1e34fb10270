// The converter's editor link against the editor peer's main window.
#include "avchd/common/EditorLink.h"

#include "peers/kavel/EditorPeer.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::string HexOf(const std::string& bytes)
{
    return PeerHex(std::span(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
}

// Each test gets its own runtime, registry file, editor peer and sender window. The editor's main
// window is left out of the setup, so a test can first check what happens without one and then
// call OpenEditorWindow.
class EditorLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Gives the test a machine registry in its own temporary folder, so the version test
        // starts with no installation key.
        setenv("SUITE_MACHINE_REGISTRY", m_store.Narrow("machine.db").c_str(), 1);
        // A failed ASSERT here skips the test body, but TearDown still runs, possibly with
        // m_sender still null.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        WNDCLASSEXA wc {};
        wc.lpfnWndProc = &PlainProc;
        wc.lpszClassName = "Suite.ConverterTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        m_sender = CreateWindowExA(WS_EX_TOOLWINDOW, "Suite.ConverterTest", "converter", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(m_sender, nullptr);
    }
    void TearDown() override
    {
        // The window goes before its class, because a class with a live window can't be
        // unregistered, and a leftover class would make the next SetUp's registration fail.
        DestroyWindow(m_sender);
        UnregisterClassW(u"Suite.ConverterTest", nullptr);
        unsetenv("SUITE_MACHINE_REGISTRY");
    }
    void OpenEditorWindow()
    {
        m_peer.Send("window");
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript();
    }
    // The editor's answer to the project-folder request, then the request.
    int ProjectFolderAfter(const std::string& script, char (&destination)[260])
    {
        m_peer.Send(script);
        // Sync makes sure the peer has taken the script before the request goes out; otherwise the
        // request could meet the previous answer.
        EXPECT_TRUE(m_peer.Sync());
        return GetEditorProjectFolderA(destination);
    }
    std::string SenderText() const { return std::to_string(reinterpret_cast<std::uintptr_t>(m_sender)); }

    // Members are destroyed in reverse order, so the peer goes before the folder and the runtime
    // it was started in.
    CIsolatedRuntime m_runtime;
    CTempDir m_store;
    CEditorPeer m_peer;
    HWND m_sender { nullptr };
};

} // namespace

TEST_F(EditorLinkTest, TheConvertedFileRecordArrivesByteForByte)
{
    // No editor window: nothing is sent.
    SendConvertedFile("D:\\out\\00001.avi", "00001", m_sender);
    OpenEditorWindow();
    SendConvertedFile("D:\\out\\00001.avi", "00001", m_sender);
    // 16 path bytes, a NUL, 5 title bytes and a NUL make 23. The literal is split because "\0"
    // directly followed by "00001" would read as the octal escape \000 and swallow two zeros.
    const std::string withTitle("D:\\out\\00001.avi\0" "00001\0", 23);
    EXPECT_EQ(m_peer.WaitLine("copydata "), "copydata 9 " + SenderText() + " " + HexOf(withTitle));
    SendConvertedFile("/srv/clips/日本.avi", nullptr, m_sender);
    // A null title is sent as an empty string: 11 + 6 + 4 path bytes, the path's NUL and the
    // title's NUL, again 23.
    const std::string withoutTitle("/srv/clips/日本.avi\0\0", 23);
    EXPECT_EQ(m_peer.WaitLine("copydata "), "copydata 9 " + SenderText() + " " + HexOf(withoutTitle));
    // After the sync a third record would already be listed, so a wait of 0 ms is enough to show
    // that the call made before the window existed sent nothing.
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_FALSE(m_peer.WaitLine("copydata ", 0)) << m_peer.Transcript();
}

TEST_F(EditorLinkTest, TheProjectFolderIsTakenOnlyAsAnExistingAbsoluteFolderThatConvertsWhole)
{
    char destination[260] = "/kept/target";
    // No editor: the request fails and the target folder stays.
    EXPECT_EQ(GetEditorProjectFolderA(destination), 0);
    OpenEditorWindow();

    CTempDir folders;
    const std::filesystem::path japanese = folders.Path() / "日本語の案件";
    std::filesystem::create_directory(japanese);
    EXPECT_EQ(ProjectFolderAfter("getdata text " + japanese.string(), destination), 1);
    EXPECT_EQ(std::string(destination), japanese.string());
    // The request number, then the buffer size in bytes: 522 is 261 UTF-16 units of 2 bytes.
    EXPECT_EQ(m_peer.WaitLine("getdata "), "getdata 0 522");

    // A folder as long as the answer allows, whose UTF-8 form is too long
    // for the 260 bytes.
    std::filesystem::path deep = folders.Path();
    // Each name is 80 characters, 240 bytes in UTF-8. Two of them fit the 261-unit answer at about
    // 160 units, but take 480 bytes, well past 260.
    for (int i = 0; i < 2; ++i) {
        std::string name;
        for (int k = 0; k < 80; ++k)
            name += "案";
        deep /= name;
    }
    std::filesystem::create_directories(deep);
    WriteWholeFile(folders.Path() / "file", "");
    struct Case {
        const char* what;
        std::string script;
    };
    // The rows for the UTF-8 length and for the length of 600 name folders that do exist, so only
    // the size can be the ground for refusing them.
    const Case refused[] {
        { "an empty answer", "getdata text " },
        { "a relative path", "getdata text " + japanese.filename().string() },
        { "a long-path prefix before a relative path", "getdata text \\\\?\\." },
        { "a folder that is not there", "getdata text " + (folders.Path() / "gone").string() },
        { "a file", "getdata text " + (folders.Path() / "file").string() },
        { "too long in UTF-8", "getdata text " + deep.string() },
        { "a length past the capacity", "getdata length 600 " + japanese.string() },
        { "no terminator", "getdata unterminated" },
        { "a reply of 0", "getdata zero" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Restored for each row, since the successful request above left the Japanese path here.
        std::strcpy(destination, "/kept/target");
        EXPECT_EQ(ProjectFolderAfter(c.script, destination), 0);
        EXPECT_STREQ(destination, "/kept/target");
    }
    // The same deep folder that the 260-byte form refused is accepted in UTF-16, where it needs no
    // conversion.
    char16_t wide[261] = u"kept";
    m_peer.Send("getdata text " + deep.string());
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(GetEditorProjectFolder(wide), 1);
    EXPECT_EQ(std::filesystem::path(std::u16string(wide)), deep);

    // The payload form sends the buffer along and reads the answer back.
    BYTE block[16] = { 1, 2, 3 };
    m_peer.Send("getdata text ok");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(GetEditorData(7, block, sizeof block, TRUE), 1);
    // The full prefix picks this request out from the "getdata 0" lines of the earlier ones.
    EXPECT_EQ(m_peer.WaitLine("getdata 7"), "getdata 7 16");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block)), u"ok");
}

// A hung editor holds nothing up for more than the bound.
TEST_F(EditorLinkTest, AnEditorThatHangsIsGivenUpWithinTheBound)
{
    OpenEditorWindow();
    char destination[260] = "/kept/target";
    m_peer.Send("getdata hang");
    ASSERT_TRUE(m_peer.Sync());
    auto start = Clock::now();
    EXPECT_EQ(GetEditorProjectFolderA(destination), 0);
    // The 3000 ms on top of the bound allow for a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kEditorReplyTimeoutMs + 3000));
    EXPECT_STREQ(destination, "/kept/target");
    // Ends the hang so that the peer can take the next script.
    m_peer.Send("getdata-release");

    m_peer.Send("copydata-hold");
    ASSERT_TRUE(m_peer.Sync());
    start = Clock::now();
    SendConvertedFile("/out/a.avi", "a", m_sender);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kEditorReplyTimeoutMs + 3000));
    // The record arrived although its reply is still being held; taking its line here also keeps
    // it from satisfying the last check below.
    EXPECT_TRUE(m_peer.WaitLine("copydata 9"));
    m_peer.Send("copydata-release");

    // A slow one is waited for: the record's send ends with its reply.
    m_peer.Send("copydata-delay 300");
    ASSERT_TRUE(m_peer.Sync());
    start = Clock::now();
    SendConvertedFile("/out/b.avi", "b", m_sender);
    // 10 ms less than the scripted delay, as tolerance for timing. A send that didn't wait for the
    // reply would return far sooner.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_TRUE(m_peer.WaitLine("copydata 9"));
}

TEST_F(EditorLinkTest, TheVersionComesFromTheInstallationKey)
{
    const auto setVersion = [](const char* key, const char* text) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
        // A null text creates the key without the value.
        if (text != nullptr)
            RegSetValueExA(handle, "SetupVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                static_cast<DWORD>(std::strlen(text) + 1));
        RegCloseKey(handle);
    };
    EXPECT_EQ(GetEditorVersion(), 0);
    setVersion("Software\\Orvane\\Kavel\\4.00\\Installation\\Kavel", "4.5");
    EXPECT_EQ(GetEditorVersion(), 450);
    setVersion("Software\\Orvane\\Kavel\\5.00\\Installation\\Kavel", nullptr);
    // The 5.00 key hides the 4.00 one even without a version value: the result is 0, not a fall
    // back to 450.
    EXPECT_EQ(GetEditorVersion(), 0);
    setVersion("Software\\Orvane\\Kavel\\5.00\\Installation\\Kavel", "4.53");
    // The number comes from the value's text, not from the key's name: 453 under 5.00.
    EXPECT_EQ(GetEditorVersion(), 453);

    struct Case {
        const char* text;
        int version;
    };
    // Decimals past the second are cut, not rounded (4.539 gives 453), one decimal counts as
    // tenths (4.5 gives 450), reading stops at a second dot or other text, and text without a
    // leading number gives 0.
    const Case cases[] { { "4.53", 453 }, { "4.5", 450 }, { " 5", 500 }, { "4.539", 453 }, { "10.0.1", 1000 },
        { ".5", 50 }, { "4.53 beta", 453 }, { "abc", 0 }, { "", 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(VersionTimes100(c.text), c.version) << c.text;
}
