/*
 * Answers questions about the volume behind a path by asking the system afresh on each call: stat
 * and sysfs give the sector size, statvfs gives the space. GetDiskFreeSpaceW is built on the other
 * two calls. It takes byte counts from GetDiskFreeSpaceExW and the sector from
 * GetVolumeSectorSize, then divides the bytes by a cluster made of whole sectors. The environment
 * overrides are applied inside those two calls, so the cluster figures follow them without further
 * code.
 */
#include "platform/kernel/Volumes.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

constexpr DWORD kDefaultSectorSize = 512;

// A positive decimal number that fits a DWORD, else 0.
DWORD ParseSectorSize(const char* text)
{
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so
    // the first character has to be a digit. The null test lets callers pass getenv's result
    // straight in.
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // would make a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFFFFFFull)
        return 0;
    return static_cast<DWORD>(value);
}

DWORD ReadSysfsNumber(const std::string& file)
{
    std::ifstream in(file);
    std::string text;
    // Extraction stops at white space, so the newline that ends a sysfs value does not reach the
    // end-of-text test in ParseSectorSize. A file that cannot be opened fails here too and gives
    // 0.
    if (!(in >> text))
        return 0;
    return ParseSectorSize(text.c_str());
}

// SUITE_FREE_SPACE's claim for `native`, when it has one.
bool ClaimedFreeSpace(const std::string& native, ULONGLONG& bytes)
{
    const char* text = std::getenv("SUITE_FREE_SPACE");
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // "1000:/data" gives 1000 and the folder "/data"; a folder that does not start with a slash
    // voids the claim.
    if (errno != 0 || *end != ':' || end[1] != '/')
        return false;
    std::string folder(end + 1);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // A match has to end at a path component: "/data" covers "/data/x" but not "/database", where
    // the character after the prefix is 'b'. The root already ends in its slash, so it is let
    // through separately.
    const bool below = native == folder
        || (native.compare(0, folder.size(), folder) == 0
            && (folder == "/" || (native.size() > folder.size() && native[folder.size()] == '/')));
    if (!below)
        return false;
    bytes = value;
    return true;
}

} // namespace

DWORD GetVolumeSectorSize(const CString& path)
{
    // The override is taken before the path is looked at, so it answers even for a path that does
    // not exist.
    if (const DWORD forced = ParseSectorSize(std::getenv("SUITE_SECTOR_SIZE")); forced != 0)
        return forced;
    std::string native;
    if (!WidePathToNative(path.IsEmpty() ? CString(u".").View() : path.View(), native))
        return 0;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return 0;
    }
    // The device's queue holds the size; a partition keeps it on its parent.
    const std::string device
        = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // The sysfs entry is a link into the device tree, where a partition's directory lies inside
    // its disk's. The ".." after the link therefore leads to the disk, whose queue the partition
    // shares.
    for (const char* queue : { "/queue/logical_block_size", "/../queue/logical_block_size" }) {
        if (const DWORD size = ReadSysfsNumber(device + queue); size != 0)
            return size;
    }
    return kDefaultSectorSize;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
    ULARGE_INTEGER* totalFreeBytes)
{
    std::string native;
    if (!WidePathToNative(directory == nullptr || *directory == 0 ? u"." : directory, native)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct statvfs vfs;
    if (statvfs(native.c_str(), &vfs) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    // statvfs counts its blocks in f_frsize units; f_bsize steps in when that field is 0.
    const ULONGLONG unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    ULONGLONG available = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    ULONGLONG free = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    // ClaimedFreeSpace strips trailing slashes from its folder, so the path loses them too;
    // otherwise "/data/" would not match a claim on "/data".
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (ULONGLONG claimed = 0; ClaimedFreeSpace(native, claimed)) {
        // A claim can lower the figures but not raise them: with 5000 bytes available, a claim of
        // 1000 gives 1000 and one of 9000 leaves 5000. The volume's total size is left alone.
        available = std::min(available, claimed);
        free = std::min(free, claimed);
    }
    if (freeToCaller != nullptr)
        freeToCaller->QuadPart = available;
    if (totalBytes != nullptr)
        totalBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    if (totalFreeBytes != nullptr)
        totalFreeBytes->QuadPart = free;
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR directory, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
    LPDWORD totalClusters)
{
    ULARGE_INTEGER available {};
    ULARGE_INTEGER total {};
    if (!GetDiskFreeSpaceExW(directory, &available, &total, nullptr))
        return FALSE;
    const DWORD sector = GetVolumeSectorSize(directory == nullptr || *directory == 0 ? CString(u".") : CString(directory));
    if (sector == 0)
        return FALSE;
    std::string native;
    struct statvfs vfs;
    if (!WidePathToNative(directory == nullptr || *directory == 0 ? u"." : directory, native)
        || statvfs(native.c_str(), &vfs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A cluster is the file system's allocation unit, in whole sectors.
    const ULONGLONG unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // A 4096-byte unit with 512-byte sectors gives 8. A sector larger than the unit would give 0,
    // so it is raised to 1, which also keeps the divisions by `cluster` below from dividing by
    // zero.
    const DWORD sectors = static_cast<DWORD>(std::max<ULONGLONG>(unit / sector, 1));
    const ULONGLONG cluster = static_cast<ULONGLONG>(sectors) * sector;
    // A plain cast would wrap, turning 0x100000001 clusters into 1.
    const auto clusters = [](ULONGLONG count) {
        return static_cast<DWORD>(std::min<ULONGLONG>(count, 0xFFFFFFFFull));
    };
    if (sectorsPerCluster != nullptr)
        *sectorsPerCluster = sectors;
    if (bytesPerSector != nullptr)
        *bytesPerSector = sector;
    if (freeClusters != nullptr)
        *freeClusters = clusters(available.QuadPart / cluster);
    if (totalClusters != nullptr)
        *totalClusters = clusters(total.QuadPart / cluster);
    return TRUE;
}
