#pragma once
// A second process for a test, started from an argument vector with the
// test's environment plus some settings of its own: lines to its standard
// input, and its standard output collected line by line on a reader thread.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class CLineProcess {
public:
    CLineProcess() = default;
    // Kills the process if it still runs.
    ~CLineProcess();
    CLineProcess(const CLineProcess&) = delete;
    CLineProcess& operator=(const CLineProcess&) = delete;

    // `set` adds or replaces variables, `unset` removes them.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& set = {}, const std::vector<std::string>& unset = {});
    void Send(std::string_view line);
    // The first line not taken yet that starts with `prefix`, which is then
    // taken; lines that do not match stay for later waits. Nullopt when none
    // came in time or the output ended.
    std::optional<std::string> WaitLine(std::string_view prefix, int milliseconds = 10000);
    // Lines so far that start with `prefix`, taken or not.
    int Count(std::string_view prefix) const;
    std::string Transcript() const;
    // The exit code, 128 + the signal that ended it, or -1 when it did not
    // end in time.
    int WaitExit(int milliseconds = 10000);
    pid_t Pid() const { return m_pid; }

private:
    void ReadOutput();

    pid_t m_pid { -1 };
    int m_input { -1 };
    int m_output { -1 };
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::string> m_lines;
    std::vector<bool> m_taken;
    bool m_ended { false };
};
