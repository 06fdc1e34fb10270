// Whole runs of Cardtake, headless: one instance per logon, found by its
// main dialog's property, a start without skins and with a language library.
#include "ingest/cardtake/tests/StartFixture.h"

#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowProperties.h"

#include <algorithm>

namespace {

namespace fs = std::filesystem;

using CardtakeStartTest = CCardtakeStartTest;

TEST_F(CardtakeStartTest, ASecondStartShowsOrRestoresTheFirstActivatesItAndEnds)
{
    CProgramRun first(START_PROBE, {}, Environment(), m_dir.Narrow("first"));
    const HWND window = StartFirst(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetPropW(window, kDialogProperty), reinterpret_cast<HANDLE>(1));
    const int activated = Noted("activated");

    ShowWindow(window, SW_HIDE);
    ASSERT_FALSE(IsWindowVisible(window));
    StartSecond();
    EXPECT_TRUE(PumpUntil([&] { return Noted("activated") == activated + 1; }));
    EXPECT_TRUE(IsWindowVisible(window));

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    StartSecond();
    EXPECT_TRUE(PumpUntil([&] { return Noted("activated") == activated + 2; }));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));

    EXPECT_EQ(ExitCardtake(first, window), 0) << first.Errors();
    // The mutex went with the run: the next start is a first one.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, kMutexName), nullptr);
}

// A window of the test's own (another program), and what it is sent.
std::vector<UINT> g_received;
LRESULT OtherProgramProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_received.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeOtherProgramsWindow(bool withProperty)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = OtherProgramProc;
    windowClass.lpszClassName = u"OtherProgram";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, u"OtherProgram", kCardtakeTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
        200, 100, nullptr, nullptr, nullptr, nullptr);
    if (window != nullptr && withProperty)
        SetPropW(window, kDialogProperty, reinterpret_cast<HANDLE>(1));
    ShowWindow(window, SW_MINIMIZE);
    g_received.clear();
    return window;
}

TEST_F(CardtakeStartTest, WhileTheFirstIsStillStartingTheSecondEndsActivatingNothing)
{
    // As a first Cardtake before its dialog exists: the mutex held, no
    // window with the property; a window of the user's without it.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    ASSERT_NE(mutex, nullptr);
    const HWND window = MakeOtherProgramsWindow(false);
    ASSERT_NE(window, nullptr);

    StartSecond();
    PumpUntil([] { return false; }, 200); // anything posted has arrived
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(std::count(g_received.begin(), g_received.end(), WM_SYSCOMMAND), 0);
    EXPECT_EQ(std::count(g_received.begin(), g_received.end(), WM_ACTIVATE), 0);
    CloseHandle(mutex);
    DestroyWindow(window);
}

TEST_F(CardtakeStartTest, AnotherProgramsWindowWithThePropertyIsPassedOver)
{
    const HWND other = MakeOtherProgramsWindow(true);
    ASSERT_NE(other, nullptr);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    ASSERT_NE(mutex, nullptr);
    StartSecond();
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsIconic(other));
    EXPECT_EQ(std::count(g_received.begin(), g_received.end(), WM_SYSCOMMAND), 0);
    CloseHandle(mutex);

    // With the real first running beside it, the first is the one restored.
    CProgramRun first(START_PROBE, {}, Environment(), m_dir.Narrow("first"));
    const HWND window = StartFirst(first);
    ASSERT_NE(window, nullptr);
    const int activated = Noted("activated");
    ShowWindow(window, SW_MINIMIZE);
    StartSecond();
    EXPECT_TRUE(PumpUntil([&] { return Noted("activated") == activated + 1; }));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsIconic(other));
    EXPECT_EQ(std::count(g_received.begin(), g_received.end(), WM_SYSCOMMAND), 0);
    EXPECT_EQ(ExitCardtake(first, window), 0) << first.Errors();
    DestroyWindow(other);
}

TEST_F(CardtakeStartTest, WithoutASkinFolderNothingShowsAndTheReasonGoesToStderr)
{
    const fs::path copy = m_dir.Path() / "cardtake";
    fs::copy_file(CARDTAKE_PROGRAM, copy);
    CProgramRun program(copy.string(), {}, Environment(), m_dir.Narrow("errors"));
    EXPECT_EQ(program.Wait(30000), 1);
    EXPECT_NE(program.Errors().find("Skin"), std::string::npos) << program.Errors();
    EXPECT_EQ(FindWindowW(nullptr, kCardtakeTitle), nullptr);
}

void SetText(LPCWSTR key, LPCWSTR name, const std::u16string& text, HKEY root)
{
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr), ERROR_SUCCESS);
    RegSetValueExW(made, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
        static_cast<DWORD>(2 * text.size() + 2));
    RegCloseKey(made);
}

// A language library beside the program's: string 171 decides whether it
// serves, and its string 104 then names the main dialog.
TEST_F(CardtakeStartTest, ALanguageLibraryServesOnlyWhenItsVersionStringIsTheProgramsOwn)
{
    const LPCWSTR resourceKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\App\\Resource";
    SetText(resourceKey, u"Folder", m_dir.Wide("res"), HKEY_LOCAL_MACHINE);
    const auto library = [&](const std::string& language, const std::string& version, const std::string& title) {
        fs::create_directories(m_dir.Path() / "res" / language);
        std::ofstream(m_dir.Path() / "res" / language / ("cardtake" + language + ".DLL"))
            << "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\nSTRINGTABLE\nBEGIN\n    171 \"" << version
            << "\"\n    104 \"" << title << "\"\nEND\n";
    };
    library("QZA", "2.0.0.0", "Brellin Take");
    library("QZB", "1.9.0.0", "Old Take");

    const auto run = [&](const char16_t* language, const char16_t* title) {
        SetText(resourceKey, u"Language", language, HKEY_CURRENT_USER);
        CProgramRun program(CARDTAKE_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
        const HWND window = WaitForMainDialog(program.Pid());
        ASSERT_NE(window, nullptr) << program.Errors();
        // The title follows the property in the dialog's start.
        EXPECT_TRUE(PumpUntil([&] {
            WCHAR shown[64] {};
            GetWindowTextW(window, shown, 64);
            return std::u16string(shown) == title;
        })) << "the title stays another";
        EXPECT_EQ(ExitCardtake(program, window), 0) << program.Errors();
    };
    run(u"QZA", u"Brellin Take");
    // Built for another version: the program's own texts stay.
    run(u"QZB", kCardtakeTitle);
}

} // namespace
