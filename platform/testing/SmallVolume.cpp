/*
 * Mounts a size-limited tmpfs on a temporary folder and fills it with one file until writes fail.
 */
#include "platform/testing/SmallVolume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr const char* kFiller = ".filler";

} // namespace

CSmallVolume::CSmallVolume(std::size_t kilobytes)
{
    // For example, 64 gives "size=64k,mode=0700".
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    m_mounted = mount("suite-test", m_folder.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

CSmallVolume::~CSmallVolume()
{
    // Runs before m_folder is destroyed, so the folder is no longer a mount point when it is
    // removed. MNT_DETACH works even with files still open.
    if (m_mounted)
        umount2(m_folder.Path().c_str(), MNT_DETACH);
}

bool CSmallVolume::Fill()
{
    const int fd = open((Path() / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    std::size_t written = 0;
    // Whole blocks first, then single bytes, until nothing more fits.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        // Each size is written until it fails, then halved: 4096, 2048, down to 1.
        for (;;) {
            const ssize_t n = write(fd, block.data(), size);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return written > 0;
}

void CSmallVolume::Unfill() { unlink((Path() / kFiller).c_str()); }
