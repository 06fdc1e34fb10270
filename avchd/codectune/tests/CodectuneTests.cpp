// Codectune in the test's own process, headless: the KX codec's dialog
// answered from a thread timer as a user would, codec doubles that describe
// themselves otherwise or refuse the configuration, no codec at all; and
// the program itself started while another instance runs.
#include "avchd/codectune/Codectune.h"
#include "makerlibs/frameforge/KxCodecDriver.h"
#include "makerlibs/kxcodec/KxCodec.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/SharedMessageBoxes.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Defined with the program's resources; SetUp registers them so that string 102 can be loaded
// here.
std::span<const CEmbeddedScript> CodectuneResourceScripts();

namespace {

constexpr FOURCC kVidc = mmioFOURCC('V', 'I', 'D', 'C');

// What the user does in the codec's dialog, and what the timer saw there.
struct CDialogAnswer {
    int choose { -1 }; // the step to pick; -1 presses Cancel
    // Set by the first tick that finds the dialog; later ticks of the same run then leave it
    // alone.
    bool seen { false };
    // Stays -1 until the dialog is seen, which is also what CB_GETCURSEL gives when nothing is
    // selected.
    int shownStep { -1 };
    bool ownerIsTheToolWindow { false };
    bool ownerDisabled { false };
};
// A timer callback gets no pointer of the caller's, so Run passes the answer through this global
// and clears it when the run is over.
CDialogAnswer* g_answer = nullptr;

// Reads at most 255 characters, enough for the dialog title that Tick compares.
std::string WindowText(HWND window)
{
    char16_t text[256] {};
    GetWindowTextW(window, text, 256);
    std::string out;
    Utf16ToUtf8(text, out);
    return out;
}

// Run's timer belongs to the thread, not to a window, so the codec dialog's own message loop calls
// this while CodectuneMain is still blocked inside it. Ticks that find another active window, or
// none, do nothing and wait for the next.
void Tick(HWND, UINT, UINT_PTR, DWORD)
{
    const HWND active = GetActiveWindow();
    if (g_answer == nullptr || g_answer->seen || active == nullptr || WindowText(active) != "Orvane KX Settings")
        return;
    // Marked before any message is sent, so a tick that arrives while the dialog handles the click
    // cannot answer a second time.
    g_answer->seen = true;
    const HWND list = GetDlgItem(active, IDC_KX_PRESET);
    g_answer->shownStep = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
    const HWND owner = GetWindow(active, GW_OWNER);
    RECT r {};
    GetWindowRect(owner, &r);
    // Equal edges mean a window of 0 x 0, and the lookup by class and title shows that the owner
    // is the one CodectuneMain made.
    g_answer->ownerIsTheToolWindow
        = owner != nullptr && owner == FindWindowA("Codectune", "Codectune") && r.right == r.left && r.bottom == r.top;
    g_answer->ownerDisabled = owner != nullptr && !IsWindowEnabled(owner);
    if (g_answer->choose >= 0) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(g_answer->choose), 0);
        SendMessageW(GetDlgItem(active, IDOK), BM_CLICK, 0, 0);
    } else {
        SendMessageW(GetDlgItem(active, IDCANCEL), BM_CLICK, 0, 0);
    }
}

// Codec doubles: another description, or the right one and a refusal.
std::optional<BITMAPINFOHEADER> g_queried;
// Tells whether the compress query came with an output format; ConfigureCodec passes none.
bool g_queriedWithOutput = false;
LRESULT DoubleInfo(LPARAM info, const char16_t* description)
{
    auto* filled = reinterpret_cast<ICINFO*>(info);
    *filled = ICINFO {};
    // copy writes no terminator; the zeroed structure supplies it, and ConfigureCodec depends on
    // it to measure the description.
    std::u16string(description).copy(filled->szDescription, 64);
    // A size other than 0 is what ICGetInfo's caller takes for success.
    return sizeof(ICINFO);
}
// The driver procedure both doubles share. It accepts opening and any input format, so ICLocate
// settles on it, and leaves the description and the configure reply to the caller.
LRESULT DoubleProc(DWORD_PTR, UINT message, LPARAM lParam1, LPARAM lParam2, const char16_t* description,
    LRESULT configure)
{
    switch (message) {
    case DRV_OPEN:
        return 1;
    case DRV_CLOSE:
        return 1;
    case ICM_COMPRESS_QUERY:
        // Copied, because the caller's header is a local that is gone by the time the test looks
        // at it.
        g_queried = *reinterpret_cast<const BITMAPINFOHEADER*>(lParam1);
        g_queriedWithOutput = lParam2 != 0;
        return ICERR_OK;
    case ICM_GETINFO:
        return DoubleInfo(lParam1, description);
    case ICM_CONFIGURE:
        return configure;
    default:
        return ICERR_UNSUPPORTED;
    }
}
// Would accept the configuration, so the description alone can make the run fail. Its text starts
// with the expected one, which a comparison of the beginning would let through.
LRESULT OtherDescription(DWORD_PTR id, HDRVR, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    return DoubleProc(id, message, lParam1, lParam2, u"Orvane KX2", ICERR_OK);
}
// Has the expected description, so the run gets as far as the configure message and fails on its
// reply.
LRESULT RefusesConfiguration(DWORD_PTR id, HDRVR, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    return DoubleProc(id, message, lParam1, lParam2, u"Orvane KX", ICERR_UNSUPPORTED);
}

// Gives each test a registry of its own, an empty list of message boxes and, at the end, no
// installed codec, so that no test sees the step or the driver of another.
class Codectune : public testing::Test {
protected:
    void SetUp() override
    {
        // The store lies in the fixture's temporary folder, so a test starts without a preset.
        setenv("SUITE_USER_REGISTRY", m_store.Narrow("user.db").c_str(), 1);
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(CodectuneResourceScripts(), error)) << error;
        // Takes away boxes left from before, which BoxTexts would otherwise report as this test's.
        CHeadlessMessageBoxes::Take();
        g_queried.reset();
    }
    void TearDown() override
    {
        // Installed codecs outlast a test within the process, so the handler is removed here even
        // when an assertion ended the test early.
        ICRemove(kVidc, kKxCodecHandler, 0);
        unsetenv("SUITE_USER_REGISTRY");
    }
    // Plays one whole start of the program, with the timer running to answer a dialog if one comes
    // up, and gives CodectuneMain's result.
    int Run(CDialogAnswer* answer)
    {
        g_answer = answer;
        // Without a window the id passed in is ignored; the returned one is what KillTimer needs.
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, &Tick);
        const int result = CodectuneMain(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
        KillTimer(nullptr, timer);
        g_answer = nullptr;
        // A program registers its class once; each run here is a program.
        UnregisterClassW(u"Codectune", GetModuleHandleW(nullptr));
        return result;
    }
    // Empty when the key or the value is missing or the value is not a DWORD, so a missing step
    // can be told from step 0.
    static std::optional<DWORD> Preset()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKxSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD value = 0;
        DWORD bytes = sizeof value;
        DWORD type = 0;
        const LONG read = RegQueryValueExW(key, u"preset", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
        RegCloseKey(key);
        return read == ERROR_SUCCESS && type == REG_DWORD ? std::optional<DWORD>(value) : std::nullopt;
    }
    static void SetPreset(DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKxSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(key, u"preset", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    // Takes the records as it reads them, so a call reports just the boxes shown since the one
    // before; it also checks that each had a plain OK button.
    static std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take()) {
            std::string text;
            box.text.ToUtf8(text);
            texts.push_back(text);
            EXPECT_EQ(box.flags, unsigned { MB_OK });
        }
        return texts;
    }

    CIsolatedRuntime m_runtime;
    CTempDir m_store;
};

TEST_F(Codectune, TheKxCodecsDialogOpensOverTheToolWindowAndSavesTheStepChosen)
{
    ASSERT_TRUE(RegisterKxCodec());
    ASSERT_FALSE(Preset().has_value());
    // Step 0 differs from the default 2, so the saved value proves that the choice was stored.
    CDialogAnswer pick { 0 };
    EXPECT_EQ(Run(&pick), 1);
    EXPECT_TRUE(pick.seen);
    EXPECT_EQ(pick.shownStep, 2) << "the missing step was written as 2 first";
    EXPECT_TRUE(pick.ownerIsTheToolWindow);
    EXPECT_TRUE(pick.ownerDisabled) << "the dialog is modal to it";
    EXPECT_EQ(Preset(), std::optional<DWORD>(0));
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(FindWindowA("Codectune", "Codectune"), nullptr) << "the tool window goes with the run";
    // Cancel keeps the step; a step that is there is not written over.
    CDialogAnswer cancel { -1 };
    // The second run shows 0, the step saved by the first, and not the default.
    EXPECT_EQ(Run(&cancel), 1);
    EXPECT_TRUE(cancel.seen);
    EXPECT_EQ(cancel.shownStep, 0);
    EXPECT_EQ(Preset(), std::optional<DWORD>(0));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(Codectune, ACodecOfAnotherDescriptionOneThatRefusesOrNoneShowsMessage102)
{
    // Not the default 2, so a run that wrote over a step already there would be noticed.
    SetPreset(3);
    const struct {
        const char* name;
        DRIVERPROC proc;
    } cases[] = { { "no codec", nullptr }, { "another description", &OtherDescription },
        { "configuration refused", &RefusesConfiguration } };
    for (const auto& c : cases) {
        // The first case installs nothing, which leaves ICLocate without a driver for this
        // handler.
        if (c.proc != nullptr) {
            ASSERT_TRUE(ICInstall(kVidc, kKxCodecHandler, reinterpret_cast<LPARAM>(c.proc), nullptr, ICINSTALL_FUNCTION));
        }
        CDialogAnswer none;
        EXPECT_EQ(Run(&none), 0) << c.name;
        EXPECT_EQ(BoxTexts(), std::vector<std::string> { "KX Codec can not be used." }) << c.name;
        EXPECT_EQ(Preset(), std::optional<DWORD>(3)) << c.name;
        // Each double goes before the next is installed, so a case meets its own driver and no
        // earlier one.
        ICRemove(kVidc, kKxCodecHandler, 0);
    }
    // The codec was asked about a 1920 x 1080 frame of 32-bit RGB and no
    // output format.
    ASSERT_TRUE(g_queried.has_value());
    // What is left here is the query of the last double, as each query replaces the one before.
    EXPECT_EQ(g_queried->biSize, 40u);
    EXPECT_EQ(g_queried->biWidth, 1920);
    EXPECT_EQ(g_queried->biHeight, 1080);
    EXPECT_EQ(g_queried->biBitCount, 32);
    EXPECT_EQ(g_queried->biCompression, 0u);
    EXPECT_EQ(g_queried->biSizeImage, 0u);
    EXPECT_FALSE(g_queriedWithOutput);
}

TEST_F(Codectune, TheKxDriverTakesRgbFramesOfEvenSizeForCompression)
{
    ASSERT_TRUE(RegisterKxCodec());
    // The first two are taken, a negative height (rows stored top down) among them; each of the
    // others spoils one thing: the depth, an even width, the compression or a width above 0.
    const struct {
        LONG width;
        LONG height;
        WORD bits;
        DWORD compression;
        bool taken;
    } cases[] = { { 1920, 1080, 32, 0, true }, { 1920, -1080, 24, 0, true }, { 1920, 1080, 16, 0, false },
        { 1919, 1080, 32, 0, false }, { 1920, 1080, 32, mmioFOURCC('a', 'p', 'c', 'n'), false }, { 0, 1080, 32, 0, false } };
    for (const auto& c : cases) {
        BITMAPINFOHEADER input {};
        input.biWidth = c.width;
        input.biHeight = c.height;
        input.biBitCount = c.bits;
        input.biCompression = c.compression;
        const HIC hic = ICLocate(kVidc, kKxCodecHandler, &input, nullptr, ICMODE_COMPRESS);
        EXPECT_EQ(hic != nullptr, c.taken) << c.width << "x" << c.height << " " << c.bits;
        if (hic != nullptr) {
            // With -1 in place of a window the message asks whether there is a dialog and opens
            // none, so no timer has to answer it.
            EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, static_cast<DWORD_PTR>(-1), 0), ICERR_OK) << "it has a dialog";
            ICClose(hic);
        }
    }
}

TEST_F(Codectune, ASecondStartEndsAtOnceWithZero)
{
    CSharedMessageBoxFolder boxes;
    // Held by this process for as long as the program runs, so the program finds the name taken.
    const HANDLE running = CreateMutexA(nullptr, TRUE, kCodectuneMutexName);
    ASSERT_NE(running, nullptr);
    CProgramRun second(CODECTUNE_PROGRAM, {}, {}, m_store.Narrow("errors.txt"));
    EXPECT_EQ(second.Wait(60000), 0) << second.Errors();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(Preset().has_value()) << "it ended before anything else";
    CloseHandle(running);
}

} // namespace
