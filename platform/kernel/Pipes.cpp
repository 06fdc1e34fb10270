#include "platform/kernel/Pipes.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/PipeObject.h"
#include "platform/kernel/RuntimeFolder.h"
#include "platform/kernel/NamesFromOutside.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

HANDLE FailHandle(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// An owned descriptor.
class CFd {
public:
    CFd() = default;
    explicit CFd(int fd)
        : m_fd(fd)
    {
    }
    ~CFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFd(CFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    CFd& operator=(CFd&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd { -1 };
};

// ---- names and places ---------------------------------------------------

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// What follows "\\.\pipe\", or nullopt when `path` does not start so.
std::optional<std::u16string_view> PipeNamePart(LPCWSTR path)
{
    if (path == nullptr)
        return std::nullopt;
    const std::u16string_view text(path);
    if (text.size() < 9 || !IsSeparator(text[0]) || !IsSeparator(text[1]) || text[2] != u'.'
        || !IsSeparator(text[3]) || !EqualsNoCase(text.substr(4, 4), u"pipe") || !IsSeparator(text[8]))
        return std::nullopt;
    return text.substr(9);
}

// The socket's file name: the pipe's name must be one plain file name, so
// that no name reaches outside the folder.
std::optional<std::string> SocketName(std::u16string_view name)
{
    if (!IsPlainFileName(name))
        return std::nullopt;
    std::string narrow;
    if (!Utf16ToUtf8(name, narrow))
        return std::nullopt;
    return narrow;
}

// A live server holds a lock on its name's lock file, which tells it from a
// socket a dead one left behind without connecting to it (a probe would be
// taken for a client).
struct CPipePaths {
    fs::path socket;
    fs::path lock;
};

// The pipe's socket and lock file, their folders made; nullopt with the
// last error set.
std::optional<CPipePaths> PipePaths(LPCWSTR path)
{
    const std::optional<std::u16string_view> part = PipeNamePart(path);
    const std::optional<std::string> name = part ? SocketName(*part) : std::nullopt;
    if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    const std::optional<fs::path> runtime = UserRuntimeFolder();
    if (!runtime) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    const fs::path sockets = *runtime / "suite-pipes";
    const fs::path locks = *runtime / "suite-pipe-locks";
    if (!MakePrivateFolder(sockets) || !MakePrivateFolder(locks)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    CPipePaths paths { sockets / *name, locks / *name };
    if (paths.socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    return paths;
}

sockaddr_un AddressOf(const fs::path& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
    return address;
}

std::optional<uid_t> PeerUid(int fd)
{
    const std::optional<CSocketPeer> peer = SocketPeerOf(fd);
    return peer ? std::optional<uid_t>(peer->uid) : std::nullopt;
}

bool IsOurSocket(const fs::path& socket, struct stat* out = nullptr)
{
    struct stat st {};
    if (lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (out != nullptr)
        *out = st;
    return true;
}

// ---- the listening socket -----------------------------------------------

// The socket one process serves a name on, shared by the name's instances.
class CPipeListener {
public:
    CPipeListener(CFd lock, CFd socket, CPipePaths paths, const struct stat& bound, DWORD maxInstances)
        : m_lock(std::move(lock))
        , m_socket(std::move(socket))
        , m_paths(std::move(paths))
        , m_device(bound.st_dev)
        , m_inode(bound.st_ino)
        , m_maxInstances(maxInstances)
    {
    }
    ~CPipeListener()
    {
        // A forked child inherits the table but serves nothing of it.
        if (getpid() != m_owner)
            return;
        struct stat st {};
        if (lstat(m_paths.socket.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
            unlink(m_paths.socket.c_str());
        // Still under the lock, so that nobody takes a file about to go.
        unlink(m_paths.lock.c_str());
    }
    CPipeListener(const CPipeListener&) = delete;
    CPipeListener& operator=(const CPipeListener&) = delete;

    int Fd() const { return m_socket.Get(); }
    const std::string& Key() const { return m_paths.socket.native(); }
    bool IsOurs() const { return getpid() == m_owner; }
    bool IsFull() const { return m_maxInstances != PIPE_UNLIMITED_INSTANCES && m_instances >= m_maxInstances; }

    // Guarded by the table's mutex.
    DWORD m_instances { 0 };

private:
    CFd m_lock; // declared first: released last
    CFd m_socket;
    CPipePaths m_paths;
    dev_t m_device { 0 };
    ino_t m_inode { 0 };
    DWORD m_maxInstances { 1 };
    pid_t m_owner { getpid() };
};

struct CListenerTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<CPipeListener>> bySocket;
};

CListenerTable& Listeners()
{
    // Never destroyed: pipes closed by threads still running at exit use it.
    static CListenerTable& table = *std::make_unique<CListenerTable>().release();
    return table;
}

// Takes the name's lock and binds its socket; null with the last error set.
std::shared_ptr<CPipeListener> Listen(const CPipePaths& paths, DWORD maxInstances)
{
    // A server that stops removes its lock file; one opened just before that
    // is locked in vain, so the file locked must still be the one named.
    for (int attempt = 0; attempt < 16; ++attempt) {
        CFd lock(open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) {
            SetLastError(Win32ErrorFromErrno(errno));
            return nullptr;
        }
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (fcntl(lock.Get(), F_OFD_SETLK, &range) != 0) {
            SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
            return nullptr;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(lock.Get(), &held) != 0 || lstat(paths.lock.c_str(), &named) != 0 || held.st_dev != named.st_dev
            || held.st_ino != named.st_ino)
            continue;

        // The name is ours now: a socket still there was left by a dead server.
        struct stat old {};
        if (lstat(paths.socket.c_str(), &old) == 0) {
            if (!S_ISSOCK(old.st_mode)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            unlink(paths.socket.c_str());
        }
        CFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const sockaddr_un address = AddressOf(paths.socket);
        struct stat bound {};
        // The folder keeps others out until the mode is set.
        if (!socket || bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || chmod(paths.socket.c_str(), 0600) != 0 || listen(socket.Get(), 64) != 0
            || lstat(paths.socket.c_str(), &bound) != 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            unlink(paths.socket.c_str());
            return nullptr;
        }
        return std::make_shared<CPipeListener>(std::move(lock), std::move(socket), paths, bound, maxInstances);
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// One more instance of the name; null with the last error set.
std::shared_ptr<CPipeListener> AddInstance(const CPipePaths& paths, DWORD maxInstances, bool firstOnly)
{
    CListenerTable& table = Listeners();
    std::lock_guard lock(table.mutex);
    std::shared_ptr<CPipeListener>& entry = table.bySocket[paths.socket.native()];
    if (entry && entry->IsOurs()) {
        if (firstOnly) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (entry->IsFull()) {
            SetLastError(ERROR_PIPE_BUSY);
            return nullptr;
        }
    } else {
        std::shared_ptr<CPipeListener> listener = Listen(paths, maxInstances);
        if (!listener) {
            if (!entry)
                table.bySocket.erase(paths.socket.native());
            return nullptr;
        }
        entry = std::move(listener);
    }
    ++entry->m_instances;
    return entry;
}

// The last instance closes the socket, under the table's lock, so that a
// new first instance in this process never meets the old one's lock.
void RemoveInstance(std::shared_ptr<CPipeListener>& listener)
{
    CListenerTable& table = Listeners();
    std::lock_guard lock(table.mutex);
    if (--listener->m_instances == 0) {
        const auto it = table.bySocket.find(listener->Key());
        if (it != table.bySocket.end() && it->second == listener)
            table.bySocket.erase(it);
    }
    listener.reset();
}

// ---- pipe ends ----------------------------------------------------------

class CNamedPipe;

// A call that may block, as CancelIoEx counts them: it is aborted when a
// cancel comes after it began (its generation is then behind).
class CPendingCall {
public:
    explicit CPendingCall(CNamedPipe& pipe);
    ~CPendingCall();
    CPendingCall(const CPendingCall&) = delete;
    CPendingCall& operator=(const CPendingCall&) = delete;

    CNamedPipe& m_pipe;
    std::uint64_t m_generation { 0 };
};

// One end of a connection: a server instance (which has a listener) or a
// client. Every blocking call polls its socket together with the wake-up
// descriptor, which a cancel or the handle's closing makes readable.
class CNamedPipe {
public:
    CNamedPipe(CFd wake, std::shared_ptr<CPipeListener> listener, bool canRead, bool canWrite)
        : m_wake(std::move(wake))
        , m_listener(std::move(listener))
        , m_canRead(canRead)
        , m_canWrite(canWrite)
    {
    }
    CNamedPipe(CFd wake, CFd connection, bool canRead, bool canWrite)
        : m_wake(std::move(wake))
        , m_connection(std::make_shared<CFd>(std::move(connection)))
        , m_canRead(canRead)
        , m_canWrite(canWrite)
    {
    }
    ~CNamedPipe()
    {
        if (m_listener)
            RemoveInstance(m_listener);
    }
    CNamedPipe(const CNamedPipe&) = delete;
    CNamedPipe& operator=(const CNamedPipe&) = delete;

    BOOL Connect();
    BOOL Disconnect();
    BOOL Read(void* buffer, DWORD size, DWORD& read);
    BOOL Write(const void* buffer, DWORD size, DWORD& written);
    BOOL Peek(void* buffer, DWORD size, DWORD& read, DWORD& available);
    BOOL Cancel();
    // The handle was closed: whatever still runs on the pipe is aborted.
    void Abandon();

private:
    friend class CPendingCall;
    enum class EState { Listening, Connected, Disconnected };

    std::shared_ptr<CFd> Connection();
    CFd Accept(CPendingCall& call);
    bool Aborted(const CPendingCall& call) const { return m_closed || call.m_generation != m_generation; }
    // Until `fd` is ready for `events`; false with the last error set when
    // the call was aborted.
    bool Wait(CPendingCall& call, int fd, short events);
    void Wake() const
    {
        const std::uint64_t one = 1;
        (void)!write(m_wake.Get(), &one, sizeof one);
    }

    std::mutex m_mutex;
    std::condition_variable m_drained;
    CFd m_wake;
    std::shared_ptr<CPipeListener> m_listener;
    // Shared with the calls using it, so that a disconnect in another
    // thread never closes a descriptor still polled.
    std::shared_ptr<CFd> m_connection;
    bool m_canRead { false };
    bool m_canWrite { false };
    EState m_state { EState::Listening };
    bool m_accepting { false };
    bool m_closed { false };
    std::uint64_t m_generation { 0 };
    // Calls pending, and those among them that a cancel has aborted.
    std::size_t m_pending { 0 };
    std::size_t m_aborted { 0 };
};

CPendingCall::CPendingCall(CNamedPipe& pipe)
    : m_pipe(pipe)
{
    std::lock_guard lock(pipe.m_mutex);
    m_generation = pipe.m_generation;
    ++pipe.m_pending;
}

CPendingCall::~CPendingCall()
{
    std::lock_guard lock(m_pipe.m_mutex);
    --m_pipe.m_pending;
    if (m_generation != m_pipe.m_generation && --m_pipe.m_aborted == 0) {
        // The last call a cancel was meant for takes the wake-up back, so
        // that later calls block again; a closed pipe keeps it.
        if (!m_pipe.m_closed) {
            std::uint64_t count = 0;
            (void)!read(m_pipe.m_wake.Get(), &count, sizeof count);
        }
        m_pipe.m_drained.notify_all();
    }
}

bool CNamedPipe::Wait(CPendingCall& call, int fd, short events)
{
    for (;;) {
        pollfd fds[2] { { fd, events, 0 }, { m_wake.Get(), POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Fail(Win32ErrorFromErrno(errno));
        }
        if (fds[1].revents != 0) {
            std::unique_lock lock(m_mutex);
            // Woken for calls cancelled before this one began: once they
            // have gone the wake-up is taken back and this call waits on.
            m_drained.wait(lock, [&] { return Aborted(call) || m_aborted == 0; });
            if (Aborted(call))
                return Fail(ERROR_OPERATION_ABORTED);
            continue;
        }
        if (fds[0].revents != 0)
            return true;
    }
}

std::shared_ptr<CFd> CNamedPipe::Connection()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        SetLastError(m_state == EState::Disconnected ? ERROR_PIPE_NOT_CONNECTED : ERROR_PIPE_LISTENING);
    return m_connection;
}

CFd CNamedPipe::Accept(CPendingCall& call)
{
    const int listening = m_listener->Fd();
    for (;;) {
        CFd client(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client) {
            // Another user's client is turned away unanswered.
            if (PeerUid(client.Get()) == geteuid())
                return client;
            continue;
        }
        // Another instance may have taken the client that woke us.
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) {
            if (!Wait(call, listening, POLLIN))
                return {};
            continue;
        }
        SetLastError(Win32ErrorFromErrno(errno));
        return {};
    }
}

BOOL CNamedPipe::Connect()
{
    if (!m_listener)
        return Fail(ERROR_INVALID_FUNCTION);
    {
        std::lock_guard lock(m_mutex);
        if (m_connection)
            return Fail(ERROR_PIPE_CONNECTED);
        // Another thread already waits for this instance's client.
        if (m_accepting)
            return Fail(ERROR_PIPE_LISTENING);
        m_accepting = true;
    }
    CFd client;
    {
        CPendingCall call(*this);
        client = Accept(call);
    }
    std::lock_guard lock(m_mutex);
    m_accepting = false;
    if (!client)
        return FALSE;
    m_connection = std::make_shared<CFd>(std::move(client));
    m_state = EState::Connected;
    return TRUE;
}

BOOL CNamedPipe::Disconnect()
{
    if (!m_listener)
        return Fail(ERROR_INVALID_FUNCTION);
    std::shared_ptr<CFd> connection;
    {
        std::lock_guard lock(m_mutex);
        connection = std::exchange(m_connection, nullptr);
        if (connection)
            m_state = EState::Disconnected;
    }
    // Wakes calls still on the connection; they close it when they leave.
    if (connection)
        shutdown(connection->Get(), SHUT_RDWR);
    return TRUE;
}

BOOL CNamedPipe::Read(void* buffer, DWORD size, DWORD& read)
{
    if (!m_canRead)
        return Fail(ERROR_ACCESS_DENIED);
    const std::shared_ptr<CFd> connection = Connection();
    if (!connection)
        return FALSE;
    if (size == 0)
        return TRUE;
    CPendingCall call(*this);
    for (;;) {
        const ssize_t n = recv(connection->Get(), buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            read = static_cast<DWORD>(n);
            return TRUE;
        }
        if (n == 0 || errno == ECONNRESET || errno == EPIPE)
            return Fail(ERROR_BROKEN_PIPE);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Fail(Win32ErrorFromErrno(errno));
        if (!Wait(call, connection->Get(), POLLIN))
            return FALSE;
    }
}

BOOL CNamedPipe::Write(const void* buffer, DWORD size, DWORD& written)
{
    if (!m_canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    const std::shared_ptr<CFd> connection = Connection();
    if (!connection)
        return FALSE;
    const auto* bytes = static_cast<const char*>(buffer);
    CPendingCall call(*this);
    while (written < size) {
        const ssize_t n = send(connection->Get(), bytes + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!Wait(call, connection->Get(), POLLOUT))
                return FALSE;
            continue;
        }
        return Fail(n < 0 && errno != EPIPE && errno != ECONNRESET ? Win32ErrorFromErrno(errno) : ERROR_NO_DATA);
    }
    return TRUE;
}

BOOL CNamedPipe::Peek(void* buffer, DWORD size, DWORD& read, DWORD& available)
{
    if (!m_canRead)
        return Fail(ERROR_ACCESS_DENIED);
    const std::shared_ptr<CFd> connection = Connection();
    if (!connection)
        return FALSE;
    // One byte is enough to tell "nothing yet" from "peer gone".
    char scratch = 0;
    const bool copies = buffer != nullptr && size > 0;
    ssize_t n = 0;
    do {
        n = recv(connection->Get(), copies ? buffer : &scratch, copies ? size : 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE)))
        return Fail(ERROR_BROKEN_PIPE);
    if (n < 0 && errno != EAGAIN)
        return Fail(Win32ErrorFromErrno(errno));
    int waiting = 0;
    if (ioctl(connection->Get(), FIONREAD, &waiting) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    read = copies && n > 0 ? static_cast<DWORD>(n) : 0;
    available = static_cast<DWORD>(waiting);
    return TRUE;
}

BOOL CNamedPipe::Cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_pending == m_aborted)
        return Fail(ERROR_NOT_FOUND);
    ++m_generation;
    m_aborted = m_pending;
    Wake();
    m_drained.notify_all();
    return TRUE;
}

void CNamedPipe::Abandon()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    Wake();
    m_drained.notify_all();
}

// The handle table's reference. Calls hold the pipe itself, so closing the
// handle lets them finish (aborted) before the pipe goes.
class CPipeHandle final : public CKernelObject {
public:
    explicit CPipeHandle(std::shared_ptr<CNamedPipe> pipe)
        : m_pipe(std::move(pipe))
    {
    }
    ~CPipeHandle() override { m_pipe->Abandon(); }
    CPipeHandle(const CPipeHandle&) = delete;
    CPipeHandle& operator=(const CPipeHandle&) = delete;

    const std::shared_ptr<CNamedPipe>& Pipe() const { return m_pipe; }

private:
    std::shared_ptr<CNamedPipe> m_pipe;
};

std::shared_ptr<CNamedPipe> LookupPipe(HANDLE handle)
{
    const std::shared_ptr<CPipeHandle> object = LookupHandle<CPipeHandle>(handle);
    return object ? object->Pipe() : nullptr;
}

CFd MakeWake() { return CFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

// A running server: its lock is held and its socket is there.
bool IsServed(const CPipePaths& paths)
{
    if (!IsOurSocket(paths.socket))
        return false;
    const CFd lock(open(paths.lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    return lock && fcntl(lock.Get(), F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

} // namespace

bool IsPipePath(LPCWSTR path)
{
    const std::optional<std::u16string_view> part = PipeNamePart(path);
    return part && !part->empty();
}

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD /*outBufferSize*/,
    DWORD /*inBufferSize*/, DWORD /*defaultTimeOut*/, LPSECURITY_ATTRIBUTES /*security*/)
{
    const DWORD access = openMode & PIPE_ACCESS_DUPLEX;
    if (access == 0 || (pipeMode & (PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) != 0
        || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES)
        return FailHandle(ERROR_INVALID_PARAMETER);
    const std::optional<CPipePaths> paths = PipePaths(name);
    if (!paths)
        return INVALID_HANDLE_VALUE;
    CFd wake = MakeWake();
    if (!wake)
        return FailHandle(Win32ErrorFromErrno(errno));
    std::shared_ptr<CPipeListener> listener
        = AddInstance(*paths, maxInstances, (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) != 0);
    if (!listener)
        return INVALID_HANDLE_VALUE;
    auto pipe = std::make_shared<CNamedPipe>(std::move(wake), std::move(listener),
        (access & PIPE_ACCESS_INBOUND) != 0, (access & PIPE_ACCESS_OUTBOUND) != 0);
    const HANDLE handle = InsertHandle(std::make_shared<CPipeHandle>(std::move(pipe)));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ConnectNamedPipe(HANDLE handle, LPOVERLAPPED overlapped)
{
    const std::shared_ptr<CNamedPipe> pipe = LookupPipe(handle);
    if (!pipe)
        return FALSE;
    if (overlapped != nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    return pipe->Connect();
}

BOOL DisconnectNamedPipe(HANDLE handle)
{
    const std::shared_ptr<CNamedPipe> pipe = LookupPipe(handle);
    return pipe ? pipe->Disconnect() : FALSE;
}

BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut)
{
    const std::optional<CPipePaths> paths = PipePaths(name);
    if (!paths)
        return FALSE;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeOut == NMPWAIT_USE_DEFAULT_WAIT ? 50 : timeOut);
    while (!IsServed(*paths)) {
        if (timeOut != NMPWAIT_WAIT_FOREVER && Clock::now() >= deadline)
            return Fail(ERROR_FILE_NOT_FOUND);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available, LPDWORD leftThisMessage)
{
    DWORD peeked = 0;
    DWORD waiting = 0;
    if (read != nullptr)
        *read = 0;
    if (available != nullptr)
        *available = 0;
    if (leftThisMessage != nullptr)
        *leftThisMessage = 0;
    const std::shared_ptr<CNamedPipe> pipe = LookupPipe(handle);
    if (!pipe || !pipe->Peek(buffer, size, peeked, waiting))
        return FALSE;
    if (read != nullptr)
        *read = peeked;
    if (available != nullptr)
        *available = waiting;
    return TRUE;
}

BOOL CancelIoEx(HANDLE handle, LPOVERLAPPED overlapped)
{
    const std::shared_ptr<CKernelObject> object = LookupHandle<CKernelObject>(handle);
    if (!object)
        return FALSE;
    if (overlapped != nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Only pipes have calls that wait here; the others never have any pending.
    const auto pipe = std::dynamic_pointer_cast<CPipeHandle>(object);
    return pipe ? pipe->Pipe()->Cancel() : Fail(ERROR_NOT_FOUND);
}

HANDLE OpenPipeClient(LPCWSTR path, DWORD access, DWORD disposition)
{
    if (disposition != OPEN_EXISTING)
        return FailHandle(ERROR_INVALID_PARAMETER);
    const std::optional<CPipePaths> paths = PipePaths(path);
    if (!paths)
        return INVALID_HANDLE_VALUE;
    struct stat st {};
    if (lstat(paths->socket.c_str(), &st) != 0)
        return FailHandle(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
    if (!IsOurSocket(paths->socket))
        return FailHandle(ERROR_ACCESS_DENIED);
    CFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    CFd wake = MakeWake();
    if (!socket || !wake)
        return FailHandle(Win32ErrorFromErrno(errno));
    const sockaddr_un address = AddressOf(paths->socket);
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A socket nobody listens on is a dead server's.
        if (errno == ECONNREFUSED || errno == ENOENT)
            return FailHandle(ERROR_FILE_NOT_FOUND);
        return FailHandle(errno == EAGAIN ? ERROR_PIPE_BUSY : Win32ErrorFromErrno(errno));
    }
    if (PeerUid(socket.Get()) != geteuid())
        return FailHandle(ERROR_ACCESS_DENIED);
    auto pipe = std::make_shared<CNamedPipe>(
        std::move(wake), std::move(socket), (access & GENERIC_READ) != 0, (access & GENERIC_WRITE) != 0);
    const HANDLE handle = InsertHandle(std::make_shared<CPipeHandle>(std::move(pipe)));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool IsPipeHandle(HANDLE handle) { return std::dynamic_pointer_cast<CPipeHandle>(HandlesDetail::Find(handle)) != nullptr; }

BOOL ReadPipe(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (read != nullptr)
        *read = 0;
    const std::shared_ptr<CNamedPipe> pipe = LookupPipe(handle);
    if (!pipe)
        return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toRead > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    const BOOL ok = pipe->Read(buffer, toRead, done);
    if (read != nullptr)
        *read = done;
    return ok;
}

BOOL WritePipe(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written != nullptr)
        *written = 0;
    const std::shared_ptr<CNamedPipe> pipe = LookupPipe(handle);
    if (!pipe)
        return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toWrite > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    const BOOL ok = pipe->Write(buffer, toWrite, done);
    if (written != nullptr)
        *written = done;
    return ok;
}
