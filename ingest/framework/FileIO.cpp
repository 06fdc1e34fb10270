/*
 * Reads and writes a file through one block of memory that mirrors an aligned stretch of it, or
 * passes calls straight to the system when no such block can be set up. BlockRead and BlockWrite
 * copy at m_position and call LoadBlock to bring in the block around it, which first writes out a
 * changed one. m_blockOffset, m_dirty and m_valid describe that block and must change together
 * with its contents. Blocks are written whole, so m_fileSize keeps the true length and Close cuts
 * the file back to it.
 */
#include "ingest/framework/FileIO.h"

#include "ingest/framework/PathFunctions.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Volumes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace FileLib {

namespace {

constexpr DWORD kPageSize = 4096;

// The volume asked for the sector size: the one holding the path's folder,
// or the current folder's for a bare name.
CString VolumeOf(const CString& path)
{
    const CString folder = GetParentFolder(path);
    return folder.IsEmpty() ? CString(u".") : folder;
}

HRESULT LastErrorResult()
{
    // HRESULT_FROM_WIN32(0) is S_OK, so a failure that left no error code would otherwise be
    // reported as success.
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_GEN_FAILURE);
}

bool Seek(HANDLE file, LONGLONG offset)
{
    LARGE_INTEGER to {};
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

} // namespace

HRESULT CFileIO::Open(DWORD desiredAccess, const CString& path, DWORD creationDisposition)
{
    // Refusing here protects the open file's block and position, which OpenFile would overwrite.
    if (m_file != nullptr)
        return E_ACCESSDENIED;
    const DWORD share = desiredAccess == GENERIC_READ ? FILE_SHARE_READ : 0;
    const DWORD error = OpenFile(path, desiredAccess, creationDisposition, share);
    if (error != 0) {
        // OpenFile may already have stored the path and allocated the block before the open
        // failed; Close releases them and leaves the object ready for another Open.
        Close();
        return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

bool CFileIO::SetUpBlock(DWORD sector)
{
    // Unbuffered transfers must be whole sectors, so a block that is no multiple of the sector is
    // refused. Zero means the sector size is unknown.
    if (sector == 0 || m_blockSize % sector != 0)
        return false;
    if (m_rawBlock) {
        if (m_dirty)
            WriteBlock();
        m_rawBlock.reset();
        m_block = nullptr;
    }
    // On a page where the sector divides one: the system moves unbuffered
    // blocks far faster from page-aligned memory.
    const DWORD alignment = kPageSize % sector == 0 ? kPageSize : sector;
    // The extra bytes leave room to move the start up to an aligned address. With an alignment of
    // 4096 and an address 16 past a page, the block starts 4080 bytes in; on an exact page the
    // outer remainder makes the shift 0.
    m_rawBlock.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(m_blockSize) + alignment]);
    if (!m_rawBlock)
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(m_rawBlock.get());
    m_block = m_rawBlock.get() + (alignment - at % alignment) % alignment;
    m_aligned = true;
    return true;
}

DWORD CFileIO::OpenFile(const CString& path, DWORD desiredAccess, DWORD creationDisposition, DWORD shareMode)
{
    m_path = path;
    DWORD sector = 0;
    m_blockSize = m_requestedBlockSize;
    if (m_requestedBlockSize != 0) {
        DWORD sectorsPerCluster = 0, freeClusters = 0, clusters = 0;
        if (GetDiskFreeSpaceW(VolumeOf(path), &sectorsPerCluster, &sector, &freeClusters, &clusters)) {
            // The block is rounded down to whole sectors but never below one. With 4096-byte
            // sectors a request of 1000000 becomes 999424, and a request of 1000 becomes 4096.
            if (sector != 0 && m_requestedBlockSize % sector != 0)
                m_blockSize = std::max(m_requestedBlockSize / sector * sector, sector);
        } else {
            // A sector of 0 makes SetUpBlock refuse, which sends the file to ordinary calls.
            sector = 0;
        }
    }
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    DWORD access = desiredAccess;
    if (m_requestedBlockSize != 0 && SetUpBlock(sector)) {
        flags = FILE_FLAG_NO_BUFFERING;
        // A partial block is read back before it is written again.
        if ((access & GENERIC_WRITE) != 0)
            access |= GENERIC_READ;
    } else {
        m_aligned = false;
    }
    const HANDLE file = CreateFileW(path, access, shareMode, nullptr, creationDisposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    m_file = file;
    LARGE_INTEGER size {};
    m_fileSize = GetFileSizeEx(file, &size) ? size.QuadPart : 0;
    m_access = access;
    m_share = shareMode;
    m_position = 0;
    // No block starts at -1, so the first LoadBlock cannot mistake the fresh memory for loaded
    // data.
    m_blockOffset = -1;
    m_dirty = false;
    m_valid = 0;
    return 0;
}

HRESULT CFileIO::WriteBlock()
{
    // Offset, length and memory address all have to be sector-aligned on an unbuffered handle, so
    // the whole block goes out even when just part of it is valid. m_dirty is cleared only after a
    // full write; a failed block stays marked as unsaved.
    if (!Seek(m_file, m_blockOffset))
        return LastErrorResult();
    DWORD written = 0;
    if (!WriteFile(m_file, m_block, m_blockSize, &written, nullptr))
        return LastErrorResult();
    if (written != m_blockSize)
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    m_dirty = false;
    return S_OK;
}

HRESULT CFileIO::LoadBlock(const DWORD* toWrite)
{
    // The block is the one holding m_position: with 1048576-byte blocks, position 1500000 gives
    // the block at 1048576 and an offset of 451424 within it. A null toWrite means a read;
    // otherwise it holds the bytes still to be written from m_position.
    const LONGLONG aligned = m_position - m_position % m_blockSize;
    if (aligned == m_blockOffset) {
        // Another writer may still be growing the file.
        if ((m_share & FILE_SHARE_WRITE) == 0 || m_valid >= m_blockSize || m_dirty)
            return S_OK;
        LARGE_INTEGER size {};
        if (!GetFileSizeEx(m_file, &size) || size.QuadPart == m_fileSize)
            return S_OK;
        m_fileSize = size.QuadPart;
    } else if (m_blockOffset >= 0 && m_dirty && (m_access & GENERIC_WRITE) != 0) {
        // The old contents must reach the disk before the memory is reused. On failure the old
        // block stays in place, still dirty.
        if (const HRESULT hr = WriteBlock(); FAILED(hr))
            return hr;
    }
    m_dirty = false;
    m_blockOffset = aligned;
    if (toWrite != nullptr && m_position == aligned) {
        // The caller is about to overwrite the whole block, so reading it from disk would be
        // wasted.
        if (*toWrite >= m_blockSize) {
            m_valid = m_blockSize;
            return S_OK;
        }
        // The write reaches the end of the file or beyond, so nothing on disk after it needs
        // keeping. The tail is zeroed so that padding does not carry bytes of an earlier block.
        if (m_fileSize <= aligned + *toWrite) {
            std::memset(m_block + *toWrite, 0, m_blockSize - *toWrite);
            m_valid = static_cast<DWORD>(std::max<LONGLONG>(m_fileSize - aligned, 0));
            return S_OK;
        }
    }
    if (aligned >= m_fileSize) {
        std::memset(m_block, 0, m_blockSize);
        m_valid = 0;
        return S_OK;
    }
    DWORD read = 0;
    if (!Seek(m_file, aligned) || !ReadFile(m_file, m_block, m_blockSize, &read, nullptr)) {
        // The memory may be partly overwritten by now, so it is marked as holding no block and the
        // next call reads again.
        m_blockOffset = -1;
        return LastErrorResult();
    }
    std::memset(m_block + read, 0, m_blockSize - read);
    m_valid = read;
    return S_OK;
}

HRESULT CFileIO::BlockRead(BYTE* out, DWORD* bytesRead)
{
    DWORD done = 0;
    // One call can span two blocks: with a block of 999424 bytes, a read from position 0 takes
    // that block and then 49152 bytes of the next, 1048576 in all.
    while (done < kFileIOBlockSize) {
        if (const HRESULT hr = LoadBlock(nullptr); FAILED(hr)) {
            *bytesRead = done;
            return hr;
        }
        const auto inBlock = static_cast<DWORD>(m_position - m_blockOffset);
        if (inBlock >= m_valid)
            break;
        const DWORD n = std::min(m_valid - inBlock, kFileIOBlockSize - done);
        std::memcpy(out + done, m_block + inBlock, n);
        done += n;
        m_position += n;
        if (m_valid < m_blockSize && inBlock + n >= m_valid)
            break; // the end of the file
    }
    *bytesRead = done;
    return S_OK;
}

HRESULT CFileIO::BlockWrite(DWORD bytes, const BYTE* in, DWORD* bytesWritten)
{
    DWORD done = 0;
    HRESULT result = S_OK;
    while (done < bytes) {
        const DWORD left = bytes - done;
        // The remaining count lets LoadBlock skip the disk read where the new bytes replace all
        // that matters in the block.
        if (result = LoadBlock(&left); FAILED(result))
            break;
        const auto inBlock = static_cast<DWORD>(m_position - m_blockOffset);
        const DWORD n = std::min(m_blockSize - inBlock, left);
        std::memcpy(m_block + inBlock, in + done, n);
        m_dirty = true;
        m_valid = std::max(m_valid, inBlock + n);
        done += n;
        m_position += n;
        // A full block is written at once; a partial one waits in memory for a later call or for
        // Close. Writing 100 bytes at 1048526 fills the first block with 50, sends it out and
        // leaves 50 in the next.
        if (inBlock + n == m_blockSize) {
            if (result = WriteBlock(); FAILED(result)) {
                // The bytes of a block that did not reach the disk are taken back, so the count
                // reported to the caller excludes them.
                done -= n;
                m_position -= n;
                break;
            }
        }
    }
    // Overwriting inside the file must not shorten it, hence the maximum. Padding is not counted.
    m_fileSize = std::max(m_fileSize, m_position);
    *bytesWritten = done;
    return result;
}

HRESULT CFileIO::Read(void* buffer, DWORD* bytesRead)
{
    DWORD read = 0;
    HRESULT result = S_OK;
    if (m_file == nullptr)
        result = E_HANDLE;
    else if (m_aligned)
        result = BlockRead(static_cast<BYTE*>(buffer), &read);
    else if (!ReadFile(m_file, buffer, kFileIOBlockSize, &read, nullptr))
        result = LastErrorResult();
    if (bytesRead != nullptr)
        *bytesRead = read;
    return result;
}

HRESULT CFileIO::Write(DWORD bytes, const void* buffer, DWORD* bytesWritten)
{
    DWORD written = 0;
    HRESULT result = S_OK;
    if (m_file == nullptr)
        result = E_HANDLE;
    else if (m_aligned)
        result = BlockWrite(bytes, static_cast<const BYTE*>(buffer), &written);
    else if (!WriteFile(m_file, buffer, bytes, &written, nullptr))
        result = LastErrorResult();
    if (bytesWritten != nullptr)
        *bytesWritten = written;
    return result;
}

HRESULT CFileIO::Close()
{
    HRESULT result = S_OK;
    // Recorded now because the fields it depends on are cleared further down.
    const bool wroteBlocks = m_file != nullptr && m_aligned && (m_access & GENERIC_WRITE) != 0;
    if (m_rawBlock) {
        // The last partial block exists only in memory, so it is written before the memory and the
        // handle go.
        if (m_file != nullptr && m_dirty)
            result = WriteBlock();
        m_rawBlock.reset();
        m_block = nullptr;
    }
    if (m_file != nullptr) {
        LARGE_INTEGER onDisk {};
        const bool sized = GetFileSizeEx(m_file, &onDisk) != FALSE;
        CloseHandle(m_file);
        m_file = nullptr;
        // The last block went out whole, padding and all: the file is cut
        // back to what was written. A cut that fails leaves a copy that is
        // not the source, and says so.
        if (wroteBlocks && (!sized || onDisk.QuadPart != m_fileSize)) {
            // The file is reopened without FILE_FLAG_NO_BUFFERING because an unbuffered handle can
            // only be positioned on sector boundaries. A file of 1500000 bytes in 1048576-byte
            // blocks occupies 2097152 until it is cut here.
            const HANDLE file = CreateFileW(m_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                // The first failure is the one returned; a later one does not replace it.
                if (SUCCEEDED(result))
                    result = LastErrorResult();
            } else {
                if ((!Seek(file, m_fileSize) || !SetEndOfFile(file)) && SUCCEEDED(result))
                    result = LastErrorResult();
                CloseHandle(file);
            }
        }
    }
    m_path.Empty();
    m_access = 0;
    m_share = 0;
    m_aligned = false;
    m_fileSize = 0;
    m_position = 0;
    m_blockOffset = -1;
    m_dirty = false;
    m_valid = 0;
    return result;
}

} // namespace FileLib
