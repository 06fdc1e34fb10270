#pragma once
// The movies a run reads: split files opened as one stream, their decoders
// and what their streams tell the caller's records.

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "platform/kernel/Files.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace splicewell {

// The MPEG frame rate codes 1 to 8.
constexpr AVRational kFrameRates[] = { { 0, 1 }, { 24000, 1001 }, { 24, 1 }, { 25, 1 }, { 30000, 1001 }, { 30, 1 },
    { 50, 1 }, { 60000, 1001 }, { 60, 1 } };

// The MPEG frame rate code (1 to 8) of a rate, 0 for none; the display
// aspect code of a picture.
LONG FrameRateCodeOf(AVRational rate);
LONG AspectCodeOf(AVRational sampleAspect, int width, int height);

// A movie may lie on disk in pieces: the named file, then "name.000",
// "name.001", ... for as long as they exist. The pieces are read as one
// stream through a reader of our own, so the demuxer never opens a path.
class CSplitReader {
public:
    CSplitReader() = default;
    CSplitReader(const CSplitReader&) = delete;
    CSplitReader& operator=(const CSplitReader&) = delete;
    ~CSplitReader()
    {
        for (const CPart& part : m_parts)
            ::close(part.fd);
    }

    bool Open(const std::string& path, const std::atomic<bool>* stop)
    {
        m_stop = stop;
        for (int index = -1; index < 1000; ++index) {
            std::string name = path;
            if (index >= 0) {
                char suffix[8];
                std::snprintf(suffix, sizeof suffix, ".%03d", index);
                name += suffix;
            }
            const int fd = OpenRegularFileForReading(name.c_str()); // never waits on a FIFO
            if (fd < 0)
                break;
            struct stat status {};
            if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                ::close(fd);
                break;
            }
            m_parts.push_back(CPart { fd, m_total, static_cast<int64_t>(status.st_size) });
            m_total += status.st_size;
        }
        return !m_parts.empty();
    }

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto& self = *static_cast<CSplitReader*>(opaque);
        if (self.m_stop != nullptr && self.m_stop->load())
            return AVERROR_EXIT;
        int done = 0;
        while (done < size && self.m_position < self.m_total) {
            const CPart& part = self.PartAt(self.m_position);
            const int64_t inPart = self.m_position - part.start;
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, part.size - inPart));
            const ssize_t got = ::pread(part.fd, buffer + done, want, inPart);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // a piece that shrank ends the stream where it ends now
            done += static_cast<int>(got);
            self.m_position += got;
        }
        return done > 0 ? done : AVERROR_EOF;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto& self = *static_cast<CSplitReader*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self.m_total;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self.m_position;
            break;
        case SEEK_END:
            offset += self.m_total;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        self.m_position = offset;
        return offset;
    }

private:
    struct CPart {
        int fd;
        int64_t start;
        int64_t size;
    };
    const CPart& PartAt(int64_t position) const
    {
        const auto after = std::upper_bound(m_parts.begin(), m_parts.end(), position,
            [](int64_t at, const CPart& part) { return at < part.start; });
        return *(after - 1);
    }

    std::vector<CPart> m_parts;
    int64_t m_total { 0 };
    int64_t m_position { 0 };
    const std::atomic<bool>* m_stop { nullptr };
};

struct CAvioFree {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// An opened movie: the demuxer over the pieces. The demuxer goes first
// when it is destroyed, then its reader.
struct CInput {
    std::unique_ptr<CSplitReader> reader;
    std::unique_ptr<AVIOContext, CAvioFree> io;
    CFormatContextPtr format;
    bool read { false }; // packets were taken from it since it was opened

    explicit operator bool() const { return format != nullptr; }
    AVFormatContext* operator->() const { return format.get(); }
};

// Opens a local movie with its stream info read; empty when it cannot.
CInput OpenInput(const std::string& path, const std::atomic<bool>* stop);
CCodecContextPtr OpenDecoder(const AVStream* stream);
bool FillVideoRecord(CInput& input, VideoEncodeParams& video);
bool FillAudioRecord(const AVFormatContext& format, AudioEncodeParams& audio);

} // namespace splicewell
