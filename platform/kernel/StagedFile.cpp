/*
 * Replaces a file by writing a hidden sibling and renaming it over the target. Each step runs only
 * if those before it succeeded, and the first error is kept for the caller.
 */
#include "platform/kernel/StagedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may take only part of the data or be interrupted by a signal. A write of
// zero bytes sets no errno, so EIO stands in.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size)
{
    if (path.empty() || path.back() == '/') {
        errno = EINVAL;
        return false;
    }
    const std::size_t slash = path.rfind('/');
    // "/a" gives folder "/", "d/a" gives "d" and "a" gives ".". Staging in the target's own folder
    // keeps the rename within one file system.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string staged = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
    // mkostemp creates with O_EXCL: a link at the name fails the creation.
    const int fd = mkostemp(staged.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat old {};
    const mode_t mode = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : NewFileMode();
    bool ok = WriteAll(fd, static_cast<const char*>(data), size) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // Saved here because close and unlink may overwrite errno.
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(staged.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(staged.c_str());
        errno = error;
    }
    return ok;
}
