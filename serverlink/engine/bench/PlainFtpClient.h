#pragma once
// Runs a Python script with Debian's interpreter against a test server,
// the user name and password on its standard input (never a command
// line), and gives what it printed. The benchmarks' plain client.

#include "platform/net/tests/FtpTestServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

inline std::string RunPlainFtpClient(const CFtpTestServer& server, const std::string& source, const std::string& argument)
{
    const std::string script = (server.Root() / "client.py").string();
    std::ofstream(script) << source;
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        const std::string port = std::to_string(server.Port());
        execl(kDebianPython, kDebianPython, "-I", script.c_str(), port.c_str(), argument.c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    const std::string credentials = server.User() + "\n" + server.Password() + "\n";
    [[maybe_unused]] ssize_t n = write(toChild[1], credentials.data(), credentials.size());
    close(toChild[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(fromChild[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(fromChild[0]);
    waitpid(pid, nullptr, 0);
    return output;
}
