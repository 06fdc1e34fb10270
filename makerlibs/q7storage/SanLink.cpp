/*
 * Carries requests and answers over one non-blocking TCP socket shared by many calling threads and
 * one reader thread. Call files an empty slot under a fresh serial, writes the frame and sleeps;
 * Read cuts the incoming bytes into frames, fills the slot with that serial and wakes the callers,
 * or passes an event to the sink. m_lock guards the slots and the lost and closed flags,
 * m_writeLock keeps frames from mixing on the wire. Once m_lost is set it stays set, so a new
 * connection needs a new object.
 */
#include "makerlibs/q7storage/SanLink.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point until)
{
    // The cast drops fractions, so 0.9 ms left gives 0 and poll returns at once. A negative value
    // must not get through: poll would take it as no time-out at all.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on the socket until the deadline; false on time-out
// or an error.
bool WaitSocket(int fd, short events, Clock::time_point until)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        const int ready = poll(&p, 1, MillisecondsLeft(until));
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up also counts as ready, so that the caller's next socket call reports
        // what happened.
        return ready > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
    }
}

bool ResolveIpv4(const std::string& host, sockaddr_in& address)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // Only the first address found is used; its port is filled in by Open.
    address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    return true;
}

} // namespace

HRESULT CSanLink::Open(const std::string& host, WORD port, DWORD waitMs, EventSink sink,
    std::unique_ptr<CSanLink>& link)
{
    link.reset();
    sockaddr_in address {};
    if (!ResolveIpv4(host, address))
        return SAN_E_UNREACHABLE;
    address.sin_port = htons(port);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SAN_E_UNREACHABLE;
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS && WaitSocket(fd, POLLOUT, until)) {
        // A connect that failed makes the socket writable too, so only SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        close(fd);
        return SAN_E_UNREACHABLE;
    }
    int one = 1;
    // Sends small requests at once instead of holding them back to be merged with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    link.reset(new CSanLink(fd, waitMs, std::move(sink)));
    return S_OK;
}

CSanLink::CSanLink(int fd, DWORD waitMs, EventSink sink)
    : m_fd(fd)
    , m_waitMs(waitMs)
    , m_sink(std::move(sink))
{
    // Started in the body, not in the initializer list: m_reader is declared before the locks and
    // the map, which the thread uses and which must exist by then.
    m_reader = std::thread([this] { Read(); });
}

CSanLink::~CSanLink()
{
    // The reader must have ended before the descriptor is closed, or it could read from an
    // unrelated file that got the same number.
    Close();
    close(m_fd);
}

void CSanLink::Close()
{
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        m_closed = true;
    }
    // Wakes the reader, which then loses the connection for every caller.
    shutdown(m_fd, SHUT_RDWR);
    // The sink runs on the reader thread, so it must not call Close: the thread would join itself.
    if (m_reader.joinable())
        m_reader.join();
}

void CSanLink::Lose()
{
    std::lock_guard lock(m_lock);
    m_lost = true;
    m_answered.notify_all();
}

bool CSanLink::Write(const std::vector<BYTE>& bytes)
{
    // A server that stops reading must not hold the caller past the bound;
    // a frame sent in part leaves the stream out of step, so that loses it.
    const auto until = Clock::now() + std::chrono::milliseconds(m_waitMs);
    std::lock_guard lock(m_writeLock);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a
        // SIGPIPE that ends the process.
        const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitSocket(m_fd, POLLOUT, until))
            continue;
        // Takes m_lock while m_writeLock is held; Call therefore lets go of m_lock before it
        // writes, which keeps the two in one order.
        Lose();
        return false;
    }
    return true;
}

HRESULT CSanLink::Call(SanOp op, const std::vector<BYTE>& body, CSanAnswer& answer)
{
    DWORD serial = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_lost || m_closed)
            return SAN_E_NOT_CONNECTED;
        serial = m_nextSerial++;
        if (m_nextSerial == 0)
            m_nextSerial = 1; // 0 marks events
        // Filed before the send, as the answer may arrive before Write has returned.
        m_pending.emplace(serial, std::nullopt);
    }
    // Taken before the write, so time spent sending counts against the same bound.
    const auto until = Clock::now() + std::chrono::milliseconds(m_waitMs);
    const bool sent = Write(MakeSanFrame(static_cast<DWORD>(op), serial, body));
    std::unique_lock lock(m_lock);
    const auto slot = m_pending.find(serial);
    // All callers share one condition variable, so each checks its own slot. The iterator stays
    // good while other calls add and erase theirs.
    const bool arrived = sent && m_answered.wait_until(lock, until, [&] { return m_lost || slot->second.has_value(); });
    std::optional<CSanFrame> frame = std::move(slot->second);
    m_pending.erase(slot);
    lock.unlock();
    if (frame) {
        // A GetProperty request, kind 5, must be answered with kind 0x80000005. A mismatch fails
        // this call alone and leaves the connection up. S_OK means only that an answer was read;
        // the server's own result is in answer.result.
        if (frame->kind != (static_cast<DWORD>(op) | kSanAnswerFlag) || !ReadSanAnswer(op, frame->body, answer))
            return SAN_E_BAD_ANSWER;
        return S_OK;
    }
    // Waking without a frame means the connection was lost; running out of time with it still up
    // is the time-out.
    return !sent || arrived ? SAN_E_NOT_CONNECTED : SAN_E_TIMEOUT;
}

void CSanLink::Read()
{
    std::vector<BYTE> buffer;
    BYTE chunk[64 * 1024];
    for (;;) {
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p { m_fd, POLLIN, 0 };
            // Has no time limit; the shutdown in Close ends it, and recv then returns 0.
            poll(&p, 1, -1);
            continue;
        }
        if (n <= 0)
            break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        CSanFrame frame;
        SanTake taken = SanTake::NeedMore;
        // One chunk may hold several frames or only part of one; a partial frame stays in the
        // buffer for the next recv.
        while ((taken = TakeSanFrame(buffer, frame)) == SanTake::Frame) {
            if (frame.kind == kSanEventKind && frame.serial == 0) {
                CSanEvent event;
                // The sink is called without m_lock held, but answers wait until it returns. An
                // event that does not read is skipped.
                if (ReadSanEvent(frame.body, event) && m_sink)
                    m_sink(std::move(event));
                continue;
            }
            std::lock_guard lock(m_lock);
            // An answer nobody waits for any more (its caller gave up) is dropped.
            if (const auto slot = m_pending.find(frame.serial); slot != m_pending.end() && !slot->second) {
                slot->second = std::move(frame);
                m_answered.notify_all();
            }
        }
        if (taken == SanTake::Invalid)
            break; // a size over the cap: what follows cannot be trusted
    }
    shutdown(m_fd, SHUT_RDWR);
    Lose();
}
