#pragma once
// The user's private runtime folder, where the bus and the named pipes keep
// their sockets.
//
// It is $XDG_RUNTIME_DIR when that is a folder owned by the user, else
// /run/user/<uid> when that is, else /tmp/suite-<uid>, made with mode 0700.
// The last one is ours alone or not used: anybody may create names in /tmp.

#include <filesystem>
#include <optional>

#include <sys/types.h>

// The runtime folder (the /tmp one made if needed); nullopt when none
// qualifies.
std::optional<std::filesystem::path> UserRuntimeFolder();

// Makes `path` with mode 0700 unless it exists. True when it is then ours
// alone: a real folder (no symbolic link), owned by the user, with no group
// or other access.
bool MakePrivateFolder(const std::filesystem::path& path);

// The process at the other end of a connected Unix socket (SO_PEERCRED);
// nullopt when the system does not say.
struct CSocketPeer {
    pid_t pid { 0 };
    uid_t uid { 0 };
};
std::optional<CSocketPeer> SocketPeerOf(int fd);
