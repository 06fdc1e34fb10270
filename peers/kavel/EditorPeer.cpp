/*
 * Runs the peer program as a child process and talks to it in lines of text. Start spawns it and a
 * reader thread, ReadOutput, that splits its output into lines; WaitLine and the calls built on it
 * pick from those. The lock guards the lines, their taken flags and the end mark. A taken line is
 * flagged, not removed, so Lines and Transcript still show the whole run. Stop and Crash both
 * finish in Reap, after which Start may be called again.
 */
#include "peers/kavel/EditorPeer.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A signal is reported as a shell does: SIGKILL, number 9, gives 137.
int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

// The reader must be joined first, since destroying a joinable std::thread ends the program.
CEditorPeer::~CEditorPeer() { Stop(); }

bool CEditorPeer::Start()
{
    if (m_pid > 0)
        return false;
    // The peer's input is a socket so that writing to a peer that has gone
    // fails with EPIPE instead of raising SIGPIPE in the test.
    int input[2] { -1, -1 };
    int output[2] { -1, -1 };
    // Close-on-exec keeps the parent's ends out of the child; the copies that dup2 makes for its
    // standard input and output lose the flag and survive. A child holding the parent's end would
    // never see its input end.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    char program[] = "kavel_peer";
    char* argv[] = { program, nullptr };
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, KAVEL_PEER_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up the child's ends. While it held the writing end of the output, the
    // reader would get no end of file and the join in Reap would hang.
    close(input[1]);
    close(output[1]);
    if (failed != 0) {
        close(input[0]);
        close(output[0]);
        return false;
    }
    m_pid = pid;
    m_input = input[0];
    m_output = output[0];
    m_exitCode.reset();
    {
        // Cleared before the reader starts, so a late reset cannot wipe its first lines or its end
        // mark.
        std::lock_guard lock(m_lock);
        m_lines.clear();
        m_taken.clear();
        m_ended = false;
    }
    m_reader = std::thread([this] { ReadOutput(); });
    return true;
}

bool CEditorPeer::WaitReady(int milliseconds) { return WaitLine("ready", milliseconds).has_value(); }

void CEditorPeer::Send(std::string_view command)
{
    if (m_input < 0)
        return;
    std::string line(command);
    line += '\n';
    std::size_t done = 0;
    // A stream socket may accept part of the line, so the rest is sent from where it stopped.
    while (done < line.size()) {
        const ssize_t n = send(m_input, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // The failure is not reported; a caller notices it when the awaited answer does not come.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> CEditorPeer::WaitLine(std::string_view prefix, int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(m_lock);
    // Kept across waits so that lines already passed over are not compared again. Lines for other
    // prefixes stay untaken for a later call.
    std::size_t checked = 0;
    for (;;) {
        for (; checked < m_lines.size(); ++checked) {
            if (!m_taken[checked] && m_lines[checked].starts_with(prefix)) {
                m_taken[checked] = true;
                return m_lines[checked];
            }
        }
        // An ended peer fails the wait at once. The deadline is a fixed moment, so unrelated lines
        // do not prolong it.
        if (m_ended || m_arrived.wait_until(lock, until) == std::cv_status::timeout) {
            // Lines may have come with the end or the time-out.
            for (; checked < m_lines.size(); ++checked) {
                if (!m_taken[checked] && m_lines[checked].starts_with(prefix)) {
                    m_taken[checked] = true;
                    return m_lines[checked];
                }
            }
            return std::nullopt;
        }
    }
}

bool CEditorPeer::Sync(int milliseconds)
{
    const std::string token = std::to_string(++m_pings);
    Send("ping " + token);
    // The full comparison is needed because the prefix "pong 1" also fits "pong 12".
    return WaitLine("pong " + token, milliseconds) == "pong " + token;
}

std::optional<CPeerRequest> CEditorPeer::WaitRequest(DWORD type, int milliseconds)
{
    // The trailing space keeps type 1 from taking a line of type 12.
    const std::optional<std::string> line = WaitLine("request " + std::to_string(type) + " ", milliseconds);
    if (!line)
        return std::nullopt;
    return ParseRequestLine(*line);
}

std::vector<std::string> CEditorPeer::Lines() const
{
    std::lock_guard lock(m_lock);
    return m_lines;
}

void CEditorPeer::ReadOutput()
{
    // Holds a line cut by the end of a read: "rea" waits here until "dy" and the newline arrive.
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(m_output, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end = 0;
        std::lock_guard lock(m_lock);
        while ((end = pending.find('\n')) != std::string::npos) {
            m_lines.push_back(pending.substr(0, end));
            m_taken.push_back(false);
            pending.erase(0, end + 1);
        }
        m_arrived.notify_all();
    }
    std::lock_guard lock(m_lock);
    // A peer that dies in the middle of a line leaves text without a newline, which is kept as a
    // last line.
    if (!pending.empty()) {
        m_lines.push_back(pending);
        m_taken.push_back(false);
    }
    m_ended = true;
    m_arrived.notify_all();
}

void CEditorPeer::Reap(int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    pid_t done = 0;
    // Zero from waitpid means still running, so the loop polls every 5 ms until the deadline;
    // after that the peer is killed and waited for without a limit.
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(m_pid, SIGKILL);
        done = waitpid(m_pid, &status, 0);
    }
    m_exitCode = done == m_pid ? ExitCodeOf(status) : -1;
    m_pid = -1;
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
    // The output ends with the process; the reader then stops by itself.
    if (m_reader.joinable())
        m_reader.join();
    // Closed only after the join, because the reader uses this descriptor until it stops.
    if (m_output >= 0)
        close(m_output);
    m_output = -1;
}

void CEditorPeer::Crash()
{
    if (m_pid <= 0)
        return;
    Send("crash");
    Reap(5000);
}

int CEditorPeer::Stop()
{
    if (m_pid <= 0)
        return m_exitCode.value_or(-1);
    Send("quit");
    // Ends the peer's input after the command, so a peer that reads to the end of file also
    // finishes. The descriptor itself is closed in Reap.
    shutdown(m_input, SHUT_WR);
    Reap(5000);
    // Reap sets the code on every path, so there is a value; later calls return the same one from
    // above.
    return *m_exitCode;
}

std::optional<CPeerRequest> ParseRequestLine(std::string_view line)
{
    constexpr std::string_view kPrefix = "request ";
    if (!line.starts_with(kPrefix))
        return std::nullopt;
    line.remove_prefix(kPrefix.size());
    // After the prefix, "7 2 0AFF" has spaces at 1 and 3: type "7", length "2", and hex from
    // position 4. The second space is required even when the payload is empty.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    CPeerRequest request;
    std::size_t length = 0;
    const std::string_view typeText = line.substr(0, first);
    const std::string_view lengthText = line.substr(first + 1, second - first - 1);
    // The end pointer must reach the end of the text, which rejects a number with a tail such as
    // "7x".
    if (std::from_chars(typeText.data(), typeText.data() + typeText.size(), request.type).ptr != typeText.data() + typeText.size()
        || std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length).ptr
            != lengthText.data() + lengthText.size())
        return std::nullopt;
    std::optional<std::vector<BYTE>> payload = ParsePeerHex(line.substr(second + 1));
    // The stated length must equal the decoded bytes, so a cut line is not taken for a shorter
    // payload.
    if (!payload || payload->size() != length)
        return std::nullopt;
    request.payload = std::move(*payload);
    return request;
}


std::string CEditorPeer::Transcript(std::size_t width) const
{
    std::string text = "peer said:";
    // Lines returns a copy, so the lock is not held while the text is built. Each line is cut to
    // the width; shorter ones stay whole.
    for (const std::string& line : Lines())
        text += "\n  " + line.substr(0, width);
    return text;
}
