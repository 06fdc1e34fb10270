/*
 * Sends ICMP echoes over IPv4 and waits for the answer, one echo per call. A handle is the address
 * of a port object listed in g_ports; calls find it there under g_lock, and IcmpSendEcho2 then
 * works on it with the lock released, so that IcmpCutHandle can break in from another thread. For
 * the same reason a handle must not be closed while an echo runs on it. A port made while a test
 * transport was set has no socket, and its echoes go to the transport instead.
 */
#include "platform/net/Icmp.h"

#include "platform/base/WinError.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct IcmpPort {
    IcmpPort()
    {
        // poll skips negative descriptors, so without a pipe a cut still shows through the flag
        // once the wait ends.
        if (pipe2(cutPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            cutPipe[0] = cutPipe[1] = -1;
    }
    ~IcmpPort()
    {
        for (int end : cutPipe) {
            if (end >= 0)
                close(end);
        }
    }
    // -1 marks a port made under a test transport. The destructor leaves this socket alone;
    // IcmpCloseHandle closes it.
    int fd { -1 };
    bool raw { false };
    WORD identifier { 0 };
    WORD sequence { 0 };
    // Set by IcmpCutHandle from another thread; the pipe wakes the wait.
    std::atomic<bool> cut { false };
    int cutPipe[2] { -1, -1 };
};

// The port whose echo this thread is sending through a test transport.
thread_local IcmpPort* t_transportPort = nullptr;

// Guards g_ports and g_transport.
std::mutex g_lock;
std::set<IcmpPort*> g_ports;
IcmpEchoTransport g_transport;
std::atomic<WORD> g_nextIdentifier { 0 };

// When both attempts fail, errno comes from the raw one, the last made.
int OpenSocket(bool& raw)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = false;
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    return fd;
}

// The Internet checksum: big-endian 16-bit words are added, carries folded back in, and the result
// inverted. The words 0800, 0000, 0001 and 0001 add up to 0802 and give F7FD. For a packet to be
// sent, the checksum bytes must be 0 on entry.
USHORT Checksum(const BYTE* data, size_t size)
{
    std::uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<USHORT>(~sum & 0xFFFF);
}

// Call with g_lock held. The pointer is compared, not followed, so a closed handle is refused
// before anything reads through it.
IcmpPort* Lookup(HANDLE handle)
{
    auto* port = static_cast<IcmpPort*>(handle);
    return g_ports.count(port) != 0 ? port : nullptr;
}

} // namespace

bool IcmpSocketAvailable()
{
    bool raw = false;
    int fd = OpenSocket(raw);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void SetIcmpEchoTransport(IcmpEchoTransport transport)
{
    std::lock_guard lock(g_lock);
    g_transport = std::move(transport);
}

HANDLE IcmpCreateFile()
{
    auto port = std::make_unique<IcmpPort>();
    {
        std::lock_guard lock(g_lock);
        if (!g_transport) {
            port->fd = OpenSocket(port->raw);
            if (port->fd < 0) {
                SetLastError(Win32ErrorFromErrno(errno));
                return INVALID_HANDLE_VALUE;
            }
        }
        // The odd factor gives successive handles different identifiers, which a raw socket needs
        // to tell their replies apart.
        port->identifier = static_cast<WORD>((getpid() & 0xFFFF) ^ (g_nextIdentifier.fetch_add(1) * 0x9E37u));
        g_ports.insert(port.get());
    }
    return port.release();
}

BOOL IcmpCutHandle(HANDLE icmp)
{
    std::lock_guard lock(g_lock);
    IcmpPort* port = Lookup(icmp);
    if (port == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The flag goes first, so the woken thread finds it set. Nothing reads the byte back, so the
    // pipe stays readable and the cut lasts until the handle is closed.
    port->cut = true;
    if (port->cutPipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(port->cutPipe[1], &byte, 1);
    }
    return TRUE;
}

bool IcmpTransportWait(DWORD milliseconds)
{
    IcmpPort* port = t_transportPort;
    // Outside an echo there is no handle to cut, so this is a plain sleep.
    if (port == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (port->cut)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd pfd { port->cutPipe[0], POLLIN, 0 };
        poll(&pfd, port->cutPipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
}

BOOL IcmpCloseHandle(HANDLE icmp)
{
    std::lock_guard lock(g_lock);
    IcmpPort* port = Lookup(icmp);
    if (port == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    g_ports.erase(port);
    if (port->fd >= 0)
        close(port->fd);
    delete port;
    return TRUE;
}

DWORD IcmpSendEcho2(HANDLE icmp, HANDLE event, void* apcRoutine, void* /*apcContext*/, IPAddr destination,
    LPVOID requestData, WORD requestSize, IP_OPTION_INFORMATION* /*options*/, LPVOID reply, DWORD replySize,
    DWORD timeout)
{
    IcmpPort* port = nullptr;
    IcmpEchoTransport transport;
    {
        std::lock_guard lock(g_lock);
        port = Lookup(icmp);
        // A copy, because the transport may be replaced while this echo runs.
        transport = g_transport;
    }
    if (port == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (event != nullptr || apcRoutine != nullptr || (requestSize > 0 && requestData == nullptr) || reply == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Besides the record and the data, 8 more bytes are asked for: 32 bytes of data need the
    // record size plus 40.
    if (replySize < sizeof(ICMP_ECHO_REPLY) + requestSize + 8) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    auto* answer = static_cast<ICMP_ECHO_REPLY*>(reply);
    BYTE* answerData = static_cast<BYTE*>(reply) + sizeof(ICMP_ECHO_REPLY);
    auto start = std::chrono::steady_clock::now();
    auto fill = [&](const BYTE* data, size_t size) {
        *answer = ICMP_ECHO_REPLY {};
        answer->Address = destination;
        answer->Status = IP_SUCCESS;
        answer->RoundTripTime = static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start).count());
        // The size check above made room for requestSize bytes, so a longer answer is cut to that.
        size = std::min<size_t>(size, requestSize);
        if (size > 0)
            std::memcpy(answerData, data, size);
        answer->DataSize = static_cast<USHORT>(size);
        answer->Data = answerData;
    };

    if (port->cut) {
        SetLastError(ERROR_CANCELLED);
        return 0;
    }
    if (port->fd < 0) {
        if (!transport) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // Lets IcmpTransportWait, called inside the transport on this thread, find the port to
        // watch.
        t_transportPort = port;
        const DWORD replies = transport(destination, timeout);
        t_transportPort = nullptr;
        // A cut wins over whatever the transport answered.
        if (port->cut) {
            SetLastError(ERROR_CANCELLED);
            return 0;
        }
        if (replies == 0) {
            SetLastError(IP_REQ_TIMED_OUT);
            return 0;
        }
        fill(static_cast<const BYTE*>(requestData), requestSize);
        return 1;
    }

    WORD sequence = ++port->sequence;
    // Eight header bytes lead the data. Code and checksum start as 0, and the checksum must be 0
    // while it is computed.
    std::vector<BYTE> packet(8 + requestSize);
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<BYTE>(port->identifier >> 8);
    packet[5] = static_cast<BYTE>(port->identifier);
    packet[6] = static_cast<BYTE>(sequence >> 8);
    packet[7] = static_cast<BYTE>(sequence);
    if (requestSize > 0)
        std::memcpy(packet.data() + 8, requestData, requestSize);
    USHORT sum = Checksum(packet.data(), packet.size());
    packet[2] = static_cast<BYTE>(sum >> 8);
    packet[3] = static_cast<BYTE>(sum);

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    if (sendto(port->fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return 0;
    }
    // Counted from before the send. The time left is worked out again on each pass, so packets
    // that do not match cannot stretch the wait.
    auto deadline = start + std::chrono::milliseconds(timeout);
    BYTE buffer[1500];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfds[2] { { port->fd, POLLIN, 0 }, { port->cutPipe[0], POLLIN, 0 } };
        int ready = poll(pfds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (port->cut) {
            SetLastError(ERROR_CANCELLED);
            return 0;
        }
        if (ready <= 0)
            break;
        if ((pfds[0].revents & POLLIN) == 0)
            continue;
        sockaddr_in from {};
        socklen_t fromSize = sizeof from;
        ssize_t got = recvfrom(port->fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got <= 0)
            continue;
        size_t offset = 0;
        if (port->raw) {
            if (got < 20)
                continue;
            // A raw socket delivers the IP header too; the low nibble of its first byte counts
            // 4-byte words, so 0x45 means 20 bytes.
            offset = static_cast<size_t>(buffer[0] & 0x0F) * 4;
        }
        if (static_cast<size_t>(got) < offset + 8 || from.sin_addr.s_addr != destination)
            continue;
        const BYTE* icmpReply = buffer + offset;
        // The sequence number sorts out late answers to earlier echoes on this handle, and the
        // type check drops our own request, which a raw socket can see on loopback.
        WORD gotSequence = static_cast<WORD>(icmpReply[6] << 8 | icmpReply[7]);
        WORD gotIdentifier = static_cast<WORD>(icmpReply[4] << 8 | icmpReply[5]);
        // The datagram socket's identifier is the kernel's, which filters by it.
        if (icmpReply[0] != ICMP_ECHOREPLY || gotSequence != sequence || (port->raw && gotIdentifier != port->identifier))
            continue;
        fill(icmpReply + 8, static_cast<size_t>(got) - offset - 8);
        return 1;
    }
    SetLastError(IP_REQ_TIMED_OUT);
    return 0;
}
