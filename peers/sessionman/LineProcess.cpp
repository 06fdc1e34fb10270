/*
 * Runs a child process with a socket as its input and a pipe as its output. Start sets up both and
 * launches a reader thread, which splits the output into lines and stores them under m_lock.
 * WaitLine, Count and Transcript look at those stored lines from the test's thread, and WaitLine
 * sleeps on m_arrived until the reader adds more or reaches the end. Lines are marked as taken
 * rather than removed, so Count and Transcript still see them.
 */
#include "peers/sessionman/LineProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

} // namespace

// The order matters: the reader sits in read() until the output ends, so the process is killed
// before the join, and m_output is closed only once the reader no longer uses it.
CLineProcess::~CLineProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_input >= 0)
        close(m_input);
    if (m_reader.joinable())
        m_reader.join();
    if (m_output >= 0)
        close(m_output);
}

bool CLineProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& set, const std::vector<std::string>& unset)
{
    if (m_pid > 0)
        return false;
    // A socket as its input: writing to a process that has gone fails with
    // EPIPE instead of raising SIGPIPE in the test.
    int input[2] { -1, -1 };
    int output[2] { -1, -1 };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // Variables named in either list are left out here. Those in `set` are added below, so no
        // name appears twice.
        const std::string name(text.substr(0, text.find('=')));
        bool replaced = false;
        for (const std::string& gone : unset)
            replaced = replaced || gone == name;
        for (const auto& [setName, value] : set)
            replaced = replaced || setName == name;
        if (!replaced)
            environment.emplace_back(text);
    }
    for (const auto& [name, value] : set)
        environment.push_back(name + "=" + value);
    // Pointers are taken only when the list is complete: adding a string later could move the
    // others and leave these dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args { program };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps just these two of
    // the four descriptors.
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here as well. With a write end of the pipe still open in
    // this process, the reader would never see the end of the output.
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
    m_reader = std::thread([this] { ReadOutput(); });
    return true;
}

void CLineProcess::Send(std::string_view command)
{
    std::string line(command);
    line += '\n';
    std::size_t done = 0;
    // send may accept only part of the line, so the rest is retried. If the process has gone, the
    // command is dropped without a report.
    while (m_input >= 0 && done < line.size()) {
        const ssize_t n = send(m_input, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> CLineProcess::WaitLine(std::string_view prefix, int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(m_lock);
    for (;;) {
        // Searches before it looks at the end or the deadline, so a line that is already stored is
        // found even with a timeout of 0 or after the process has ended.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (!m_taken[i] && m_lines[i].starts_with(prefix)) {
                m_taken[i] = true;
                return m_lines[i];
            }
        }
        if (m_ended || Clock::now() >= until)
            return std::nullopt;
        m_arrived.wait_until(lock, until);
    }
}

int CLineProcess::Count(std::string_view prefix) const
{
    std::lock_guard lock(m_lock);
    int count = 0;
    for (const std::string& line : m_lines)
        count += line.starts_with(prefix) ? 1 : 0;
    return count;
}

std::string CLineProcess::Transcript() const
{
    std::lock_guard lock(m_lock);
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}

int CLineProcess::WaitExit(int milliseconds)
{
    if (m_pid <= 0)
        return -1;
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 while the process still runs.
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done != m_pid)
        return -1;
    // The process has been reaped and its number may be reused, so the destructor must not signal
    // it.
    m_pid = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // SIGKILL, for instance, is 9 and gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void CLineProcess::ReadOutput()
{
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(m_output, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::lock_guard lock(m_lock);
        // A read can stop in the middle of a line: "rea" stays in pending until "dy\n" completes
        // it.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            m_lines.push_back(pending.substr(0, end));
            m_taken.push_back(false);
            pending.erase(0, end + 1);
        }
        m_arrived.notify_all();
    }
    std::lock_guard lock(m_lock);
    m_ended = true;
    m_arrived.notify_all();
}
