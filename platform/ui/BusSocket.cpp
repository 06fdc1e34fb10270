/*
 * Carries bus frames between the processes of one user over Unix stream sockets. A process listens
 * on a socket file named by its pid in a private folder; others list that folder, connect by pid
 * and exchange frames, each a header and then its payload. All waiting goes by a fixed point in
 * time, so a frame that arrives in pieces shares one limit. A read or write that fails may stop in
 * the middle of a frame, after which the stream has no known frame boundary and the connection
 * should be dropped.
 */
#include "platform/ui/BusSocket.h"

#include "platform/kernel/RuntimeFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Sent as it lies in memory: two 4-byte numbers, 8 bytes without padding.
struct CFrameHeader {
    std::uint32_t type;
    std::uint32_t length;
};

// poll takes -1 as no limit. The rest is rounded up, so 0.4 ms waits 1 ms and does not spin on 0;
// a time already past gives 0, which checks once without waiting.
int MillisecondsLeft(BusDeadline deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

bool WaitFor(int fd, short events, BusDeadline deadline)
{
    for (;;) {
        pollfd pfd { fd, events, 0 };
        const int n = poll(&pfd, 1, MillisecondsLeft(deadline));
        // Also true when poll reports an error or a hang-up; the send or recv that follows finds
        // out which.
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool WriteAll(int fd, const void* data, std::size_t size, BusDeadline deadline)
{
    const auto* p = static_cast<const BYTE*>(data);
    while (size) {
        if (!WaitFor(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL makes a closed peer an error here and not a SIGPIPE that would end the
        // process. MSG_DONTWAIT takes what fits now, which leaves the waiting to WaitFor and its
        // deadline.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size, BusDeadline deadline)
{
    auto* p = static_cast<BYTE*>(data);
    while (size) {
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 means the peer closed its end, which is a failure here since bytes are still due.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FillAddress(const fs::path& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must leave room for its terminator: in Linux's 108 bytes the longest is 107.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

std::optional<fs::path> BusFolder()
{
    const std::optional<fs::path> runtime = UserRuntimeFolder();
    if (!runtime)
        return std::nullopt;
    const fs::path folder = *runtime / "suite-bus";
    if (!MakePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

fs::path BusSocketPath(const fs::path& folder, pid_t pid) { return folder / (std::to_string(pid) + ".sock"); }

std::vector<pid_t> BusListenerPids(const fs::path& folder)
{
    std::vector<pid_t> pids;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty list and not an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 5 || !name.ends_with(".sock"))
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // The digits must run right up to ".sock", 5 characters from the end. In "4711.sock"
        // strtol stops at 4 = 9 - 5, while "47x.sock" stops at 2 and not 3. The process may be
        // gone already; BusConnect finds that out.
        if (pid > 0 && end == name.c_str() + name.size() - 5)
            pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

CBusSocket& CBusSocket::operator=(CBusSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        // The source is left with -1, so just one object closes the descriptor.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void CBusSocket::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

// Wakes a thread waiting on the socket but keeps the descriptor open, so its number cannot be
// reused under that thread.
void CBusSocket::Shutdown()
{
    if (m_fd >= 0)
        shutdown(m_fd, SHUT_RDWR);
}

bool CBusSocket::Write(const CBusFrame& frame, BusDeadline deadline) const
{
    if (frame.payload.size() > kMaxBusPayload)
        return false;
    const CFrameHeader header { static_cast<std::uint32_t>(frame.type),
        static_cast<std::uint32_t>(frame.payload.size()) };
    // Header and payload go out separately, so two threads must not write to one socket at the
    // same time. An empty payload sends nothing more.
    return WriteAll(m_fd, &header, sizeof header, deadline)
        && WriteAll(m_fd, frame.payload.data(), frame.payload.size(), deadline);
}

std::optional<CBusFrame> CBusSocket::Read(BusDeadline deadline) const
{
    CFrameHeader header {};
    if (!ReadAll(m_fd, &header, sizeof header, deadline))
        return std::nullopt;
    // Checked before the resize, so a received length can make us allocate no more than
    // kMaxBusPayload.
    if (!IsKnownBusFrame(header.type) || header.length > kMaxBusPayload)
        return std::nullopt;
    CBusFrame frame;
    frame.type = static_cast<EBusFrame>(header.type);
    frame.payload.resize(header.length);
    if (!ReadAll(m_fd, frame.payload.data(), frame.payload.size(), deadline))
        return std::nullopt;
    return frame;
}

std::optional<CBusPeer> BusPeerOf(int fd)
{
    const std::optional<CSocketPeer> peer = SocketPeerOf(fd);
    return peer ? std::optional<CBusPeer>(CBusPeer { peer->pid, peer->uid }) : std::nullopt;
}

CBusSocket BusListen(const fs::path& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return {};
    CBusSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return {};
    // Nobody but us may connect; the folder already keeps others out.
    fchmod(socket.Fd(), 0600);
    // bind fails when the file exists, even one left by a dead process that had our pid.
    unlink(path.c_str());
    // The mode is set before listen, and until listen connections are refused, so none comes in
    // under another mode.
    if (bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || chmod(path.c_str(), 0600) != 0 || listen(socket.Fd(), 64) != 0)
        return {};
    return socket;
}

CBusSocket BusConnect(const fs::path& folder, pid_t pid, BusDeadline deadline)
{
    const fs::path path = BusSocketPath(folder, pid);
    struct stat st {};
    // lstat does not follow a link: the entry itself must be a socket that our user owns.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return {};
    sockaddr_un address;
    if (!FillAddress(path, address))
        return {};
    // Without blocking: a blocking connect to a listener whose queue is
    // full (a stopped process) would wait as long as that process does.
    CBusSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return {};
    for (;;) {
        if (connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno == EINTR)
            continue;
        // A full queue: tried again until the time is up.
        if (errno == EAGAIN && (!deadline || Clock::now() < *deadline)) {
            // Without descriptors poll just sleeps, here 20 ms at most, or less near the deadline:
            // with 7 ms left it sleeps 7.
            poll(nullptr, 0, std::min(MillisecondsLeft(deadline) < 0 ? 20 : MillisecondsLeft(deadline), 20));
            continue;
        }
        // A leftover of a process that died without removing it.
        if ((errno == ECONNREFUSED || errno == ENOENT) && kill(pid, 0) != 0 && errno == ESRCH)
            unlink(path.c_str());
        return {};
    }
    // Reads and writes wait by their deadlines, as before.
    const int flags = fcntl(socket.Fd(), F_GETFL);
    if (flags < 0 || fcntl(socket.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    const std::optional<CBusPeer> peer = BusPeerOf(socket.Fd());
    // The file name only claims a pid, so the connection is kept when the other end reports that
    // pid and our user.
    if (!peer || peer->uid != geteuid() || peer->pid != pid)
        return {};
    return socket;
}
