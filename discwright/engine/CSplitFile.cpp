/*
 * Reads a source that may be cut into several files (the path, then "<path>.000", "<path>.001" and
 * so on) as one continuous stream. Open comes first and collects the parts; GetSize, Seek and Read
 * look for a further part when they run past the last known one, so a source that is still growing
 * can be followed. Data comes through a part's handle or, when unbuffered, through a second
 * descriptor and an aligned block buffer. Both ways share m_ullPosition as the stream position.
 */
#include "discwright/engine/CSplitFile.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Volumes.h"
#include "platform/ui/AppProfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr DWORD kPageAlignment = 4096;

// The data path of an unbuffered part. A file system that refuses O_DIRECT
// still gets aligned block reads, only through the cache.
int OpenDirect(const CString& name)
{
    std::string native;
    if (!WidePathToNative(name.View(), native))
        return -1;
    const int fd = OpenRegularFileForReading(native.c_str(), O_DIRECT);
    if (fd >= 0 || errno != EINVAL)
        return fd;
    return OpenRegularFileForReading(native.c_str());
}

// Fills `block` from the descriptor's position up to `size` bytes or the
// end of the file; -1 on an error.
ssize_t ReadBlock(int fd, BYTE* block, DWORD size)
{
    DWORD total = 0;
    while (total < size) {
        const ssize_t n = read(fd, block + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        // The device may want a coarser alignment than the volume claims:
        // drop O_DIRECT for this part rather than fail the read.
        if (n < 0 && errno == EINVAL) {
            // The flag test ends the retries: once O_DIRECT is off, another EINVAL falls through
            // to the error return. The change stays with the descriptor, so later blocks of this
            // part go through the cache as well.
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_DIRECT) != 0 && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0)
                continue;
        }
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    return total;
}

} // namespace

_tagSplitFile::~_tagSplitFile()
{
    if (nDirectFd >= 0)
        close(nDirectFd);
    // OpenPart drops a part whose CreateFileW failed, so the handle can be INVALID_HANDLE_VALUE
    // here as well as null.
    if (hFile != nullptr && hFile != INVALID_HANDLE_VALUE)
        CloseHandle(hFile);
}

void CSplitFile::CBlockFree::operator()(BYTE* block) const { std::free(block); }

// Unbuffered reading needs the aligned block. When the caller or the profile rules it out, or the
// allocation fails, there is no block and Open falls back to ordinary reads. A failed mlock only
// means the block is not pinned in memory.
CSplitFile::CSplitFile(BOOL allowUnbuffered)
{
    if (!allowUnbuffered || CAppProfile::Current().GetProfileInt(u"Output", u"ReadMode", 1) == 0)
        return;
    void* block = nullptr;
    if (posix_memalign(&block, kPageAlignment, kBlockBufferSize) != 0)
        return;
    m_pBlock.reset(static_cast<BYTE*>(block));
    m_dwFlags = FILE_FLAG_NO_BUFFERING;
    m_bLocked = mlock(block, kBlockBufferSize) == 0;
}

CSplitFile::~CSplitFile()
{
    Close();
    // The block is freed after this body, when m_pBlock is destroyed, so it must be unlocked here
    // while it still exists.
    if (m_pBlock && m_bLocked)
        munlock(m_pBlock.get(), kBlockBufferSize);
}

BOOL CSplitFile::IsUnbuffered() const { return (m_dwFlags & FILE_FLAG_NO_BUFFERING) != 0 && m_pBlock; }

CString CSplitFile::PartName(int index) const
{
    if (index == 0)
        return m_strPath;
    // No fixed-size buffer here: a cut-off name would open some other file.
    CString name;
    // Continuations count from zero, one behind the part index: index 1 gives "<path>.000" and
    // index 4 gives "<path>.003".
    name.Format(m_strPattern.GetString(), m_strPath, index - 1);
    return name;
}

BOOL CSplitFile::IsSplitFile(const CString& path)
{
    // The path and "<path>.000" are all it takes; further parts change nothing.
    for (int index = 0; index < 2; ++index) {
        CString name = path;
        if (index > 0)
            name.Format(u"%s.%03d", path, index - 1);
        const HANDLE file = CreateFileW(
            name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return FALSE;
        CloseHandle(file);
    }
    return TRUE;
}

// Size and time are asked of the handle even when the data will come from the direct descriptor,
// so an unbuffered part holds both. On a failure the half-built part closes whatever it had
// opened.
std::unique_ptr<_tagSplitFile> CSplitFile::OpenPart(int index, DWORD share) const
{
    const CString name = PartName(index);
    auto part = std::make_unique<_tagSplitFile>();
    part->nIndex = index;
    part->hFile = CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, m_dwFlags, nullptr);
    if (part->hFile == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(part->hFile, &size))
        return nullptr;
    part->ullSize = static_cast<ULONGLONG>(size.QuadPart);
    if (IsUnbuffered()) {
        part->nDirectFd = OpenDirect(name);
        if (part->nDirectFd < 0)
            return nullptr;
    }
    return part;
}

BOOL CSplitFile::Open(const CString& path)
{
    Close(); // parts of an earlier source must not run on into this one
    if (m_pBlock && !IsSplitFile(path)) {
        // The volume is whatever holds the file's folder.
        CString root = PathFolder(path);
        if (root.IsEmpty())
            root = u".";
        DWORD blockSize = kBlockBufferSize;
        const DWORD sector = GetVolumeSectorSize(root);
        // Direct reads need whole sectors, so the block is cut down to a multiple of the sector
        // size. A 10000-byte buffer with 4096-byte sectors would give blocks of 8192. An unknown
        // sector size (0) keeps the full buffer.
        if (sector != 0 && kBlockBufferSize % sector != 0)
            blockSize = kBlockBufferSize / sector * sector;
        // A sector larger than the buffer leaves no block to read into.
        if (blockSize != 0) {
            m_dwBlockSize = blockSize;
            m_dwFlags = FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL;
        } else {
            m_dwFlags = FILE_ATTRIBUTE_NORMAL;
        }
    } else {
        m_dwFlags = FILE_ATTRIBUTE_NORMAL;
    }
    m_strPath = path;
    m_strPattern = u"%s.%03d";

    // The first name that does not open ends the list, so a gap hides what follows: with .000 and
    // .002 present but no .001, the stream stops after .000.
    for (int index = 0;; ++index) {
        std::unique_ptr<_tagSplitFile> part = OpenPart(index, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!part || !GetFileTime(part->hFile, nullptr, nullptr, &part->ftLastWrite))
            break;
        m_parts.push_back(std::move(part));
    }
    if (m_parts.empty())
        return FALSE;
    m_ullPosition = 0;
    m_dwShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
    m_nCurPart = 0;
    m_pCurPart = m_parts.front().get();
    return TRUE;
}

void CSplitFile::Close()
{
    m_pCurPart = nullptr;
    m_parts.clear();
}

BOOL CSplitFile::OpenNextPart()
{
    // The next index is the number of parts held, which keeps each part's place in m_parts equal
    // to its nIndex.
    std::unique_ptr<_tagSplitFile> part = OpenPart(static_cast<int>(m_parts.size()), m_dwShareMode);
    if (!part)
        return FALSE;
    m_parts.push_back(std::move(part));
    return TRUE;
}

void CSplitFile::RefreshSize(_tagSplitFile& part) const
{
    LARGE_INTEGER size {};
    if (GetFileSizeEx(part.hFile, &size))
        part.ullSize = static_cast<ULONGLONG>(size.QuadPart);
}

ULONGLONG CSplitFile::PartStart(int index) const
{
    ULONGLONG start = 0;
    for (int i = 0; i < index; ++i)
        start += m_parts[static_cast<size_t>(i)]->ullSize;
    return start;
}

ULONGLONG CSplitFile::GetSize()
{
    if (m_parts.empty())
        return 0;
    ULONGLONG total = 0;
    for (size_t i = 0;; ++i) {
        if (i == m_parts.size() && !OpenNextPart())
            break;
        // Only the last known part is measured again; earlier ones keep their recorded size. A
        // part opened on the next turn becomes the last and is measured in its turn.
        if (i + 1 == m_parts.size())
            RefreshSize(*m_parts[i]);
        total += m_parts[i]->ullSize;
    }
    return total;
}

// Walks the parts, taking each size off the position. With parts of 1000 and 500 bytes, position
// 1200 lands at offset 200 of the second, while 1500 is past the end unless a third part has
// appeared. Returns the previous position, not the new one.
ULONGLONG CSplitFile::Seek(ULONGLONG position)
{
    if (m_parts.empty())
        return SPLIT_SEEK_FAILED;
    ULONGLONG remaining = position;
    _tagSplitFile* target = nullptr;
    size_t i = 0;
    for (;; ++i) {
        if (i == m_parts.size() && !OpenNextPart())
            break;
        if (i + 1 == m_parts.size())
            RefreshSize(*m_parts[i]);
        if (remaining < m_parts[i]->ullSize) {
            target = m_parts[i].get();
            break;
        }
        remaining -= m_parts[i]->ullSize;
    }
    if (target != nullptr) {
        // Unbuffered reads need no file pointer, since ReadAligned works out its own offset from
        // m_ullPosition.
        if (!IsUnbuffered()) {
            LARGE_INTEGER distance {};
            distance.QuadPart = static_cast<LONGLONG>(remaining);
            if (!SetFilePointerEx(target->hFile, distance, nullptr, FILE_BEGIN))
                return SPLIT_SEEK_FAILED;
        }
        m_nCurPart = static_cast<int>(i);
    }
    // Null when the position is past the end; Read then delivers nothing until another Seek finds
    // a part.
    m_pCurPart = target;
    const ULONGLONG previous = m_ullPosition;
    m_ullPosition = position;
    return previous;
}

BOOL CSplitFile::Read(void* buffer, DWORD count, DWORD* bytesRead)
{
    DWORD delivered = 0;
    auto* out = static_cast<BYTE*>(buffer);
    while (!m_parts.empty() && m_pCurPart != nullptr && count > 0) {
        DWORD got = 0;
        BOOL ok = FALSE;
        if (IsUnbuffered()) {
            // Offsets count from the part's own start: a continuation may
            // have appeared after Open.
            ok = ReadAligned(*m_pCurPart, m_ullPosition - PartStart(m_nCurPart), out, count, got);
        } else {
            ok = ReadFile(m_pCurPart->hFile, out, count, &got, nullptr);
        }
        // Bytes copied before a failure still count, so the position and the caller's total stay
        // in step.
        out += got;
        m_ullPosition += got;
        delivered += got;
        count -= got;
        // Going on in the next part after a failure would hand out bytes
        // from the wrong place in the stream.
        if (!ok || count == 0)
            break;
        // A read that succeeded but came up short is taken as the end of this part, and the rest
        // is read from the start of the next one.
        const size_t next = static_cast<size_t>(m_nCurPart) + 1;
        if (next == m_parts.size() && !OpenNextPart())
            break;
        LARGE_INTEGER start {};
        if (!SetFilePointerEx(m_parts[next]->hFile, start, nullptr, FILE_BEGIN))
            break;
        m_nCurPart = static_cast<int>(next);
        m_pCurPart = m_parts[next].get();
    }
    if (bytesRead != nullptr)
        *bytesRead = delivered;
    // True means at least one byte arrived, not that the request was filled; the caller must
    // compare bytesRead with what it asked for.
    return delivered != 0;
}

BOOL CSplitFile::ReadAligned(_tagSplitFile& part, ULONGLONG offset, BYTE* out, DWORD count, DWORD& delivered)
{
    delivered = 0;
    if (offset >= part.ullSize)
        return TRUE;
    // Rounds down to a block boundary and skips the surplus. With 4096-byte blocks, offset 10000
    // starts at 8192 and skips 1808, so the first block yields at most 2288 bytes and later blocks
    // are used from their start.
    ULONGLONG blockStart = offset / m_dwBlockSize * m_dwBlockSize;
    DWORD skip = static_cast<DWORD>(offset - blockStart);
    if (lseek(part.nDirectFd, static_cast<off_t>(blockStart), SEEK_SET) < 0)
        return FALSE;
    BYTE* const block = m_pBlock.get();
    while (delivered < count) {
        const ssize_t got = ReadBlock(part.nDirectFd, block, m_dwBlockSize);
        if (got < 0)
            return FALSE;
        if (static_cast<ULONGLONG>(got) < skip)
            break;
        // Stops at the recorded size even if the file has grown since, because PartStart places
        // the following parts by that size. The subtraction cannot wrap: blockStart is below
        // ullSize on entry, and the check at the loop's end keeps it so.
        const ULONGLONG end = std::min<ULONGLONG>(static_cast<ULONGLONG>(got), part.ullSize - blockStart);
        if (end <= skip)
            break;
        const DWORD usable = static_cast<DWORD>(end - skip);
        const DWORD take = std::min(count - delivered, usable);
        std::memcpy(out + delivered, block + skip, take);
        delivered += take;
        skip = 0;
        blockStart += m_dwBlockSize;
        if (blockStart >= part.ullSize)
            break;
    }
    return TRUE;
}

// With no part open the time is left untouched, so the caller should give it a value beforehand.
void CSplitFile::GetFirstPartTime(FILETIME& time) const
{
    if (!m_parts.empty() && m_parts.front()->nIndex == 0)
        time = m_parts.front()->ftLastWrite;
}

// Positions the stream anew on each call, so the offsets may come in any order. An offset past the
// end leaves no current part, and the callback returns 0.
DWORD SplitFileReadCallback(HANDLE /*parser*/, ULONGLONG offset, void* buffer, DWORD size, void* user)
{
    auto* file = static_cast<CSplitFile*>(user);
    if (file == nullptr)
        return 0;
    file->Seek(offset);
    DWORD delivered = 0;
    file->Read(buffer, size, &delivered);
    return delivered;
}
