#include "makerlibs/wrapkit/CMxfOutputFile.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/wrapkit/Wrapkit.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CMxfOutputFile::~CMxfOutputFile()
{
    StopFlusher();
    if (m_fd >= 0)
        ::close(m_fd);
}

HRESULT CMxfOutputFile::Create(const char16_t* path)
{
    const std::string local = LocalOutputPath(path);
    if (local.empty())
        return WRAPKIT_E_PATH;
    // No link is followed and nothing waits on a FIFO planted after the check.
    m_fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (m_fd < 0)
        return errno == ELOOP ? WRAPKIT_E_PATH : WRAPKIT_E_CREATE;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return WRAPKIT_E_PATH;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    return S_OK;
}

HRESULT CMxfOutputFile::Fail(int error)
{
    if (m_failure == 0) {
        m_failure = error == ENOSPC || error == EDQUOT ? WRAPKIT_E_DISK_FULL : WRAPKIT_E_WRITE;
        m_avError = AVERROR(error != 0 ? error : EIO);
    }
    return m_failure;
}

HRESULT CMxfOutputFile::Write(const BYTE* bytes, std::size_t count)
{
    if (m_failure != 0)
        return m_failure;
    if (m_fd < 0)
        return Fail(EBADF);
    while (count > 0) {
        const ssize_t written = ::write(m_fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Fail(written < 0 ? errno : ENOSPC);
        bytes += written;
        count -= static_cast<std::size_t>(written);
        m_position += written;
    }
    if (m_position > m_end) {
        m_end = m_position;
        if (m_end - m_flushedTo >= kFlushStretch) {
            m_flushedTo = m_end;
            AskForFlush();
        }
    }
    return S_OK;
}

void CMxfOutputFile::AskForFlush()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A flush that failed fails the file at its next write.
    if (m_flushError != 0) {
        const int error = m_flushError;
        lock.unlock();
        Fail(error);
        return;
    }
    m_flushAsked = true;
    if (m_flusher.joinable()) {
        m_wake.notify_one();
        return;
    }
    lock.unlock();
    try {
        m_flusher = std::thread([this] { FlushWhileAsked(); });
    } catch (const std::system_error&) {
        // Without the thread the flush at the end does it all.
    }
}

void CMxfOutputFile::FlushWhileAsked()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_flushAsked || m_stopping; });
        if (m_stopping)
            return;
        m_flushAsked = false;
        lock.unlock();
        const int error = ::fdatasync(m_fd) == 0 ? 0 : errno;
        lock.lock();
        if (error != 0 && m_flushError == 0)
            m_flushError = error;
    }
}

int CMxfOutputFile::StopFlusher()
{
    if (m_flusher.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_flusher.join();
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_flushError;
}

std::int64_t CMxfOutputFile::Seek(std::int64_t offset, int whence)
{
    if (m_fd < 0 || m_failure != 0)
        return -1;
    const off_t position = ::lseek(m_fd, offset, whence);
    if (position < 0)
        Fail(errno);
    else
        m_position = position;
    return position;
}

std::int64_t CMxfOutputFile::Size() const
{
    struct stat status {};
    return m_fd >= 0 && ::fstat(m_fd, &status) == 0 ? status.st_size : -1;
}

HRESULT CMxfOutputFile::Finish()
{
    // A flush of the flusher's that failed may have taken the error with it:
    // it fails the file here, whatever the last flush says.
    if (const int flushError = StopFlusher(); flushError != 0)
        Fail(flushError);
    if (m_fd < 0)
        return m_failure != 0 ? m_failure : WRAPKIT_E_CLOSE;
    // A write the disk takes only when it is flushed fails here, not later
    // when nobody is left to hear it.
    if (m_failure == 0 && ::fdatasync(m_fd) != 0)
        Fail(errno);
    if (::close(m_fd) != 0 && m_failure == 0)
        Fail(errno);
    m_fd = -1;
    return m_failure != 0 ? m_failure : S_OK;
}
