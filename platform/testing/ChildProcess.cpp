/*
 * Forks a child to run a function, collects its exit code by polling with a time limit, and steps
 * two processes through a pipe.
 */
#include "platform/testing/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

pid_t ForkChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        // _exit skips the exit handlers and buffered output copied from the parent, which would
        // otherwise run or appear twice.
        _exit(body());
    }
    return pid;
}

int JoinChild(pid_t pid)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie stays.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(1000);
    }
}

CPipe::CPipe()
{
    if (pipe(m_fds) != 0)
        throw std::runtime_error("cannot make a pipe");
}

CPipe::~CPipe()
{
    close(m_fds[0]);
    close(m_fds[1]);
}

void CPipe::Signal()
{
    if (write(m_fds[1], "x", 1) != 1)
        throw std::runtime_error("cannot signal through the pipe");
}

bool CPipe::Wait(int milliseconds)
{
    // One byte is taken per wait, so signals sent ahead are kept.
    pollfd fd { m_fds[0], POLLIN, 0 };
    char byte = 0;
    return poll(&fd, 1, milliseconds) == 1 && read(m_fds[0], &byte, 1) == 1;
}
