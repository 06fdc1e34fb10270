/*
 * Spreads a run of 2048-byte sectors over numbered files. Appended sectors gather in a memory
 * batch that goes out in one positioned write, and a sector's number alone gives its file and
 * offset, by division and remainder. A rewrite patches the batch if the sector is still there, and
 * the file if not. Closing flushes the rest and drops the handles, so rewrites have to come before
 * it.
 */
#include "makerlibs/calvex/CSectorFiles.h"

#include "makerlibs/calvex/Calvex.h"
#include "platform/base/WinError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kPendingSectors = 256;

void WriteAll(int fd, const BYTE* data, size_t size, off_t at)
{
    // pwrite may take only part of the data, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, at);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
        at += written;
    }
}

} // namespace

void ThrowFileError(int error)
{
    const DWORD code = Win32ErrorFromErrno(error);
    // A mapping of 0 gives way to DVDV_E_FAILED, so the stop still carries an error.
    throw CBuildStop { code != 0 ? code : DVDV_E_FAILED };
}

CFileHandle& CFileHandle::operator=(CFileHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void CFileHandle::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // Cleared before the close, so that the destructor does not close the same number again when
    // the throw below unwinds.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowFileError(errno);
}

void WriteNewFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    CFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.Fd() < 0)
        ThrowFileError(errno);
    WriteAll(file.Fd(), bytes.data(), bytes.size(), 0);
    file.Close();
}

CSectorFiles::CSectorFiles(CNamer namer, DWORD sectorsPerFile, size_t maxFiles)
    : m_namer(std::move(namer)), m_sectorsPerFile(sectorsPerFile), m_maxFiles(maxFiles)
{
}

DWORD CSectorFiles::Append(const BYTE* sector)
{
    // With 1000 sectors per file and 2 files, sectors 0 to 1999 fit and the next call throws.
    if (m_count / m_sectorsPerFile >= m_maxFiles)
        throw CBuildStop { DVDV_E_TOO_LARGE };
    if (m_pending.empty())
        m_pendingFirst = m_count;
    m_pending.insert(m_pending.end(), sector, sector + kSectorBytes);
    // A batch never crosses into the next file.
    if (m_pending.size() >= kPendingSectors * kSectorBytes || (m_count + 1) % m_sectorsPerFile == 0) {
        ++m_count;
        Flush();
        return m_count - 1;
    }
    return m_count++;
}

void CSectorFiles::Flush()
{
    if (m_pending.empty())
        return;
    // With 1000 sectors per file, a batch that starts at sector 1256 goes to file index 1 at byte
    // 256 * 2048 = 524288.
    const size_t index = m_pendingFirst / m_sectorsPerFile;
    while (m_files.size() <= index) {
        const std::string path = m_namer(m_files.size());
        // O_EXCL makes a file already present under that name an error instead of overwriting it.
        CFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.Fd() < 0)
            ThrowFileError(errno);
        m_files.push_back(std::move(file));
    }
    const off_t at = static_cast<off_t>(m_pendingFirst % m_sectorsPerFile) * static_cast<off_t>(kSectorBytes);
    WriteAll(m_files[index].Fd(), m_pending.data(), m_pending.size(), at);
    m_pending.clear();
}

void CSectorFiles::Rewrite(DWORD sector, const BYTE* data)
{
    if (sector >= m_count)
        throw CBuildStop { DVDV_E_FAILED };
    if (!m_pending.empty() && sector >= m_pendingFirst) {
        std::copy(data, data + kSectorBytes, m_pending.begin() + static_cast<std::ptrdiff_t>((sector - m_pendingFirst) * kSectorBytes));
        return;
    }
    const size_t index = sector / m_sectorsPerFile;
    const off_t at = static_cast<off_t>(sector % m_sectorsPerFile) * static_cast<off_t>(kSectorBytes);
    WriteAll(m_files[index].Fd(), data, kSectorBytes, at);
}

void CSectorFiles::Close()
{
    Flush();
    for (CFileHandle& file : m_files)
        file.Close();
    m_files.clear();
}
