#pragma once
// The bus's folder and sockets.
//
// The folder is "suite-bus" in the user's runtime folder ($XDG_RUNTIME_DIR,
// else /run/user/<uid>, else /tmp/suite-<uid>), made with mode 0700. It must
// be a real folder owned by the user with no group or other access, or the
// bus refuses to use it. Each listening process has "<pid>.sock" there,
// mode 0600. Both ends check the peer with SO_PEERCRED: a connection from
// another uid is closed unanswered, a listener of another uid (or another
// pid than its name says) is not spoken to.

#include "platform/ui/BusFrame.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

using BusDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The folder, made if needed; nullopt when it is missing and cannot be made
// or fails the ownership checks.
std::optional<std::filesystem::path> BusFolder();
std::filesystem::path BusSocketPath(const std::filesystem::path& folder, pid_t pid);
// The pids of the sockets in the folder (not checked for life).
std::vector<pid_t> BusListenerPids(const std::filesystem::path& folder);

// An owned socket descriptor.
class CBusSocket {
public:
    CBusSocket() = default;
    explicit CBusSocket(int fd)
        : m_fd(fd)
    {
    }
    ~CBusSocket() { Close(); }
    CBusSocket(CBusSocket&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    CBusSocket& operator=(CBusSocket&& other) noexcept;

    int Fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Close();
    // Wakes a reader blocked on the socket in another thread.
    void Shutdown();

    // The whole frame, or false (peer gone, time up).
    bool Write(const CBusFrame& frame, BusDeadline deadline) const;
    // One frame; nullopt for a closed connection, the time running out or a
    // malformed or oversized frame.
    std::optional<CBusFrame> Read(BusDeadline deadline) const;

private:
    int m_fd { -1 };
};

struct CBusPeer {
    pid_t pid { 0 };
    uid_t uid { 0 };
};
std::optional<CBusPeer> BusPeerOf(int fd);

// Binds and listens on the caller's socket, replacing a leftover of the same
// name.
CBusSocket BusListen(const std::filesystem::path& path);
// Connects to the listener of `pid`, by `deadline`: a listener that has
// stopped taking connections (its queue full) is given up then. A socket
// that nobody listens on and whose process is gone is removed.
CBusSocket BusConnect(const std::filesystem::path& folder, pid_t pid, BusDeadline deadline);
