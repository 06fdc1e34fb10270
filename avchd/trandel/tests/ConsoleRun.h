#pragma once
// A console program run as a user runs it: in a pseudo-terminal of the
// test's own (keys typed into it, the screen read back), or with standard
// input from /dev/null and standard output into a pipe, as a script runs
// it. The test's environment is inherited.

#include <chrono>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

class CConsoleRun {
public:
    enum class Input { Terminal, Nobody };

    CConsoleRun(const std::string& program, const std::vector<std::string>& arguments, Input input)
    {
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (input == Input::Terminal) {
            m_pid = forkpty(&m_fd, nullptr, nullptr, nullptr);
            if (m_pid == 0) {
                execv(program.c_str(), argv.data());
                _exit(127);
            }
            return;
        }
        int pipe[2] = { -1, -1 };
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(pipe[1], 1);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(pipe[1]);
        m_fd = pipe[0];
    }
    ~CConsoleRun()
    {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    CConsoleRun(const CConsoleRun&) = delete;
    CConsoleRun& operator=(const CConsoleRun&) = delete;

    // Everything shown so far, the terminal's "\r\n" as "\n".
    std::string Screen() const
    {
        std::string text;
        for (size_t i = 0; i < m_output.size(); ++i)
            if (!(m_output[i] == '\r' && i + 1 < m_output.size() && m_output[i + 1] == '\n'))
                text += m_output[i];
        return text;
    }
    // Waits until the screen holds `text` after `from` (an offset of Screen()).
    bool WaitFor(const std::string& text, size_t from = 0, int milliseconds = 120000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const std::string screen = Screen();
            if (screen.size() > from && screen.find(text, from) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() >= end || !ReadSome(100))
                return Screen().find(text, from) != std::string::npos;
        }
    }
    void Type(const std::string& keys)
    {
        if (write(m_fd, keys.data(), keys.size()) < 0) {
        }
    }
    // The terminal's line editing and echo are on (the program gave back
    // the mode it found); only for a terminal run.
    bool TerminalIsCooked() const
    {
        termios mode {};
        return tcgetattr(m_fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
    }
    void Signal(int signal) { kill(m_pid, signal); }
    // The exit code once the program has ended and its output is read; -1
    // when it did not end in time.
    int Wait(int milliseconds = 120000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (ReadSome(100) && std::chrono::steady_clock::now() < end) {
        }
        for (;;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            poll(nullptr, 0, 20);
        }
    }

private:
    // False once the output has ended (the pipe closed, the terminal hung up).
    bool ReadSome(int milliseconds)
    {
        pollfd fd { m_fd, POLLIN, 0 };
        if (poll(&fd, 1, milliseconds) <= 0)
            return true;
        char buffer[4096];
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_output.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid { -1 };
    int m_fd { -1 };
    bool m_done { false };
    std::string m_output;
};
