/*
 * Works out what kind of MPEG stream a read callback delivers, then scans it from offset 0 for
 * stream details, duration and a GOP index. Parse clears old results, Classify picks the type from
 * the first 64 KB, and one of three scan methods does the rest. System streams go through a
 * splitter into CStreamSink, which follows one video and one audio stream; elementary streams are
 * scanned directly. TakeVideo copies the video results into the parser. Seek works from those
 * stored results alone, so it needs a successful Parse first.
 */
#include "makerlibs/flowkit/CMpsParser.h"

#include "makerlibs/flowkit/CProgramStreamSplitter.h"
#include "makerlibs/flowkit/CTransportStreamSplitter.h"
#include "makerlibs/flowkit/MpegAudioHeaders.h"
#include "makerlibs/flowkit/MpegVideoHeaders.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr LONGLONG kNoTime = FLOWKIT_NO_TIME_STAMP;
constexpr size_t kBlock = 256 * 1024;
constexpr size_t kProbe = 64 * 1024;  // bytes looked at to tell the kind of stream
constexpr size_t kAudioProbe = 64 * 1024; // audio bytes gathered to find its first frame

} // namespace

// Reads through the caller's callback; stops at the stream size when one
// was given, and at the first read that delivers nothing.
class CMpsParser::CReader {
public:
    CReader(const CMpsParser& parser, void* user) : m_parser(parser), m_user(user) { }

    size_t Read(ULONGLONG offset, BYTE* buffer, size_t size) const
    {
        // A stream size of 0 means unknown, so the end is then found only by a read that delivers
        // nothing.
        if (m_parser.m_streamSize != 0) {
            if (offset >= m_parser.m_streamSize)
                return 0;
            size = static_cast<size_t>(std::min<ULONGLONG>(size, m_parser.m_streamSize - offset));
        }
        size_t done = 0;
        // The callback may deliver less than asked, so reading goes on until the buffer is full or
        // a call returns 0. Requests are capped at 1 GB to fit a DWORD, and a count larger than
        // asked is cut down so that done cannot pass size.
        while (done < size) {
            const DWORD asked = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
            const DWORD got = m_parser.m_read(const_cast<CMpsParser*>(&m_parser), offset + done, buffer + done, asked,
                m_user);
            if (got == 0)
                break;
            done += std::min<DWORD>(got, asked);
        }
        return done;
    }

    // Hands the stream to `consume` block by block.
    template <typename TConsume>
    void ForEachBlock(TConsume consume) const
    {
        // One buffer serves all rounds and is overwritten by the next read, so consume must not
        // keep pointers into it.
        std::vector<BYTE> block(kBlock);
        for (ULONGLONG offset = 0;;) {
            const size_t got = Read(offset, block.data(), block.size());
            if (got == 0)
                break;
            consume(block.data(), got, offset);
            offset += got;
        }
    }

private:
    const CMpsParser& m_parser;
    void* m_user { nullptr };
};

// Picks the first video and the first audio stream of a system stream and
// gathers what the descriptions need from them.
class CMpsParser::CStreamSink : public IPesSink {
public:
    CStreamSink(bool transport, const CTransportStreamSplitter* ts) : m_transport(transport), m_ts(ts) { }

    void OnPes(const CPesPiece& piece) override
    {
        if (IsVideo(piece)) {
            // The first video piece fixes the stream id and PID; video pieces with another id or
            // PID are dropped from then on.
            if (!m_videoChosen) {
                m_videoChosen = true;
                m_videoId = piece.streamId;
                m_videoPid = piece.pid;
            }
            if (piece.streamId == m_videoId && piece.pid == m_videoPid)
                video.Feed(piece.data, piece.length, piece.unitOffset, piece.pts);
            return;
        }
        const int format = AudioFormat(piece);
        if (format < 0)
            return;
        if (!m_audioChosen) {
            m_audioChosen = true;
            audio.format = format;
            audio.streamId = piece.streamId;
            audio.subStreamId = piece.subStreamId;
            audio.audioPid = piece.pid;
        }
        if (piece.streamId != audio.streamId || piece.subStreamId != audio.subStreamId || piece.pid != audio.audioPid)
            return;
        // Time stamps are gathered before the audioFound exit below, so the span covers the whole
        // stream and not just its start. The code counts on kNoTime being larger than a real
        // stamp: min replaces it at once, while max has to be guarded against it.
        if (piece.pts != kNoTime) {
            m_firstAudioPts = std::min(m_firstAudioPts, piece.pts);
            m_lastAudioPts = m_lastAudioPts == kNoTime ? piece.pts : std::max(m_lastAudioPts, piece.pts);
        }
        if (audioFound)
            return;
        // LPCM is described by the piece's sub-header, so no payload has to be gathered or
        // searched for a frame.
        if (format == AUDIO_LPCM) {
            audioFound = ParseLpcmHeader(piece.subHeader, piece.subHeaderLength, audio);
            return;
        }
        // Appends only what still fits in the probe: with 65000 bytes held, at most 536 more are
        // taken.
        m_audioBytes.insert(m_audioBytes.end(), piece.data,
            piece.data + std::min(piece.length, kAudioProbe - std::min(kAudioProbe, m_audioBytes.size())));
        // The first search waits for 4096 bytes. After that each further piece repeats it over all
        // bytes gathered, until a frame is found or the probe is full.
        if (m_audioBytes.size() >= 4096 || m_audioBytes.size() >= kAudioProbe)
            FindAudioFrame();
    }

    void Finish()
    {
        video.Finish();
        // A stream with fewer than 4096 audio bytes has not been searched yet, so it gets its one
        // try here.
        if (m_audioChosen && !audioFound)
            FindAudioFrame();
    }

    // Audio-only streams: the span of the audio time stamps plus one frame.
    LONGLONG AudioDuration() const
    {
        if (m_lastAudioPts == kNoTime || m_firstAudioPts == kNoTime)
            return 0;
        // Turns 90 kHz ticks into 100 ns units: a span of 90000 ticks gives 10000000, one second.
        // The last stamp marks where a frame starts, so one frame is added, for example 1152
        // samples at 48000 Hz, which is 240000 units.
        LONGLONG duration = (m_lastAudioPts - m_firstAudioPts) * 1000 / 9;
        if (m_frame.samplingRate > 0)
            duration += static_cast<LONGLONG>(m_frame.samples) * 10000000 / m_frame.samplingRate;
        return duration;
    }

    bool VideoChosen() const { return m_videoChosen; }
    BYTE VideoId() const { return m_videoId; }
    WORD VideoPid() const { return m_videoPid; }

    CVideoEsScanner video;
    MpegAudioInfo audio;
    bool audioFound { false };

private:
    bool IsVideo(const CPesPiece& piece) const
    {
        if (piece.streamId < 0xE0 || piece.streamId > 0xEF)
            return false;
        // In a transport stream the entry for the PID decides. A PID without an entry is accepted
        // on its stream id alone.
        return !m_transport || Entry(piece.pid) == nullptr || Entry(piece.pid)->Video();
    }

    int AudioFormat(const CPesPiece& piece) const
    {
        if (m_transport) {
            const CTransportStreamSplitter::CStreamEntry* entry = Entry(piece.pid);
            if (entry != nullptr && entry->ac3)
                return AUDIO_AC3;
            return piece.streamId >= 0xC0 && piece.streamId <= 0xDF ? AUDIO_MPEG : -1;
        }
        if (piece.streamId >= 0xC0 && piece.streamId <= 0xDF)
            return AUDIO_MPEG;
        if (piece.streamId == 0xBD && piece.subStreamId >= 0x80 && piece.subStreamId <= 0x87)
            return AUDIO_AC3;
        if (piece.streamId == 0xBD && piece.subStreamId >= 0xA0 && piece.subStreamId <= 0xA7)
            return AUDIO_LPCM;
        return -1;
    }

    const CTransportStreamSplitter::CStreamEntry* Entry(WORD pid) const
    {
        if (m_ts == nullptr)
            return nullptr;
        // The list is read anew for each lookup, so entries the splitter adds during the scan
        // count from then on.
        for (const auto& entry : m_ts->Streams()) {
            if (entry.pid == pid)
                return &entry;
        }
        return nullptr;
    }

    void FindAudioFrame()
    {
        // Searches with a copy that already holds the ids set in OnPes, so a failed search leaves
        // audio unchanged. A result below the buffer size means a frame was found.
        MpegAudioInfo found = audio;
        const size_t at = audio.format == AUDIO_AC3
            ? FindAc3Frame(m_audioBytes.data(), m_audioBytes.size(), found, m_frame)
            : FindMpegAudioFrame(m_audioBytes.data(), m_audioBytes.size(), found, m_frame);
        if (at < m_audioBytes.size()) {
            audio = found;
            audioFound = true;
            m_audioBytes.clear();
            m_audioBytes.shrink_to_fit();
        } else if (m_audioBytes.size() >= kAudioProbe) {
            m_audioBytes.clear(); // no frame in all that: give up on this stream
            // Set although nothing was found, to stop further gathering. The stream id of 0 tells
            // ScanSystemStream to ignore this audio, so both must be checked together.
            audioFound = true;
            audio.streamId = 0;
        }
    }

    bool m_transport { false };
    const CTransportStreamSplitter* m_ts { nullptr };
    bool m_videoChosen { false };
    BYTE m_videoId { 0 };
    WORD m_videoPid { 0 };
    bool m_audioChosen { false };
    std::vector<BYTE> m_audioBytes;
    CAudioFrame m_frame;
    LONGLONG m_firstAudioPts { kNoTime };
    LONGLONG m_lastAudioPts { kNoTime };
};

bool CMpsParser::Parse(void* user)
{
    // Saved because the assignment below replaces the whole object, which keeps results of an
    // earlier parse from leaking into this one.
    const bool frameTime = m_frameTime;
    *this = CMpsParser(m_read, m_streamSize);
    if (m_read == nullptr)
        return false;
    CReader reader(*this, user);
    if (!Classify(reader))
        return false;
    switch (m_type) {
    case MPEG_STREAM_PROGRAM:
    case MPEG_STREAM_PROGRAM_2:
    case MPEG_STREAM_TRANSPORT:
        ScanSystemStream(reader);
        break;
    case MPEG_STREAM_VIDEO_ES:
        ScanVideoStream(reader);
        break;
    case MPEG_STREAM_AUDIO_ES:
    case MPEG_STREAM_AUDIO_ES_2:
        ScanAudioStream(reader);
        break;
    }
    m_frameTime = frameTime;
    m_parsed = true;
    // True means the stream type was recognised. The scan may still have found no usable video or
    // audio.
    return true;
}

bool CMpsParser::Classify(CReader& reader)
{
    std::vector<BYTE> head(kProbe);
    head.resize(reader.Read(0, head.data(), head.size()));
    const BYTE* b = head.data();
    const size_t n = head.size();

    // Transport packets are 188 bytes long and start with 0x47. Three such bytes in step are
    // required, at any starting phase, because a single 0x47 can turn up in any data.
    for (size_t k = 0; k < 188 && k + 2 * 188 < n; ++k) {
        if (b[k] == 0x47 && b[k + 188] == 0x47 && b[k + 2 * 188] == 0x47) {
            m_type = MPEG_STREAM_TRANSPORT;
            return true;
        }
    }
    size_t p = 0;
    while (p < n && b[p] == 0)
        ++p;
    // A start code is at least two zero bytes followed by 1; extra leading zeros are allowed.
    // After a pack header code 0xBA, top bits 01 mark MPEG-2 and 0010 mark MPEG-1.
    if (p >= 2 && p + 2 < n && b[p] == 1) {
        const BYTE code = b[p + 1];
        if (code == 0xBA && (b[p + 2] & 0xC0) == 0x40) {
            m_type = MPEG_STREAM_PROGRAM;
            return true;
        }
        if (code == 0xBA && (b[p + 2] & 0xF0) == 0x20) {
            m_type = MPEG_STREAM_PROGRAM_2;
            return true;
        }
        if (code == 0xB3) {
            m_type = MPEG_STREAM_VIDEO_ES;
            return true;
        }
    }
    // Audio: a frame near the start whose successor is a frame too.
    MpegAudioInfo info;
    CAudioFrame frame;
    const auto confirmed = [&](size_t at) {
        // The frame must start in the first 2048 bytes and either leave 8 bytes for a following
        // header or end exactly with the data. A 384-byte frame at offset 0 passes with n of 384
        // or with 392 and more.
        return at < n && at < 2048 && (at + frame.length + 8 <= n || at + frame.length == n);
    };
    if (confirmed(FindAc3Frame(b, n, info, frame))) {
        m_type = MPEG_STREAM_AUDIO_ES_2;
        return true;
    }
    if (confirmed(FindMpegAudioFrame(b, n, info, frame))) {
        m_type = MPEG_STREAM_AUDIO_ES;
        return true;
    }
    return false;
}

void CMpsParser::ScanSystemStream(CReader& reader)
{
    const bool transport = m_type == MPEG_STREAM_TRANSPORT;
    std::unique_ptr<CPesSplitter> splitter;
    CTransportStreamSplitter* ts = nullptr;
    if (transport) {
        auto owned = std::make_unique<CTransportStreamSplitter>();
        ts = owned.get();
        splitter = std::move(owned);
    } else {
        splitter = std::make_unique<CProgramStreamSplitter>();
    }
    splitter->Reset(0);
    // The sink keeps a plain pointer to the splitter. Being declared after it, the sink is
    // destroyed first.
    CStreamSink sink(transport, ts);
    reader.ForEachBlock([&](const BYTE* data, size_t length, ULONGLONG) {
        splitter->Feed(data, length, sink);
        splitter->EndOfInput(sink);
    });
    sink.Finish();

    TakeVideo(sink.video);
    if (m_hasVideo) {
        m_video.streamId = sink.VideoId();
        m_video.videoPid = sink.VideoPid();
    }
    if (sink.audioFound && sink.audio.streamId != 0) {
        m_audio = sink.audio;
        m_hasAudio = true;
    }
    // Video sets the duration in TakeVideo; audio time stamps are used only when there is no
    // video.
    if (!m_hasVideo && m_hasAudio)
        m_duration = sink.AudioDuration();
}

void CMpsParser::ScanVideoStream(CReader& reader)
{
    CVideoEsScanner scanner;
    reader.ForEachBlock([&](const BYTE* data, size_t length, ULONGLONG offset) { scanner.Feed(data, length, offset, kNoTime); });
    scanner.Finish();
    TakeVideo(scanner);
    if (m_hasVideo)
        m_video.streamId = 0xE0;
    for (CVideoEsScanner::CGop& gop : m_gops)
        gop.demuxOffset = gop.esOffset; // a reader starts at the header itself
}

void CMpsParser::ScanAudioStream(CReader& reader)
{
    const bool ac3 = m_type == MPEG_STREAM_AUDIO_ES_2;
    std::vector<BYTE> window;
    ULONGLONG windowStart = 0;
    // Returns a pointer to need bytes at offset, or null when the stream ends before that. A
    // request not wholly inside the window refills it from that offset: with a window of 262144
    // bytes from 0, asking for 8 bytes at 262140 reloads from 262140. The pointer holds only until
    // the next call.
    const auto at = [&](ULONGLONG offset, size_t need) -> const BYTE* {
        if (offset < windowStart || offset + need > windowStart + window.size()) {
            window.resize(kBlock);
            window.resize(reader.Read(offset, window.data(), window.size()));
            windowStart = offset;
        }
        return offset + need <= windowStart + window.size() ? window.data() + (offset - windowStart) : nullptr;
    };
    LONGLONG samples = 0;
    LONG rate = 0;
    MpegAudioInfo first;
    bool found = false;
    for (ULONGLONG offset = 0;;) {
        const BYTE* h = at(offset, 8);
        if (h == nullptr)
            break;
        MpegAudioInfo info;
        CAudioFrame frame;
        const bool ok = ac3 ? ParseAc3Header(h, 8, info, frame) : ParseMpegAudioHeader(h, 8, info, frame);
        if (!ok) {
            ++offset; // lost sync: look for the next frame byte by byte
            continue;
        }
        if (!found) {
            found = true;
            first = info;
            rate = frame.samplingRate;
        }
        // Only headers are parsed; the frame length leads straight to the next one. Samples add up
        // over all frames and are divided by the first frame's rate: 100 frames of 1152 at 48000
        // Hz give 24000000, or 2.4 seconds.
        samples += frame.samples;
        offset += frame.length;
    }
    if (!found)
        return;
    m_audio = first;
    m_audio.streamId = ac3 ? 0xBD : 0xC0;
    m_audio.subStreamId = ac3 ? 0x80 : 0;
    m_hasAudio = true;
    m_duration = rate > 0 ? samples * 10000000 / rate : 0;
}

void CMpsParser::TakeVideo(CVideoEsScanner& scanner)
{
    // All or nothing: without a sequence header, a GOP and a positive frame duration, no video is
    // reported. Seek divides by frameTicks, so a zero must not get through.
    if (!scanner.HasSequence() || scanner.Gops().empty() || scanner.Info().frameTicks <= 0)
        return;
    m_hasVideo = true;
    m_video = scanner.Info();
    m_sequenceHeader = scanner.SequenceHeader();
    m_gops = scanner.Gops();
    m_frames = scanner.Frames();
    m_firstPts = scanner.FirstPts();
    m_duration = VideoDuration(m_video, m_frames);
}

bool CMpsParser::Seek(MpegSeekRecord& record) const
{
    if (!m_parsed || m_gops.empty() || m_video.frameTicks <= 0)
        return false;
    const LONGLONG ticks = m_video.frameTicks;
    // With m_frameTime set, times count from 0 at the first frame; otherwise they count from the
    // first time stamp.
    const LONGLONG base = m_frameTime ? 0 : m_firstPts;
    // A target the caller gives at either end of the range comes out as the
    // first or the last GOP, not as a wrapped difference.
    LONGLONG relative = 0;
    if (__builtin_sub_overflow(record.targetTime, base, &relative))
        relative = record.targetTime < 0 ? 0 : std::numeric_limits<LONGLONG>::max();
    const LONGLONG frame = relative <= 0 ? 0 : relative / ticks;
    // The last GOP whose I picture shows at or before the frame: the
    // leading pictures of an open GOP decode from the GOP before it.
    size_t chosen = 0;
    for (size_t i = m_gops.size(); i-- > 0;) {
        const CVideoEsScanner::CGop& gop = m_gops[i];
        const LONG intra = gop.intraFrame >= 0 ? gop.intraFrame : gop.firstFrame;
        if (intra <= frame) {
            chosen = i;
            break;
        }
    }
    const CVideoEsScanner::CGop& gop = m_gops[chosen];
    record.gopStartTime = base + gop.firstFrame * ticks;
    record.intraTime = base + (gop.intraFrame >= 0 ? gop.intraFrame : gop.firstFrame) * ticks;
    record.demuxOffset = gop.demuxOffset;
    record.gopIndex = chosen;
    record.gopPictures = static_cast<ULONGLONG>(gop.pictures);
    record.gopFlags = gop.closed ? MPEG_SEEK_GOP_CLOSED : 0;
    record.videoEsOffset = gop.demuxOffset;
    // Position of the header within the video data itself, while the other offsets say where to
    // start demultiplexing. For a plain video stream ScanVideoStream has made them equal.
    record.headerOffset = gop.esOffset;
    record.programStreamOffset = gop.demuxOffset;
    return true;
}
