#include "platform/kernel/Volumes.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr DWORD kDefaultSectorSize = 512;

// A positive decimal number that fits a DWORD, else 0.
DWORD ParseSectorSize(const char* text)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char* end = nullptr;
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
    if (!(in >> text))
        return 0;
    return ParseSectorSize(text.c_str());
}

} // namespace

DWORD GetVolumeSectorSize(const CString& path)
{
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
    for (const char* queue : { "/queue/logical_block_size", "/../queue/logical_block_size" }) {
        if (const DWORD size = ReadSysfsNumber(device + queue); size != 0)
            return size;
    }
    return kDefaultSectorSize;
}
