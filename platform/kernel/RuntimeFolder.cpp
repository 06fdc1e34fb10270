#include "platform/kernel/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsPrivateFolder(const fs::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

// The system's runtime folders may be reached through a link and keep their
// own modes; only the owner matters.
bool IsOurFolder(const fs::path& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

bool MakePrivateFolder(const fs::path& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

std::optional<fs::path> UserRuntimeFolder()
{
    const std::string uid = std::to_string(geteuid());
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && IsOurFolder(xdg))
        return fs::path(xdg);
    if (IsOurFolder("/run/user/" + uid))
        return fs::path("/run/user/" + uid);
    fs::path runtime = "/tmp/suite-" + uid;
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
