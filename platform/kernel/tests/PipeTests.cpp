/*
 * Exercises byte-mode named pipes, which are backed here by Unix sockets in a runtime folder. The
 * PipeTest fixture gives each test its own folder and object namespace, and kills the children it
 * spawned at the end. Most tests create a server instance with Serve(), open a client with Open()
 * and then accept it with ConnectNamedPipe, either within one process or with a child that reports
 * through CPipe. Calls that block run in a CBackgroundCall, so that the test can cancel them or
 * close their handle from outside. The tests for peers with another uid run as root and are
 * skipped otherwise.
 */
#include "platform/kernel/Pipes.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child reports the first check that failed by its line number.
#define CHILD_CHECK(condition)                                                                      \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                                               \
        }                                                                                           \
    } while (0)

constexpr LPCWSTR kName = u"\\\\.\\pipe\\suite-test";
// An unprivileged uid, which the root-only tests switch to or give files to.
constexpr uid_t kNobody = 65534;

// Move-only owner of a handle. Both null and INVALID_HANDLE_VALUE count as empty, so a temporary
// around a failed call closes nothing when it dies, and the last error of that call can still be
// read in the next statement.
class CHandle {
public:
    explicit CHandle(HANDLE handle = INVALID_HANDLE_VALUE)
        : m_handle(handle)
    {
    }
    ~CHandle() { Close(); }
    CHandle(CHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    CHandle& operator=(CHandle&& other) noexcept
    {
        // The handle held so far is closed before the new one is taken, so assigning to a server
        // in use ends that instance first.
        Close();
        m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    void Close()
    {
        if (Valid())
            CloseHandle(m_handle);
        // Marks the owner empty, so that the destructor does not close the same handle again after
        // an explicit Close().
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle { INVALID_HANDLE_VALUE };
};

// Clients can open the name as soon as this returns, before ConnectNamedPipe is called. With the
// default of one instance, a second Serve() under the same name is refused while the first lives.
HANDLE Serve(LPCWSTR name = kName, DWORD maxInstances = 1, DWORD openMode = PIPE_ACCESS_DUPLEX)
{
    return CreateNamedPipeW(name, openMode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, maxInstances, 4096, 4096,
        0, nullptr);
}

HANDLE Open(LPCWSTR name = kName)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// True only if one WriteFile call took the whole text, so a partial write counts as a failure.
bool WriteText(HANDLE pipe, const std::string& text)
{
    DWORD written = 0;
    return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// Exactly `size` bytes, read as they come; nullopt when the pipe fails first.
std::optional<std::string> ReadExactly(HANDLE pipe, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        DWORD read = 0;
        // A read may return less than asked, so the loop goes on from `done` with what is still
        // missing. A successful read of zero bytes also ends it, since it would otherwise repeat
        // without progress.
        if (!ReadFile(pipe, bytes.data() + done, static_cast<DWORD>(size - done), &read, nullptr) || read == 0)
            return std::nullopt;
        done += read;
    }
    return bytes;
}

// Carries the outcome of a call from its worker thread to the test. The error has to be stored
// there, because the last error belongs to the thread that made the call.
struct CCallResult {
    BOOL ok { FALSE };
    DWORD error { 0 };
    DWORD bytes { 0 };
};

// A call on `pipe` in another thread, so that the test can cancel it. A
// call still blocked at the end is cancelled, so that no failure hangs.
class CBackgroundCall {
public:
    // The call starts at once. Declare the object after the variables its call captures by
    // reference: it is then destroyed first, and its destructor ends the call while they still
    // exist.
    CBackgroundCall(HANDLE pipe, std::function<CCallResult()> call)
        : m_pipe(pipe)
        , m_result(std::async(std::launch::async, std::move(call)))
    {
    }
    ~CBackgroundCall()
    {
        // The future of std::async waits in its destructor until the call ends, so a blocked call
        // would hang the test. One cancel may come before the call blocks, hence the repetition
        // every 10 ms. After Result() has taken the value the future is no longer valid and
        // nothing is cancelled.
        while (m_result.valid() && m_result.wait_for(10ms) != std::future_status::ready)
            CancelIoEx(m_pipe, nullptr);
    }
    CBackgroundCall(const CBackgroundCall&) = delete;
    CBackgroundCall& operator=(const CBackgroundCall&) = delete;
    // Must be called before Result() delivers, because a future whose value has been taken cannot
    // be waited on.
    bool IsDone() const { return m_result.wait_for(0s) == std::future_status::ready; }
    // The result, or nullopt when the call is still blocked after `limit`
    // (a call that should end has long enough on a busy machine).
    std::optional<CCallResult> Result(std::chrono::milliseconds limit = 30s)
    {
        // On a timeout the future keeps its state, so the destructor can still cancel the call.
        if (m_result.wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        // get() empties the future, so the result can be fetched once.
        return m_result.get();
    }

private:
    HANDLE m_pipe { nullptr };
    std::future<CCallResult> m_result;
};

CCallResult ReadCall(HANDLE pipe, std::string& into, DWORD size);

// Waits until thread `tid` has been asleep in the kernel for a while (its
// state 'S' in three readings 10 ms apart), so that a call it makes is
// blocked rather than not yet begun; false after thirty seconds.
bool WaitUntilAsleep(const std::atomic<pid_t>& tid)
{
    // Counts consecutive readings: a single one in another state sets it back to zero. 3000 tries
    // of 10 ms make the thirty seconds.
    int asleep = 0;
    for (int tries = 0; tries < 3000 && asleep < 3; ++tries) {
        std::this_thread::sleep_for(10ms);
        // Zero means that the thread has not yet stored its id.
        if (tid.load() == 0)
            continue;
        const std::string path = "/proc/self/task/" + std::to_string(tid.load()) + "/stat";
        FILE* stat = std::fopen(path.c_str(), "r");
        char state = 0;
        if (stat != nullptr) {
            // The state follows the command's closing parenthesis.
            char line[512] = {};
            if (std::fgets(line, sizeof line, stat) != nullptr) {
                // The last parenthesis is searched for because the command name, which stands in
                // parentheses, may contain some itself.
                const char* close = std::strrchr(line, ')');
                if (close != nullptr && close[1] == ' ')
                    state = close[2];
            }
            std::fclose(stat);
        }
        asleep = state == 'S' ? asleep + 1 : 0;
    }
    return asleep >= 3;
}

// Offers `size` bytes of room, then cuts the text to what arrived: "after" read with a size of 16
// leaves five characters. The stored error means something only when `ok` is false.
CCallResult ReadCall(HANDLE pipe, std::string& into, DWORD size)
{
    into.assign(size, '\0');
    CCallResult result;
    result.ok = ReadFile(pipe, into.data(), size, &result.bytes, nullptr);
    result.error = GetLastError();
    into.resize(result.bytes);
    return result;
}

// CancelIoEx succeeds only once the call is pending, so it is retried until then.
bool CancelWhenPending(HANDLE pipe)
{
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        if (CancelIoEx(pipe, nullptr))
            return true;
        // ERROR_NOT_FOUND means that nothing is pending yet and is worth another try. With a
        // different error, waiting would not help.
        if (GetLastError() != ERROR_NOT_FOUND)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Every test has its own runtime folder and object namespace; its child
// processes are killed when it ends.
class PipeTest : public ::testing::Test {
protected:
    // The environment is prepared in the constructor, not in SetUp(), so it also holds for a
    // derived fixture that overrides SetUp() without calling the base.
    PipeTest()
    {
        Keep("XDG_RUNTIME_DIR", m_runtime.Narrow());
        // The process id separates test runs going on at once, and the counter separates the tests
        // within one process.
        Keep("SUITE_OBJECT_NAMESPACE", "pipetest-" + std::to_string(getpid()) + "-" + std::to_string(++s_counter));
    }
    ~PipeTest() override
    {
        // The children go first, while the runtime folder still exists: m_runtime is a member and
        // is destroyed after this body. waitpid reaps them, so that no zombies pile up over the
        // tests.
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A variable that was not set before is removed again, which differs from setting it to an
        // empty value.
        for (const auto& [name, value] : m_kept) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    pid_t Spawn(const std::function<int()>& body)
    {
        const pid_t pid = ForkChild(body);
        // Recorded at once, so that a failed assertion which leaves the test early does not leave
        // the child running.
        m_children.push_back(pid);
        return pid;
    }
    int Join(pid_t pid)
    {
        // Struck off before it is reaped. Afterwards the system may give the same pid to another
        // process, which the destructor would then kill.
        std::erase(m_children, pid);
        return JoinChild(pid);
    }

    fs::path SocketPath(const std::string& name = "suite-test") const { return m_runtime.Path() / "suite-pipes" / name; }

    // A server instance in this process with its client connected.
    void Connect(CHandle& server, CHandle& client)
    {
        // One thread can do all three steps because the client can open the name while the server
        // is not yet waiting; ConnectNamedPipe then accepts the client already there.
        server = CHandle(Serve());
        ASSERT_TRUE(server.Valid()) << GetLastError();
        client = CHandle(Open());
        ASSERT_TRUE(client.Valid()) << GetLastError();
        ASSERT_TRUE(ConnectNamedPipe(server.Get(), nullptr)) << GetLastError();
    }

    CTempDir m_runtime;

private:
    void Keep(const std::string& name, const std::string& value)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        const char* old = std::getenv(name.c_str());
        m_kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    static inline int s_counter = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_kept;
    std::vector<pid_t> m_children;
};

TEST_F(PipeTest, ExchangesBothWaysWithServerInAnotherProcess)
{
    const std::string block(1 << 20, 'b'); // more than a socket buffer: the writes loop, the reads come in parts
    CPipe ready;
    const pid_t server = Spawn([&] {
        CHandle pipe(Serve());
        CHILD_CHECK(pipe.Valid());
        // Sent once the name exists, so the parent's open cannot come too early.
        ready.Signal();
        CHILD_CHECK(ConnectNamedPipe(pipe.Get(), nullptr));
        CHILD_CHECK(ReadExactly(pipe.Get(), 4) == "ping");
        CHILD_CHECK(WriteText(pipe.Get(), "pong" + block));
        char byte = 0;
        DWORD read = 0;
        // Ends when the client closes its handle. The parent's inner scope does that before it
        // joins the child; otherwise this read and the join would wait for each other.
        CHILD_CHECK(!ReadFile(pipe.Get(), &byte, 1, &read, nullptr) && GetLastError() == ERROR_BROKEN_PIPE);
        return 0;
    });
    ASSERT_TRUE(ready.Wait(5000));
    {
        // The prefix is taken in either separator and case.
        CHandle client(Open(u"//./PIPE/suite-test"));
        ASSERT_TRUE(client.Valid()) << GetLastError();
        ASSERT_TRUE(WriteText(client.Get(), "ping"));
        // 4 + 1048576 bytes, which ReadExactly puts together from as many reads as it takes.
        EXPECT_EQ(ReadExactly(client.Get(), 4 + block.size()), "pong" + block);
    }
    EXPECT_EQ(Join(server), 0);
}

TEST_F(PipeTest, PeekCountsAndCopiesWithoutTaking)
{
    CHandle server;
    CHandle client;
    Connect(server, client);
    // Two writes of five bytes form one stream of ten, because a byte pipe keeps no boundaries
    // between writes.
    ASSERT_TRUE(WriteText(client.Get(), "hello"));
    ASSERT_TRUE(WriteText(client.Get(), "world"));

    char buffer[16] {};
    // The 99 in `read` and `left` shows that the peek really stores its results, even where the
    // result is zero.
    DWORD read = 99;
    DWORD available = 0;
    DWORD left = 99;
    // Four bytes are copied while `available` counts all ten. `left` speaks of the rest of a
    // message, and is zero on a byte pipe.
    ASSERT_TRUE(PeekNamedPipe(server.Get(), buffer, 4, &read, &available, &left));
    EXPECT_EQ(std::string(buffer, read), "hell");
    EXPECT_EQ(available, 10u);
    EXPECT_EQ(left, 0u);
    ASSERT_TRUE(PeekNamedPipe(server.Get(), nullptr, 0, &read, &available, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(available, 10u);

    // A read returns at most what was asked; asking nothing returns at once.
    ASSERT_TRUE(ReadFile(server.Get(), buffer, 0, &read, nullptr));
    EXPECT_EQ(read, 0u);
    // Takes "hel" although "hell" was peeked before, so the peek consumed nothing. Seven of the
    // ten bytes remain, across the seam of the two writes.
    ASSERT_TRUE(ReadFile(server.Get(), buffer, 3, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hel");
    EXPECT_EQ(ReadExactly(server.Get(), 7), "loworld");
    // Peeking at an empty pipe succeeds with zero counts and does not wait for data.
    ASSERT_TRUE(PeekNamedPipe(server.Get(), buffer, sizeof buffer, &read, &available, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(available, 0u);
}

TEST_F(PipeTest, ClosedPeerBreaksThePipeEitherWay)
{
    // Writes to a closed peer must fail without SIGPIPE: it would end this test.
    for (const bool serverCloses : { false, true }) {
        SCOPED_TRACE(serverCloses ? "server closes" : "client closes");
        CHandle server;
        CHandle client;
        Connect(server, client);
        // The references let the same checks run for either end.
        CHandle& closer = serverCloses ? server : client;
        CHandle& survivor = serverCloses ? client : server;
        // Written before the close and not read until after it, so it has to survive the closing
        // of its sender.
        ASSERT_TRUE(WriteText(closer.Get(), "last"));
        closer.Close();

        // What was sent before the close is still read, then the pipe is broken.
        EXPECT_EQ(ReadExactly(survivor.Get(), 4), "last");
        char byte = 0;
        DWORD count = 0;
        DWORD available = 0;
        EXPECT_FALSE(ReadFile(survivor.Get(), &byte, 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
        EXPECT_FALSE(PeekNamedPipe(survivor.Get(), nullptr, 0, nullptr, &available, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
        // Writing to a closed peer reports ERROR_NO_DATA, while reading and peeking report
        // ERROR_BROKEN_PIPE.
        EXPECT_FALSE(WriteFile(survivor.Get(), "x", 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    }
}

TEST_F(PipeTest, MissingOrDeadServerIsNotFoundAndItsSocketReplaced)
{
    EXPECT_FALSE(CHandle(Open()).Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(WaitNamedPipeW(kName, 50));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A server killed outright leaves its socket behind.
    CPipe ready;
    const pid_t dead = Spawn([&] {
        CHandle pipe(Serve());
        CHILD_CHECK(pipe.Valid());
        ready.Signal();
        pause();
        return 0;
    });
    ASSERT_TRUE(ready.Wait(5000));
    // The child has not called ConnectNamedPipe, yet its instance counts as available as soon as
    // it exists.
    EXPECT_TRUE(WaitNamedPipeW(kName, NMPWAIT_USE_DEFAULT_WAIT)) << GetLastError();
    kill(dead, SIGKILL);
    EXPECT_EQ(Join(dead), 128 + SIGKILL);
    // The socket file outlives the killed server. The calls below must treat it like a missing
    // name, although the path still exists.
    ASSERT_TRUE(fs::exists(fs::symlink_status(SocketPath())));

    EXPECT_FALSE(CHandle(Open()).Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(WaitNamedPipeW(kName, 50));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Creating the pipe must replace the dead socket file, not fail because the path is taken.
    CHandle server(Serve());
    ASSERT_TRUE(server.Valid()) << GetLastError();
    // Waiting does not use up the single instance, so the open that follows still gets it.
    EXPECT_TRUE(WaitNamedPipeW(kName, 1000));
    CHandle client(Open());
    ASSERT_TRUE(client.Valid()) << GetLastError();
    ASSERT_TRUE(ConnectNamedPipe(server.Get(), nullptr));
    ASSERT_TRUE(WriteText(client.Get(), "new"));
    EXPECT_EQ(ReadExactly(server.Get(), 3), "new");

    // The last instance takes its socket with it.
    server.Close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath())));
}

TEST_F(PipeTest, NameServedByAnotherProcessIsRefused)
{
    CPipe ready;
    CPipe done;
    const pid_t other = Spawn([&] {
        CHandle pipe(Serve());
        CHILD_CHECK(pipe.Valid());
        ready.Signal();
        // Keeps the child serving until the parent has seen its refusal; the bounded wait lets the
        // child end even if the parent fails earlier.
        CHILD_CHECK(done.Wait(5000));
        return 0;
    });
    ASSERT_TRUE(ready.Wait(5000));
    // A name belongs to one process at a time, so the error is ERROR_ACCESS_DENIED and not the
    // ERROR_PIPE_BUSY of a full set of instances.
    EXPECT_FALSE(CHandle(Serve()).Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    done.Signal();
    EXPECT_EQ(Join(other), 0);
    // The child closed its instance on the way out, which frees the name.
    EXPECT_TRUE(CHandle(Serve()).Valid()) << GetLastError();
}

TEST_F(PipeTest, InstancesInOneProcessShareTheName)
{
    CHandle first(Serve(kName, 2));
    ASSERT_TRUE(first.Valid()) << GetLastError();
    // The flag demands that no instance exists yet, so this is refused although one of the two
    // places is still free.
    EXPECT_FALSE(CHandle(CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 2, 0, 0, 0,
                             nullptr))
                     .Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CHandle second(Serve(kName, 2));
    ASSERT_TRUE(second.Valid()) << GetLastError();
    // Two of two instances exist, so a third goes beyond the maximum.
    EXPECT_FALSE(CHandle(Serve(kName, 2)).Valid());
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

    // Each instance takes a client of its own.
    CHandle clientA(Open());
    CHandle clientB(Open());
    ASSERT_TRUE(clientA.Valid() && clientB.Valid());
    // Clients are accepted in the order they arrived: `first` gets clientA and `second` gets
    // clientB, which the different texts below confirm.
    ASSERT_TRUE(ConnectNamedPipe(first.Get(), nullptr));
    ASSERT_TRUE(ConnectNamedPipe(second.Get(), nullptr));
    ASSERT_TRUE(WriteText(first.Get(), "to A"));
    ASSERT_TRUE(WriteText(second.Get(), "to B"));
    EXPECT_EQ(ReadExactly(clientA.Get(), 4), "to A");
    EXPECT_EQ(ReadExactly(clientB.Get(), 4), "to B");

    // The socket stays while an instance does.
    first.Close();
    EXPECT_TRUE(fs::exists(fs::symlink_status(SocketPath())));
    second.Close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath())));
}

TEST_F(PipeTest, DisconnectLetsTheNextClientIn)
{
    CHandle server(Serve());
    ASSERT_TRUE(server.Valid()) << GetLastError();
    char byte = 0;
    DWORD count = 0;
    // An instance that has not had a client yet reports ERROR_PIPE_LISTENING instead of blocking.
    EXPECT_FALSE(ReadFile(server.Get(), &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);
    EXPECT_FALSE(WriteFile(server.Get(), "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);

    CHandle first(Open());
    ASSERT_TRUE(first.Valid()) << GetLastError();
    ASSERT_TRUE(ConnectNamedPipe(server.Get(), nullptr));
    // Connecting again while the client is still there fails, but the connection stays usable, as
    // the exchange below shows.
    EXPECT_FALSE(ConnectNamedPipe(server.Get(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    ASSERT_TRUE(WriteText(first.Get(), "one"));
    EXPECT_EQ(ReadExactly(server.Get(), 3), "one");

    // The same instance is kept for the next client. The old client sees a broken pipe, while the
    // server reports ERROR_PIPE_NOT_CONNECTED, distinct from the listening state before its first
    // client.
    ASSERT_TRUE(DisconnectNamedPipe(server.Get()));
    EXPECT_FALSE(ReadFile(first.Get(), &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_FALSE(ReadFile(server.Get(), &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);

    CHandle second(Open());
    ASSERT_TRUE(second.Valid()) << GetLastError();
    ASSERT_TRUE(ConnectNamedPipe(server.Get(), nullptr));
    ASSERT_TRUE(WriteText(server.Get(), "two"));
    EXPECT_EQ(ReadExactly(second.Get(), 3), "two");
}

TEST_F(PipeTest, CancelAbortsTheBlockedCallOnly)
{
    // Each blocks: a read with nothing sent, a connect with no client, a
    // write the client does not read.
    for (const char* what : { "read", "connect", "write" }) {
        SCOPED_TRACE(what);
        // A std::string compares by content, where comparing the `const char*` with a literal
        // would compare addresses.
        const std::string call = what;
        CHandle server;
        CHandle client;
        if (call == "connect") {
            server = CHandle(Serve());
            ASSERT_TRUE(server.Valid()) << GetLastError();
        } else {
            Connect(server, client);
        }
        std::string into;
        // 64 << 20 is 67108864 bytes, far more than the pipe buffers, so the write cannot finish
        // while nobody reads.
        const std::string flood(64 << 20, 'f');
        const HANDLE pipe = server.Get();
        CBackgroundCall blocked(pipe, [&, pipe] {
            CCallResult result;
            if (call == "read")
                return ReadCall(pipe, into, 16);
            if (call == "connect")
                result.ok = ConnectNamedPipe(pipe, nullptr);
            else
                result.ok = WriteFile(pipe, flood.data(), static_cast<DWORD>(flood.size()), &result.bytes, nullptr);
            result.error = GetLastError();
            return result;
        });
        const auto start = std::chrono::steady_clock::now();
        // Retries until the worker's call is really pending, so the test need not guess when it
        // has blocked.
        EXPECT_TRUE(CancelWhenPending(pipe));
        const std::optional<CCallResult> result = blocked.Result();
        ASSERT_TRUE(result) << "the call was not aborted";
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->error, ERROR_OPERATION_ABORTED);
        // The write had already passed on part of the data, and the count must say how much: the
        // reader relies on it further down.
        if (call == "write") {
            EXPECT_LT(result->bytes, flood.size());
        }
        // With no call pending there is nothing to cancel, and the failed attempt must not be
        // remembered against the next call.
        EXPECT_FALSE(CancelIoEx(pipe, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);

        // Later calls are not touched by the cancel before them.
        if (call == "connect") {
            client = CHandle(Open());
            ASSERT_TRUE(client.Valid()) << GetLastError();
            EXPECT_TRUE(ConnectNamedPipe(pipe, nullptr)) << GetLastError();
        } else if (call == "read") {
            CBackgroundCall later(pipe, [&, pipe] { return ReadCall(pipe, into, 16); });
            // A cancel that lingered would end this read at once. Still being blocked after 100 ms
            // shows that it waits for data.
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(later.IsDone());
            // Five bytes are enough to finish a read that asked for 16.
            ASSERT_TRUE(WriteText(client.Get(), "after"));
            const std::optional<CCallResult> read = later.Result();
            ASSERT_TRUE(read);
            EXPECT_TRUE(read->ok) << read->error;
            EXPECT_EQ(into, "after");
        } else {
            // The buffer is still full: the next write waits for the reader,
            // who gets exactly the bytes reported written, then the rest.
            CBackgroundCall later(pipe, [pipe] {
                CCallResult write;
                write.ok = WriteText(pipe, "more");
                write.error = GetLastError();
                return write;
            });
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(later.IsDone());
            // Reading exactly the reported count must give the start of the flood, with "more"
            // directly behind it. A wrong count would shift or mix the two texts.
            EXPECT_EQ(ReadExactly(client.Get(), result->bytes), flood.substr(0, result->bytes));
            EXPECT_EQ(ReadExactly(client.Get(), 4), "more");
            const std::optional<CCallResult> write = later.Result();
            ASSERT_TRUE(write);
            EXPECT_TRUE(write->ok) << write->error;
        }
    }
}

TEST_F(PipeTest, ClosingTheHandleAbortsItsBlockedRead)
{
    CHandle server;
    CHandle client;
    Connect(server, client);
    std::string into;
    // The worker uses a copy, because Close() resets the handle stored in `server`.
    const HANDLE pipe = server.Get();
    // Zero until the worker has stored its thread id, which is what WaitUntilAsleep takes as not
    // started.
    std::atomic<pid_t> reader { 0 };
    CBackgroundCall blocked(pipe, [&, pipe] {
        reader = gettid();
        return ReadCall(pipe, into, 16);
    });
    // Closed before the read began, the call would see a closed handle.
    ASSERT_TRUE(WaitUntilAsleep(reader)) << "the read never blocked";
    // Closing must wake the read in the other thread and report it as aborted, instead of leaving
    // it blocked on a handle that is gone.
    server.Close();
    const std::optional<CCallResult> result = blocked.Result();
    ASSERT_TRUE(result) << "the read still blocks";
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, ERROR_OPERATION_ABORTED);
    char byte = 0;
    DWORD count = 0;
    // The client sees the connection end as well, so the blocked read did not keep it open.
    EXPECT_FALSE(ReadFile(client.Get(), &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(PipeTest, BadNamesAreRefused)
{
    // 120 characters do not fit the 108 bytes that a Unix socket address has for its path on
    // Linux, whatever the folder.
    const std::u16string tooLong = u"\\\\.\\pipe\\" + std::u16string(120, u'n');
    for (const std::u16string& name : std::vector<std::u16string> { u"\\\\.\\pipe\\a/b", u"\\\\.\\pipe\\..\\x",
             u"\\\\.\\pipe\\.", u"\\\\.\\pipe\\..", u"\\\\.\\pipe\\a\x01z", tooLong }) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // IsPipePath looks at the prefix and not at whether the name is usable. Bad names
        // therefore still count as pipes and end in ERROR_INVALID_NAME.
        EXPECT_TRUE(IsPipePath(name.c_str()));
        EXPECT_FALSE(CHandle(Serve(name.c_str())).Valid());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(CHandle(Open(name.c_str())).Valid());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    // None of the refused names may have left a socket behind, in this folder or below it.
    EXPECT_TRUE(fs::is_empty(m_runtime.Path() / "suite-pipes"));

    // The bare prefix names no pipe, and neither do a similar word, the long-path prefix, a drive
    // path or a relative path.
    for (const LPCWSTR path : { u"\\\\.\\pipe\\", u"\\\\.\\pipes\\x", u"\\\\?\\pipe\\x", u"C:\\pipe\\x", u"pipe\\x" })
        EXPECT_FALSE(IsPipePath(path));
    EXPECT_FALSE(CHandle(Serve(u"\\\\.\\pipe\\")).Valid());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

    // Message modes and waiting modes other than PIPE_WAIT are not offered.
    for (const DWORD mode : { PIPE_TYPE_MESSAGE, PIPE_READMODE_MESSAGE, PIPE_NOWAIT }) {
        EXPECT_FALSE(CHandle(CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX, mode, 1, 0, 0, 0, nullptr)).Valid());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// The peers of another user need a second uid, which only root can take.
class PipePeerTest : public PipeTest {
protected:
    // Skipping in SetUp() keeps the test body from running. The base constructor has already
    // prepared the environment by then.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to act as another user";
    }
};

TEST_F(PipePeerTest, ServerOfAnotherUserIsNotSpokenTo)
{
    // Our socket file, but listened on by another uid.
    CHandle made(Serve());
    ASSERT_TRUE(made.Valid());
    // Creating and closing a pipe leaves its folder in place, where the child can then bind a
    // socket of its own.
    made.Close();
    CPipe ready;
    const fs::path path = SocketPath();
    const pid_t other = Spawn([&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        CHILD_CHECK(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        // The order matters. Binding as root makes the file ours, and giving up root before
        // listen() makes the listener a stranger, since Linux shows a connecting client the
        // credentials held at the time of listen().
        CHILD_CHECK(setresuid(kNobody, kNobody, kNobody) == 0);
        CHILD_CHECK(listen(fd, 4) == 0);
        ready.Signal();
        pause();
        return 0;
    });
    ASSERT_TRUE(ready.Wait(5000));
    EXPECT_FALSE(CHandle(Open()).Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A socket file of another owner is not even tried.
    kill(other, SIGKILL);
    Join(other);
    // Takes over the path from the killed child, so the listener is ours again and only the owner
    // of the file will differ.
    CHandle server(Serve());
    ASSERT_TRUE(server.Valid()) << GetLastError();
    // Changes the owner of the entry itself without following a link.
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(CHandle(Open()).Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(PipePeerTest, ClientOfAnotherUserIsTurnedAway)
{
    CHandle server(Serve());
    ASSERT_TRUE(server.Valid()) << GetLastError();
    const HANDLE pipe = server.Get();
    // The server is already waiting when the stranger arrives, and this one call must outlast him.
    CBackgroundCall waiting(pipe, [pipe] {
        CCallResult result;
        result.ok = ConnectNamedPipe(pipe, nullptr);
        result.error = GetLastError();
        return result;
    });

    // Opened up for the moment, so that another user can reach the socket at all.
    const fs::path path = SocketPath();
    // 0711 lets others pass through the folders without listing them, and 0666 grants the write
    // permission that connecting to a socket requires.
    ASSERT_EQ(chmod(m_runtime.Narrow().c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.parent_path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const pid_t stranger = Spawn([&] {
        // The uid changes before the connect, so the server sees the credentials of another user.
        CHILD_CHECK(setresuid(kNobody, kNobody, kNobody) == 0);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        CHILD_CHECK(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        // Closed unanswered.
        char byte = 0;
        // A read of zero bytes is the end of the stream: the connection was taken and closed
        // without a word.
        CHILD_CHECK(read(fd, &byte, 1) == 0);
        return 0;
    });
    EXPECT_EQ(Join(stranger), 0);
    ASSERT_EQ(chmod(path.parent_path().c_str(), 0700), 0);
    ASSERT_EQ(chmod(m_runtime.Narrow().c_str(), 0700), 0);
    // Turning the stranger away must not complete the pending ConnectNamedPipe, neither as a
    // success nor as an error.
    EXPECT_FALSE(waiting.IsDone());

    // A client of the same user now ends the call that has been waiting all along, and data gets
    // through.
    CHandle client(Open());
    ASSERT_TRUE(client.Valid()) << GetLastError();
    const std::optional<CCallResult> result = waiting.Result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok) << result->error;
    ASSERT_TRUE(WriteText(client.Get(), "ours"));
    EXPECT_EQ(ReadExactly(server.Get(), 4), "ours");
}

} // namespace
