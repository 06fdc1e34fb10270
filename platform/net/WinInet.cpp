/*
 * Gives the WinInet-style calls an FTP client over plain sockets. InternetOpenW makes a root,
 * InternetConnectW logs in a connection on it, and listings and open files come from that
 * connection. Handles are object addresses kept in g_handles, where Lookup checks that they are
 * live and of the right kind. Server traffic goes through FtpConnection, whose waits share one
 * time-out and can be cut from another thread. A transfer occupies the control connection until
 * its closing reply is read, so it must be finished before the next command.
 */
#include "platform/net/WinInet.h"

#include "platform/base/CString.h"
#include "platform/net/FtpListing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Bounds on what the server may send: one reply line, one reply, one listing.
constexpr size_t kMaxLine = 8192;
// Limits the text kept of a reply; ReadReply still reads the lines beyond it, so the next command
// does not meet them.
constexpr size_t kMaxReply = 65536;
constexpr size_t kMaxListing = 64u * 1024 * 1024;
constexpr DWORD kDefaultTimeout = 60000;
// The most a read waits to gather before it is woken.
constexpr size_t kMaxLowWater = 256 * 1024;

std::atomic<DWORD> g_connectedState { INTERNET_STATE_CONNECTED };

// Kept for each thread, so the server's text must be fetched on the thread that made the call.
thread_local std::string t_lastResponse;
thread_local DWORD t_lastResponseError = 0;

enum class Kind { Internet, Connect, Find, File };

struct InternetObject {
    explicit InternetObject(Kind k)
        : kind(k)
    {
    }
    virtual ~InternetObject() = default;
    Kind kind;
};

// A cut that another thread may give: a flag, and a pipe whose read end
// wakes every poll that waits on it.
class CutSignal {
public:
    CutSignal()
    {
        // Without a pipe WakeFd is -1, which poll skips; a cut is then noticed when the current
        // wait ends.
        if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~CutSignal()
    {
        for (int fd : m_pipe) {
            if (fd >= 0)
                close(fd);
        }
    }
    // A copy would close the same two descriptors a second time.
    CutSignal(const CutSignal&) = delete;
    CutSignal& operator=(const CutSignal&) = delete;

    void Cut()
    {
        // The flag is set before the byte is written, so whoever wakes finds it. The byte is not
        // read back: the pipe stays readable and a cut cannot be undone.
        m_cut = true;
        if (m_pipe[1] >= 0) {
            char byte = 1;
            [[maybe_unused]] ssize_t n = write(m_pipe[1], &byte, 1);
        }
    }
    bool IsCut() const { return m_cut; }
    int WakeFd() const { return m_pipe[0]; }

private:
    int m_pipe[2] { -1, -1 };
    std::atomic<bool> m_cut { false };
};

struct InternetRoot : InternetObject {
    InternetRoot()
        : InternetObject(Kind::Internet)
    {
    }
    // Shared with the connections: a new time-out reaches those already open, and the value
    // outlives the root if that is closed first.
    std::shared_ptr<std::atomic<DWORD>> receiveTimeout = std::make_shared<std::atomic<DWORD>>(kDefaultTimeout);
    // Cuts every connection made on this handle, also one being made.
    std::shared_ptr<CutSignal> cut = std::make_shared<CutSignal>();
};

struct Reply {
    int code { 0 };
    std::string text; // every line, each ending in CR LF
};

class FtpConnection;

// A listing parsed in full when the search began. It keeps no link to the connection, so it can be
// walked after that is closed.
struct FtpFind : InternetObject {
    FtpFind()
        : InternetObject(Kind::Find)
    {
    }
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next { 0 };
};

struct FtpFile : InternetObject {
    FtpFile()
        : InternetObject(Kind::File)
    {
    }
    // Not owned. The connection may be closed first, so callers look it up in g_handles before
    // following this pointer.
    FtpConnection* connection { nullptr };
    // Set by a read that found the end; later reads then report 0 bytes without using the
    // connection.
    bool ended { false };
    ULONGLONG position { 0 };
};

// Guards the set, not the objects in it. Lookup lets go of it before returning, so a handle must
// not be closed while another thread's call is using it.
std::mutex g_handlesLock;
std::set<InternetObject*> g_handles;

InternetObject* Lookup(HINTERNET handle, Kind kind)
{
    std::lock_guard lock(g_handlesLock);
    auto* object = static_cast<InternetObject*>(handle);
    // The address is just compared until the set has confirmed it, so a stale handle is not read
    // through.
    if (handle == nullptr || g_handles.count(object) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return object;
}

HINTERNET Register(std::unique_ptr<InternetObject> object)
{
    std::lock_guard lock(g_handlesLock);
    // Inserted while the unique_ptr still owns the object, so it is freed if the insertion throws.
    g_handles.insert(object.get());
    return object.release();
}

// Used on text that goes into a command line: a line break would end the command early and the
// server would take the rest as another. The length 3 is given because the NUL would otherwise end
// the literal.
bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// One control connection and at most one transfer on it. Apart from Cut, its methods belong to the
// thread that owns the handle. Once m_broken is set nothing clears it: commands and replies may be
// out of step, so all that is left is to close the connection.
class FtpConnection : public InternetObject {
public:
    FtpConnection(std::shared_ptr<std::atomic<DWORD>> timeout, std::shared_ptr<CutSignal> rootCut)
        : InternetObject(Kind::Connect)
        , m_timeout(std::move(timeout))
        , m_rootCut(std::move(rootCut))
    {
    }
    ~FtpConnection() override
    {
        CloseData();
        CloseListener();
        if (m_control >= 0) {
            // A farewell makes sense only on a working connection. Its reply is not awaited, and
            // the false keeps the caller's last error.
            if (!m_broken && !IsCut())
                SendLine("QUIT", false);
            close(m_control);
        }
    }

    // Another thread: wake every wait of the owner and end the connection.
    void Cut() { m_cut.Cut(); }

    bool Open(const std::string& host, INTERNET_PORT port, std::string user, std::string password)
    {
        bool ok = OpenAndLogIn(host, port, user, password);
        std::fill(password.begin(), password.end(), '\0');
        return ok;
    }

    // One command and its final reply; the reply becomes the last response.
    bool Command(const std::string& line, Reply& reply)
    {
        if (!Usable())
            return false;
        if (!SendLine(line, true))
            return false;
        return ReadFinalReply(reply);
    }

    // A command whose reply must be 2xx (or 3xx when `allowIntermediate`).
    bool CommandOk(const std::string& line, Reply& reply, bool allowIntermediate = false)
    {
        if (!Command(line, reply))
            return false;
        if (reply.code / 100 == 2 || (allowIntermediate && reply.code / 100 == 3))
            return true;
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return false;
    }

    bool SetType(bool binary)
    {
        char wanted = binary ? 'I' : 'A';
        // The type holds for the whole session, so TYPE is sent only on a change. m_type starts as
        // 0, which matches neither letter, and takes the new value only after the server agreed.
        if (m_type == wanted)
            return true;
        Reply reply;
        if (!CommandOk(binary ? "TYPE I" : "TYPE A", reply))
            return false;
        m_type = wanted;
        return true;
    }

    // Starts a transfer (PORT, then `command`) and accepts its data
    // connection from the server's address.
    bool StartTransfer(const std::string& command)
    {
        if (!Usable())
            return false;
        // The running transfer's closing reply is still to come and would be taken for the answer
        // to PORT.
        if (m_transfer) {
            SetLastError(ERROR_INTERNET_INVALID_OPERATION);
            return false;
        }
        // The listener must exist first: PORT has to name its port, and the server may connect as
        // soon as it has that.
        if (!OpenListener())
            return false;
        sockaddr_in local {};
        socklen_t size = sizeof local;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &size);
        // PORT wants the address and port as decimal bytes: port 50000 is sent as 195,80, because
        // 195 * 256 + 80 = 50000.
        unsigned addr = ntohl(local.sin_addr.s_addr);
        unsigned portNumber = ntohs(local.sin_port);
        std::string portCommand = "PORT " + std::to_string(addr >> 24) + "," + std::to_string((addr >> 16) & 255) + ","
            + std::to_string((addr >> 8) & 255) + "," + std::to_string(addr & 255) + "," + std::to_string(portNumber >> 8)
            + "," + std::to_string(portNumber & 255);
        Reply reply;
        if (!CommandOk(portCommand, reply)) {
            CloseListener();
            // Servers that connect back before they answer PORT answer late,
            // or not at all, when the connection cannot be made (a firewall
            // that drops it): that is the data connection's failure too.
            if (GetLastError() == ERROR_INTERNET_TIMEOUT)
                SetLastError(ERROR_FTP_DROPPED);
            else
                NameDataFailure(reply);
            return false;
        }
        // From here the replies are read apart: the 1xx that opens the transfer now, the final one
        // in FinishTransfer. Command would read through to the final one.
        if (!SendLine(command, true)) {
            CloseListener();
            return false;
        }
        if (!ReadReply(reply)) {
            CloseListener();
            return false;
        }
        // Without a 1xx the server will open no data connection, as with 550 for a missing file;
        // waiting for one would run into the time-out.
        if (reply.code / 100 != 1) {
            CloseListener();
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            NameDataFailure(reply);
            return false;
        }
        if (!AcceptData()) {
            CloseListener();
            // The server never came back: its connection was refused or lost
            // on the way (the control connection is given up all the same,
            // since its late reply would answer the next command).
            if (GetLastError() == ERROR_INTERNET_TIMEOUT || GetLastError() == ERROR_INTERNET_CANNOT_CONNECT)
                SetLastError(ERROR_FTP_DROPPED);
            return false;
        }
        CloseListener();
        m_transfer = true;
        return true;
    }

    // Reads up to `size` bytes of the transfer, waiting until they came or
    // the transfer ended; `got` 0 at the end.
    bool ReadData(BYTE* buffer, size_t size, size_t& got)
    {
        got = 0;
        // An earlier read that had bytes to deliver left its error here; it is reported once.
        if (m_pendingError != 0) {
            SetLastError(m_pendingError);
            m_pendingError = 0;
            return false;
        }
        while (got < size) {
            if (m_data < 0)
                return true;
            // Woken once what is still wanted is there (or at the end), not
            // for each segment the server sends: a listing of thousands of
            // lines arrives in pieces of a segment each.
            const int wanted = static_cast<int>(std::min<size_t>(size - got, kMaxLowWater));
            if (wanted != m_lowWater && setsockopt(m_data, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof wanted) == 0)
                m_lowWater = wanted;
            if (!WaitReadable(m_data))
                return false;
            ssize_t n = recv(m_data, buffer + got, size - got, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0) {
                // The data connection was reset: the server's reply tells
                // the end of the transfer; the control connection goes on.
                CloseData();
                FinishTransfer();
                if (IsCut() || m_broken)
                    SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
                else
                    SetLastError(ERROR_FTP_DROPPED);
                // Bytes already read are delivered first; the error waits for the next call.
                if (got == 0)
                    return false;
                m_pendingError = GetLastError();
                return true;
            }
            if (n == 0) {
                CloseData();
                // An orderly close does not prove that the whole file came; the end counts as good
                // when the closing reply is 2xx.
                if (!FinishTransfer()) {
                    if (got == 0)
                        return false;
                    m_pendingError = GetLastError(); // the next read reports it
                }
                return true;
            }
            got += static_cast<size_t>(n);
        }
        return true;
    }

    // Counts what already lies in the socket buffer. 0 may mean nothing yet or the end; a read
    // tells which.
    DWORD DataAvailable() const
    {
        int available = 0;
        if (m_data < 0 || ioctl(m_data, FIONREAD, &available) != 0 || available < 0)
            return 0;
        return static_cast<DWORD>(available);
    }

    // Ends the transfer: at its end, its closing reply; before, the data
    // connection is closed and the server's reply to that awaited.
    bool FinishTransfer()
    {
        // Makes a second call harmless: ReadData finishes a transfer at its end, and closing the
        // file handle calls this again.
        if (!m_transfer)
            return true;
        CloseData();
        // Cleared before the reply is read, so a failure here is not followed by another wait for
        // the same reply.
        m_transfer = false;
        Reply reply;
        if (!ReadFinalReply(reply))
            return false;
        if (reply.code / 100 != 2) {
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            NameDataFailure(reply);
            return false;
        }
        return true;
    }

    // 425 (cannot open the data connection) and 426 (closed, transfer
    // aborted) are the data connection's failures, not the server's
    // answer about the file or folder.
    static void NameDataFailure(const Reply& reply)
    {
        // Overrides the last error for these two codes and leaves it as it was for others, so
        // callers set theirs first.
        if (reply.code == 425 || reply.code == 426)
            SetLastError(ERROR_FTP_DROPPED);
    }

    bool Usable()
    {
        if (IsCut() || m_broken || m_control < 0) {
            m_broken = true;
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
            return false;
        }
        return true;
    }

    // With keepError a failure goes through Break and sets the last error; without it the last
    // error is untouched, as the destructor needs.
    bool SendLine(const std::string& line, bool keepError)
    {
        std::string wire = line + "\r\n";
        size_t sent = 0;
        while (sent < wire.size()) {
            ssize_t n = send(m_control, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (keepError)
                    Break(ERROR_INTERNET_CONNECTION_ABORTED);
                else
                    m_broken = true;
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    bool OpenAndLogIn(const std::string& host, INTERNET_PORT port, const std::string& user,
        const std::string& password)
    {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
            return false;
        }
        sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
        freeaddrinfo(found);
        address.sin_port = htons(port);

        // Non-blocking, so that connect returns at once and WaitFor can apply the time-out and the
        // cut.
        m_control = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_control < 0) {
            SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
            return false;
        }
        int rc = connect(m_control, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (rc != 0 && errno != EINPROGRESS) {
            Break(ERROR_INTERNET_CANNOT_CONNECT);
            return false;
        }
        if (rc != 0) {
            if (!WaitFor(m_control, POLLOUT))
                return false;
            // The socket turns writable on failure too; SO_ERROR tells which it was.
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(m_control, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                Break(ERROR_INTERNET_CANNOT_CONNECT);
                return false;
            }
        }
        int one = 1;
        setsockopt(m_control, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_peer = address;

        Reply reply;
        if (!ReadFinalReply(reply))
            return false;
        if (reply.code != 220) {
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return false;
        }
        if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (!Command("USER " + (user.empty() ? std::string("anonymous") : user), reply))
            return false;
        if (reply.code == 230)
            return true;
        if (reply.code != 331) {
            SetLastError(reply.code == 530 ? ERROR_INTERNET_LOGIN_FAILURE : ERROR_INTERNET_EXTENDED_ERROR);
            return false;
        }
        std::string passLine = "PASS " + password;
        // Sent with SendLine rather than Command, so that the line can be overwritten before the
        // wait for the reply.
        bool sent = SendLine(passLine, true);
        std::fill(passLine.begin(), passLine.end(), '\0');
        if (!sent || !ReadFinalReply(reply))
            return false;
        if (reply.code == 230 || reply.code == 202)
            return true;
        // 530 after USER is reported as a failed login, 530 after PASS as a wrong password; hence
        // the different codes in the two places.
        SetLastError(reply.code == 530 ? ERROR_INTERNET_INCORRECT_PASSWORD : ERROR_INTERNET_LOGIN_FAILURE);
        return false;
    }

    // Either signal ends the connection: its own, or the root's, which cuts all connections made
    // from that root.
    bool IsCut() const { return m_cut.IsCut() || (m_rootCut && m_rootCut->IsCut()); }

    void Break(DWORD error)
    {
        m_broken = true;
        // A cut can surface as some other failure, so it takes precedence over the error passed
        // in.
        SetLastError(IsCut() ? ERROR_INTERNET_CONNECTION_ABORTED : error);
    }

    int TimeoutMs() const
    {
        DWORD t = m_timeout->load();
        // 0 and values beyond the int range become -1, which poll takes as no limit.
        return t == 0 || t > 0x7FFFFFFF ? -1 : static_cast<int>(t);
    }

    // Waits for `events` on `fd` within the receive time-out, or a cut.
    bool WaitFor(int fd, short events)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs());
        for (;;) {
            if (IsCut()) {
                Break(ERROR_INTERNET_CONNECTION_ABORTED);
                return false;
            }
            int wait = -1;
            if (TimeoutMs() >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                // Time already used up must become 0, since a negative wait would make poll wait
                // for ever.
                wait = static_cast<int>(std::max<long long>(0, left.count()));
            }
            // The socket shares the poll with both cut pipes; an entry of -1 is skipped.
            pollfd fds[3] { { fd, events, 0 }, { m_cut.WakeFd(), POLLIN, 0 },
                { m_rootCut ? m_rootCut->WakeFd() : -1, POLLIN, 0 } };
            int ready = poll(fds, 3, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            // Tested before readiness, so a cut wins even when data came at the same moment.
            if (IsCut() || (ready > 0 && (fds[1].revents != 0 || fds[2].revents != 0))) {
                Break(ERROR_INTERNET_CONNECTION_ABORTED);
                return false;
            }
            if (ready > 0)
                return true;
            if (ready == 0) {
                // What the server sends later would answer the wrong command.
                Break(ERROR_INTERNET_TIMEOUT);
                return false;
            }
            Break(ERROR_INTERNET_CONNECTION_ABORTED);
            return false;
        }
    }

    bool WaitReadable(int fd) { return WaitFor(fd, POLLIN); }

    // One line of the control connection without its line end; the part
    // of an overlong line beyond the bound is dropped.
    bool ReadLine(std::string& line)
    {
        line.clear();
        bool overlong = false;
        for (;;) {
            // m_in may already hold whole lines from an earlier recv, so it is searched before the
            // socket is read.
            size_t lf = m_in.find('\n');
            if (lf != std::string::npos) {
                if (!overlong)
                    line.append(m_in, 0, std::min(lf, kMaxLine - line.size()));
                m_in.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            if (!overlong) {
                // Of a 10000-byte line the first 8192 bytes are kept; overlong then makes the rest
                // be dropped up to the line feed.
                line.append(m_in, 0, std::min(m_in.size(), kMaxLine - line.size()));
                overlong = line.size() >= kMaxLine;
            }
            m_in.clear();
            if (!WaitReadable(m_control))
                return false;
            char buffer[4096];
            ssize_t n = recv(m_control, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                Break(ERROR_INTERNET_CONNECTION_ABORTED);
                return false;
            }
            m_in.append(buffer, static_cast<size_t>(n));
        }
    }

    // 0 when the line does not start with three digits, which ReadReply treats as no FTP reply.
    static int CodeOf(const std::string& line)
    {
        if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0]))
            || !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
            return 0;
        return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    }

    // One reply, single or multi-line; kept as the thread's last response.
    bool ReadReply(Reply& reply)
    {
        reply = Reply {};
        std::string line;
        if (!ReadLine(line))
            return false;
        reply.code = CodeOf(line);
        // Without a valid code there is no telling where a reply ends, so the connection is given
        // up.
        if (reply.code < 100 || reply.code > 599) {
            Break(ERROR_INTERNET_CONNECTION_ABORTED);
            return false;
        }
        reply.text = line + "\r\n";
        if (line.size() > 3 && line[3] == '-') {
            // A reply opened by "230-Welcome" runs until a line that begins with "230 " or is just
            // "230"; lines between, even with other codes, are text.
            std::string end = line.substr(0, 3) + " ";
            for (;;) {
                if (!ReadLine(line))
                    return false;
                // A line that does not fit is left out of the text, but reading goes on to the
                // closing line.
                if (reply.text.size() + line.size() + 2 <= kMaxReply)
                    reply.text += line + "\r\n";
                if (line.compare(0, 4, end) == 0 || line == end.substr(0, 3))
                    break;
            }
        }
        t_lastResponse = reply.text;
        t_lastResponseError = 0;
        if (reply.code == 421)
            m_broken = true; // the server closes the connection after it
        return true;
    }

    bool ReadFinalReply(Reply& reply)
    {
        for (;;) {
            if (!ReadReply(reply))
                return false;
            if (reply.code / 100 != 1)
                return true;
        }
    }

    bool OpenListener()
    {
        // The control connection's local address is one the server already exchanges packets with,
        // so the data connection is offered there.
        sockaddr_in local {};
        socklen_t size = sizeof local;
        if (getsockname(m_control, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
            Break(ERROR_INTERNET_CONNECTION_ABORTED);
            return false;
        }
        // Port 0 lets the kernel choose; StartTransfer reads the choice back with getsockname.
        local.sin_port = 0;
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || listen(m_listener, 1) != 0) {
            CloseListener();
            SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
            return false;
        }
        return true;
    }

    bool AcceptData()
    {
        for (;;) {
            if (!WaitReadable(m_listener))
                return false;
            sockaddr_in from {};
            socklen_t size = sizeof from;
            int fd = accept4(m_listener, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
            if (fd < 0) {
                // The caller may have gone between poll and accept; the non-blocking listener then
                // reports that instead of hanging.
                if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                    continue;
                SetLastError(ERROR_FTP_DROPPED);
                return false;
            }
            if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr) {
                close(fd); // only the server may connect
                continue;
            }
            m_data = fd;
            return true;
        }
    }

    void CloseData()
    {
        if (m_data >= 0) {
            close(m_data);
            m_data = -1;
        }
        // 1 is what a new socket starts with. A stale value could make ReadData skip setsockopt on
        // the next data connection.
        m_lowWater = 1;
    }

    void CloseListener()
    {
        if (m_listener >= 0) {
            close(m_listener);
            m_listener = -1;
        }
    }

    std::shared_ptr<std::atomic<DWORD>> m_timeout;
    int m_control { -1 };
    int m_listener { -1 };
    int m_data { -1 };
    CutSignal m_cut;
    std::shared_ptr<CutSignal> m_rootCut;
    bool m_broken { false };
    bool m_transfer { false };
    DWORD m_pendingError { 0 };
    int m_lowWater { 1 }; // the data socket's SO_RCVLOWAT
    char m_type { 0 };
    sockaddr_in m_peer {};
    std::string m_in;
};

FtpConnection* Connection(HINTERNET handle) { return static_cast<FtpConnection*>(Lookup(handle, Kind::Connect)); }

bool ToUtf8(LPCWSTR text, std::string& out)
{
    out.clear();
    // A null argument counts as empty, so a missing user name later becomes "anonymous".
    if (text == nullptr)
        return true;
    return CString(text).ToUtf8(out);
}

// The folder part of a pattern ("" for the current folder) and its last part.
void SplitPattern(std::string_view pattern, std::string& folder, std::string& name)
{
    size_t slash = pattern.find_last_of('/');
    if (slash == std::string_view::npos) {
        folder.clear();
        name = pattern;
    } else {
        folder = pattern.substr(0, slash == 0 ? 1 : slash);
        name = pattern.substr(slash + 1);
    }
}

} // namespace

INTERNET_PORT DefaultFtpPort()
{
    const char* text = std::getenv("SUITE_FTP_PORT");
    if (text != nullptr && *text != 0) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        // The whole text must be a number in range: "2121" is taken, while "21x" and "0" fall back
        // to the default.
        if (*end == 0 && value >= 1 && value <= 65535)
            return static_cast<INTERNET_PORT>(value);
    }
    return INTERNET_DEFAULT_FTP_PORT;
}

HINTERNET InternetOpenW(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD)
{
    return Register(std::make_unique<InternetRoot>());
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR server, INTERNET_PORT port, LPCWSTR user, LPCWSTR password,
    DWORD service, DWORD, DWORD_PTR)
{
    auto* root = static_cast<InternetRoot*>(Lookup(internet, Kind::Internet));
    if (root == nullptr)
        return nullptr;
    if (service != INTERNET_SERVICE_FTP || server == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string host;
    std::string userName;
    std::string secret;
    if (!ToUtf8(server, host) || !ToUtf8(user, userName) || !ToUtf8(password, secret)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A cut root stays cut, so it can make no further connection.
    if (root->cut->IsCut()) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return nullptr;
    }
    auto connection = std::make_unique<FtpConnection>(root->receiveTimeout, root->cut);
    bool ok = connection->Open(host, port == INTERNET_INVALID_PORT_NUMBER ? DefaultFtpPort() : port, userName,
        std::move(secret));
    std::fill(secret.begin(), secret.end(), '\0');
    if (!ok) {
        // Saved because tearing the connection down may change it.
        DWORD error = GetLastError();
        connection.reset();
        SetLastError(error);
        return nullptr;
    }
    // Registered after the login, so a connection still being made can be cut through its root but
    // has no handle of its own yet.
    return Register(std::move(connection));
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    InternetObject* object = nullptr;
    {
        std::lock_guard lock(g_handlesLock);
        object = static_cast<InternetObject*>(handle);
        // Taking the address out of the set decides who closes it; a second close finds nothing
        // and fails.
        if (handle == nullptr || g_handles.erase(object) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Kept over the clean-up, so that closing does not hide the error of an earlier call.
    DWORD error = GetLastError();
    if (object->kind == Kind::File) {
        auto* file = static_cast<FtpFile*>(object);
        bool alive = false;
        {
            std::lock_guard lock(g_handlesLock);
            // The file's connection may have been closed already; its address is looked up without
            // being followed.
            alive = g_handles.count(file->connection) != 0;
        }
        // Closing a file midway still has to collect the transfer's last reply, or the next
        // command would read it as its own.
        if (alive)
            file->connection->FinishTransfer();
    }
    // Done outside the lock, because a destructor may talk to the server. Closing a root or
    // connection does not close the handles made from it.
    delete object;
    SetLastError(error);
    return TRUE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length)
{
    if (option == INTERNET_OPTION_CONNECTED_STATE) {
        if (handle != nullptr || buffer == nullptr || length < sizeof(INTERNET_CONNECTED_INFO)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        g_connectedState = static_cast<INTERNET_CONNECTED_INFO*>(buffer)->dwConnectedState;
        return TRUE;
    }
    if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) {
        auto* root = static_cast<InternetRoot*>(Lookup(handle, Kind::Internet));
        if (root == nullptr)
            return FALSE;
        if (buffer == nullptr || length < sizeof(DWORD)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        root->receiveTimeout->store(*static_cast<DWORD*>(buffer));
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length)
{
    if (length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (option == INTERNET_OPTION_CONNECTED_STATE && handle == nullptr) {
        if (buffer == nullptr || *length < sizeof(DWORD)) {
            *length = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        *static_cast<DWORD*>(buffer) = g_connectedState.load();
        *length = sizeof(DWORD);
        return TRUE;
    }
    if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) {
        auto* root = static_cast<InternetRoot*>(Lookup(handle, Kind::Internet));
        if (root == nullptr)
            return FALSE;
        if (buffer == nullptr || *length < sizeof(DWORD)) {
            *length = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        *static_cast<DWORD*>(buffer) = root->receiveTimeout->load();
        *length = sizeof(DWORD);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL InternetCutConnection(HINTERNET connect)
{
    // Held to the end, so the object cannot be closed and deleted while it is being cut.
    std::lock_guard lock(g_handlesLock);
    auto* object = static_cast<InternetObject*>(connect);
    if (connect == nullptr || g_handles.count(object) == 0
        || (object->kind != Kind::Connect && object->kind != Kind::Internet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // One signal reaches all connections of the root, also one whose login is still going on.
    if (object->kind == Kind::Internet)
        static_cast<InternetRoot*>(object)->cut->Cut();
    else
        static_cast<FtpConnection*>(object)->Cut();
    return TRUE;
}

BOOL FtpGetCurrentDirectoryA(HINTERNET connect, LPSTR folder, LPDWORD length)
{
    FtpConnection* connection = Connection(connect);
    if (connection == nullptr)
        return FALSE;
    if (folder == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Reply reply;
    if (!connection->CommandOk("PWD", reply))
        return FALSE;
    // 257 "folder" comment; a quote inside the name is doubled.
    std::string text = reply.text.substr(0, reply.text.find('\r'));
    size_t open = text.find('"');
    if (reply.code != 257 || open == std::string::npos) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    std::string name;
    size_t i = open + 1;
    for (; i < text.size(); ++i) {
        if (text[i] == '"') {
            // In "a""b" the pair in the middle gives one quote, so the name is a"b.
            if (i + 1 < text.size() && text[i + 1] == '"') {
                name += '"';
                ++i;
                continue;
            }
            break;
        }
        name += text[i];
    }
    if (i >= text.size()) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    // The length counts the terminator when the buffer is too small but not on success: "/pub"
    // gives 5 in the first case and 4 in the second.
    if (name.size() + 1 > *length) {
        *length = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(folder, name.c_str(), name.size() + 1);
    *length = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL FtpSetCurrentDirectoryA(HINTERNET connect, LPCSTR folder)
{
    FtpConnection* connection = Connection(connect);
    if (connection == nullptr)
        return FALSE;
    if (folder == nullptr || HasLineBreakOrNul(folder)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Reply reply;
    return connection->CommandOk(std::string("CWD ") + folder, reply) ? TRUE : FALSE;
}

// Fetches and parses the whole listing before it returns, so the connection is free for other
// commands while the caller walks the entries.
HINTERNET FtpFindFirstFileA(HINTERNET connect, LPCSTR pattern, LPWIN32_FIND_DATAA found, DWORD, DWORD_PTR)
{
    FtpConnection* connection = Connection(connect);
    if (connection == nullptr)
        return nullptr;
    std::string_view text = pattern == nullptr || *pattern == 0 ? "*" : pattern;
    if (HasLineBreakOrNul(text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string folder;
    std::string name;
    SplitPattern(text, folder, name);
    bool wild = name.find_first_of("*?") != std::string::npos;
    std::string command = "LIST";
    if (!wild)
        command += " " + std::string(text);
    else if (!folder.empty())
        command += " " + folder;
    // Names are matched in the last part alone, so wildcards further up cannot be honoured.
    if (folder.find_first_of("*?") != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!connection->SetType(false) || !connection->StartTransfer(command))
        return nullptr;
    std::string listing;
    std::vector<BYTE> buffer(65536);
    for (;;) {
        size_t got = 0;
        // No FinishTransfer is needed: when ReadData fails it has either finished the transfer or
        // broken the connection.
        if (!connection->ReadData(buffer.data(), buffer.size(), got))
            return nullptr;
        if (got == 0)
            break;
        if (listing.size() + got > kMaxListing) {
            // Closes the data connection and takes the server's reply to that, so that it does not
            // answer a later command.
            connection->FinishTransfer();
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return nullptr;
        }
        listing.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    // Returns at once here, since ReadData took the closing reply when it met the end.
    if (!connection->FinishTransfer())
        return nullptr;

    auto find = std::make_unique<FtpFind>();
    find->entries.reserve(static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')) + 1);
    // One clock for the listing keeps the year rule the same for all lines and lets them share the
    // cached zone offset.
    FtpListingClock now = FtpListingClockNow();
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        WIN32_FIND_DATAA entry;
        if (ParseFtpListLine(std::string_view(listing).substr(start, end - start), now, entry)
            && (!wild || MatchFtpPattern(name, entry.cFileName)))
            find->entries.push_back(entry);
        start = end + 1;
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    if (found != nullptr)
        *found = find->entries[0];
    find->next = 1;
    return Register(std::move(find));
}

BOOL InternetFindNextFileA(HINTERNET handle, LPVOID found)
{
    auto* find = static_cast<FtpFind*>(Lookup(handle, Kind::Find));
    if (find == nullptr)
        return FALSE;
    // The buffer must hold a whole WIN32_FIND_DATAA, as no size is passed.
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *static_cast<WIN32_FIND_DATAA*>(found) = find->entries[find->next++];
    return TRUE;
}

HINTERNET FtpOpenFileA(HINTERNET connect, LPCSTR path, DWORD access, DWORD flags, DWORD_PTR)
{
    FtpConnection* connection = Connection(connect);
    if (connection == nullptr)
        return nullptr;
    // Files can be read here but not written, so one access value is accepted.
    if (path == nullptr || *path == 0 || HasLineBreakOrNul(path) || access != 0x80000000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The type has to be settled before RETR, because the running transfer then occupies the
    // control connection. It is binary unless the ASCII flag is given.
    if (!connection->SetType((flags & FTP_TRANSFER_TYPE_ASCII) == 0)
        || !connection->StartTransfer(std::string("RETR ") + path))
        return nullptr;
    auto file = std::make_unique<FtpFile>();
    file->connection = connection;
    return Register(std::move(file));
}

BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    auto* file = static_cast<FtpFile*>(Lookup(handle, Kind::File));
    // Cleared before the first return, so a caller sees 0 with each error.
    if (read != nullptr)
        *read = 0;
    if (file == nullptr)
        return FALSE;
    if ((buffer == nullptr && toRead > 0) || read == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A file already read to its end keeps returning TRUE with 0 bytes, even after its connection
    // was closed.
    if (Connection(file->connection) == nullptr || file->ended) {
        if (file->ended)
            return TRUE;
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return FALSE;
    }
    size_t got = 0;
    if (!file->connection->ReadData(static_cast<BYTE*>(buffer), toRead, got))
        return FALSE;
    // A read that asks for 0 bytes gets nothing without being at the end.
    file->ended = got == 0 && toRead > 0;
    file->position += got;
    *read = static_cast<DWORD>(got);
    return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET handle, LPDWORD available, DWORD, DWORD_PTR)
{
    auto* file = static_cast<FtpFile*>(Lookup(handle, Kind::File));
    if (file == nullptr)
        return FALSE;
    if (available == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *available = Connection(file->connection) != nullptr ? file->connection->DataAvailable() : 0;
    return TRUE;
}

DWORD InternetSetFilePointer(HINTERNET handle, LONG distance, LONG* distanceHigh, DWORD method, DWORD_PTR)
{
    auto* file = static_cast<FtpFile*>(Lookup(handle, Kind::File));
    if (file == nullptr)
        return 0xFFFFFFFF;
    // With a high part the low one counts as unsigned, so high 1 and low 0 give 4294967296; alone,
    // the distance keeps its sign.
    long long move = distanceHigh != nullptr ? (static_cast<long long>(*distanceHigh) << 32)
            | static_cast<DWORD>(distance)
                                             : distance;
    // A download cannot seek, so just a move to the current place succeeds. At position 100,
    // method 1 with 0 and method 0 with 100 pass; other methods give -1, which no position equals.
    long long target = method == 0 ? move : method == 1 ? static_cast<long long>(file->position) + move : -1;
    if (target != static_cast<long long>(file->position)) {
        SetLastError(ERROR_INTERNET_INVALID_OPERATION);
        return 0xFFFFFFFF;
    }
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(file->position >> 32);
    return static_cast<DWORD>(file->position & 0xFFFFFFFF);
}

BOOL FtpCommandA(HINTERNET connect, BOOL expectResponse, DWORD flags, LPCSTR command, DWORD_PTR, HINTERNET* ftpCommand)
{
    if (ftpCommand != nullptr)
        *ftpCommand = nullptr;
    FtpConnection* connection = Connection(connect);
    if (connection == nullptr)
        return FALSE;
    // No data connection is made for a raw command, so one that expects a response is refused.
    if (command == nullptr || *command == 0 || HasLineBreakOrNul(command) || expectResponse) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((flags & FTP_TRANSFER_TYPE_BINARY) != 0 && !connection->SetType(true))
        return FALSE;
    Reply reply;
    if (!connection->Command(command, reply))
        return FALSE;
    // 3xx passes, since commands such as RNFR are answered with 350 and wait for a second one.
    if (reply.code >= 400) {
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length)
{
    if (error == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *error = t_lastResponseError;
    // A null buffer is the way to ask for the length: a reply of 20 bytes reports 21, the
    // terminator included. The reply stays stored and can be fetched again.
    if (buffer == nullptr || *length < t_lastResponse.size() + 1) {
        *length = static_cast<DWORD>(t_lastResponse.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, t_lastResponse.c_str(), t_lastResponse.size() + 1);
    *length = static_cast<DWORD>(t_lastResponse.size());
    return TRUE;
}

// The texts are literals, so the pointer stays valid. A code not listed gives an empty text, which
// makes CInternetException::GetErrorMessage return FALSE.
const char16_t* InternetErrorText(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
        return u"The operation timed out\r\n";
    case ERROR_INTERNET_EXTENDED_ERROR:
        return u"An extended error was returned from the server. This is typically a string or buffer containing "
               u"a verbose error message. Call InternetGetLastResponseInfo to retrieve the error text.\r\n";
    case ERROR_INTERNET_INTERNAL_ERROR:
        return u"An internal error occurred.\r\n";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return u"The server name or address could not be resolved\r\n";
    case ERROR_INTERNET_INCORRECT_PASSWORD:
        return u"The request to connect and log on to an FTP server could not be completed because the supplied "
               u"password is incorrect.\r\n";
    case ERROR_INTERNET_LOGIN_FAILURE:
        return u"The request to connect and log on to an FTP server failed.\r\n";
    case ERROR_INTERNET_INVALID_OPERATION:
        return u"The requested operation is invalid.\r\n";
    case ERROR_INTERNET_INCORRECT_HANDLE_TYPE:
        return u"The type of handle supplied is incorrect for this operation.\r\n";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return u"A connection with the server could not be established\r\n";
    case ERROR_INTERNET_CONNECTION_ABORTED:
        return u"The connection with the server was terminated abnormally\r\n";
    case ERROR_FTP_DROPPED:
        return u"The data connection with the server could not be opened or was lost\r\n";
    default:
        return u"";
    }
}
