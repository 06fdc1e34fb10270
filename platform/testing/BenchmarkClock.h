#pragma once
// What the benchmark programs print about a run: the seconds since a start
// and the processor they ran on.

#include <chrono>
#include <fstream>
#include <string>

inline double SecondsSince(const std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The "model name" of /proc/cpuinfo.
inline std::string ProcessorModelName()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}
