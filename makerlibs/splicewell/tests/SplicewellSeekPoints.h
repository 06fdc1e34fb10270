/*
 * Indexes a movie once and then turns frame numbers into places where a segment's read can start.
 * The constructor opens the file and runs the whole parse, during which the parser pulls its bytes
 * through the static Read callback and the object's descriptor. SeekTo then asks the finished
 * index and writes the answer into the segment.
 */
#pragma once
// Where a segment's read may start, as the program's seek index (Flowkit
// in frame-time mode) gives it: for the tests and the benchmark, which
// hand Splicewell what the engine would.

#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/splicewell/Splicewell.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

class CFlowkitSeeker {
public:
    explicit CFlowkitSeeker(const std::filesystem::path& movie)
        : m_fd(::open(movie.c_str(), O_RDONLY | O_CLOEXEC))
    {
        m_parser = MpsCreateParserHandle(0, &Read, std::filesystem::file_size(movie));
        MpsSetFrameTimeMode(m_parser, 1);
        // A failed open or parse does not throw here; it is remembered, and SeekTo then answers
        // false.
        m_parsed = m_fd >= 0 && MpsParseStream(m_parser, this) != FALSE;
    }
    ~CFlowkitSeeker()
    {
        MpsCloseParser(m_parser);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same parser and descriptor twice.
    CFlowkitSeeker(const CFlowkitSeeker&) = delete;
    CFlowkitSeeker& operator=(const CFlowkitSeeker&) = delete;

    bool SeekTo(LONG frame, SplicewellSegment& segment) const
    {
        MpegSeekRecord record;
        record.targetTime = 3003LL * frame;
        if (!m_parsed || !MpsSeek(m_parser, &record, 1, nullptr))
            return false;
        segment.seekOffset = static_cast<LONGLONG>(record.demuxOffset);
        // One frame at 29.97 per second lasts 3003 ticks of 90 kHz, so a GOP starting at 45045
        // gives frame 15.
        segment.seekFrame = static_cast<LONG>(record.gopStartTime / 3003);
        return true;
    }

private:
    static DWORD Read(HANDLE, ULONGLONG offset, void* buffer, DWORD size, void* user)
    {
        const ssize_t got = ::pread(static_cast<CFlowkitSeeker*>(user)->m_fd, buffer, size, static_cast<off_t>(offset));
        // A read error and the end of the file both reach the parser as 0 bytes.
        return got > 0 ? static_cast<DWORD>(got) : 0;
    }

    int m_fd { -1 };
    HANDLE m_parser { nullptr };
    bool m_parsed { false };
};

