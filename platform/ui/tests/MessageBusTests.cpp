/*
 * Lets real processes reach each other's windows, kernel objects and pipes, and checks the frames
 * that carry the window traffic over Unix sockets. A typical test forks a process that owns a
 * window and pumps messages, waits on a pipe for its window handle, then forks a second process
 * that looks the window up or sends to it. The children report through their exit codes, which the
 * test collects with Join. Signals must be created before the fork, and the ready signal must be
 * awaited before the window is used. The fixture points XDG_RUNTIME_DIR at a folder of its own, so
 * sockets of other runs are not seen.
 */
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/RuntimeFolder.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/BusSocket.h"
#include "platform/ui/LastActivePopup.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child reports the first check that failed by its line number.
#define CHILD_CHECK(condition)                                                        \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, \
                #condition);                                                          \
            return 1;                                                                 \
        }                                                                             \
    } while (0)

constexpr LPCWSTR kMainClass = u"Suite.BusTest.Main";
// 15 characters long; the window text checks count on that length.
constexpr LPCWSTR kMainTitle = u"Bus main window";
// Sent and compared with sizeof, so the terminator travels too: 19 bytes in all.
constexpr char kCopyBytes[] = "hello over the bus";

// A one-way pipe a child writes a number into once it is ready.
class CSignal {
public:
    // Has to run before the fork, so that parent and child hold the same pipe.
    CSignal() { EXPECT_EQ(pipe(m_fds), 0); }
    ~CSignal()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    CSignal(const CSignal&) = delete;
    CSignal& operator=(const CSignal&) = delete;

    // Numbers stay in the pipe until read, so several may be sent in a row and are received in
    // that order.
    void Send(std::uint32_t value) const { (void)!write(m_fds[1], &value, sizeof value); }
    // Gives nothing on a time-out or a short read; 0 milliseconds makes it a mere look. The
    // waiting process holds the write end as well, so a child that dies before sending shows as a
    // time-out, not as end of file. Each number can be read only once.
    std::optional<std::uint32_t> Wait(int milliseconds = 10000) const
    {
        pollfd pfd { m_fds[0], POLLIN, 0 };
        std::uint32_t value = 0;
        if (poll(&pfd, 1, milliseconds) != 1 || read(m_fds[0], &value, sizeof value) != sizeof value)
            return std::nullopt;
        return value;
    }

private:
    int m_fds[2] { -1, -1 };
};

// Every test gets a runtime folder of its own; its processes are forked
// children with a time limit, waited for with one.
class MessageBusTest : public ::testing::Test {
protected:
    MessageBusTest()
    {
        // The value is copied into a string before setenv, which may invalidate the pointer getenv
        // returned.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            m_oldRuntime = old;
        // Set before any child is forked, so that all processes of a test inherit the same folder.
        setenv("XDG_RUNTIME_DIR", m_runtime.Narrow().c_str(), 1);
    }
    ~MessageBusTest() override
    {
        // Only children that were not joined are still listed. SIGKILL ends a stopped child too,
        // and waitpid then clears it away.
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_oldRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    pid_t Spawn(const std::function<int()>& body)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            // The pending alarm kills a child that hangs, even if the test itself is gone by then.
            alarm(60);
            // Leaves without unwinding, so the child's copies of the fixture and its temporary
            // folder are not destroyed, which would delete the folder under the parent.
            _exit(body());
        }
        m_children.push_back(pid);
        return pid;
    }
    // The child's exit code, or -1 when it did not end in time or was killed.
    int Join(pid_t pid, int milliseconds = 60000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        int status = 0;
        // Asks every 5 milliseconds instead of blocking, so that the time limit can be kept.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                std::erase(m_children, pid);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Once waited for, the pid may be given to a new process; taking it off the list keeps the
        // destructor from killing that one.
        std::erase(m_children, pid);
        // An exit by signal, such as the alarm, counts as -1 and so differs from any code a body
        // can return.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::path BusFolderPath() const { return m_runtime.Path() / "suite-bus"; }

    CTempDir m_runtime;

private:
    std::optional<std::string> m_oldRuntime;
    std::vector<pid_t> m_children;
};

// The window procedure of the main window, in process A.
struct CMainState {
    bool copyChecked { false };
    // 0 until the message is registered; MainProc compares against it only when it is set.
    UINT registered { 0 };
    WPARAM registeredParam { 0 };
    DWORD copySenderPid { 0 };
    DWORD copySenderUid { 0 };
};
// Each forked process has its own copy. Only the one that runs the window fills it in, and the
// test process never sees the values, hence the `done` conditions evaluated in the child.
CMainState g_main;

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        DWORD senderPid = 0;
        // The sender names itself by a window handle in wParam. The process that owns that window
        // must be the one the bus reports as sender.
        GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &senderPid);
        // Asked while the message is being handled, since the answer belongs to the message in
        // hand.
        g_main.copySenderPid = GetBusSenderProcessId();
        g_main.copySenderUid = GetBusSenderUserId();
        const bool bytesMatch = copy && copy->dwData == 42 && copy->cbData == sizeof kCopyBytes
            && std::memcmp(copy->lpData, kCopyBytes, sizeof kCopyBytes) == 0;
        g_main.copyChecked = bytesMatch && senderPid == g_main.copySenderPid && senderPid != 0;
        // The sender gets 0x1234 back only if bytes, size, tag and sender all agreed, so one
        // comparison on its side covers them.
        return g_main.copyChecked ? 0x1234 : 0;
    }
    // The exit code 3 is different from 1 for a failed check and 2 for a server that ran out of
    // time.
    if (message == WM_APP + 1)
        _exit(3);    // dies while its sender waits
    if (message == WM_APP + 2) {
        // Slow: far longer than the short time-out below, with room for a
        // busy machine in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return 7;
    }
    // The number is not known at compile time. Without the first test an unregistered 0 would
    // match WM_NULL.
    if (g_main.registered && message == g_main.registered) {
        g_main.registeredParam = wParam;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateMainWindow()
{
    WNDCLASSW wc;
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = kMainClass;
    // The result is not checked: a process that makes a second main window has already registered
    // the class.
    RegisterClassW(&wc);
    return CreateWindowExW(0, kMainClass, kMainTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
        nullptr, nullptr, nullptr);
}

void Pump(const std::function<bool()>& done, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // milliseconds.
    while (!done() && GetTickCount() - start < milliseconds) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // Wakes for input, or after 20 milliseconds at the latest, because `done` may depend on a
        // pipe or the clock and not on a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Process A: its main window, minimized, serving until `done`.
int ServeMainWindow(const CSignal& ready, const std::function<bool(HWND)>& done, DWORD milliseconds = 10000)
{
    // Registered before the window exists, so MainProc knows the number when the first post
    // arrives.
    g_main.registered = RegisterWindowMessageW(u"Suite.BusTest.Ping");
    const HWND hwnd = CreateMainWindow();
    CHILD_CHECK(hwnd);
    // Starts minimized so that a restore asked for by another process makes a visible difference.
    ShowWindow(hwnd, SW_MINIMIZE);
    CHILD_CHECK(IsIconic(hwnd));
    // Sent last: the other side may use the window as soon as it has the handle.
    ready.Send(WindowHandleValue(hwnd));
    Pump([&] { return done(hwnd); }, milliseconds);
    // `done` is called once more after the pump, so a condition that reads a signal must remember
    // that it was met.
    return done(hwnd) ? 0 : 2;
}

int RawConnect(const std::filesystem::path& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path always ends in a terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the listener closes the connection without a word (a reset
// when our bytes were left unread).
bool ClosesUnanswered(int fd)
{
    pollfd pfd { fd, POLLIN, 0 };
    char byte = 0;
    // recv gives 0 for an orderly close and -1 for a reset; both count. A byte received is an
    // answer, and silence for 5 seconds is no close, so both give false.
    return poll(&pfd, 1, 5000) == 1 && recv(fd, &byte, 1, 0) <= 0;
}

} // namespace

TEST(BusFrame, ReaderRefusesFieldsThatRunPastThePayload)
{
    CBusWriter writer;
    writer.U32(7).Text(u"abc").Bytes("xy", 2);
    // The reader must take the fields in the order they were written; nothing here asks it what
    // type comes next.
    const CBusFrame frame = writer.Frame(EBusFrame::Request);
    CBusReader in(frame.payload);
    EXPECT_EQ(in.U32(), 7u);
    EXPECT_EQ(in.Text(), u"abc");
    EXPECT_EQ(in.Bytes(), (std::vector<BYTE> { 'x', 'y' }));
    EXPECT_TRUE(in.Done());

    struct CCase {
        const char* what;
        std::vector<BYTE> payload;
    };
    // Each payload begins with a 32-bit length in bytes, low byte first. The first case claims 9
    // bytes where 2 follow; the second claims 3, which is no whole number of UTF-16 units. The
    // last tempts an addition of offset and length to overflow.
    const CCase cases[] = {
        { "length beyond the end", { 9, 0, 0, 0, 'a', 'b' } },
        { "odd UTF-16 length", { 3, 0, 0, 0, 'a', 'b', 'c' } },
        { "truncated length", { 1, 0 } },
        { "length near 4 GiB", { 0xFF, 0xFF, 0xFF, 0xFF } },
    };
    for (const CCase& c : cases) {
        CBusReader bad(c.payload);
        EXPECT_FALSE(bad.Text()) << c.what;
        EXPECT_FALSE(bad.U32()) << c.what << ": a failed reader stays failed";
        EXPECT_FALSE(bad.Done()) << c.what;
    }
}

TEST(BusFrame, SocketDropsOversizedAndUnknownFrames)
{
    struct CCase {
        const char* what;
        std::uint32_t type;
        std::uint32_t length;
    };
    // The last case is built from LastActivePopup, the highest frame type; a type added after it
    // has to take its place here.
    const CCase cases[] = {
        { "above 64 MiB", static_cast<std::uint32_t>(EBusFrame::Send), kMaxBusPayload + 1 },
        { "unknown type", 0, 0 },
        { "unknown type past the last", static_cast<std::uint32_t>(EBusFrame::LastActivePopup) + 1, 0 },
    };
    for (const CCase& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        CBusSocket reader(fds[0]);
        // Only the 8 header bytes are written. The 2 second limit below keeps a reader that waits
        // for a payload from hanging the test.
        const std::uint32_t header[2] { c.type, c.length };
        ASSERT_EQ(write(fds[1], header, sizeof header), static_cast<ssize_t>(sizeof header));
        EXPECT_FALSE(reader.Read(std::chrono::steady_clock::now() + std::chrono::seconds(2))) << c.what;
        close(fds[1]);
    }
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The two objects hold the descriptors from here on, so this part closes none by hand.
    CBusSocket a(fds[0]);
    CBusSocket b(fds[1]);
    CBusWriter writer;
    ASSERT_TRUE(a.Write(writer.U32(5).Frame(EBusFrame::Reply), std::nullopt));
    const std::optional<CBusFrame> frame = b.Read(std::nullopt);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, EBusFrame::Reply);
    // One 32-bit number makes 4 bytes; the header is not part of the payload.
    EXPECT_EQ(frame->payload.size(), 4u);
    a.Close();
    EXPECT_FALSE(b.Read(std::nullopt)) << "a closed peer ends the read";
}

TEST_F(MessageBusTest, SecondProcessFindsSendsPostsAndRestoresTheFirst)
{
    CSignal aReady;
    const pid_t a = Spawn([&] {
        // All of this must hold at the same time before the first process ends with 0. It can only
        // be judged there, where the window and g_main live.
        return ServeMainWindow(aReady, [](HWND hwnd) {
            return g_main.copyChecked && g_main.registeredParam == 77 && !IsIconic(hwnd)
                && GetForegroundWindow() == hwnd && GetActiveWindow() == hwnd
                && g_main.copySenderUid == geteuid();
        });
    });
    // Awaited before the second fork, so that the child's copy of memory already holds the handle.
    const std::optional<std::uint32_t> aWindow = aReady.Wait();
    ASSERT_TRUE(aWindow);

    const pid_t b = Spawn([&] {
        // B has a window of its own to name itself by in WM_COPYDATA.
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"Suite.BusTest.Second";
        RegisterClassW(&wc);
        const HWND self = CreateWindowExW(0, u"Suite.BusTest.Second", u"second", WS_OVERLAPPED, 0, 0, 10, 10,
            nullptr, nullptr, nullptr, nullptr);
        CHILD_CHECK(self);

        const HWND found = FindWindowW(kMainClass, nullptr);
        CHILD_CHECK(WindowHandleValue(found) == *aWindow);
        // Titles are matched without regard to case.
        CHILD_CHECK(FindWindowW(nullptr, u"BUS MAIN WINDOW") == found);
        CHILD_CHECK(FindWindowW(kMainClass, u"another title") == nullptr);
        // The search goes on after the window just found, and there is no second one of this
        // class.
        CHILD_CHECK(FindWindowExW(nullptr, found, kMainClass, nullptr) == nullptr);
        bool enumerated = false;
        // The callback captures nothing, so the result travels through the LPARAM. It looks the
        // window up again from inside the enumeration, so nested bus calls are covered too.
        EnumWindows([](HWND hwnd, LPARAM seen) {
            *reinterpret_cast<bool*>(seen) |= WindowHandleValue(hwnd) == WindowHandleValue(FindWindowW(kMainClass, nullptr));
            return TRUE;
        }, reinterpret_cast<LPARAM>(&enumerated));
        CHILD_CHECK(enumerated);
        CHILD_CHECK(IsWindow(found));
        DWORD owner = 0;
        CHILD_CHECK(GetWindowThreadProcessId(found, &owner) != 0);
        CHILD_CHECK(owner == static_cast<DWORD>(a));
        WCHAR title[64] {};
        CHILD_CHECK(GetWindowTextW(found, title, 64) == 15 && std::u16string(title) == kMainTitle);
        // Room for 4 characters holds 3 and the terminator, so the title is cut to its first word
        // and 3 is returned.
        CHILD_CHECK(GetWindowTextW(found, title, 4) == 3 && std::u16string(title) == u"Bus");
        CHILD_CHECK(IsIconic(found) && IsWindowVisible(found));

        COPYDATASTRUCT copy { 42, sizeof kCopyBytes, const_cast<char*>(kCopyBytes) };
        CHILD_CHECK(SendMessageW(found, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&copy))
            == 0x1234);
        // The text is a pointer into this process and means nothing in the other, so the send is
        // refused. WM_COPYDATA above works because its bytes are carried across.
        CHILD_CHECK(SendMessageW(found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")) == 0
            && GetLastError() == ERROR_INVALID_PARAMETER);
        ShowWindow(found, SW_RESTORE);
        CHILD_CHECK(!IsIconic(found));
        CHILD_CHECK(SetForegroundWindow(found));
        // Last, since A ends once it has it.
        CHILD_CHECK(PostMessageW(found, RegisterWindowMessageW(u"suite.bustest.ping"), 77, 0));
        return 0;
    });
    // The second process is joined first, since the first ends only after the other's last post.
    EXPECT_EQ(Join(b), 0) << "the second process";
    EXPECT_EQ(Join(a), 0) << "the first process saw the data, the sender, the post and its restore";
}

TEST_F(MessageBusTest, SendsEndOnTimeOutAndWhenTheOwnerDies)
{
    CSignal aReady;
    // The condition never holds, so this process stays until it is told to die or the fixture
    // kills it.
    Spawn([&] { return ServeMainWindow(aReady, [](HWND) { return false; }, 15000); });
    const std::optional<std::uint32_t> aWindow = aReady.Wait();
    ASSERT_TRUE(aWindow);
    const pid_t b = Spawn([&] {
        const HWND found = WindowHandleFromValue(*aWindow);
        // A value no handler returns, to show that a timed-out send leaves the result alone.
        DWORD_PTR result = 99;
        const auto start = std::chrono::steady_clock::now();
        CHILD_CHECK(!SendMessageTimeoutW(found, WM_APP + 2, 0, 0, SMTO_NORMAL, 200, &result));
        CHILD_CHECK(GetLastError() == ERROR_TIMEOUT && result == 99);
        // The handler sleeps 3000 milliseconds, so returning within 2500 means the caller did not
        // wait for it; the gap above 200 allows for a busy machine.
        CHILD_CHECK(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500));
        // A's thread is still in the slow call; this one waits behind it.
        CHILD_CHECK(SendMessageTimeoutW(found, WM_APP + 2, 0, 0, SMTO_NORMAL, 30000, &result) && result == 7);
        CHILD_CHECK(SendMessageW(found, WM_APP + 1, 0, 0) == 0);    // A dies handling it
        CHILD_CHECK(!IsWindow(found));
        CHILD_CHECK(!PostMessageW(found, WM_APP, 0, 0) && GetLastError() == ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    });
    EXPECT_EQ(Join(b), 0);
}

// A stopped process takes no connections: once its listener's queue is
// full a connect would wait as long as it stays stopped. Lookups give up at
// their own time limit, and by a caller's CBusTimeLimit when that is sooner.
TEST_F(MessageBusTest, AStoppedPeerCostsALookupNoMoreThanItsTime)
{
    CSignal aReady;
    const pid_t a = Spawn([&] { return ServeMainWindow(aReady, [](HWND) { return false; }, 20000); });
    ASSERT_TRUE(aReady.Wait());
    ASSERT_EQ(kill(a, SIGSTOP), 0);
    // The queue filled as by many lookups before.
    std::vector<int> queued;
    // The upper bound only ends the loop if the queue never fills; normally the first failed
    // connect does.
    for (int i = 0; i < 1024; ++i) {
        // Non-blocking, so a connect to a full queue fails at once. A blocking one would hang
        // here, which is the very situation being set up.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = BusSocketPath(BusFolderPath(), a).string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());
    const pid_t b = Spawn([] {
        const auto start = std::chrono::steady_clock::now();
        CHILD_CHECK(FindWindowW(nullptr, kMainTitle) == nullptr);
        const auto alone = std::chrono::steady_clock::now() - start;
        // The lookup must come back empty-handed by its own limit, with no time limit set by the
        // caller.
        CHILD_CHECK(alone < std::chrono::milliseconds(3500));
        const auto limited = std::chrono::steady_clock::now();
        {
            // The limit is a point in time and holds for the scope of this object, hence the inner
            // block. 300 milliseconds are asked for and 1200 tolerated.
            const CBusTimeLimit limit(limited + std::chrono::milliseconds(300));
            CHILD_CHECK(FindWindowW(nullptr, kMainTitle) == nullptr);
        }
        CHILD_CHECK(std::chrono::steady_clock::now() - limited < std::chrono::milliseconds(1200));
        return 0;
    });
    EXPECT_EQ(Join(b, 10000), 0);
    // Kept open until the second process is finished, so the connections are still there while it
    // looks.
    for (const int fd : queued)
        close(fd);
    kill(a, SIGCONT);
}

TEST_F(MessageBusTest, AnotherUserCannotReachTheWindows)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to a second uid";
    CSignal aReady;
    const pid_t a = Spawn([&] { return ServeMainWindow(aReady, [](HWND) { return false; }, 15000); });
    const std::optional<std::uint32_t> aWindow = aReady.Wait();
    ASSERT_TRUE(aWindow);
    // Open the folders as a careless setup might: the peer check must still hold.
    const std::filesystem::path socketPath = BusSocketPath(BusFolderPath(), a);
    // Others may now pass through both folders and write to the socket, so file permissions no
    // longer keep the second user out and only the check of the peer's user is left.
    chmod(m_runtime.Path().c_str(), 0711);
    chmod(BusFolderPath().c_str(), 0711);
    chmod(socketPath.c_str(), 0666);

    const pid_t other = Spawn([&] {
        // Groups are dropped first and the user last: without root's user id the process could no
        // longer change its groups.
        CHILD_CHECK(setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0
            && setresuid(65534, 65534, 65534) == 0);
        const HWND hwnd = WindowHandleFromValue(*aWindow);
        CHILD_CHECK(FindWindowW(kMainClass, nullptr) == nullptr);
        CHILD_CHECK(!IsWindow(hwnd));
        // Had the message been delivered, the answer would be 7 after 3 seconds.
        CHILD_CHECK(SendMessageW(hwnd, WM_APP + 2, 0, 0) == 0);
        // Straight at the socket: closed without an answer.
        const int fd = RawConnect(socketPath);
        CHILD_CHECK(fd >= 0);
        // A well-formed frame, type and a length of 0, so a close cannot be blamed on its
        // contents.
        const std::uint32_t listWindows[2] { static_cast<std::uint32_t>(EBusFrame::ListWindows), 0 };
        // The listener may have closed already: no SIGPIPE for the child.
        (void)!send(fd, listWindows, sizeof listWindows, MSG_NOSIGNAL);
        CHILD_CHECK(ClosesUnanswered(fd));
        close(fd);
        return 0;
    });
    EXPECT_EQ(Join(other), 0);
}

TEST_F(MessageBusTest, ListenerDropsMalformedFramesAndAnswersRequests)
{
    CSignal aReady;
    const pid_t a = Spawn([&] {
        // Installed in the child before its window is announced, so no request can arrive without
        // a handler.
        SetBusRequestHandler([](DWORD command, const std::vector<BYTE>& bytes, DWORD senderPid) {
            if (command != 5)
                return CBusAnswer { ERROR_NOT_SUPPORTED, {} };
            std::vector<BYTE> reversed(bytes.rbegin(), bytes.rend());
            // Adds 1 if the sender is this child's parent, which is the test process that sends
            // the requests below.
            reversed.push_back(static_cast<BYTE>(senderPid == static_cast<DWORD>(getppid())));
            return CBusAnswer { 0, reversed };
        });
        return ServeMainWindow(aReady, [](HWND) { return false; }, 15000);
    });
    ASSERT_TRUE(aReady.Wait());
    const std::filesystem::path socketPath = BusSocketPath(BusFolderPath(), a);
    struct stat st {};
    ASSERT_EQ(stat(BusFolderPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No rights at all for group and others, on the socket itself as well as on its folder.
    EXPECT_EQ(st.st_mode & 077, 0u);

    struct CCase {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    // The words are frame type, payload length and then payload. The cut post carries 4 bytes,
    // room for a window handle and no more; the list request takes no payload but brings 4 bytes.
    const CCase cases[] = {
        { "oversized", { static_cast<std::uint32_t>(EBusFrame::Send), kMaxBusPayload + 1 } },
        { "unknown type", { 77, 0 } },
        { "an answer sent as a question", { static_cast<std::uint32_t>(EBusFrame::Reply), 0 } },
        { "a post cut short", { static_cast<std::uint32_t>(EBusFrame::Post), 4, 0x10001 } },
        { "a list with bytes to spare", { static_cast<std::uint32_t>(EBusFrame::ListWindows), 4, 0 } },
    };
    for (const CCase& c : cases) {
        const int fd = RawConnect(socketPath);
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_EQ(write(fd, c.words.data(), c.words.size() * 4), static_cast<ssize_t>(c.words.size() * 4));
        EXPECT_TRUE(ClosesUnanswered(fd)) << c.what;
        close(fd);
    }

    // Bytes 1, 2, 3 come back as 3, 2, 1, followed by the 1 that marks the sender as the parent.
    // This also needs the listener to have survived every case above.
    const std::optional<CBusAnswer> answer = BusRequest(static_cast<DWORD>(a), 5, { 1, 2, 3 }, 5000);
    ASSERT_TRUE(answer) << "the listener lives on after the bad frames";
    EXPECT_EQ(answer->error, 0u);
    EXPECT_EQ(answer->bytes, (std::vector<BYTE> { 3, 2, 1, 1 })) << "reversed, and the sender known";
    const std::optional<CBusAnswer> unknown = BusRequest(static_cast<DWORD>(a), 6, {}, 5000);
    // A refusal by the handler is still an answer; only its error field tells it from success.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->error, ERROR_NOT_SUPPORTED);
}

TEST_F(MessageBusTest, SocketsOfDeadProcessesAreRemoved)
{
    const std::optional<std::filesystem::path> folder = BusFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, BusFolderPath());
    CSignal bound;
    // A process that dies without removing its socket.
    const pid_t dead = Spawn([&] {
        CBusSocket socket = BusListen(BusSocketPath(*folder, getpid()));
        bound.Send(socket ? 1 : 0);
        // Ends the process on the spot, so the socket object's destructor does not run and the
        // file stays behind.
        _exit(0);
        return 0;
    });
    EXPECT_EQ(bound.Wait(), 1u);
    EXPECT_EQ(Join(dead), 0);
    ASSERT_TRUE(std::filesystem::exists(BusSocketPath(*folder, dead)));
    // The class does not exist; the lookup is made for its side effect of clearing away sockets
    // whose process is gone.
    EXPECT_EQ(FindWindowW(u"Suite.BusTest.Nothing", nullptr), nullptr);
    EXPECT_FALSE(std::filesystem::exists(BusSocketPath(*folder, dead)));
}

namespace {

constexpr char kSquatterObject[] = "Suite.SecondUser.Block";
// The same name as the narrow one above, and the two must stay equal: one builds the file names to
// occupy, the other opens the object.
constexpr LPCWSTR kSquatterObjectWide = u"Suite.SecondUser.Block";
constexpr LPCWSTR kSquatterPipe = u"\\\\.\\pipe\\Suite.SecondUser";

// Every name, in or out of the user's folders, that the layer now or once
// used for the objects, pipes and bus of user `uid`; true for a folder.
std::vector<std::pair<std::filesystem::path, bool>> NamesOfUser(uid_t uid, pid_t busPid,
    const std::filesystem::path& runtime, const std::filesystem::path& home)
{
    const std::string id = std::to_string(uid);
    // The test's objects and those the window layer makes for itself.
    const char* const objects[] = { kSquatterObject, "Suite.SecondUser.Map", "suite.ui.hwnd-counter",
        "suite.ui.registered-messages", "suite.ui.registered-messages.lock" };
    std::vector<std::pair<std::filesystem::path, bool>> names {
        { "/dev/shm/winobj." + id + ".lock", false },
        { "/tmp/suite-" + id, true },
        { "/run/user/" + id, true },
    };
    for (const char* object : objects)
        names.push_back({ "/dev/shm/winobj." + id + "." + object, false });
    for (const std::filesystem::path& folder : { runtime, home / ".suite-runtime" }) {
        // Folders come before what lies in them, because the second user creates the names in list
        // order.
        names.push_back({ folder, true });
        for (const char* sub : { "suite-objects", "suite-pipes", "suite-pipe-locks", "suite-bus" })
            names.push_back({ folder / sub, true });
        names.push_back({ folder / "suite-objects" / "lock", false });
        for (const char* object : objects)
            names.push_back({ folder / "suite-objects" / (std::string("winobj.") + object), false });
        names.push_back({ folder / "suite-pipes" / "Suite.SecondUser", false });
        names.push_back({ folder / "suite-pipe-locks" / "Suite.SecondUser", false });
        // The socket is named after the pid, so the window's process must be forked before this
        // list is made.
        names.push_back({ folder / "suite-bus" / (std::to_string(busPid) + ".sock"), false });
    }
    return names;
}

// The first user's objects, pipe and bus, each reached from a second process.
int UseObjectsPipeAndBus(const std::function<pid_t(const std::function<int()>&)>& spawn,
    const std::function<int(pid_t)>& join)
{
    CHILD_CHECK(UserRuntimeFolder().has_value());
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kSquatterObjectWide);
    // An error of 0 means the mutex was newly made, not found under a name that was already taken.
    CHILD_CHECK(mutex != nullptr && GetLastError() == 0);
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"Suite.SecondUser.Map");
    CHILD_CHECK(mapping != nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
    CHILD_CHECK(view != nullptr);
    const HANDLE pipe = CreateNamedPipeW(kSquatterPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
        0, nullptr);
    CHILD_CHECK(pipe != INVALID_HANDLE_VALUE);
    // Forked after all the objects exist, so the child can open them at once, by name and not by
    // inherited handles.
    const pid_t other = spawn([] {
        const HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, kSquatterObjectWide);
        CHILD_CHECK(opened != nullptr && WaitForSingleObject(opened, 5000) == WAIT_OBJECT_0 && ReleaseMutex(opened));
        const HANDLE shared = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"Suite.SecondUser.Map");
        CHILD_CHECK(shared != nullptr);
        auto* bytes = static_cast<char*>(MapViewOfFile(shared, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
        CHILD_CHECK(bytes != nullptr);
        std::strcpy(bytes, "shared");
        const HANDLE client = CreateFileW(kSquatterPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
            nullptr);
        CHILD_CHECK(client != INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // 5 bytes without a terminator; the zeroed buffer on the other side supplies it.
        CHILD_CHECK(WriteFile(client, "piped", 5, &written, nullptr) && written == 5);
        CHILD_CHECK(FindWindowW(kMainClass, nullptr) != nullptr);
        return 0;
    });
    // The child may connect before this call is reached, which is reported as an error but is just
    // as good.
    CHILD_CHECK(ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    char received[8] {};
    DWORD read = 0;
    CHILD_CHECK(ReadFile(pipe, received, 5, &read, nullptr) && read == 5 && std::string(received) == "piped");
    CHILD_CHECK(join(other) == 0);
    // Read only after the child has ended with 0, so its copy into the mapping is complete.
    CHILD_CHECK(std::string(view) == "shared");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(mutex);
    CloseHandle(pipe);
    return 0;
}

} // namespace

// Another local user who makes every name it can before the first user
// starts blocks none of the first user's objects, pipes or bus: they live
// only in folders nobody else can write to.
TEST_F(MessageBusTest, ASecondUserWhoTakesTheNamesFirstBlocksNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to a second uid";
    CTempDir home;
    const char* oldHome = std::getenv("HOME");
    // Copied because the pointer from getenv may not survive the setenv in the loop.
    const std::string keptHome = oldHome ? oldHome : "";
    const struct {
        const char* where;
        bool xdg;
    } setups[] = { { "XDG_RUNTIME_DIR", true }, { "the home folder", false } };
    // Runs once with the runtime folder named by the variable and once without it, when the home
    // folder has to serve instead.
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.where);
        if (!setup.xdg)
            unsetenv("XDG_RUNTIME_DIR");
        setenv("HOME", home.Narrow().c_str(), 1);

        // The bus's main window waits until the squatter is done; its pid
        // is known to the squatter.
        CSignal go, aReady, stop;
        // Forked first so that its pid is known, but held at `go` until the second user has taken
        // the names.
        const pid_t a = Spawn([&] {
            CHILD_CHECK(go.Wait());
            bool stopped = false;
            // The signal can be read only once, while ServeMainWindow asks again after its pump;
            // `stopped` keeps the first yes.
            return ServeMainWindow(aReady, [&](HWND) { return stopped = stopped || stop.Wait(0).has_value(); }, 15000);
        });
        const auto names = NamesOfUser(geteuid(), a, m_runtime.Path(), home.Path());
        const pid_t squatter = Spawn([&] {
            CHILD_CHECK(setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0
                && setresuid(65534, 65534, 65534) == 0);
            // Takes whatever it can. Failures are ignored, since many of the names lie in folders
            // this user cannot write to.
            for (const auto& [name, folder] : names) {
                if (folder)
                    mkdir(name.c_str(), 0777);
                else
                    close(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666));
            }
            return 0;
        });
        EXPECT_EQ(Join(squatter), 0);
        std::vector<std::filesystem::path> made;
        for (const auto& [name, folder] : names) {
            struct stat st {};
            // Keeps only names that really belong to the second user, so the removal below touches
            // nothing else.
            if (lstat(name.c_str(), &st) == 0 && st.st_uid == 65534)
                made.push_back(name);
        }
        // If every attempt had failed, the rest would pass without having proved anything.
        EXPECT_FALSE(made.empty()) << "the squatter made nothing at all";
        go.Send(1);
        ASSERT_TRUE(aReady.Wait());
        EXPECT_EQ(UseObjectsPipeAndBus([&](const std::function<int()>& body) { return Spawn(body); },
                      [&](pid_t pid) { return Join(pid); }),
            0);
        stop.Send(1);
        EXPECT_EQ(Join(a), 0);
        // Clears the names away so that the second round starts from the same state as the first.
        for (const std::filesystem::path& name : made) {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        }
    }
    if (oldHome)
        setenv("HOME", keptHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// A second start finds the first by a property of its window and brings up
// what that window last had active: both are asked of the owning process.
TEST_F(MessageBusTest, PropertiesAndTheLastActivePopupOfAnotherProcessesWindow)
{
    CSignal aReady;
    CSignal bDone;
    const pid_t a = Spawn([&] {
        const HWND main = CreateMainWindow();
        CHILD_CHECK(main);
        CHILD_CHECK(SetPropW(main, u"Suite_BusTest_Mark", reinterpret_cast<HANDLE>(1)));
        // A property can be keyed by an atom instead of a string; it has to cross to the other
        // process as that number.
        CHILD_CHECK(SetPropW(main, MAKEINTATOM(0x1234), reinterpret_cast<HANDLE>(0x55)));
        // Two owned popups: a hidden one, and a shown one above it.
        const HWND hidden = CreateWindowExW(0, kMainClass, u"hidden popup", WS_POPUP, 0, 0, 50, 50, main, nullptr,
            nullptr, nullptr);
        const HWND shown = CreateWindowExW(0, kMainClass, u"shown popup", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, main,
            nullptr, nullptr, nullptr);
        CHILD_CHECK(hidden && shown);
        // The hidden popup is passed over, and a window without popups of its own yields itself.
        CHILD_CHECK(GetLastActivePopup(main) == shown && GetLastActivePopup(shown) == shown);
        // Two numbers over one signal; the test reads them in this same order.
        aReady.Send(WindowHandleValue(main));
        aReady.Send(WindowHandleValue(shown));
        // Keeps the windows alive and answering until the second process is finished. Pump stops
        // at the first yes, so reading the signal once is enough.
        Pump([&] { return bDone.Wait(0).has_value(); }, 30000);
        return 0;
    });
    const std::optional<std::uint32_t> main = aReady.Wait();
    const std::optional<std::uint32_t> shown = aReady.Wait();
    ASSERT_TRUE(main && shown);
    const pid_t b = Spawn([&] {
        const HWND found = WindowHandleFromValue(*main);
        // Set as Suite_BusTest_Mark: property names are matched without regard to case.
        CHILD_CHECK(GetPropW(found, u"suite_bustest_mark") == reinterpret_cast<HANDLE>(1));
        CHILD_CHECK(GetPropW(found, MAKEINTATOM(0x1234)) == reinterpret_cast<HANDLE>(0x55));
        CHILD_CHECK(GetPropW(found, u"Orvane_Other") == nullptr);
        // A missing name is an error of its own, unlike a property that is merely not there.
        CHILD_CHECK(GetPropW(found, nullptr) == nullptr && GetLastError() == ERROR_INVALID_PARAMETER);
        CHILD_CHECK(GetLastActivePopup(found) == WindowHandleFromValue(*shown));
        // Properties of a popup window are asked like any other.
        CHILD_CHECK(GetPropW(WindowHandleFromValue(*shown), u"Suite_BusTest_Mark") == nullptr);
        // A handle that names no window anywhere.
        CHILD_CHECK(GetPropW(WindowHandleFromValue(0x7FFFFF00), u"Suite_BusTest_Mark") == nullptr);
        CHILD_CHECK(GetLastActivePopup(WindowHandleFromValue(0x7FFFFF00)) == nullptr);
        return 0;
    });
    EXPECT_EQ(Join(b), 0) << "the second process";
    // Sent only after the second process was joined, as its questions need the owner to be
    // running.
    bDone.Send(1);
    EXPECT_EQ(Join(a), 0) << "the first process";
}

// Whether another process's window takes input, as its owner lists it.
TEST_F(MessageBusTest, AnotherProcessesWindowIsSeenEnabledOrDisabled)
{
    CSignal aReady;
    CSignal bDone;
    const pid_t a = Spawn([&] {
        const HWND enabled = CreateMainWindow();
        // Class and title are the same as the first window's, so only the handles tell the two
        // apart.
        const HWND disabled = CreateMainWindow();
        CHILD_CHECK(enabled && disabled);
        // Done before the handles are sent, so the other process cannot see the window while it is
        // still enabled.
        EnableWindow(disabled, FALSE);
        aReady.Send(WindowHandleValue(enabled));
        aReady.Send(WindowHandleValue(disabled));
        Pump([&] { return bDone.Wait(0).has_value(); }, 30000);
        return 0;
    });
    const std::optional<std::uint32_t> enabled = aReady.Wait();
    const std::optional<std::uint32_t> disabled = aReady.Wait();
    ASSERT_TRUE(enabled && disabled);
    const pid_t b = Spawn([&] {
        CHILD_CHECK(IsWindowEnabled(WindowHandleFromValue(*enabled)));
        CHILD_CHECK(!IsWindowEnabled(WindowHandleFromValue(*disabled)));
        // A handle that names no window counts as not enabled.
        CHILD_CHECK(!IsWindowEnabled(WindowHandleFromValue(0x7FFFFF00)));
        return 0;
    });
    EXPECT_EQ(Join(b), 0) << "the second process";
    bDone.Send(1);
    EXPECT_EQ(Join(a), 0) << "the first process";
}
