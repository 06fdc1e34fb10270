#pragma once
// What the Flowkit tests share: a parser over bytes held in memory, the
// demultiplexer's packets collected, and ffprobe's view of a stream.

#include "makerlibs/flowkit/Flowkit.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A stream held in memory, read through the callback Flowkit calls; a read
// gives at most `maxRead` bytes, as a reader over a network would.
struct CMemoryStream {
    std::string bytes;
    DWORD maxRead { 0xFFFFFFFF };
    int reads { 0 };
    static DWORD Read(HANDLE parser, ULONGLONG offset, void* buffer, DWORD size, void* user);
};

// A parsed stream: the handle is closed with the object.
class CParsedStream {
public:
    explicit CParsedStream(CMemoryStream& stream, bool frameTime = true);
    ~CParsedStream();
    CParsedStream(const CParsedStream&) = delete;
    CParsedStream& operator=(const CParsedStream&) = delete;

    HANDLE Handle() const { return m_handle; }
    bool Ok() const { return m_ok; }
    MpegStreamType type { MPEG_STREAM_PROGRAM };
    LONGLONG duration { 0 };
    bool hasVideo { false };
    bool hasAudio { false };
    MpegVideoInfo video;
    MpegAudioInfo audio;
    std::string sequenceHeader;
    LONG Frames() const;
    bool Seek(LONGLONG frame, MpegSeekRecord& record) const; // at frame × ticks

private:
    CMemoryStream& m_stream;
    HANDLE m_handle { INVALID_HANDLE_VALUE };
    bool m_ok { false };
};

struct CCollectedPacket {
    LONGLONG pts { 0 };
    LONGLONG dts { 0 };
    BYTE streamId { 0 };
    BYTE subStreamId { 0 };
    std::string data;
    bool operator==(const CCollectedPacket&) const = default;
};

struct CDemuxOptions {
    size_t chunk { 4096 };
    WORD videoPid { 0 };
    WORD audioPid { 0 };
};

// Every packet the demultiplexer hands out for `bytes` fed in chunks.
std::vector<CCollectedPacket> DemuxAll(MpegStreamType type, const std::string& bytes, const CDemuxOptions& options = {});
// The payloads of the packets of one stream (and sub-stream, when not 0).
std::string Payloads(const std::vector<CCollectedPacket>& packets, BYTE streamId, BYTE subStreamId = 0);

// ffprobe's streams, each as its key=value lines (frames counted).
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::filesystem::path& folder,
    const std::filesystem::path& media);
struct CProbePacket {
    LONGLONG pts { 0 };
    LONGLONG dts { 0 };
    ULONGLONG pos { 0 };
    bool key { false };
};
std::vector<CProbePacket> ProbePackets(const std::filesystem::path& folder, const std::filesystem::path& media,
    const std::string& streams);
// The first stream of `kind` ("video", "audio") in a probe.
const std::map<std::string, std::string>& StreamOf(const std::vector<std::map<std::string, std::string>>& streams,
    const std::string& kind);

// The stream of `media` ffmpeg copies out to `format` ("mpeg2video", "ac3", "mp2").
std::string ExtractStream(const std::filesystem::path& folder, const std::filesystem::path& media,
    const std::string& map, const std::string& format);
