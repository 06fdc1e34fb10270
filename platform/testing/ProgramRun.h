#pragma once
// Starting a program as a user would, for tests of whole programs: a real
// process with the test's environment and its stderr kept in a file, and
// its top-level windows waited for (the test links the window layer).

#include "platform/ui/Windows.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class CProgramRun {
public:
    CProgramRun(const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& environment, const std::string& errors)
        : m_errors(errors)
    {
        m_pid = fork();
        if (m_pid == 0) {
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            std::vector<char*> argv { const_cast<char*>(program.c_str()) };
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~CProgramRun()
    {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // The exit code, or -1 when it did not end in time. While waiting, the
    // calling thread's messages are handled (a window of the test may be
    // sent something).
    // The program is looked at once at least, so Wait(0) tells whether it
    // has ended; once ended, every later call gives the same code.
    int Wait(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (m_done)
                return m_code;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_code;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            MSG msg {};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string Errors() const
    {
        std::ifstream in(m_errors);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid { -1 };
    bool m_done { false };
    int m_code { -1 };
    std::string m_errors;
};

// A top-level window with that caption of the process, waited for.
inline HWND WaitForWindowOf(pid_t pid, const char16_t* title, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        for (HWND hwnd = FindWindowExW(nullptr, nullptr, nullptr, title); hwnd != nullptr;
             hwnd = FindWindowExW(nullptr, hwnd, nullptr, title)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == static_cast<DWORD>(pid))
                return hwnd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}
