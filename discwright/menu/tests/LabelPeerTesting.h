#pragma once
// What the label link's tests do with the label peer: run it to register
// itself and wait for what it records.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

inline std::string ReadWholeFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program and gives its exit code; -1 when it did not run or end.
inline int RunAndWait(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peer's record once it is complete; empty after ten seconds.
inline std::string ReadWhenDone(const std::filesystem::path& path)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = ReadWholeFileText(path);
        if (text.ends_with("end\n"))
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}
