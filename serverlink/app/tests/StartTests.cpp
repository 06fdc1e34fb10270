// Whole runs of Serverlink, headless: one instance per logon, the end of a
// run, a start without skins and with a language library.
#include "serverlink/app/tests/StartFixture.h"

#include "serverlink/engine/SharedMem.h"

#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/WindowPlacement.h"

#include <cstring>

namespace {

namespace fs = std::filesystem;

class StartTest : public CServerlinkStartTest {
protected:
    void SetUp() override
    {
        CServerlinkStartTest::SetUp();
        setenv("SUITE_DISPLAY", "headless", 1);
    }
    // Replaces the block's 256 bytes.
    static void WriteBlock(const std::u16string& units)
    {
        CSharedMem block(kTitleBlockName, 256, 0);
        ASSERT_NE(block.GetData(), nullptr);
        std::u16string data = units;
        data.resize(128, u'\0');
        std::memcpy(block.GetData(), data.data(), 256);
    }
    static DWORD StoredDword(LPCWSTR key, LPCWSTR name)
    {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        DWORD value = 0xFFFFFFFF, type = 0, bytes = 4;
        RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
        RegCloseKey(opened);
        return type == REG_DWORD ? value : 0xFFFFFFFF;
    }
    void SetText(LPCWSTR key, LPCWSTR name, const std::u16string& text, HKEY root)
    {
        HKEY made = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr), ERROR_SUCCESS);
        RegSetValueExW(made, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
            static_cast<DWORD>(2 * text.size() + 2));
        RegCloseKey(made);
    }
};

TEST_F(StartTest, ASecondStartWakesTheFirstShownMinimisedOrHiddenAndEnds)
{
    CProgramRun first(START_PROBE, {}, Environment(), m_dir.Narrow("first"));
    const HWND window = WaitForWindowOf(first.Pid(), kServerlinkTitle, 20000);
    ASSERT_NE(window, nullptr) << first.Errors();

    StartSecond();
    EXPECT_TRUE(WaitUntil([&] { return Noted("activated") == 1; }));

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    StartSecond();
    EXPECT_TRUE(WaitUntil([&] { return Noted("activated") == 2; }));
    EXPECT_FALSE(IsIconic(window));

    ShowWindow(window, SW_HIDE);
    ASSERT_FALSE(IsWindowVisible(window));
    StartSecond();
    EXPECT_TRUE(WaitUntil([&] { return Noted("activated") == 3; }));
    EXPECT_TRUE(IsWindowVisible(window));

    // The second starts never came as far as a window of their own.
    EXPECT_EQ(Noted("started"), 1);
    AskToExit(window);
    EXPECT_EQ(first.Wait(20000), 0) << first.Errors();
}

// A window of another program with the title; what it is sent.
std::vector<UINT> g_received;
LRESULT ImpostorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_received.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(StartTest, AnotherProgramsWindowWithTheTitleGetsNothing)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = ImpostorProc;
    windowClass.lpszClassName = u"Impostor";
    RegisterClassW(&windowClass);
    const HWND impostor = CreateWindowExW(0, u"Impostor", kServerlinkTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
        200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(impostor, nullptr);
    ShowWindow(impostor, SW_MINIMIZE);
    // As a first Serverlink would: the mutex held, the title in the block.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    ASSERT_NE(mutex, nullptr);
    WriteBlock(kServerlinkTitle);
    g_received.clear();

    StartSecond();
    WaitUntil([] { return false; }, 200); // what was posted has arrived
    EXPECT_TRUE(IsIconic(impostor));
    EXPECT_EQ(std::count(g_received.begin(), g_received.end(), kActivateInstance), 0);
    EXPECT_EQ(Noted("started"), 0);
    CloseHandle(mutex);
    DestroyWindow(impostor);
}

TEST_F(StartTest, ABlockWhoseTitleIsUnterminatedOrNotYetWrittenWakesNothing)
{
    CProgramRun first(START_PROBE, {}, Environment(), m_dir.Narrow("first"));
    const HWND window = WaitForWindowOf(first.Pid(), kServerlinkTitle, 20000);
    ASSERT_NE(window, nullptr) << first.Errors();
    ShowWindow(window, SW_MINIMIZE);

    // The title and then no terminator within its 128 units.
    WriteBlock(std::u16string(kServerlinkTitle) + std::u16string(118, u'x'));
    StartSecond();
    // Not yet written: the first is still starting.
    WriteBlock(u"");
    StartSecond();
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(Noted("activated"), 0);

    // With its title back the same block wakes it (the seconds above were
    // heard, had they posted anything, before this one's post).
    WriteBlock(kServerlinkTitle);
    StartSecond();
    EXPECT_TRUE(WaitUntil([&] { return Noted("activated") == 1; }));
    EXPECT_FALSE(IsIconic(window));
    AskToExit(window);
    EXPECT_EQ(first.Wait(20000), 0) << first.Errors();
}

TEST_F(StartTest, TheEndWritesTheSettingsAndLetsTheNextStartBeTheFirst)
{
    {
        CProgramRun program(SERVERLINK_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
        const HWND window = WaitForWindowOf(program.Pid(), kServerlinkTitle, 20000);
        ASSERT_NE(window, nullptr) << program.Errors();
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }));
        AskToExit(window);
        EXPECT_EQ(program.Wait(20000), 0) << program.Errors();
        EXPECT_EQ(program.Errors(), "");
    }
    const LPCWSTR key = u"Software\\Orvane\\Serverlink";
    EXPECT_EQ(StoredDword(key, u"AddToBin"), 1u);
    EXPECT_EQ(StoredDword(key, u"SameDir"), 1u);
    EXPECT_EQ(StoredDword(key, u"RegistClipAsTaskStarts"), 1u);
    EXPECT_EQ(StoredDword(key, u"MXF"), 0xFFFFFFFFu); // never written
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "home/Videos"));

    // The mutex went with the run: the next start is a first one.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, kMutexName), nullptr);
    CProgramRun next(START_PROBE, {}, Environment(), m_dir.Narrow("next"));
    const HWND window = WaitForWindowOf(next.Pid(), kServerlinkTitle, 20000);
    ASSERT_NE(window, nullptr) << next.Errors();
    EXPECT_EQ(Noted("started"), 1);
    AskToExit(window);
    EXPECT_EQ(next.Wait(20000), 0) << next.Errors();
}

TEST_F(StartTest, WithoutASkinFolderNothingShowsAndTheReasonGoesToStderr)
{
    const fs::path copy = m_dir.Path() / "serverlink";
    fs::copy_file(SERVERLINK_PROGRAM, copy);
    CProgramRun program(copy.string(), {}, Environment(), m_dir.Narrow("errors"));
    EXPECT_EQ(program.Wait(20000), 1);
    EXPECT_NE(program.Errors().find("Skin"), std::string::npos) << program.Errors();
    EXPECT_EQ(FindWindowW(nullptr, kServerlinkTitle), nullptr);
}

// A language library beside the program's libraries: string 900 decides
// whether it serves, and its string 100 is then the program's title.
TEST_F(StartTest, ALanguageLibraryOfThisVersionNamesTheKeyAndTheWindow)
{
    const LPCWSTR resourceKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\App\\Resource";
    SetText(resourceKey, u"Folder", m_dir.Wide("res"), HKEY_LOCAL_MACHINE);
    const auto library = [&](const std::string& language, const std::string& version, const std::string& title) {
        fs::create_directories(m_dir.Path() / "res" / language);
        std::ofstream(m_dir.Path() / "res" / language / ("serverlink" + language + ".DLL"))
            << "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\nSTRINGTABLE\nBEGIN\n    900 \"" << version
            << "\"\n    100 \"" << title << "\"\nEND\n";
    };
    library("QZA", "4.0.0.0", "Brellin Link");
    library("QZB", "3.9.0.0", "Old Link");

    const auto run = [&](const char16_t* language, const char16_t* title) {
        SetText(resourceKey, u"Language", language, HKEY_CURRENT_USER);
        CProgramRun program(SERVERLINK_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
        const HWND window = WaitForWindowOf(program.Pid(), title, 20000);
        ASSERT_NE(window, nullptr) << program.Errors();
        AskToExit(window);
        EXPECT_EQ(program.Wait(20000), 0) << program.Errors();
    };
    run(u"QZA", u"Brellin Link");
    EXPECT_EQ(StoredDword(u"Software\\Orvane\\Brellin Link", u"AddToBin"), 1u);
    EXPECT_EQ(StoredDword(u"Software\\Orvane\\Serverlink", u"AddToBin"), 0xFFFFFFFFu);
    // Built for another version: the program's own texts stay.
    run(u"QZB", kServerlinkTitle);
    EXPECT_EQ(StoredDword(u"Software\\Orvane\\Serverlink", u"AddToBin"), 1u);
    EXPECT_EQ(StoredDword(u"Software\\Orvane\\Old Link", u"AddToBin"), 0xFFFFFFFFu);
}

} // namespace
