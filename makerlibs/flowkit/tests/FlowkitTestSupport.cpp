/*
 * Gives the parser tests their input and an outside view to compare with. CParsedStream feeds
 * bytes in memory to the parser through CMemoryStream::Read and keeps what the parse reports,
 * while DemuxAll pushes the same kind of bytes through a demultiplexer chunk by chunk and gathers
 * the packets its callback receives. The Probe functions and ExtractStream run ffprobe or ffmpeg
 * on a media file, leave their report or output in the given folder and read it back. StreamOf and
 * Payloads then pick one stream out of such results.
 */
#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

DWORD CMemoryStream::Read(HANDLE, ULONGLONG offset, void* buffer, DWORD size, void* user)
{
    auto* self = static_cast<CMemoryStream*>(user);
    // Counted before the range test, so a read at or past the end counts too.
    ++self->reads;
    // This test also keeps the subtraction below from wrapping round to a huge count.
    if (offset >= self->bytes.size())
        return 0;
    // The smallest of three limits wins: with 10 bytes and maxRead 4, a request for 16 gives 4 at
    // offset 3 and 2 at offset 8.
    const size_t count = std::min<size_t>({ size, self->maxRead, self->bytes.size() - offset });
    std::memcpy(buffer, self->bytes.data() + offset, count);
    return static_cast<DWORD>(count);
}

CParsedStream::CParsedStream(CMemoryStream& stream, bool frameTime) : m_stream(stream)
{
    m_handle = MpsCreateParserHandle(0, &CMemoryStream::Read, stream.bytes.size());
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    // The frame time mode is set before the parse. A failure here leaves Ok() false but keeps the
    // handle, which the destructor still closes. The stream goes in as the user pointer and Seek
    // passes it again, so it must outlive this object.
    if (!MpsSetFrameTimeMode(m_handle, frameTime ? 1 : 0) || !MpsParseStream(m_handle, &stream)
        || !MpsGetStreamInfo(m_handle, &type, &duration))
        return;
    m_ok = true;
    hasVideo = MpsGetVideoInfo(m_handle, &video) != 0;
    hasAudio = MpsGetAudioInfo(m_handle, &audio) != 0;
    // Asked twice: a null buffer yields the size, the second call fills the string, and the outer
    // resize trims it to the count that call returns.
    const DWORD size = MpsGetVideoSequenceHeader(m_handle, nullptr, 0);
    sequenceHeader.resize(size);
    sequenceHeader.resize(MpsGetVideoSequenceHeader(m_handle, reinterpret_cast<BYTE*>(sequenceHeader.data()), size));
}

CParsedStream::~CParsedStream()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        MpsCloseParser(m_handle);
}

LONG CParsedStream::Frames() const
{
    // Both durations must be in one unit. The cast drops a part frame, so 1000 over 400 gives 2,
    // and a frame duration of zero gives 0 instead of a division by it.
    return video.frameDuration > 0 ? static_cast<LONG>(static_cast<double>(duration) / video.frameDuration) : 0;
}

bool CParsedStream::Seek(LONGLONG frame, MpegSeekRecord& record) const
{
    record = MpegSeekRecord {};
    // Frame 10 at 3600 ticks a frame asks for 36000.
    record.targetTime = frame * video.frameTicks;
    return MpsSeek(m_handle, &record, 1, &m_stream) != 0;
}

namespace {

struct CCollector {
    std::vector<CCollectedPacket> packets;
    static void Callback(void*, const MpegDemuxPacket* packet)
    {
        auto* self = static_cast<CCollector*>(packet->user);
        // The payload is copied into a string of its own, and the packet's second time is kept as
        // dts.
        self->packets.push_back(CCollectedPacket { packet->timeStamp, packet->secondTime, packet->streamId,
            packet->subStreamId, std::string(reinterpret_cast<const char*>(packet->data), packet->length) });
    }
};

} // namespace

std::vector<CCollectedPacket> DemuxAll(MpegStreamType type, const std::string& bytes, const CDemuxOptions& options)
{
    const HANDLE demux = MpsCreateDemux(type, &CCollector::Callback);
    if (demux == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no demultiplexer");
    // A PID of 0 means the caller chose none, and the demultiplexer keeps its own setting.
    if (options.videoPid != 0)
        MpsDemuxSetVideoPid(demux, options.videoPid);
    if (options.audioPid != 0)
        MpsDemuxSetAudioPid(demux, options.audioPid);
    CCollector collector;
    // The step must be above 0 or the loop would not advance. The last piece may be short: 10000
    // bytes in chunks of 4096 go in as 4096, 4096 and 1808.
    for (size_t offset = 0; offset < bytes.size(); offset += options.chunk) {
        const size_t length = std::min(options.chunk, bytes.size() - offset);
        MpsDemux(demux, reinterpret_cast<const BYTE*>(bytes.data() + offset), static_cast<DWORD>(length), &collector);
    }
    MpsCloseDemux(demux);
    return collector.packets;
}

std::string Payloads(const std::vector<CCollectedPacket>& packets, BYTE streamId, BYTE subStreamId)
{
    std::string joined;
    for (const CCollectedPacket& packet : packets) {
        // A sub-stream of 0 matches whatever sub-stream the packet has.
        if (packet.streamId == streamId && (subStreamId == 0 || packet.subStreamId == subStreamId))
            joined += packet.data;
    }
    return joined;
}

std::vector<std::map<std::string, std::string>> ProbeStreams(const std::filesystem::path& folder,
    const std::filesystem::path& media)
{
    const std::filesystem::path report = folder / (media.filename().string() + "-streams.txt");
    RunTestProgram({ "ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "default", media.string() },
        folder / "ffprobe.log", report);
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(ReadWholeFile(report));
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]") {
            streams.emplace_back();
            continue;
        }
        // Split at the first equals sign, so a value may hold more of them. Lines without one,
        // such as the closing [/STREAM], are dropped.
        const size_t equals = line.find('=');
        if (equals != std::string::npos && !streams.empty())
            streams.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return streams;
}

const std::map<std::string, std::string>& StreamOf(const std::vector<std::map<std::string, std::string>>& streams,
    const std::string& kind)
{
    for (const auto& stream : streams) {
        const auto type = stream.find("codec_type");
        // The reference points into the caller's vector, which must outlive it.
        if (type != stream.end() && type->second == kind)
            return stream;
    }
    throw std::runtime_error("ffprobe found no " + kind + " stream");
}

std::vector<CProbePacket> ProbePackets(const std::filesystem::path& folder, const std::filesystem::path& media,
    const std::string& streams)
{
    const std::filesystem::path report = folder / (media.filename().string() + "-packets.csv");
    RunTestProgram({ "ffprobe", "-v", "error", "-select_streams", streams, "-show_entries", "packet=pts,dts,pos,flags",
                       "-of", "csv=p=0", media.string() },
        folder / "ffprobe.log", report);
    std::vector<CProbePacket> packets;
    std::istringstream lines(ReadWholeFile(report));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string pts, dts, pos, flags;
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, pos, ',');
        std::getline(fields, flags, ',');
        CProbePacket packet;
        // A missing value becomes a marker, not 0, since 0 is a real time stamp and a real file
        // position.
        packet.pts = pts == "N/A" || pts.empty() ? FLOWKIT_NO_TIME_STAMP : std::stoll(pts);
        packet.dts = dts == "N/A" || dts.empty() ? FLOWKIT_NO_TIME_STAMP : std::stoll(dts);
        packet.pos = pos == "N/A" || pos.empty() ? ~0ULL : std::stoull(pos);
        packet.key = flags.find('K') != std::string::npos;
        packets.push_back(packet);
    }
    return packets;
}

std::string ExtractStream(const std::filesystem::path& folder, const std::filesystem::path& media,
    const std::string& map, const std::string& format)
{
    // The format names both the muxer and the extension. The stream is copied without encoding it
    // again, and -y replaces an earlier result.
    const std::filesystem::path out = folder / (media.filename().string() + "." + format);
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", media.string(), "-map",
                       map, "-c", "copy", "-f", format, out.string() },
        folder / "ffmpeg-extract.log");
    return ReadWholeFile(out);
}
