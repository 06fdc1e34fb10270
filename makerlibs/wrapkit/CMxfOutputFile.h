#pragma once
// The file Wrapkit writes: made fresh at a local path, written and sought
// through one descriptor so that every failure (a full disk, a file-size
// limit) comes back as Wrapkit's own code, and flushed to the disk before
// it counts as finished. The disk is set writing each finished stretch of
// the file while the rest is still being written, so that little is left
// for the flush at the end.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CMxfOutputFile {
public:
    CMxfOutputFile() = default;
    ~CMxfOutputFile();
    CMxfOutputFile(const CMxfOutputFile&) = delete;
    CMxfOutputFile& operator=(const CMxfOutputFile&) = delete;

    // Makes (or empties) the file at `path`, a caller's UTF-16 path. Refused
    // with WRAPKIT_E_PATH when it is a URL, a device, a pipe, a folder or a
    // link; WRAPKIT_E_CREATE when it cannot be made.
    HRESULT Create(const char16_t* path);
    // Every byte or a failure; the first failure sticks.
    HRESULT Write(const BYTE* bytes, std::size_t count);
    // lseek's meaning; -1 on failure.
    std::int64_t Seek(std::int64_t offset, int whence);
    std::int64_t Size() const;
    // Flushes to the disk and closes; WRAPKIT_E_CLOSE (or the failure that
    // stuck) when anything went wrong on the way.
    HRESULT Finish();
    HRESULT Failure() const { return m_failure; }
    // The failure as libavformat's error code, for its writer callbacks.
    int AvError() const { return m_avError; }

    // Bytes appended at the end before they are handed to the disk.
    static constexpr std::int64_t kWritebackStretch = 4 << 20;

private:
    HRESULT Fail(int error);
    void StartWriteback();

    int m_fd { -1 };
    std::int64_t m_position { 0 };
    std::int64_t m_end { 0 };        // the size written so far
    std::int64_t m_writeback { 0 };  // where the stretch not yet handed to the disk starts
    HRESULT m_failure { 0 };
    int m_avError { 0 };
};
