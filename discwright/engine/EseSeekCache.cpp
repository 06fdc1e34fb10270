/*
 * Stores a seek index beside its source and reads it back only if it still belongs to that source.
 * Save lays out a fixed header and the index's own bytes in memory, then WriteReplacing puts them
 * on disk in one step. Load walks the same layout and gathers the entries in a local list,
 * touching the caller's index and cursor only at the end. The offsets read in Load must therefore
 * match the order of the Put calls in Save.
 */
#include "discwright/engine/EseSeekCache.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// 36 bytes, the last four being the entry count at offset 32, so the first entry starts at offset
// 36.
constexpr size_t kHeaderBytes = 4 + 4 + 8 + 8 + 8 + 4;

// Lowest byte first, whatever the machine's own order: the value 1 in four bytes becomes 01 00 00
// 00.
void Put(std::vector<BYTE>& out, ULONGLONG value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

ULONGLONG Get(const BYTE* at, int bytes)
{
    ULONGLONG value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// The whole file, up to a bound no real index comes near.
bool ReadFileBytes(const CString& path, std::vector<BYTE>& bytes)
{
    // The bound, 256 MiB, also keeps the size within the DWORD that ReadFile takes.
    constexpr ULONGLONG kLimit = 256ULL << 20;
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<ULONGLONG>(size.QuadPart) <= kLimit;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    CloseHandle(file);
    return ok;
}

// Writes `bytes` to a new file beside `target` (created exclusively, so no
// link is followed) and renames it to `target`.
bool WriteReplacing(const std::string& target, const std::vector<BYTE>& bytes)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary file has to share the target's folder, because rename replaces a file
    // atomically only within one file system.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file for its owner alone; this lets others read the cache.
    bool ok = fchmod(fd, 0644) == 0;
    // write may take only part of the data, so the loop goes on from what was taken. An
    // interrupted call is repeated, while a result of zero counts as failure and so cannot loop
    // for ever.
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        done += ok ? static_cast<size_t>(wrote) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the cache's name on a
    // file whose content was never written.
    ok = ok && fdatasync(fd) == 0;
    // close stands first so that the descriptor is released even after an earlier failure.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

} // namespace

CString CEseSeekCache::PathFor(const CString& sourcePath) { return sourcePath + u".ese"; }

bool CEseSeekCache::Save(const CString& sourcePath, LONGLONG cursor, ULONGLONG sourceSize, const FILETIME& sourceTime,
    CMpegSeekInfo& index)
{
    std::vector<BYTE> bytes;
    Put(bytes, kMagic, 4);
    Put(bytes, kVersion, 4);
    Put(bytes, static_cast<ULONGLONG>(cursor), 8);
    Put(bytes, sourceSize, 8);
    Put(bytes, sourceTime.dwLowDateTime, 4);
    Put(bytes, sourceTime.dwHighDateTime, 4);
    // These bytes must begin with the entry count, since 32 bytes are written so far and Load
    // reads the count at offset 32.
    const std::vector<BYTE> entries = index.Store();
    bytes.insert(bytes.end(), entries.begin(), entries.end());

    std::string target;
    if (!WidePathToNative(PathFor(sourcePath).View(), target))
        return false;
    if (!WriteReplacing(target, bytes))
        return false;
    index.MarkSaved();
    return true;
}

bool CEseSeekCache::Load(const CString& sourcePath, ULONGLONG sourceSize, const FILETIME& sourceTime,
    LONGLONG streamEnd, CMpegSeekInfo& index, LONGLONG& cursor, const std::function<bool(const tagSEEK_INFO&)>& confirm)
{
    std::vector<BYTE> bytes;
    if (!ReadFileBytes(PathFor(sourcePath), bytes) || bytes.size() < kHeaderBytes)
        return false;
    const BYTE* p = bytes.data();
    if (Get(p, 4) != kMagic || Get(p + 4, 4) != kVersion)
        return false;
    const auto storedCursor = static_cast<LONGLONG>(Get(p + 8, 8));
    if (Get(p + 16, 8) != sourceSize || Get(p + 24, 4) != sourceTime.dwLowDateTime
        || Get(p + 28, 4) != sourceTime.dwHighDateTime)
        return false;
    if (storedCursor != kBuildNotStarted && (storedCursor < 0 || storedCursor > streamEnd))
        return false;
    // A 32-bit count times the entry size cannot overflow 64 bits, and it is compared with the
    // bytes present before anything is reserved. With 24-byte entries, a count of 100 needs
    // exactly 2400 bytes after the header.
    const ULONGLONG count = Get(p + 32, 4);
    const size_t left = bytes.size() - kHeaderBytes;
    // Exactly the entries the count names: no fewer, and nothing after them.
    if (count * CMpegSeekInfo::kEntryBytes != left)
        return false;

    std::vector<tagSEEK_INFO> entries;
    entries.reserve(static_cast<size_t>(count));
    const BYTE* at = p + kHeaderBytes;
    for (ULONGLONG i = 0; i < count; ++i, at += CMpegSeekInfo::kEntryBytes) {
        tagSEEK_INFO e;
        e.start = static_cast<LONGLONG>(Get(at, 8));
        e.end = static_cast<LONGLONG>(Get(at + 8, 8));
        e.offset = Get(at + 16, 8);
        // Equal starts are allowed, but an offset equal to the source size is already outside.
        if (e.start > e.end || e.offset >= sourceSize || (!entries.empty() && e.start < entries.back().start))
            return false;
        if (confirm && !confirm(e))
            return false;
        entries.push_back(e);
    }
    index.Load(std::move(entries));
    cursor = storedCursor;
    return true;
}
