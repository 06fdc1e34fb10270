#include "platform/kernel/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHomeRuntime = ".suite-runtime";

// A real folder (not a link) of the user's, with no access for anyone else.
bool IsPrivateFolder(const fs::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0 && (st.st_mode & S_IRWXU) == S_IRWXU;
}

} // namespace

// The user's home: $HOME when it is absolute, else the account's. Only a
// folder that nobody but the user (and root) can add names to is taken, so
// nobody else can make the runtime folder inside it first.
std::optional<fs::path> UserHomeFolder()
{
    std::string home;
    if (const char* value = std::getenv("HOME"); value && value[0] == '/')
        home = value;
    else {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
            || found->pw_dir == nullptr || found->pw_dir[0] != '/')
            return std::nullopt;
        home = found->pw_dir;
    }
    struct stat st {};
    if (stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return fs::path(home);
}

bool MakePrivateFolder(const fs::path& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

std::optional<fs::path> UserRuntimeFolder()
{
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/' && IsPrivateFolder(xdg))
        return fs::path(xdg);
    const std::optional<fs::path> home = UserHomeFolder();
    if (!home)
        return std::nullopt;
    fs::path runtime = *home / kHomeRuntime;
    if (!MakePrivateFolder(runtime))
        return std::nullopt;
    return runtime;
}

std::optional<CSocketPeer> SocketPeerOf(int fd)
{
    ucred cred {};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return CSocketPeer { cred.pid, cred.uid };
}
