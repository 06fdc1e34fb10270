#pragma once
// The file Wrapkit writes: made fresh at a local path, written and sought
// through one descriptor so that every failure (a full disk, a file-size
// limit) comes back as Wrapkit's own code, and flushed to the disk before
// it counts as finished. While the file grows, a thread of its own flushes
// what is written so far after every stretch of kFlushStretch bytes, so
// that the flush at the end finds little left to do.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

    // Bytes appended between two flushes while the file grows.
    static constexpr std::int64_t kFlushStretch = 8 << 20;

private:
    HRESULT Fail(int error);
    // Wakes the flusher (starting it the first time).
    void AskForFlush();
    void FlushWhileAsked();
    // Ends the flusher; the errno of a flush of its that failed, else 0.
    int StopFlusher();

    int m_fd { -1 };
    std::int64_t m_position { 0 };
    std::int64_t m_end { 0 };       // the size written so far
    std::int64_t m_flushedTo { 0 }; // the size when the flusher was last asked
    HRESULT m_failure { 0 };
    std::thread m_flusher;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_flushAsked { false };
    bool m_stopping { false };
    int m_flushError { 0 }; // guarded by m_lock
    int m_avError { 0 };
};
