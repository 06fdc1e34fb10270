#pragma once
// The user's private runtime folder, where the bus and the named pipes keep
// their sockets and the named objects their shared memory.
//
// It is $XDG_RUNTIME_DIR when that is a real folder (no link) owned by the
// user with no access for group or others (0700), else ".suite-runtime" in
// the user's home, made 0700 and checked the same way. The home counts only
// when nobody but the user and root can add names to it. Nothing is ever
// named in a folder that another user could write to first.

#include <filesystem>
#include <optional>

#include <sys/types.h>

// The runtime folder (the one in the home made if needed); nullopt when
// none qualifies.
std::optional<std::filesystem::path> UserRuntimeFolder();

// The user's home: $HOME when it is absolute, else the account's; only a
// folder that nobody but the user and root can add names to. nullopt when
// there is no such folder.
std::optional<std::filesystem::path> UserHomeFolder();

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
