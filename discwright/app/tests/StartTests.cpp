// Two starts of the program, headless: the second hands its command line
// to the first and ends.
#include "discwright/app/tests/StartRun.h"

#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/WindowPlacement.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr const char16_t* kTitle = u"Orvane Discwright";

// The record as the first instance wrote it: u32 size, then the bytes.
std::vector<std::vector<unsigned char>> ReadRecords(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<unsigned char>> records;
    uint32_t size = 0;
    while (in.read(reinterpret_cast<char*>(&size), 4)) {
        std::vector<unsigned char> bytes(size);
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        records.push_back(bytes);
    }
    return records;
}

std::vector<unsigned char> Expected(const std::vector<std::u16string>& arguments)
{
    std::vector<unsigned char> bytes(4);
    const auto count = static_cast<uint32_t>(arguments.size());
    std::memcpy(bytes.data(), &count, 4);
    for (const std::u16string& argument : arguments) {
        const auto* p = reinterpret_cast<const unsigned char*>(argument.c_str());
        bytes.insert(bytes.end(), p, p + 2 * (argument.size() + 1));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

class StartTest : public ::testing::Test {
protected:
    // The named objects and the bus live in the user's runtime folder: each
    // test gets its own, so tests running side by side do not meet.
    void SetUp() override
    {
        std::filesystem::create_directory(m_dir.Path() / "run");
        std::filesystem::permissions(m_dir.Path() / "run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", m_dir.Narrow("run").c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> Environment(
        std::vector<std::pair<std::string, std::string>> more = {}) const
    {
        more.emplace_back("SUITE_DISPLAY", "headless");
        more.emplace_back("XDG_RUNTIME_DIR", m_dir.Narrow("run"));
        more.emplace_back("SUITE_USER_REGISTRY", m_dir.Narrow("user.db"));
        more.emplace_back("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db"));
        more.emplace_back("DISCWRIGHT_PROBE_RECORD", m_dir.Narrow("records"));
        return more;
    }
    std::string Errors(const char* name) const { return m_dir.Narrow(name); }

    CTempDir m_dir;
};

TEST_F(StartTest, ASecondStartHandsItsArgumentsToTheFirstUnchanged)
{
    CProgramRun first(START_PROBE, {}, Environment(), Errors("first"));
    const HWND window = WaitForWindowOf(first.Pid(), kTitle, 60000);
    ASSERT_NE(window, nullptr) << first.Errors();

    const std::vector<std::u16string> arguments { u"-Continue", u"C:\\a b.qmp", u"", u"  ", u"映像 ディスク.qmp" };
    {
        CProgramRun second(START_PROBE, { "-Continue", "C:\\a b.qmp", "", "  ", "映像 ディスク.qmp" }, Environment(),
            Errors("second"));
        EXPECT_EQ(second.Wait(10000), 0) << second.Errors();
    }
    // Minimised, it is restored; with no argument the record is empty.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    {
        CProgramRun second(START_PROBE, {}, Environment(), Errors("third"));
        EXPECT_EQ(second.Wait(10000), 0) << second.Errors();
    }
    EXPECT_FALSE(IsIconic(window));

    const auto records = ReadRecords(m_dir.Narrow("records"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], Expected(arguments));
    EXPECT_TRUE(records[1].empty());
    EXPECT_EQ(Expected({ u"-Continue", u"C:\\a b.qmp" }).size(), 48u);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.Wait(10000), 0);
}

// A window of another program with the caption; what it is sent.
std::vector<ULONG_PTR> g_received;
LRESULT ImpostorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        g_received.push_back(reinterpret_cast<const COPYDATASTRUCT*>(lParam)->dwData);
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(StartTest, AWindowOfAnotherProgramWithTheCaptionGetsNothing)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = ImpostorProc;
    windowClass.lpszClassName = u"Impostor";
    RegisterClassW(&windowClass);
    const HWND impostor = CreateWindowExW(0, u"Impostor", kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(impostor, nullptr);
    // As though a first instance held the mutex but had no window.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mutex_Orvane_Discwright");
    ASSERT_NE(mutex, nullptr);

    CProgramRun second(START_PROBE, { "x.qmp" }, Environment({ { "DISCWRIGHT_PROBE_WINDOW_WAIT", "1500" } }),
        Errors("second"));
    EXPECT_NE(second.Wait(10000), 0);
    EXPECT_NE(second.Errors().find("not handed over"), std::string::npos) << second.Errors();
    EXPECT_TRUE(g_received.empty());
    CloseHandle(mutex);
    DestroyWindow(impostor);
}

TEST_F(StartTest, AFirstInstanceStillStartingIsWaitedFor)
{
    CProgramRun first(START_PROBE, {}, Environment({ { "DISCWRIGHT_PROBE_START_DELAY", "3000" } }), Errors("first"));
    // The second starts once the first holds the mutex (on a loaded machine
    // a fixed pause can let the second come first and take the first's part).
    HANDLE held = nullptr;
    WaitUntil([&] { return (held = OpenMutexW(SYNCHRONIZE, FALSE, u"Mutex_Orvane_Discwright")) != nullptr; },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_NE(held, nullptr) << first.Errors();
    CloseHandle(held);
    CProgramRun second(START_PROBE, { "late.qmp" }, Environment(), Errors("second"));
    EXPECT_EQ(second.Wait(15000), 0) << second.Errors();
    const auto records = ReadRecords(m_dir.Narrow("records"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], Expected({ u"late.qmp" }));
    const HWND window = WaitForWindowOf(first.Pid(), kTitle, 10000);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.Wait(10000), 0);
}

TEST_F(StartTest, AHungFirstInstanceMakesTheSecondGiveUp)
{
    CProgramRun first(START_PROBE, {}, Environment({ { "DISCWRIGHT_PROBE_HANG", "6000" } }), Errors("first"));
    ASSERT_NE(WaitForWindowOf(first.Pid(), kTitle, 60000), nullptr) << first.Errors();
    const auto start = std::chrono::steady_clock::now();
    CProgramRun second(START_PROBE, { "a.qmp" }, Environment({ { "DISCWRIGHT_PROBE_SEND_TIMEOUT", "1500" } }),
        Errors("second"));
    EXPECT_EQ(second.Wait(10000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(second.Errors().find("does not answer"), std::string::npos) << second.Errors();
}

// A first instance that is stopped holds its mutex and answers nothing on
// the bus: the second gives up after its ten seconds by the clock, however
// its looks for the window go.
TEST_F(StartTest, AStoppedFirstInstanceMakesTheSecondGiveUpInTime)
{
    CProgramRun first(START_PROBE, {}, Environment(), Errors("first"));
    ASSERT_NE(WaitForWindowOf(first.Pid(), kTitle, 60000), nullptr) << first.Errors();
    ASSERT_EQ(kill(first.Pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    CProgramRun second(START_PROBE, { "a.qmp" }, Environment(), Errors("second"));
    const int code = second.Wait(30000);
    const auto took = std::chrono::steady_clock::now() - start;
    kill(first.Pid(), SIGCONT);
    EXPECT_EQ(code, 1) << second.Errors();
    // Its ten seconds, and room for starting a process on a busy machine;
    // a second that waited on the stopped one would still be there.
    EXPECT_LT(took, std::chrono::seconds(25)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_NE(second.Errors().find("cannot be found"), std::string::npos) << second.Errors();
    EXPECT_TRUE(ReadRecords(m_dir.Narrow("records")).empty());
}

TEST_F(StartTest, WithoutASkinFolderNothingShowsAndTheReasonGoesToStderr)
{
    const std::filesystem::path copy = m_dir.Path() / "discwright";
    std::filesystem::copy_file(DISCWRIGHT_PROGRAM, copy);
    CProgramRun program(copy.string(), {}, Environment(), Errors("errors"));
    EXPECT_EQ(program.Wait(10000), 1);
    EXPECT_NE(program.Errors().find("Skin"), std::string::npos) << program.Errors();
}

TEST_F(StartTest, AnArgumentThatIsNotUtf8StopsTheStart)
{
    CProgramRun program(DISCWRIGHT_PROGRAM, { "bad\xff" }, Environment(), Errors("errors"));
    EXPECT_EQ(program.Wait(10000), 2);
    EXPECT_NE(program.Errors().find("UTF-8"), std::string::npos);
}

} // namespace
