/*
 * Implements Windows file, folder and listing calls on Linux paths and descriptors. A wide path is
 * first turned into a native one; opening then goes through one routine that creates or opens,
 * checks type and share modes, and only then truncates. The descriptor lives in a
 * reference-counted object behind the handle, together with the access asked for, and later calls
 * on the handle look it up there. Deletes and moves work on paths but probe the same share-mode
 * locks. Listings are read whole and sorted at the first call, then handed out one by one.
 */
#include "platform/kernel/Files.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/PipeObject.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets the last error and gives the failing result in one statement; the FALSE also serves the
// helpers that return bool.
BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Owns a descriptor for the length of one call.
class CUniqueFd {
public:
    explicit CUniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~CUniqueFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    int Get() const { return m_fd; }
    // Passes ownership to the caller: the -1 left behind makes the destructor skip its close.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd { -1 };
};

// ---- times -------------------------------------------------------------

constexpr LONGLONG kTicksPerSecond = 10'000'000;
constexpr LONGLONG kUnixEpochTicks = 116'444'736'000'000'000; // 1601 -> 1970

// A FILETIME counts ticks of 100 ns from 1601. One second and 500 ns after the Unix epoch is
// kUnixEpochTicks + 10,000,005. Times before 1601 come out negative and are clamped to 0, as the
// result is unsigned.
FILETIME FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds)
{
    const LONGLONG ticks = seconds * kTicksPerSecond + nanoseconds / 100 + kUnixEpochTicks;
    return UInt64ToFileTime(ticks < 0 ? 0 : static_cast<ULONGLONG>(ticks));
}

FILETIME FileTimeFromStatx(const struct statx_timestamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

// False for ticks above LLONG_MAX, which the signed arithmetic below could not hold; `out` is then
// left untouched.
bool TimespecFromFileTime(const FILETIME& time, timespec& out)
{
    const ULONGLONG ticks = FileTimeToUInt64(time);
    if (ticks > static_cast<ULONGLONG>(LLONG_MAX))
        return false;
    const LONGLONG sinceEpoch = static_cast<LONGLONG>(ticks) - kUnixEpochTicks;
    LONGLONG seconds = sinceEpoch / kTicksPerSecond;
    LONGLONG rest = sinceEpoch % kTicksPerSecond;
    // Division rounds toward zero, but tv_nsec must not be negative. One tick before 1970 gives
    // seconds 0 and rest -1, which become seconds -1 and rest 9,999,999, so tv_nsec is
    // 999,999,900.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = static_cast<long>(rest * 100);
    return true;
}

// ---- what a path is ----------------------------------------------------

bool StatAt(int dirFd, const char* path, int flags, struct statx& out)
{
    return statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &out) == 0;
}

// Follows links, but still reports a dangling link itself.
bool StatPath(const std::string& native, struct statx& out)
{
    if (StatAt(AT_FDCWD, native.c_str(), 0, out))
        return true;
    const int err = errno;
    if (err == ENOENT && StatAt(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, out))
        return true;
    // Callers turn errno into an error code, so the first call's value is put back after the
    // second statx may have changed it.
    errno = err;
    return false;
}

// A file system that reports no birth time leaves STATX_BTIME out of stx_mask; the modification
// time then stands in for it.
FILETIME CreationTime(const struct statx& st)
{
    return FileTimeFromStatx((st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime);
}

// "/a/b/" gives "b". The root keeps its single slash and yields an empty name, which AttributesOf
// allows for.
std::string_view LastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Read-only follows the owner's write bit alone, and hidden follows a leading dot: a writable
// folder ".cache" is a directory and hidden. FILE_ATTRIBUTE_NORMAL is given only when no other
// attribute applies.
DWORD AttributesOf(mode_t mode, std::string_view name)
{
    DWORD attributes = 0;
    if (S_ISDIR(mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Windows tells a missing name in an existing folder from a missing folder.
DWORD MissingPathError(const std::string& native)
{
    std::string_view path = native;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // For "/a/b/c" the folder is "/a/b": if it is a directory, only the name is missing, otherwise
    // the path is. A bare name is taken to be in ".", and "/x" in "/".
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// ENOENT alone does not say whether the file or its folder is missing, so that one case needs
// another look at the path.
DWORD ErrorForPath(int err, const std::string& native)
{
    return err == ENOENT ? MissingPathError(native) : Win32ErrorFromErrno(err);
}

// ---- share modes -------------------------------------------------------
//
// Share modes live in open-file-description locks on a few bytes far beyond
// any real data, so every opener of the file, in any process, sees them,
// and they go away with the descriptor. An opener first takes shared locks
// on the bytes that say what it holds and what it refuses to share, and only
// then looks for other openers' locks on the bytes it clashes with; finding
// one, it backs out by closing. Of two racing openers the later to look
// always sees the other, so both may fail but never both succeed.

constexpr off_t kShareLockBase = 0x7FFF'FFFF'FFFF'0000;
// Each value is an offset from kShareLockBase. Processes that share files must agree on them, as
// the byte's position is all that gives a lock its meaning.
enum EShareByte : off_t { kHoldsRead, kHoldsWrite, kDeniesRead, kDeniesWrite, kDeniesDelete };

struct flock ShareLock(EShareByte byte, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    return lock;
}

// Probes with a write lock, since that clashes with the shared locks ApplyShareMode takes; a
// read-lock probe would not find them. Locks held through the same open file description do not
// count, so an opener does not meet its own.
bool OthersLock(int fd, EShareByte byte)
{
    struct flock lock = ShareLock(byte, F_WRLCK);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// ERROR_SUCCESS or ERROR_SHARING_VIOLATION; the caller closes `fd` on the
// latter. A file system without locks gets no share modes.
DWORD ApplyShareMode(int fd, bool read, bool write, DWORD share)
{
    const bool deniesRead = (share & FILE_SHARE_READ) == 0;
    const bool deniesWrite = (share & FILE_SHARE_WRITE) == 0;
    // What this opener announces. Reading with FILE_SHARE_READ alone locks kHoldsRead,
    // kDeniesWrite and kDeniesDelete.
    const std::pair<bool, EShareByte> mine[] = {
        { read, kHoldsRead },
        { write, kHoldsWrite },
        { deniesRead, kDeniesRead },
        { deniesWrite, kDeniesWrite },
        { (share & FILE_SHARE_DELETE) == 0, kDeniesDelete },
    };
    for (const auto& [wanted, byte] : mine) {
        // A read lock needs a descriptor open for reading, which OpenFile provides even for
        // write-only access by using O_RDWR. Shared locks on one byte coexist, so openers that
        // announce the same thing do not stop each other here.
        struct flock lock = ShareLock(byte, F_RDLCK);
        if (wanted && fcntl(fd, F_OFD_SETLK, &lock) != 0)
            return errno == EAGAIN || errno == EACCES ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    }
    // The mirror of the table above: users of a right clash with those who deny it, and the other
    // way round. If one opener reads and shares only reading, a second asking to write finds the
    // first one's lock on kDeniesWrite and fails. kDeniesDelete is not checked here but by
    // DeleteRefused.
    const std::pair<bool, EShareByte> clashes[] = {
        { read, kDeniesRead },
        { write, kDeniesWrite },
        { deniesRead, kHoldsRead },
        { deniesWrite, kHoldsWrite },
    };
    for (const auto& [wanted, byte] : clashes) {
        if (wanted && OthersLock(fd, byte))
            return ERROR_SHARING_VIOLATION;
    }
    return ERROR_SUCCESS;
}

// Whether an opener of the regular file at `native` refuses to share delete.
bool DeleteRefused(const std::string& native)
{
    // The name may have become a link or a FIFO since the caller looked at it; O_NOFOLLOW and
    // O_NONBLOCK keep this open from following the one or waiting on the other. No lock is taken,
    // so the probe does not get in the way of other openers.
    const CUniqueFd fd(open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    return fd.Get() >= 0 && OthersLock(fd.Get(), kDeniesDelete);
}

// ---- open files --------------------------------------------------------

class CFileObject : public CKernelObject {
public:
    // Takes ownership of `fd`. `deleteOnClose` is the native path to remove at the end, or empty
    // to keep the file.
    CFileObject(int fd, DWORD access, bool isFolder, std::string deleteOnClose)
        : m_fd(fd)
        , m_access(access)
        , m_isFolder(isFolder)
        , m_deleteOnClose(std::move(deleteOnClose))
    {
    }
    ~CFileObject() override
    {
        // Removes the name while the descriptor, and with it the share-mode locks, is still open.
        // This runs when the last reference drops, which can be after the handle is closed if a
        // call in another thread still uses the object.
        if (!m_deleteOnClose.empty())
            unlink(m_deleteOnClose.c_str());
        close(m_fd);
    }
    CFileObject(const CFileObject&) = delete;
    CFileObject& operator=(const CFileObject&) = delete;

    int Fd() const { return m_fd; }
    // Judged by the access asked for and not by the descriptor, which is O_RDWR for a write-only
    // open, so the system itself would let that handle read.
    bool CanRead() const { return (m_access & GENERIC_READ) != 0; }
    bool CanWrite() const { return (m_access & GENERIC_WRITE) != 0; }
    bool IsFolder() const { return m_isFolder; }

    // Opened without buffering: every read and write starts on a sector,
    // is whole sectors long and uses a buffer aligned to one. `direct`:
    // the system's cache is bypassed too (O_DIRECT); else the rules are
    // kept over an ordinary descriptor.
    void SetUnbuffered(DWORD sector, bool direct)
    {
        m_sector = sector;
        m_direct = direct;
    }
    bool IsDirect() const { return m_direct; }
    // A sector of 0 means an ordinary buffered file. With 512, a transfer of 1024 bytes at
    // position 512 passes if the buffer is aligned, while one of 1000 bytes does not. A failed
    // lseek counts as unaligned.
    bool AlignedForUnbuffered(const void* buffer, DWORD length) const
    {
        if (m_sector == 0)
            return true;
        const off_t at = lseek(m_fd, 0, SEEK_CUR);
        return at >= 0 && at % m_sector == 0 && length % m_sector == 0
            && reinterpret_cast<std::uintptr_t>(buffer) % m_sector == 0;
    }

private:
    int m_fd { -1 };
    DWORD m_access { 0 };
    bool m_isFolder { false };
    std::string m_deleteOnClose;
    DWORD m_sector { 0 };
    bool m_direct { false };
};

// The descriptor of an opened file, or -1 with the last error set. On
// success the last error is ERROR_ALREADY_EXISTS or ERROR_SUCCESS as
// CreateFileW reports it.
int OpenFile(const std::string& native, DWORD access, DWORD share, DWORD disposition, DWORD flags, bool& existed,
    bool& isFolder)
{
    existed = false;
    isFolder = false;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    // TRUNCATE_EXISTING demands write access from the caller. CREATE_ALWAYS does not, and gets its
    // writable descriptor through `truncates` below.
    if (disposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    const bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // A folder needs the backup flag, and even then only the dispositions that neither truncate
    // nor insist on a new file.
    const bool folderAllowed = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0
        && (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS);
    // Never blocks on a FIFO (the type is checked once it is open).
    int openFlags = ((write || truncates) ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if ((flags & FILE_FLAG_WRITE_THROUGH) != 0)
        openFlags |= O_DSYNC;

    // Creating and opening are separate steps so that an existing file is
    // never truncated before its share modes have been checked. A file that
    // comes or goes in between sends us round again.
    int fd = -1;
    // Limited to 16 rounds, so a name that keeps appearing and vanishing ends in a sharing
    // violation and not in an endless loop.
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt == 16) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return -1;
        }
        if (mayCreate) {
            // With O_EXCL, success means that this call made the file, so `existed` stays false on
            // this way out.
            fd = open(native.c_str(), openFlags | O_CREAT | O_EXCL, 0666);
            if (fd >= 0)
                break;
            if (errno != EEXIST) {
                // A creating open would have made a missing file, so ENOENT here means that a
                // folder on the way is missing.
                SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
                return -1;
            }
            if (disposition == CREATE_NEW) {
                SetLastError(ERROR_FILE_EXISTS);
                return -1;
            }
        }
        fd = open(native.c_str(), openFlags);
        // Linux refuses to open a folder for writing with EISDIR. Where folders are allowed it is
        // opened again read-only.
        if (fd < 0 && errno == EISDIR && folderAllowed)
            fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            existed = true;
            break;
        }
        if (errno == ENOENT && mayCreate) {
            // The name exists (O_EXCL saw it) and yet opens nothing: a link
            // whose target is missing. It is refused, so that no file is made
            // wherever the link points.
            struct stat link;
            if (lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return -1;
            }
            continue;
        }
        SetLastError(ErrorForPath(errno, native));
        return -1;
    }
    // The failing returns below rely on this to close the descriptor, which also drops any
    // share-mode locks already taken.
    CUniqueFd guard(fd);

    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return -1;
    }
    isFolder = S_ISDIR(st.st_mode);
    // Turns away devices, FIFOs and sockets, which open() accepts. A read-only open of a folder
    // gives no EISDIR either, so a folder that was not allowed is caught here.
    if ((isFolder && !folderAllowed) || (!isFolder && !S_ISREG(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // The flag was needed only for the open itself; now that the file is known to be regular, it
    // is cleared for later reads and writes.
    if (!isFolder && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return -1;
    }
    // The owner's write bit is tested by hand because a privileged process can open a 0444 file
    // for writing all the same. A file made by this call is exempt.
    if (existed && !isFolder && (write || truncates) && (st.st_mode & S_IWUSR) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // An open for no data access (to read times or attributes) neither takes
    // nor meets share modes, as on Windows.
    if (S_ISREG(st.st_mode) && (read || write) && ApplyShareMode(fd, read, write, share) != ERROR_SUCCESS) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return -1;
    }
    if (existed && truncates && ftruncate(fd, 0) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return -1;
    }
    // A new file takes the read-only attribute; the handle stays writable.
    if ((!existed || disposition == CREATE_ALWAYS) && (flags & FILE_ATTRIBUTE_READONLY) != 0)
        fchmod(fd, st.st_mode & 07555);

    // CREATE_ALWAYS and OPEN_ALWAYS report an existing file with ERROR_ALREADY_EXISTS although
    // they succeed. OPEN_EXISTING and TRUNCATE_EXISTING leave ERROR_SUCCESS.
    SetLastError(existed && mayCreate ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return guard.Release();
}

} // namespace

namespace {

std::shared_ptr<CFileObject> LookupFile(HANDLE file) { return LookupHandle<CFileObject>(file); }

// The position `distance` from `method`'s origin, not yet moved to.
bool TargetPosition(const CFileObject& file, LONGLONG distance, DWORD method, LONGLONG& target)
{
    LONGLONG origin = 0;
    switch (method) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT:
        origin = lseek(file.Fd(), 0, SEEK_CUR);
        break;
    case FILE_END: {
        struct stat st;
        origin = fstat(file.Fd(), &st) == 0 ? st.st_size : -1;
        break;
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Either lseek or fstat failed in the switch above, and errno is still the one it set.
    if (origin < 0)
        return Fail(Win32ErrorFromErrno(errno));
    // From position 100, a distance of -30 with FILE_CURRENT gives 70, and -130 gives
    // ERROR_NEGATIVE_SEEK. A target past the end of the file is accepted.
    if (__builtin_add_overflow(origin, distance, &target))
        return Fail(ERROR_INVALID_PARAMETER);
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    return true;
}

bool SeekTo(const CFileObject& file, LONGLONG position)
{
    if (lseek(file.Fd(), position, SEEK_SET) < 0)
        return Fail(Win32ErrorFromErrno(errno));
    return true;
}

bool FileSize(HANDLE handle, LONGLONG& size)
{
    const auto file = LookupFile(handle);
    if (!file)
        return false;
    struct stat st;
    if (fstat(file->Fd(), &st) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    size = st.st_size;
    return true;
}

} // namespace

// Reports failure as -1 with errno, not through the last error. O_NONBLOCK keeps a FIFO from
// holding up the open until fstat can tell what it is; anything but a regular file ends in EINVAL.
int OpenRegularFileForReading(const char* native, int flags)
{
    const int fd = open(native, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    if (fd < 0)
        return -1;
    CUniqueFd guard(fd);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return -1;
    return guard.Release();
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/, DWORD disposition,
    DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    // Pipe names branch off before the path conversion. ReadFile and WriteFile make the same split
    // again by handle.
    if (IsPipePath(path))
        return OpenPipeClient(path, access, disposition);
    std::string native;
    if (!WidePathToNative(path, native))
        return INVALID_HANDLE_VALUE;
    bool existed = false;
    bool isFolder = false;
    const int fd = OpenFile(native, access, share, disposition, flagsAndAttributes, existed, isFolder);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // Kept aside because the calls below may change the last error that OpenFile left for the
    // caller.
    const DWORD result = GetLastError();
    // Folders get an empty path, so FILE_FLAG_DELETE_ON_CLOSE has no effect on them; the unlink in
    // the destructor could not remove one anyway.
    std::string deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && !isFolder ? native : std::string();
    // The object owns the descriptor from here on, so the failing return below closes it as well.
    auto file = std::make_shared<CFileObject>(fd, access, isFolder, std::move(deleteOnClose));
    if ((flagsAndAttributes & FILE_FLAG_NO_BUFFERING) != 0 && !isFolder) {
        const DWORD sector = GetVolumeSectorSize(CString(path));
        if (sector == 0) {
            // Read before unlink and set again after it, so the caller learns why the sector size
            // was missing. Only a file that this call made is removed.
            const DWORD error = GetLastError();
            if (!existed)
                unlink(native.c_str());
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        // The cache is bypassed only where the device's own block size is
        // the sector the caller aligns to and the file system takes it; a
        // sector size forced for tests, or a tmpfs, keeps the rules alone.
        bool direct = false;
        if (std::getenv("SUITE_SECTOR_SIZE") == nullptr) {
            const int flags = fcntl(fd, F_GETFL);
            direct = flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
        }
        file->SetUnbuffered(sector, direct);
    }
    const HANDLE handle = InsertHandle(std::move(file));
    SetLastError(result);
    return handle;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    if (IsPipeHandle(handle))
        return ReadPipe(handle, buffer, toRead, bytesRead, overlapped);
    if (bytesRead != nullptr)
        *bytesRead = 0;
    const auto file = LookupFile(handle);
    if (!file)
        return FALSE;
    // Overlapped transfers are refused for files, and a null buffer is accepted only when no bytes
    // are asked for.
    if (overlapped != nullptr || (buffer == nullptr && toRead > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    if (file->IsFolder())
        return Fail(ERROR_INVALID_FUNCTION);
    if (!file->CanRead())
        return Fail(ERROR_ACCESS_DENIED);
    if (!file->AlignedForUnbuffered(buffer, toRead))
        return Fail(ERROR_INVALID_PARAMETER);
    auto* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    // Goes on after short reads until the request is filled or the file ends. Asking for 16 bytes
    // at the start of a 10-byte file returns TRUE with a count of 10; asking again returns TRUE
    // with 0.
    while (done < toRead) {
        const ssize_t n = read(file->Fd(), bytes + done, toRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Bytes read before the error have moved the file position, so their count is reported
            // even though the call fails.
            if (bytesRead != nullptr)
                *bytesRead = done;
            return Fail(Win32ErrorFromErrno(errno));
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (IsPipeHandle(handle))
        return WritePipe(handle, buffer, toWrite, written, overlapped);
    if (written != nullptr)
        *written = 0;
    const auto file = LookupFile(handle);
    if (!file)
        return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toWrite > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    if (file->IsFolder())
        return Fail(ERROR_INVALID_FUNCTION);
    if (!file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    if (!file->AlignedForUnbuffered(buffer, toWrite))
        return Fail(ERROR_INVALID_PARAMETER);
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    // A short write is followed by another for the rest, so TRUE means that all bytes were taken.
    // A write that returns 0 sets no errno, hence the fixed ERROR_DISK_FULL below.
    while (done < toWrite) {
        const ssize_t n = write(file->Fd(), bytes + done, toWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (written != nullptr)
                *written = done;
            return Fail(n == 0 ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
        }
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr)
        *written = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method)
{
    const auto file = LookupFile(handle);
    LONGLONG target = 0;
    // TargetPosition only computes, so a bad method or a negative target leaves the file position
    // where it was.
    if (!file || !TargetPosition(*file, distance.QuadPart, method, target) || !SeekTo(*file, target))
        return FALSE;
    if (newPosition != nullptr)
        newPosition->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceLow, PLONG distanceHigh, DWORD method)
{
    const auto file = LookupFile(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // Without a high half the low one is signed, so -1 means one byte back. With a high half the
    // low one is plain bits: high 1 and low -1 give 0x1FFFFFFFF, and the cast to DWORD keeps the
    // sign from spreading over the high half.
    const LONGLONG distance = distanceHigh == nullptr
        ? static_cast<LONGLONG>(distanceLow)
        : static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32)
            | static_cast<DWORD>(distanceLow));
    LONGLONG target = 0;
    if (!TargetPosition(*file, distance, method, target))
        return INVALID_SET_FILE_POINTER;
    // The caller has nowhere to receive a high half, so a target above 0xFFFFFFFF is refused
    // before the position moves.
    if (distanceHigh == nullptr && target > 0xFFFFFFFFLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (!SeekTo(*file, target))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(target >> 32);
    // A valid low half can equal INVALID_SET_FILE_POINTER, as at position 4,294,967,295; NO_ERROR
    // is how a caller tells that from a failure.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(target & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size)
{
    LONGLONG bytes = 0;
    if (size == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!FileSize(handle, bytes))
        return FALSE;
    size->QuadPart = bytes;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    LONGLONG bytes = 0;
    if (!FileSize(handle, bytes))
        return INVALID_FILE_SIZE;
    if (sizeHigh != nullptr)
        *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(bytes) >> 32);
    // The low half of a real size can equal INVALID_FILE_SIZE, so success has to be marked with
    // NO_ERROR here as in SetFilePointer.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(bytes & 0xFFFFFFFF);
}

// Also false for an unbuffered handle on which O_DIRECT was not turned on and only the alignment
// rules apply.
bool IsDirectFileHandle(HANDLE handle)
{
    const auto file = LookupFile(handle);
    return file && file->IsDirect();
}

BOOL SetEndOfFile(HANDLE handle)
{
    const auto file = LookupFile(handle);
    if (!file)
        return FALSE;
    if (file->IsFolder() || !file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    // Cuts the file at the current position or, when that lies past the end, extends it with
    // zeros. The position itself stays.
    const off_t position = lseek(file->Fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->Fd(), position) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    const auto file = LookupFile(handle);
    if (!file)
        return FALSE;
    if (!file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    // fsync gives EINVAL for something that cannot be synchronised; that passes as success.
    if (fsync(file->Fd()) != 0 && errno != EINVAL)
        return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    const auto file = LookupFile(handle);
    if (!file)
        return FALSE;
    struct statx st;
    // AT_EMPTY_PATH with an empty path makes statx describe the descriptor itself, so the answer
    // holds even after the file was renamed.
    if (!StatAt(file->Fd(), "", AT_EMPTY_PATH, st))
        return Fail(Win32ErrorFromErrno(errno));
    if (creation != nullptr)
        *creation = CreationTime(st);
    if (lastAccess != nullptr)
        *lastAccess = FileTimeFromStatx(st.stx_atime);
    if (lastWrite != nullptr)
        *lastWrite = FileTimeFromStatx(st.stx_mtime);
    return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME* /*creation*/, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    const auto file = LookupFile(handle);
    if (!file)
        return FALSE;
    if (!file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    // The system keeps no settable birth time, so the creation time is dropped.
    timespec times[2] = { { 0, UTIME_OMIT }, { 0, UTIME_OMIT } };
    const FILETIME* given[2] = { lastAccess, lastWrite };
    for (int i = 0; i < 2; ++i) {
        // A null or zero time keeps its UTIME_OMIT and so stays unchanged in the file. Both times
        // are converted before futimens runs, so one bad value changes neither.
        if (given[i] != nullptr && FileTimeToUInt64(*given[i]) != 0 && !TimespecFromFileTime(*given[i], times[i]))
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (futimens(file->Fd(), times) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return INVALID_FILE_ATTRIBUTES;
    struct statx st;
    if (!StatPath(native, st)) {
        SetLastError(ErrorForPath(errno, native));
        return INVALID_FILE_ATTRIBUTES;
    }
    // For a link, type and read-only state come from its target, but hidden is judged by the
    // link's own name.
    return AttributesOf(st.stx_mode, LastComponent(native));
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size)
{
    if (shortPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Serves only as a test that the path exists; the path is then given back as it came, with no
    // short names expanded.
    if (GetFileAttributesW(shortPath) == INVALID_FILE_ATTRIBUTES)
        return 0;
    const std::u16string path(shortPath);
    const DWORD length = static_cast<DWORD>(path.size());
    // The needed size counts the terminator, while the length returned on success does not. A path
    // of 5 characters returns 6 for a buffer of 5, and is copied and returns 5 for a buffer of 6.
    if (longPath == nullptr || size <= length)
        return length + 1;
    std::copy(path.begin(), path.end(), longPath);
    longPath[length] = 0;
    return length;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return FALSE;
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return Fail(ErrorForPath(errno, native));
    // Read-only clears the write bits of owner, group and others, so 0644 becomes 0444; taking it
    // off gives only the owner's bit back. The other attributes are ignored.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
    if (chmod(native.c_str(), mode & 07777) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*security*/)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return FALSE;
    // mkdir makes only the last folder, so ENOENT means that one above it is missing.
    if (mkdir(native.c_str(), 0777) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return FALSE;
    if (rmdir(native.c_str()) == 0)
        return TRUE;
    // Saved because the lstat below may overwrite it.
    const int err = errno;
    struct stat st;
    if (err == ENOTEMPTY || err == EEXIST)
        return Fail(ERROR_DIR_NOT_EMPTY);
    // ENOTDIR can concern the name itself or something earlier in the path. Only when the name
    // exists and is no folder is it ERROR_DIRECTORY.
    if (err == ENOTDIR && lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    return Fail(ErrorForPath(err, native));
}

BOOL DeleteFileW(LPCWSTR path)
{
    std::string native;
    if (!WidePathToNative(path, native))
        return FALSE;
    struct stat st;
    // lstat, so that a link is judged and removed as itself and its target is left alone.
    if (lstat(native.c_str(), &st) != 0)
        return Fail(ErrorForPath(errno, native));
    // A link's own permission bits say nothing about being read-only, so the write-bit test leaves
    // links out.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0))
        return Fail(ERROR_ACCESS_DENIED);
    // Linux would remove the name of an open file without objection, so an opener's refusal to
    // share delete has to be looked for.
    if (S_ISREG(st.st_mode) && DeleteRefused(native))
        return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(native.c_str()) != 0)
        return Fail(ErrorForPath(errno, native));
    return TRUE;
}

namespace {

bool CopyBytes(int from, int to)
{
    // In-kernel copy first (it may share blocks); plain reads and writes
    // where the file systems cannot.
    for (;;) {
        // With null offsets both descriptors' own positions advance. If a later round has to fall
        // back to the loop below, it continues after the bytes already copied.
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, size_t { 1 } << 30, 0);
        if (n == 0)
            return true;
        if (n > 0 || errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        return false;
    }
    std::vector<char> buffer(size_t { 1 } << 20);
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write of 0 sets no errno, yet CopyNative builds its error code from errno, so
                // one is supplied.
                if (w == 0)
                    errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

BOOL CopyNative(const std::string& from, const std::string& to, bool failIfExists, bool writeThrough)
{
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    bool existed = false;
    bool isFolder = false;
    const CUniqueFd source(OpenFile(from, GENERIC_READ, shareAll, OPEN_EXISTING, 0, existed, isFolder));
    if (source.Get() < 0)
        return FALSE;
    struct stat sourceStat;
    struct stat targetStat;
    if (fstat(source.Get(), &sourceStat) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    // Copying a file onto itself, also through a link or a second name, must stop here: opening
    // the target with CREATE_ALWAYS would empty the source.
    if (stat(to.c_str(), &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev
        && targetStat.st_ino == sourceStat.st_ino)
        return Fail(ERROR_SHARING_VIOLATION);
    const CUniqueFd target(OpenFile(to, GENERIC_WRITE, shareAll, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
        writeThrough ? FILE_FLAG_WRITE_THROUGH : 0, existed, isFolder));
    if (target.Get() < 0)
        return FALSE;
    const timespec times[2] = { { 0, UTIME_OMIT }, sourceStat.st_mtim };
    // The order matters. Mode and time come after the bytes, since writing would change the
    // modification time again, and fsync comes last so that it covers them too. A read-only source
    // thus gives a read-only copy, because the descriptor is already open for writing.
    if (!CopyBytes(source.Get(), target.Get()) || fchmod(target.Get(), sourceStat.st_mode & 07777) != 0
        || futimens(target.Get(), times) != 0 || (writeThrough && fsync(target.Get()) != 0)) {
        // Taken before unlink can change errno. A copy that failed part way is removed, not left
        // incomplete under the target name.
        const DWORD error = Win32ErrorFromErrno(errno);
        unlink(to.c_str());
        return Fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Windows' rename without replacing. Where the file system has no
// RENAME_NOREPLACE a hard link gives the same guarantee for files.
int RenameNoReplace(const std::string& from, const std::string& to, bool isFolder)
{
    // Returns an errno value and sets no last error, as MoveFileExW must recognise EXDEV to try a
    // copy.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only errors that mean the flag is not supported lead on to the other ways; EEXIST, the
    // refusal asked for, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (!isFolder) {
        // link() fails with EEXIST if the target name is taken, so nothing is replaced. For a
        // moment the file has both names, until the old one is removed.
        if (link(from.c_str(), to.c_str()) == 0)
            return unlink(from.c_str()) == 0 ? 0 : errno;
        if (errno != EPERM && errno != EOPNOTSUPP)
            return errno;
    }
    struct stat st;
    if (lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    std::string source;
    std::string target;
    if (!WidePathToNative(from, source))
        return FALSE;
    if (to == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!WidePathToNative(to, target))
        return FALSE;
    struct stat st;
    // lstat, so that moving a link moves the link and not what it points to.
    if (lstat(source.c_str(), &st) != 0)
        return Fail(ErrorForPath(errno, source));
    const bool isFolder = S_ISDIR(st.st_mode);
    if (S_ISREG(st.st_mode) && DeleteRefused(source))
        return Fail(ERROR_SHARING_VIOLATION);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;

    int err = 0;
    if (replace) {
        // Windows replaces files only, and never a read-only one.
        struct stat existing;
        if (lstat(target.c_str(), &existing) == 0) {
            // rename() would replace a read-only file or an empty folder without asking, so these
            // cases are refused first.
            if (isFolder || S_ISDIR(existing.st_mode)
                || (!S_ISLNK(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0))
                return Fail(ERROR_ACCESS_DENIED);
        }
        err = rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
    } else {
        err = RenameNoReplace(source, target, isFolder);
    }
    if (err == 0)
        return TRUE;
    // The source was found above, so ENOENT now points to the target's folder.
    if (err != EXDEV)
        return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));

    // Only EXDEV gets this far. A copy can stand in for the move of a regular file alone; folders
    // and links are refused.
    if ((flags & MOVEFILE_COPY_ALLOWED) == 0 || !S_ISREG(st.st_mode))
        return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyNative(source, target, !replace, (flags & MOVEFILE_WRITE_THROUGH) != 0))
        return FALSE;
    // If the source cannot be removed, the copy is taken away again, so that a failed move does
    // not leave two files.
    if (unlink(source.c_str()) != 0) {
        const DWORD error = Win32ErrorFromErrno(errno);
        unlink(target.c_str());
        return Fail(error);
    }
    return TRUE;
}

// Never replaces an existing target, but may carry a regular file over to another file system by
// copying.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    std::string source;
    std::string target;
    if (!WidePathToNative(from, source) || !WidePathToNative(to, target))
        return FALSE;
    return CopyNative(source, target, failIfExists != FALSE, false);
}

// ---- folder listings -----------------------------------------------------

namespace {

// A listing fixed at the time of FindFirstFileW; files made later do not show up in it. The mutex
// guards m_next against several threads using one handle.
class CFindObject : public CKernelObject {
public:
    std::mutex m_mutex;
    std::vector<WIN32_FIND_DATAW> m_entries;
    size_t m_next { 0 };
};

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    // '*' by backtracking to the last star seen.
    size_t n = 0;
    size_t p = 0;
    size_t star = std::u16string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || ToLowerChar(pattern[p]) == ToLowerChar(name[n]))) {
            ++n;
            ++p;
        } else if (star != std::u16string_view::npos) {
            // Lets the last star take one more character and tries again from there. Matching
            // "abcbd" against "a*bd", the star first takes nothing and "b" fits, but "c" is not
            // "d"; after it has taken "bc", the rest "bd" fits.
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over at the end may match nothing; any other leftover character means the name
    // was too short.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// As on Windows, a trailing ".*" may also match no extension at all.
bool NameMatches(std::u16string_view name, std::u16string_view pattern)
{
    if (MatchesPattern(name, pattern))
        return true;
    // "*.*" fails on "README" for want of a dot, but cut down to "*" it matches; "notes.*"
    // likewise finds "notes".
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*"
        && MatchesPattern(name, pattern.substr(0, pattern.size() - 2));
}

// Puts "." and ".." ahead of the other names, whatever the text comparison would say.
int ListingRank(const char16_t* name)
{
    const std::u16string_view text(name);
    return text == u"." ? 0 : text == u".." ? 1 : 2;
}

bool ListingOrder(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b)
{
    const int rankA = ListingRank(a.cFileName);
    const int rankB = ListingRank(b.cFileName);
    if (rankA != rankB)
        return rankA < rankB;
    // Names that differ only in case are equal to the first comparison, so the exact one settles
    // their order and the listing does not depend on readdir's.
    const int byCase = CompareTextNoCase(a.cFileName, b.cFileName);
    return byCase != 0 ? byCase < 0 : CompareText(a.cFileName, b.cFileName) < 0;
}

WIN32_FIND_DATAW FindData(const struct statx& st, const std::string_view nativeName, const std::u16string& name)
{
    WIN32_FIND_DATAW data;
    data.dwFileAttributes = AttributesOf(st.stx_mode, nativeName);
    data.ftCreationTime = CreationTime(st);
    data.ftLastAccessTime = FileTimeFromStatx(st.stx_atime);
    data.ftLastWriteTime = FileTimeFromStatx(st.stx_mtime);
    if (!S_ISDIR(st.stx_mode)) {
        // A file of 5 GiB (0x140000000 bytes) gives high 1 and low 0x40000000. Folders do not get
        // a size here.
        data.nFileSizeHigh = static_cast<DWORD>(st.stx_size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(st.stx_size & 0xFFFFFFFF);
    }
    // Writes no terminator, so cFileName must already be zero behind the name. The copy is not
    // bounded here; FindFirstFileW lets only names shorter than MAX_PATH through.
    std::copy(name.begin(), name.end(), data.cFileName);
    return data;
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found)
{
    std::string native;
    if (!WidePathToNative(pattern, native))
        return INVALID_HANDLE_VALUE;
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    std::u16string namePattern;
    NativePathToWide(slash == std::string::npos ? native : native.substr(slash + 1), namePattern);

    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // On success the stream owns folderFd and closedir closes it, so only the failing branch below
    // closes it by hand. The descriptor stays usable for StatAt while the stream lives.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(folderFd), closedir);
    if (!listing) {
        SetLastError(Win32ErrorFromErrno(errno));
        close(folderFd);
        return INVALID_HANDLE_VALUE;
    }

    auto find = std::make_shared<CFindObject>();
    std::u16string name;
    while (const dirent* entry = readdir(listing.get())) {
        // A name that cannot be converted, or that would not fit cFileName with its terminator, is
        // left out of the listing without failing it.
        if (!NativePathToWide(entry->d_name, name) || name.size() >= MAX_PATH || !NameMatches(name, namePattern))
            continue;
        struct statx st;
        // The second try describes a dangling link by the link itself, as StatPath does.
        if (!StatAt(folderFd, entry->d_name, 0, st) && !StatAt(folderFd, entry->d_name, AT_SYMLINK_NOFOLLOW, st))
            continue; // gone since it was listed
        find->m_entries.push_back(FindData(st, entry->d_name, name));
    }
    if (find->m_entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(find->m_entries.begin(), find->m_entries.end(), ListingOrder);
    *found = find->m_entries.front();
    // The first entry goes out with this call, so FindNextFileW starts at the second. No lock is
    // needed yet, as the object has no handle before InsertHandle.
    find->m_next = 1;
    return InsertHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW found)
{
    const auto find = LookupHandle<CFindObject>(handle);
    if (!find)
        return FALSE;
    if (found == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(find->m_mutex);
    // m_next stays at the end, so further calls keep giving ERROR_NO_MORE_FILES.
    if (find->m_next >= find->m_entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    *found = find->m_entries[find->m_next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    // Makes sure that the handle is a listing, so that a file's handle passed by mistake is not
    // closed.
    if (!LookupHandle<CFindObject>(handle))
        return FALSE;
    return CloseHandle(handle);
}
