#include "makerlibs/trimwell/CGopCopier.h"

#include "makerlibs/flowkit/CPesSplitter.h"
#include "makerlibs/flowkit/MpegAudioHeaders.h"
#include "makerlibs/trimwell/CPacketStamps.h"
#include "platform/kernel/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cerrno>

namespace {

constexpr LONGLONG kStampWrap = 1LL << 33;
constexpr size_t kDeliverBytes = 64 * 1024;
constexpr size_t kReadWindow = 1024 * 1024;
constexpr BYTE kPaddingStream = 0xBE;

// Frame periods in 90 kHz ticks by the sequence header's frame rate code.
constexpr std::array<double, 9> kFrameTicks { 3003.0, 3753.75, 3750.0, 3600.0, 3003.0, 3000.0, 1800.0, 1501.5, 1500.0 };

bool IsVideoStream(BYTE id) { return id >= 0xE0 && id <= 0xEF; }
bool IsAudioStream(BYTE id) { return id == 0xBD || (id >= 0xC0 && id <= 0xDF); }

// A stamp of a packet copied: its prefix bits stay.
void WriteStamp(BYTE* p, LONGLONG stamp) { WriteTimeStamp(p, static_cast<BYTE>(p[0] >> 4), stamp); }

// The SCR of an MPEG-2 pack header, in 27 MHz.
LONGLONG ReadScr(const BYTE* b)
{
    const LONGLONG base = (static_cast<LONGLONG>((b[4] >> 3) & 7) << 30) | (static_cast<LONGLONG>(b[4] & 3) << 28)
        | (static_cast<LONGLONG>(b[5]) << 20) | (static_cast<LONGLONG>((b[6] >> 3) & 0x1F) << 15)
        | (static_cast<LONGLONG>(b[6] & 3) << 13) | (static_cast<LONGLONG>(b[7]) << 5) | (b[8] >> 3);
    const LONGLONG extension = (static_cast<LONGLONG>(b[8] & 3) << 7) | (b[9] >> 1);
    return base * 300 + extension;
}

LONG MuxRate(const BYTE* b) { return (static_cast<LONG>(b[10]) << 14) | (static_cast<LONG>(b[11]) << 6) | (b[12] >> 2); }

} // namespace

// The file read through a window, so that a pass over a large stream
// holds little of it.
class CPackFile {
public:
    CPackFile() = default;
    CPackFile(const CPackFile&) = delete;
    CPackFile& operator=(const CPackFile&) = delete;
    ~CPackFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Regular files only: a FIFO named as the movie is refused, not waited on.
    bool Open(const char* path)
    {
        m_fd = OpenRegularFileForReading(path);
        if (m_fd < 0)
            return false;
        struct stat status {};
        if (::fstat(m_fd, &status) != 0)
            return false;
        m_size = static_cast<ULONGLONG>(status.st_size);
        return true;
    }
    ULONGLONG Size() const { return m_size; }

    // [position, position + count) of the file, or null when it runs past the end.
    const BYTE* At(ULONGLONG position, size_t count)
    {
        if (position > m_size || count > m_size - position)
            return nullptr;
        if (position < m_start || position + count > m_start + m_window.size()) {
            const ULONGLONG span = std::max(count, kReadWindow);
            ULONGLONG start = position;
            if (position < m_start) {
                // A step back (the lead window's walk): the window ends
                // where the old one began, so the steps after it hit.
                const ULONGLONG end = std::min(std::max(position + count, m_start), position + span);
                start = end - std::min(end, span);
            }
            const size_t want = static_cast<size_t>(std::min<ULONGLONG>(span, m_size - start));
            m_window.resize(want);
            size_t done = 0;
            while (done < want) {
                const ssize_t got = ::pread(m_fd, m_window.data() + done, want - done, static_cast<off_t>(start + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += static_cast<size_t>(got);
            }
            if (done != want) {
                m_window.clear();
                return nullptr;
            }
            m_start = start;
        }
        return m_window.data() + (position - m_start);
    }

private:
    int m_fd { -1 };
    ULONGLONG m_size { 0 };
    ULONGLONG m_start { 0 };
    std::vector<BYTE> m_window;
};

namespace {

// One unit of the system layer: a pack header, an end code or a packet.
struct CSystemUnit {
    ULONGLONG offset { 0 };
    BYTE code { 0 };
    size_t length { 0 };
    const BYTE* bytes { nullptr };
};

enum class UnitResult { Unit, End, Refused };

UnitResult NextUnit(CPackFile& file, ULONGLONG& position, CSystemUnit& unit)
{
    for (;;) {
        const BYTE* b = file.At(position, 4);
        if (b == nullptr)
            return UnitResult::End;
        if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] < 0xB9) {
            ++position; // foreign bytes up to the next start code
            continue;
        }
        size_t length = 4;
        if (b[3] == 0xBA) {
            b = file.At(position, 14);
            if (b == nullptr)
                return UnitResult::End;
            if ((b[4] & 0xC0) != 0x40)
                return UnitResult::Refused; // MPEG-1 packs: not a DVD-Video stream
            length = 14 + (b[13] & 7);
        } else if (b[3] != 0xB9) {
            b = file.At(position, 6);
            if (b == nullptr)
                return UnitResult::End;
            length = 6 + ((static_cast<size_t>(b[4]) << 8) | b[5]);
        }
        b = file.At(position, length);
        if (b == nullptr)
            return UnitResult::End;
        unit.offset = position;
        unit.code = b[3];
        unit.length = length;
        unit.bytes = b;
        position += length;
        return UnitResult::Unit;
    }
}

// The MPEG-2 PES header of an audio or video packet.
struct CPesHeader {
    size_t payload { 0 }; // offset of the payload in the packet
    size_t ptsAt { 0 };   // 0: none
    size_t dtsAt { 0 };
};

bool ParsePes(const CSystemUnit& unit, CPesHeader& header)
{
    const BYTE* b = unit.bytes;
    if (unit.length < 9 || (b[6] & 0xC0) != 0x80)
        return false;
    const size_t payload = 9 + static_cast<size_t>(b[8]);
    if (payload > unit.length)
        return false;
    header.payload = payload;
    header.ptsAt = (b[7] & 0x80) != 0 && b[8] >= 5 ? 9 : 0;
    header.dtsAt = (b[7] & 0xC0) == 0xC0 && b[8] >= 10 ? 14 : 0;
    return true;
}

// A start code of the video stream with the eight bytes after it.
struct CStartCode {
    ULONGLONG position { 0 };
    BYTE code { 0 };
    std::array<BYTE, 8> after {};
};

// Finds the start codes of the video stream given in PES payloads,
// including those that straddle two payloads.
class CStartCodeScanner {
public:
    template <class OnCode>
    void Feed(const BYTE* data, size_t length, OnCode&& onCode)
    {
        m_bytes.insert(m_bytes.end(), data, data + length);
        Scan(false, onCode);
    }
    template <class OnCode>
    void Finish(OnCode&& onCode) { Scan(true, onCode); }

private:
    template <class OnCode>
    void Scan(bool all, OnCode& onCode)
    {
        size_t p = 0;
        const size_t need = 12;
        while (p + (all ? 4 : need) <= m_bytes.size()) {
            const BYTE* b = m_bytes.data() + p;
            if (b[0] == 0 && b[1] == 0 && b[2] == 1) {
                CStartCode code;
                code.position = m_base + p;
                code.code = b[3];
                for (size_t i = 0; i < code.after.size() && p + 4 + i < m_bytes.size(); ++i)
                    code.after[i] = b[4 + i];
                if (!onCode(code))
                    return;
                p += 4;
            } else
                ++p;
        }
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(p));
        m_base += p;
    }

    std::vector<BYTE> m_bytes;
    ULONGLONG m_base { 0 };
};

// The audio streams cut by frame, and where their elementary bytes begin
// in a packet: private stream 1 puts a sub-stream header before them.
enum class AudioKind { None, Mpeg, Ac3, Lpcm };

struct CAudioPacket {
    WORD key { 0 };          // stream id << 8 | sub-stream id
    AudioKind kind { AudioKind::None };
    size_t data { 0 };       // offset of the elementary bytes in the packet
    size_t subHeader { 0 };  // offset of the sub-stream header, 0: none
};

CAudioPacket ReadAudioPacket(const CSystemUnit& unit, const CPesHeader& header)
{
    CAudioPacket packet;
    if (unit.code >= 0xC0 && unit.code <= 0xDF) {
        packet.key = static_cast<WORD>(unit.code << 8);
        packet.kind = AudioKind::Mpeg;
        packet.data = header.payload;
        return packet;
    }
    if (unit.code != 0xBD || header.payload >= unit.length)
        return packet;
    const BYTE sub = unit.bytes[header.payload];
    packet.key = static_cast<WORD>((unit.code << 8) | sub);
    size_t subLength = 0;
    if ((sub & 0xF8) == 0x80) {
        packet.kind = AudioKind::Ac3;
        subLength = 4;
    } else if ((sub & 0xF8) == 0xA0) {
        packet.kind = AudioKind::Lpcm;
        subLength = 7;
    }
    if (packet.kind == AudioKind::None || header.payload + subLength > unit.length)
        return CAudioPacket { packet.key };
    packet.subHeader = header.payload;
    packet.data = header.payload + subLength;
    return packet;
}

// The first frame pointer of a sub-stream header counts from its own last
// byte: 1 for a frame right after a 4-byte header.
size_t FirstFramePointerBase(const CAudioPacket& packet) { return packet.data - packet.subHeader - 3; }

// Cuts one audio stream, given packet by packet, into its frames with
// their presentation times: a packet's PTS is for the first frame that
// begins in it, later frames take the one before plus its duration.
// MPEG audio and AC-3 frames are found by their headers (a frame is
// trusted where the one after it follows); LPCM, which has none, in
// pieces of 1/600 s from the first frame the sub-stream header points at.
class CAudioFrameFinder {
public:
    explicit CAudioFrameFinder(AudioKind kind) : m_kind(kind) { }

    // onFrame(begin, end, pts, duration): positions in the stream's bytes.
    template <class OnFrame>
    void Feed(const BYTE* packet, const CAudioPacket& layout, size_t length, LONGLONG pts, OnFrame&& onFrame)
    {
        const BYTE* data = packet + layout.data;
        const size_t count = length - layout.data;
        if (m_kind == AudioKind::Lpcm) {
            FeedLpcm(packet + layout.subHeader, count, pts, onFrame);
            return;
        }
        CPacketStamp stamp;
        stamp.position = m_position;
        stamp.pts = pts;
        m_packets.Add(stamp);
        m_position += count;
        m_bytes.insert(m_bytes.end(), data, data + count);
        Scan(false, onFrame);
    }
    template <class OnFrame>
    void Finish(OnFrame&& onFrame)
    {
        if (m_kind != AudioKind::Lpcm)
            Scan(true, onFrame);
    }
    bool Passed() const { return m_passed; }
    ULONGLONG Position() const { return m_position; }
    void SetPassed() { m_passed = true; }

private:
    struct CPacketStamp {
        ULONGLONG position { 0 };
        LONGLONG pts { TRIMWELL_NO_TIME_STAMP };
        bool used { false };
    };

    bool ParseHeader(const BYTE* b, size_t length, ::CAudioFrame& frame) const
    {
        MpegAudioInfo info;
        const bool ok = m_kind == AudioKind::Mpeg ? ParseMpegAudioHeader(b, length, info, frame)
                                                  : ParseAc3Header(b, length, info, frame);
        return ok && frame.length > 0 && frame.samplingRate > 0;
    }
    size_t HeaderBytes() const { return m_kind == AudioKind::Mpeg ? 4 : 8; }

    template <class OnFrame>
    void Scan(bool all, OnFrame& onFrame)
    {
        const size_t need = HeaderBytes();
        for (;;) {
            const ULONGLONG end = m_base + m_bytes.size();
            ::CAudioFrame frame;
            if (m_synced) {
                if (m_next + need > end)
                    break;
                if (ParseHeader(m_bytes.data() + (m_next - m_base), static_cast<size_t>(end - m_next), frame)) {
                    Emit(frame, onFrame);
                    continue;
                }
                m_synced = false;
            }
            // Sync lost or not found yet: the next header that a second one follows.
            bool waiting = false;
            while (!m_synced && m_next + need <= end) {
                const BYTE* b = m_bytes.data() + (m_next - m_base);
                if (!ParseHeader(b, static_cast<size_t>(end - m_next), frame)) {
                    ++m_next;
                    continue;
                }
                const ULONGLONG after = m_next + frame.length;
                ::CAudioFrame next;
                if (after + need > end) {
                    waiting = !all;
                    m_synced = all;
                    break;
                }
                if (ParseHeader(m_bytes.data() + (after - m_base), static_cast<size_t>(end - after), next))
                    m_synced = true;
                else
                    ++m_next;
            }
            if (!m_synced || waiting)
                break;
        }
        // Keep from the next frame's start on (bytes a frame spans are not needed again).
        const ULONGLONG keepFrom = std::min(m_next, m_base + m_bytes.size());
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(keepFrom - m_base));
        m_base = keepFrom;
    }

    template <class OnFrame>
    void Emit(const ::CAudioFrame& frame, OnFrame& onFrame)
    {
        const ULONGLONG begin = m_next;
        m_packets.Drop(begin);
        LONGLONG pts = m_lastPts != TRIMWELL_NO_TIME_STAMP ? m_lastPts + m_lastDuration : TRIMWELL_NO_TIME_STAMP;
        if (const CPacketStamp* stamp = m_packets.Take(begin))
            pts = stamp->pts;
        const LONGLONG duration = std::llround(static_cast<double>(frame.samples) * 90000.0 / frame.samplingRate);
        m_next = begin + frame.length;
        m_lastPts = pts;
        m_lastDuration = duration;
        onFrame(begin, m_next, pts, duration);
    }

    template <class OnFrame>
    void FeedLpcm(const BYTE* subHeader, size_t count, LONGLONG pts, OnFrame& onFrame)
    {
        MpegAudioInfo info;
        if (ParseLpcmHeader(subHeader + 1, 6, info)) {
            const LONG samples = info.samplingRate / 600; // 1/600 s
            const LONG bits = samples * info.channels * info.bitsPerSample;
            m_frameBytes = samples * 600 == info.samplingRate && bits % 8 == 0 ? static_cast<size_t>(bits / 8) : 0;
        }
        const size_t pointer = (static_cast<size_t>(subHeader[2]) << 8) | subHeader[3];
        const size_t base = 4; // the pointer of a frame right after the 7-byte header
        const ULONGLONG end = m_position + count;
        if (m_frameBytes > 0 && pts != TRIMWELL_NO_TIME_STAMP && pointer >= base && pointer - base < count) {
            const ULONGLONG anchor = m_position + (pointer - base);
            if (m_synced && anchor > m_next)
                EmitLpcm(anchor, onFrame); // a piece cut short by the new stamp
            m_synced = true;
            m_next = anchor;
            m_lastPts = pts;
        }
        while (m_synced && m_frameBytes > 0 && m_next + m_frameBytes <= end)
            EmitLpcm(m_next + m_frameBytes, onFrame);
        m_position = end;
    }

    template <class OnFrame>
    void EmitLpcm(ULONGLONG end, OnFrame& onFrame)
    {
        constexpr LONGLONG kPieceTicks = 150;
        const ULONGLONG begin = m_next;
        const LONGLONG pts = m_lastPts;
        m_next = end;
        m_lastPts += kPieceTicks;
        onFrame(begin, end, pts, kPieceTicks);
    }

    AudioKind m_kind { AudioKind::None };
    std::vector<BYTE> m_bytes;   // from m_base on
    ULONGLONG m_base { 0 };
    ULONGLONG m_position { 0 };  // bytes of the stream fed so far
    ULONGLONG m_next { 0 };      // where the next frame begins
    bool m_synced { false };
    bool m_passed { false };     // a frame after the window's time went by
    CPacketStamps<CPacketStamp> m_packets;
    LONGLONG m_lastPts { TRIMWELL_NO_TIME_STAMP };
    LONGLONG m_lastDuration { 0 };
    size_t m_frameBytes { 0 };   // LPCM
};

// Replaces the packet of `length` bytes at `at` of the pack by one of the
// same stream with `body` as its payload and the stamps given; the room
// left over becomes header stuffing or a padding packet, so the pack
// keeps its size.
void RebuildPacket(std::vector<BYTE>& pack, size_t at, size_t length, BYTE code, BYTE flags, LONGLONG pts,
    LONGLONG dts, const std::vector<BYTE>& body)
{
    std::vector<BYTE> rebuilt { 0, 0, 1, code, 0, 0, flags, 0, 0 };
    if (pts != TRIMWELL_NO_TIME_STAMP) {
        const bool withDts = dts != TRIMWELL_NO_TIME_STAMP && dts != pts;
        rebuilt[7] = withDts ? 0xC0 : 0x80;
        rebuilt.resize(9 + (withDts ? 10 : 5));
        WriteTimeStamp(rebuilt.data() + 9, withDts ? 3 : 2, pts);
        if (withDts)
            WriteTimeStamp(rebuilt.data() + 14, 1, dts);
    }
    size_t spare = length - (rebuilt.size() + body.size());
    if (spare > 0 && spare < 6) {
        rebuilt.insert(rebuilt.end(), spare, 0xFF); // header stuffing
        spare = 0;
    }
    rebuilt[8] = static_cast<BYTE>(rebuilt.size() - 9);
    rebuilt.insert(rebuilt.end(), body.begin(), body.end());
    const size_t packetLength = rebuilt.size() - 6;
    rebuilt[4] = static_cast<BYTE>(packetLength >> 8);
    rebuilt[5] = static_cast<BYTE>(packetLength);
    pack.resize(at);
    pack.insert(pack.end(), rebuilt.begin(), rebuilt.end());
    if (spare > 0) {
        pack.resize(pack.size() + spare);
        WritePaddingPacket(pack.data() + pack.size() - spare, spare);
    }
}

struct CPicture {
    ULONGLONG position { 0 };
    ULONGLONG end { ~0ULL }; // where the next picture or header begins
    int temporalReference { 0 };
    int type { 0 };
    int structure { 3 };
    LONGLONG pts { TRIMWELL_NO_TIME_STAMP };
};

} // namespace

bool CGopCopier::Scan(CPackFile& file, const MpegEditRequest& request, CPlan& plan)
{
    const ULONGLONG endPackAt = request.outGop != 0 ? request.end->demuxOffset : ~0ULL;
    plan.packsFrom = request.inGop != 0 ? request.start->demuxOffset : 0;

    // Which video packet (and pack) each stream position came from, and
    // its stamps until a picture takes them.
    struct CPayload {
        ULONGLONG position { 0 };
        ULONGLONG packet { 0 };
        ULONGLONG pack { 0 };
        LONGLONG pts { TRIMWELL_NO_TIME_STAMP };
        bool used { false };
    };
    CPacketStamps<CPayload> payloads;

    ULONGLONG start = request.inGop != 0 ? ~0ULL : 0;
    ULONGLONG firstGop = ~0ULL;
    bool firstGopClosed = true;
    int gops = 0;
    std::vector<CPicture> firstPictures;
    CPicture* open = nullptr; // the last picture whose end is not known yet
    LONGLONG halves = 0;
    bool haveRate = false;
    bool ended = false;

    const auto onCode = [&](const CStartCode& code) -> bool {
        const bool endsPicture = code.code == 0x00 || code.code == 0xB3 || code.code == 0xB8 || code.code == 0xB7;
        if (endsPicture && open != nullptr) {
            open->end = code.position;
            open = nullptr;
        }
        if (start == ~0ULL) {
            if (code.code != 0xB3 && code.code != 0xB8)
                return true;
            start = code.position;
        }
        const CPayload* from = payloads.Holder(code.position);
        if (request.outGop != 0 && firstGop != ~0ULL && (code.code == 0xB3 || code.code == 0xB8) && from != nullptr
            && from->pack >= endPackAt) {
            plan.dropped.push_back({ code.position, ~0ULL });
            plan.packsTo = from->pack + 1;
            ended = true;
            return false;
        }
        if (code.code == 0xB3 && !haveRate) {
            const size_t rate = code.after[3] & 0x0F;
            if (rate > 0 && rate < kFrameTicks.size())
                plan.frameTicks = std::llround(kFrameTicks[rate]);
            haveRate = true;
        } else if (code.code == 0xB8) {
            if (++gops == 1) {
                firstGop = code.position;
                firstGopClosed = (code.after[3] & 0x40) != 0;
            }
        } else if (code.code == 0x00) {
            CPicture picture;
            picture.position = code.position;
            picture.temporalReference = (code.after[0] << 2) | (code.after[1] >> 6);
            picture.type = (code.after[1] >> 3) & 7;
            if (const CPayload* stamp = payloads.Take(code.position)) {
                picture.pts = stamp->pts;
                plan.stampOwner[stamp->packet] = code.position;
            }
            halves += 2;
            if (gops <= 1) {
                firstPictures.push_back(picture);
                open = &firstPictures.back();
            }
        } else if (code.code == 0xB5 && (code.after[0] >> 4) == 8 && gops <= 1 && !firstPictures.empty()) {
            // Picture coding extension: a field picture counts half a frame.
            CPicture& last = firstPictures.back();
            last.structure = code.after[2] & 3;
            if (last.structure != 3)
                --halves;
        } else if (code.code == 0xB5 && (code.after[0] >> 4) == 8 && (code.after[2] & 3) != 3) {
            --halves;
        }
        // Stamps of packets left behind are not needed any more.
        payloads.Drop(code.position);
        return true;
    };

    CStartCodeScanner scanner;
    ULONGLONG position = plan.packsFrom;
    ULONGLONG videoBytes = 0;
    ULONGLONG pack = plan.packsFrom;
    int videoId = -1;
    CSystemUnit unit;
    for (;;) {
        const UnitResult result = NextUnit(file, position, unit);
        if (result == UnitResult::Refused)
            return false;
        if (result == UnitResult::End)
            break;
        if (unit.code == 0xBA) {
            pack = unit.offset;
            continue;
        }
        if (!IsVideoStream(unit.code) || (videoId >= 0 && unit.code != videoId))
            continue;
        CPesHeader header;
        if (!ParsePes(unit, header))
            return false;
        videoId = unit.code;
        CPayload payload;
        payload.position = videoBytes;
        payload.packet = unit.offset;
        payload.pack = pack;
        if (header.ptsAt != 0)
            payload.pts = ReadTimeStamp(unit.bytes + header.ptsAt);
        payloads.Add(payload);
        const size_t length = unit.length - header.payload;
        videoBytes += length;
        scanner.Feed(unit.bytes + header.payload, length, onCode);
        if (ended)
            break;
    }
    if (!ended)
        scanner.Finish(onCode);
    if (start == ~0ULL || firstPictures.empty())
        return false; // no GOP to copy
    if (start > 0)
        plan.dropped.insert(plan.dropped.begin(), { 0, start });

    // An open GOP cut in inside the stream: the pictures shown before its I
    // picture refer to the GOP before, which is not copied.
    int leading = 0;
    const int intraReference = firstPictures.front().temporalReference;
    if (request.inGop != 0 && !firstGopClosed && firstPictures.front().type == 1) {
        std::vector<CRange> leadingRanges;
        for (const CPicture& picture : firstPictures) {
            if (picture.type == 3 && picture.temporalReference < intraReference) {
                leadingRanges.push_back({ picture.position, picture.end });
                halves -= picture.structure == 3 ? 2 : 1;
            }
        }
        if (!leadingRanges.empty()) {
            leading = intraReference;
            const size_t at = start > 0 ? 1 : 0;
            plan.dropped.insert(plan.dropped.begin() + static_cast<std::ptrdiff_t>(at), leadingRanges.begin(),
                leadingRanges.end());
            plan.patches.push_back({ firstGop + 7, 0x40, 0x40 }); // closed_gop
            for (const CPicture& picture : firstPictures) {
                if (picture.temporalReference < intraReference)
                    continue;
                const int reference = picture.temporalReference - leading;
                // The 10-bit temporal reference: byte 4 and the top bits of byte 5.
                plan.patches.push_back({ picture.position + 4, 0xFF, static_cast<BYTE>(reference >> 2) });
                plan.patches.push_back({ picture.position + 5, 0xC0, static_cast<BYTE>((reference & 3) << 6) });
            }
        }
    }
    plan.frames = static_cast<LONG>(halves / 2);
    for (const CPicture& picture : firstPictures) {
        if (picture.pts == TRIMWELL_NO_TIME_STAMP || (leading > 0 && picture.temporalReference < intraReference))
            continue;
        plan.firstShown = picture.pts - static_cast<LONGLONG>(picture.temporalReference - leading) * plan.frameTicks;
        break;
    }
    return true;
}

namespace {

constexpr ULONGLONG kPackBytes = 2048;
// How far from the kept pictures' time the audio window reaches: a
// multiplexer carries audio at most about this far ahead of or behind the
// video of the same moment.
constexpr LONGLONG kAudioReachTicks = 90000;
// Frame times worked out from a stamp and durations round; a frame that
// begins this little before the sound written ends still follows it.
constexpr LONGLONG kJoinSlackTicks = 2;

// Whether a pack begins at `at` and its packets run up to `next`.
bool IsPackBetween(CPackFile& file, ULONGLONG at, ULONGLONG next)
{
    ULONGLONG position = at;
    CSystemUnit unit;
    if (NextUnit(file, position, unit) != UnitResult::Unit || unit.offset != at || unit.code != 0xBA)
        return false;
    while (position < next) {
        if (NextUnit(file, position, unit) != UnitResult::Unit || unit.code == 0xBA || unit.offset >= next)
            return false;
    }
    return position == next;
}

// The first pack of the window's part before `packsFrom`: DVD packs of
// 2048 bytes, stepped back over while their SCR is not before `fromScr`.
ULONGLONG LeadWindowStart(CPackFile& file, ULONGLONG packsFrom, LONGLONG fromScr)
{
    constexpr int kMostPacks = 4096;
    ULONGLONG at = packsFrom;
    for (int n = 0; n < kMostPacks && at >= kPackBytes; ++n) {
        const ULONGLONG before = at - kPackBytes;
        const BYTE* b = file.At(before, 14);
        if (b == nullptr || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA || (b[4] & 0xC0) != 0x40
            || ReadScr(b) < fromScr || !IsPackBetween(file, before, at))
            break;
        at = before;
    }
    return at;
}

} // namespace

bool CGopCopier::PlanAudio(CPackFile& file, CPlan& plan)
{
    plan.audioFrom = plan.packsFrom;
    plan.audioTo = plan.packsTo;
    if (plan.shownFrom != TRIMWELL_NO_TIME_STAMP)
        plan.audioFrom = LeadWindowStart(file, plan.packsFrom, (plan.shownFrom - kAudioReachTicks) * 300);

    // A frame is the stretch's when its middle shows while the kept
    // pictures do, and it does not begin before the sound of the stretch
    // before ends: every frame goes to one stretch, and a join leaves a
    // gap shorter than a frame.
    std::map<WORD, CAudioFrameFinder> finders;
    std::map<WORD, LONGLONG> durations;
    const auto take = [&](WORD key, CAudioFrameFinder& finder, ULONGLONG begin, ULONGLONG end, LONGLONG pts,
                          LONGLONG duration) {
        if (pts == TRIMWELL_NO_TIME_STAMP)
            return;
        const LONGLONG middle = pts + duration / 2;
        if (plan.shownTo != TRIMWELL_NO_TIME_STAMP && middle >= plan.shownTo) {
            finder.SetPassed();
            return;
        }
        if (plan.shownFrom != TRIMWELL_NO_TIME_STAMP && middle < plan.shownFrom)
            return;
        const auto written = m_audioEnd.find(key);
        if (written != m_audioEnd.end() && Rebased(pts) + kJoinSlackTicks < written->second)
            return;
        plan.audio[key].push_back({ begin, end, pts });
        durations[key] = duration;
    };

    ULONGLONG position = plan.audioFrom;
    bool cutShort = false; // the window ends before the file does
    CSystemUnit unit;
    for (;;) {
        const UnitResult result = NextUnit(file, position, unit);
        if (result == UnitResult::Refused)
            return false;
        if (result == UnitResult::End)
            break;
        if (unit.code == 0xBA) {
            if (unit.offset < plan.packsTo)
                continue;
            // Past the video's packs: on until every audio stream has gone
            // by the pictures' end, and no further than any could lag.
            const bool allPassed = std::all_of(finders.begin(), finders.end(),
                [](const auto& entry) { return entry.second.Passed(); });
            if (plan.shownTo == TRIMWELL_NO_TIME_STAMP || allPassed
                || ReadScr(unit.bytes) >= (plan.shownTo + kAudioReachTicks) * 300) {
                plan.audioTo = unit.offset;
                cutShort = true;
                break;
            }
            continue;
        }
        if (!IsAudioStream(unit.code))
            continue;
        CPesHeader header;
        if (!ParsePes(unit, header))
            continue;
        const CAudioPacket packet = ReadAudioPacket(unit, header);
        if (packet.kind == AudioKind::None)
            continue;
        CAudioFrameFinder& finder = finders.try_emplace(packet.key, packet.kind).first->second;
        const LONGLONG pts = header.ptsAt != 0 ? ReadTimeStamp(unit.bytes + header.ptsAt) : TRIMWELL_NO_TIME_STAMP;
        finder.Feed(unit.bytes, packet, unit.length, pts,
            [&](ULONGLONG begin, ULONGLONG end, LONGLONG framePts, LONGLONG duration) {
                take(packet.key, finder, begin, end, framePts, duration);
            });
    }
    for (auto& entry : finders) {
        const auto key = entry.first;
        CAudioFrameFinder& finder = entry.second;
        if (!cutShort)
            finder.Finish([&](ULONGLONG begin, ULONGLONG end, LONGLONG framePts, LONGLONG duration) {
                take(key, finder, begin, end, framePts, duration);
            });
        // A frame the window cuts through is not the stretch's to keep.
        std::vector<CKeptFrame>& kept = plan.audio[key];
        while (cutShort && !kept.empty() && kept.back().end > finder.Position())
            kept.pop_back();
        if (!kept.empty())
            m_audioEnd[key] = Rebased(kept.back().pts) + durations[key];
    }
    return true;
}

bool CGopCopier::IsDropped(const CPlan& plan, ULONGLONG position, size_t& rangeIndex) const
{
    while (rangeIndex < plan.dropped.size() && plan.dropped[rangeIndex].end <= position)
        ++rangeIndex;
    return rangeIndex < plan.dropped.size() && plan.dropped[rangeIndex].begin <= position;
}

bool CGopCopier::IsReached(const CPlan& plan, ULONGLONG from, ULONGLONG to, size_t& rangeIndex,
    size_t& patchIndex) const
{
    while (rangeIndex < plan.dropped.size() && plan.dropped[rangeIndex].end <= from)
        ++rangeIndex;
    while (patchIndex < plan.patches.size() && plan.patches[patchIndex].position < from)
        ++patchIndex;
    return (rangeIndex < plan.dropped.size() && plan.dropped[rangeIndex].begin < to)
        || (patchIndex < plan.patches.size() && plan.patches[patchIndex].position < to);
}

LONGLONG CGopCopier::Rebased(LONGLONG stamp) const { return ((stamp - m_offset) % kStampWrap + kStampWrap) % kStampWrap; }

bool CGopCopier::Deliver(void* user, bool all, LONG progress)
{
    if (m_output.empty() || (!all && m_output.size() < kDeliverBytes))
        return true;
    const BOOL go = m_callback(m_output.data(), static_cast<DWORD>(m_output.size()), progress, user);
    m_output.clear();
    return go != FALSE;
}

LONG CGopCopier::Write(CPackFile& file, const CPlan& plan, void* user)
{
    std::vector<BYTE> pack;
    bool packHasHeader = false;
    bool packEmptied = false;
    bool packHasData = false;
    // Where the pack being built lies: before the video's packs, among
    // them, or after them. Outside them only the audio kept is written.
    enum class Region { Lead, Video, Trail } region = Region::Video;
    std::map<WORD, ULONGLONG> audioBytes; // stream positions of the audio, by key
    std::map<WORD, size_t> audioIndex;    // the first kept frame not yet passed, by key
    size_t rangeIndex = 0;
    size_t patchIndex = 0;
    ULONGLONG videoBytes = 0;
    int videoId = -1;
    const LONG before = m_pictures;
    const ULONGLONG spanStart = plan.packsFrom;
    const ULONGLONG spanEnd = std::min(plan.packsTo, file.Size());

    const auto finishPack = [&]() {
        if (pack.empty())
            return;
        if (!(packEmptied && !packHasData)) {
            if (packHasHeader) {
                LONGLONG scr = ReadScr(pack.data()) - m_offset * 300;
                const LONG rate = MuxRate(pack.data());
                // The audio that trails the video's packs follows them as
                // closely as the mux rate allows, so that the next joined
                // stretch's packs are not held back behind it.
                if (m_lastScr >= 0 && (scr <= m_lastScr || region == Region::Trail))
                    scr = m_lastScr + (rate > 0 ? static_cast<LONGLONG>(pack.size()) * 27000000 / (static_cast<LONGLONG>(rate) * 50) : 1);
                scr = (scr % (kStampWrap * 300) + kStampWrap * 300) % (kStampWrap * 300);
                WriteSystemClock(pack.data(), scr);
                m_lastScr = scr;
            }
            m_output.insert(m_output.end(), pack.begin(), pack.end());
        }
        pack.clear();
        packHasHeader = packEmptied = packHasData = false;
    };

    // A packet copied whole has its stamps moved onto the time line.
    const auto rebaseStamps = [&](size_t packetStart, const CSystemUnit& unit, const CPesHeader& header) {
        for (const size_t at : { header.ptsAt, header.dtsAt })
            if (at != 0)
                WriteStamp(pack.data() + packetStart + at, Rebased(ReadTimeStamp(unit.bytes + at)));
        packHasData = true;
    };
    // A packet left out gives its room to padding: the pack keeps its size.
    const auto padPacket = [&](size_t packetStart, size_t length) {
        pack.resize(packetStart + length);
        WritePaddingPacket(pack.data() + packetStart, length);
        packEmptied = true;
    };

    // An audio packet keeps the bytes of the frames kept: whole, it only
    // has its stamps moved; cut, it is rebuilt with the stamp of the first
    // frame that begins in it and, in private stream 1, a sub-stream
    // header that counts and points at the frames it still holds.
    const auto cutAudio = [&](const CSystemUnit& unit, const CPesHeader& header, const CAudioPacket& audio,
                              size_t packetStart) {
        const size_t length = unit.length - audio.data;
        ULONGLONG& streamAt = audioBytes[audio.key];
        const ULONGLONG from = streamAt;
        streamAt += length;
        static const std::vector<CKeptFrame> kNone;
        const auto found = plan.audio.find(audio.key);
        const std::vector<CKeptFrame>& frames = found != plan.audio.end() ? found->second : kNone;
        size_t& index = audioIndex[audio.key];
        while (index < frames.size() && frames[index].end <= from)
            ++index;

        std::vector<BYTE> body;
        if (audio.subHeader != 0)
            body.assign(unit.bytes + audio.subHeader, unit.bytes + audio.data);
        const size_t kept0 = body.size();
        size_t starts = 0;
        size_t firstStart = 0;
        LONGLONG firstPts = TRIMWELL_NO_TIME_STAMP;
        for (size_t i = index; i < frames.size() && frames[i].begin < from + length; ++i) {
            const ULONGLONG begin = std::max(frames[i].begin, from);
            const ULONGLONG end = std::min(frames[i].end, from + length);
            if (frames[i].begin >= from && starts++ == 0) {
                firstStart = body.size() - kept0;
                firstPts = frames[i].pts;
            }
            body.insert(body.end(), unit.bytes + audio.data + (begin - from), unit.bytes + audio.data + (end - from));
        }
        const size_t kept = body.size() - kept0;
        if (kept == length) {
            rebaseStamps(packetStart, unit, header);
            return;
        }
        if (kept == 0) {
            padPacket(packetStart, unit.length);
            return;
        }
        if (audio.subHeader != 0) {
            const size_t pointer = starts > 0 ? FirstFramePointerBase(audio) + firstStart : 0;
            body[1] = static_cast<BYTE>(std::min<size_t>(starts, 0xFF));
            body[2] = static_cast<BYTE>(pointer >> 8);
            body[3] = static_cast<BYTE>(pointer);
        }
        // A packet that had no stamp takes one only where the cut made room.
        constexpr size_t kStampedHeader = 14;
        const bool room = header.ptsAt != 0 || kStampedHeader + body.size() <= unit.length;
        const LONGLONG pts = firstPts != TRIMWELL_NO_TIME_STAMP && room ? Rebased(firstPts) : TRIMWELL_NO_TIME_STAMP;
        RebuildPacket(pack, packetStart, unit.length, unit.code, unit.bytes[6], pts, TRIMWELL_NO_TIME_STAMP, body);
        packHasData = true;
        packEmptied = true;
    };

    ULONGLONG position = plan.audioFrom;
    CSystemUnit unit;
    for (;;) {
        const UnitResult result = NextUnit(file, position, unit);
        if (result == UnitResult::Refused)
            return TRIMWELL_EDIT_FAILED;
        if (result == UnitResult::End
            || (unit.code == 0xBA && unit.offset >= plan.packsTo && unit.offset >= plan.audioTo))
            break;
        if (unit.code == 0xBA) {
            finishPack();
            region = unit.offset < plan.packsFrom ? Region::Lead
                : unit.offset < plan.packsTo      ? Region::Video
                                                  : Region::Trail;
            const ULONGLONG done = unit.offset - std::min(unit.offset, spanStart);
            const ULONGLONG total = std::max<ULONGLONG>(spanEnd - spanStart, 1);
            const LONG progress = before + static_cast<LONG>(static_cast<ULONGLONG>(plan.frames) * std::min(done, total) / total);
            if (!Deliver(user, false, progress))
                return TRIMWELL_EDIT_STOPPED;
            pack.assign(unit.bytes, unit.bytes + unit.length);
            packHasHeader = true;
            continue;
        }
        if (unit.code == 0xB9)
            continue; // the joined stream ends once, after the last request
        const size_t packetStart = pack.size();
        pack.insert(pack.end(), unit.bytes, unit.bytes + unit.length);
        BYTE* packet = pack.data() + packetStart;

        if (IsAudioStream(unit.code)) {
            CPesHeader header;
            const bool parsed = ParsePes(unit, header);
            const CAudioPacket audio = parsed ? ReadAudioPacket(unit, header) : CAudioPacket {};
            if (audio.kind != AudioKind::None) {
                cutAudio(unit, header, audio, packetStart);
                continue;
            }
            if (region == Region::Video) {
                // Other private streams travel with their packs.
                rebaseStamps(packetStart, unit, header); // an unparsed header has no stamps
                continue;
            }
        }
        if (region != Region::Video) {
            padPacket(packetStart, unit.length);
            continue;
        }

        if (IsVideoStream(unit.code) && (videoId < 0 || unit.code == videoId)) {
            CPesHeader header;
            if (!ParsePes(unit, header))
                return TRIMWELL_EDIT_FAILED;
            videoId = unit.code;
            const size_t length = unit.length - header.payload;
            const ULONGLONG from = videoBytes;
            videoBytes += length;

            // The payload's kept bytes with their rewrites; one that no
            // dropped range or patch reaches stays as it was copied.
            std::vector<BYTE> kept;
            bool cut = false;
            if (IsReached(plan, from, from + length, rangeIndex, patchIndex)) {
                kept.reserve(length);
                for (size_t i = 0; i < length; ++i) {
                    const ULONGLONG at = from + i;
                    if (IsDropped(plan, at, rangeIndex)) {
                        cut = true;
                        continue;
                    }
                    BYTE value = unit.bytes[header.payload + i];
                    while (patchIndex < plan.patches.size() && plan.patches[patchIndex].position < at)
                        ++patchIndex;
                    for (size_t p = patchIndex; p < plan.patches.size() && plan.patches[p].position == at; ++p) {
                        const CPatch& patch = plan.patches[p];
                        value = static_cast<BYTE>((value & ~patch.mask) | (patch.value & patch.mask));
                    }
                    kept.push_back(value);
                }
                if (!cut)
                    std::memcpy(packet + header.payload, kept.data(), kept.size());
            }

            LONGLONG pts = header.ptsAt != 0 ? Rebased(ReadTimeStamp(unit.bytes + header.ptsAt)) : TRIMWELL_NO_TIME_STAMP;
            LONGLONG dts = header.dtsAt != 0 ? Rebased(ReadTimeStamp(unit.bytes + header.dtsAt)) : TRIMWELL_NO_TIME_STAMP;
            if (cut) {
                // The stamps stay only with the picture they were for.
                const auto owner = plan.stampOwner.find(unit.offset);
                size_t probe = 0;
                if (owner == plan.stampOwner.end() || IsDropped(plan, owner->second, probe))
                    pts = dts = TRIMWELL_NO_TIME_STAMP;
            }
            if (dts != TRIMWELL_NO_TIME_STAMP) {
                // Across a join a picture must not decode before the last one did.
                if (m_lastVideoDts >= 0 && dts <= m_lastVideoDts)
                    dts = std::min(m_lastVideoDts + 1, pts);
                m_lastVideoDts = dts;
            } else if (pts != TRIMWELL_NO_TIME_STAMP)
                m_lastVideoDts = std::max(m_lastVideoDts, pts);

            if (!cut) {
                if (header.ptsAt != 0)
                    WriteStamp(packet + header.ptsAt, pts);
                if (header.dtsAt != 0)
                    WriteStamp(packet + header.dtsAt, dts);
                packHasData = true;
            } else if (kept.empty()) {
                padPacket(packetStart, unit.length);
            } else {
                RebuildPacket(pack, packetStart, unit.length, unit.code, unit.bytes[6], pts, dts, kept);
                packHasData = true;
                packEmptied = true;
            }
            continue;
        }

        if (unit.code != kPaddingStream)
            packHasData = true;
    }
    finishPack();
    m_pictures = before + plan.frames;
    return Deliver(user, true, m_pictures) ? TRIMWELL_EDIT_OK : TRIMWELL_EDIT_STOPPED;
}

LONG CGopCopier::Edit(const MpegEditRequest& request, bool join, void* user)
{
    if (request.size != sizeof(MpegEditRequest)
        || std::memchr(request.fileName, 0, sizeof(request.fileName)) == nullptr || request.fileName[0] == 0
        || (request.inGop != 0 && request.start == nullptr) || (request.outGop != 0 && request.end == nullptr))
        return TRIMWELL_EDIT_FAILED;
    CPackFile file;
    if (!file.Open(request.fileName))
        return TRIMWELL_EDIT_FAILED;
    if ((request.inGop != 0 && request.start->demuxOffset >= file.Size())
        || (request.outGop != 0 && request.inGop != 0 && request.end->demuxOffset <= request.start->demuxOffset))
        return TRIMWELL_EDIT_FAILED;

    CPlan plan;
    if (!Scan(file, request, plan))
        return TRIMWELL_EDIT_FAILED;

    if (!join || !m_haveTimeLine) {
        m_offset = 0;
        m_lastScr = -1;
        m_lastVideoDts = -1;
        m_audioEnd.clear();
        m_cursor = plan.firstShown != TRIMWELL_NO_TIME_STAMP ? plan.firstShown : 0;
    } else
        m_offset = plan.firstShown != TRIMWELL_NO_TIME_STAMP ? plan.firstShown - m_cursor : 0;
    m_cursor += static_cast<LONGLONG>(plan.frames) * plan.frameTicks;
    m_haveTimeLine = true;

    // The audio goes with the pictures' time; an end at the stream's own
    // start or end keeps the sound beyond the pictures there.
    if (plan.firstShown != TRIMWELL_NO_TIME_STAMP) {
        if (request.inGop != 0)
            plan.shownFrom = plan.firstShown;
        if (request.outGop != 0)
            plan.shownTo = plan.firstShown + static_cast<LONGLONG>(plan.frames) * plan.frameTicks;
    }
    if (!PlanAudio(file, plan))
        return TRIMWELL_EDIT_FAILED;
    return Write(file, plan, user);
}
