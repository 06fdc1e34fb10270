#pragma once
// A real FTP server for one test: Debian's pyftpdlib, run with Debian's
// own Python 3 on a free loopback port, serving a fresh folder to a user
// with a password made for this run. The process's FTP port setting
// (SUITE_FTP_PORT) points at it, so a connection on the default port
// reaches it. It ends with the object.

#include "platform/testing/TempDir.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

// What a server may do besides its mode: a login folder below the served
// root (PWD answers it right after the login; it is made when missing), and
// a greeting sent only a while after each connection was accepted.
struct CFtpTestServerOptions {
    std::string loginFolder; // "/home/u"; empty: the root
    int greetingDelayMs { 0 };
};

class CFtpTestServer {
public:
    explicit CFtpTestServer(const std::string& mode = "normal", const CFtpTestServerOptions& options = {});
    ~CFtpTestServer();
    CFtpTestServer(const CFtpTestServer&) = delete;
    CFtpTestServer& operator=(const CFtpTestServer&) = delete;

    bool Running() const { return m_port != 0; }
    int Port() const { return m_port; }
    const std::filesystem::path& Root() const { return m_root.Path(); }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // Writes a file of the served folder (folders on the way are made).
    void AddFile(const std::string& relative, const std::string& bytes) const;
    void AddFolder(const std::string& relative) const;
    // Sets a file's modification time (seconds since 1970).
    void SetTime(const std::string& relative, long long seconds) const;
    // Ends the server before the object; its port stays the one connections
    // go to, so they are refused from then on.
    void Stop();

private:
    CTempDir m_root;
    std::string m_user { "q7user" };
    std::string m_password;
    pid_t m_pid { -1 };
    int m_port { 0 };
};

// Debian's own interpreter, for which python3-pyftpdlib is installed.
constexpr const char* kDebianPython = "/usr/bin/python3";

// Bytes of a repeatable pseudo-random sequence, for files a test serves
// and reads back.
std::string RandomBytes(size_t size, unsigned seed);
