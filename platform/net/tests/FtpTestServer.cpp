/*
 * Runs the test FTP server as a child process and tells the rest of the process where it listens.
 * The constructor starts the script, hands it the credentials over a pipe and waits for a line
 * with the port, which it puts into SUITE_FTP_PORT. The destructor kills the child and removes the
 * variable. That variable belongs to the whole process, so two live objects would overwrite each
 * other's setting.
 */
#include "platform/net/tests/FtpTestServer.h"

#include "platform/net/Icmp.h"
#include "platform/net/tests/NetNamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace {

// Uses only digits and lower-case letters, so the password cannot contain the newline that ends it
// when it is sent to the server.
std::string MakePassword()
{
    std::random_device random;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string password;
    for (int i = 0; i < 20; ++i)
        password += digits[random() % 36];
    return password;
}

} // namespace

CFtpTestServer::CFtpTestServer(const std::string& mode, const CFtpTestServerOptions& options)
    : m_password(MakePassword())
{
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return;
    std::filesystem::create_directories(m_root.Path() / "root");
    std::string root = (m_root.Path() / "root").string();
    std::vector<std::string> args { kDebianPython, "-I", FTP_TEST_SERVER_SCRIPT, "--root", root, "--mode", mode };
    if (!options.loginFolder.empty())
        args.insert(args.end(), { "--login-folder", options.loginFolder });
    if (options.greetingDelayMs > 0)
        args.insert(args.end(), { "--greeting-delay", std::to_string(options.greetingDelayMs / 1000.0) });
    // These pointers refer to the strings inside args, so args must not change from here until
    // execv. The list has to end with a null.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        execv(kDebianPython, argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    close(input[0]);
    // With the parent's copy of the write end closed, a child that ends early makes the read below
    // return 0 instead of leaving it waiting until the deadline.
    close(output[1]);
    // Sent over standard input, so the password does not show in the child's argument list.
    std::string credentials = m_user + "\n" + m_password + "\n";
    [[maybe_unused]] ssize_t written = write(input[1], credentials.data(), credentials.size());
    close(input[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd { output[0], POLLIN, 0 };
        if (poll(&pfd, 1, 500) <= 0)
            continue;
        char buffer[64];
        ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(output[0]);
    // Without a number in the line this gives 0, so Running() is false and the port setting is
    // left alone.
    m_port = std::atoi(line.c_str());
    if (m_port > 0)
        setenv("SUITE_FTP_PORT", std::to_string(m_port).c_str(), 1);
}

CFtpTestServer::~CFtpTestServer()
{
    Stop();
    unsetenv("SUITE_FTP_PORT");
}

void CFtpTestServer::Stop()
{
    // The check matters because kill with -1 signals every process it may reach. Resetting the id
    // lets the destructor call Stop again after a test already did.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

void CFtpTestServer::AddFile(const std::string& relative, const std::string& bytes) const
{
    std::filesystem::path path = m_root.Path() / "root" / std::filesystem::u8path(relative);
    std::filesystem::create_directories(path.parent_path());
    WriteWholeFile(path, bytes);
}

void CFtpTestServer::AddFolder(const std::string& relative) const
{
    std::filesystem::create_directories(m_root.Path() / "root" / std::filesystem::u8path(relative));
}

void CFtpTestServer::SetTime(const std::string& relative, long long seconds) const
{
    std::filesystem::path path = m_root.Path() / "root" / std::filesystem::u8path(relative);
    timespec times[2] { { seconds, 0 }, { seconds, 0 } };
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string RandomBytes(size_t size, unsigned seed)
{
    // The standard fixes this generator's sequence, so the same seed and size give the same bytes
    // again.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}
