#pragma once
// Tests with a second process: a forked child that cannot outlive the test,
// and a pipe to step the two processes in turn.

#include <sys/types.h>

#include <functional>

// Runs `body` in a child that ends with its result; an alarm ends a child
// that hangs.
pid_t ForkChild(const std::function<int()>& body);
// The child's exit code, 128 + the signal that ended it, or -1 when it did
// not end within a minute (it is killed then): room for a busy machine.
int JoinChild(pid_t pid);

class CPipe {
public:
    CPipe();
    ~CPipe();
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    void Signal();
    // True when the other side signalled within the time.
    bool Wait(int milliseconds);

private:
    int m_fds[2] { -1, -1 };
};
