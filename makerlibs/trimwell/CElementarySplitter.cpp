/*
 * Gathers packet payloads in one buffer and cuts pictures or audio frames from its front for the
 * sink. Feed records where each packet began in the stream, appends its bytes and hands out what
 * is complete; the rest stays for the next packet. Every unit leaves through Emit, which moves the
 * buffer's stream position along, so that stamps can be found by position even when packet and
 * unit borders differ. Flush must follow the last packet, or the tail stays held.
 */
#include "makerlibs/trimwell/CElementarySplitter.h"

#include "makerlibs/flowkit/MpegAudioHeaders.h"
#include "makerlibs/trimwell/Trimwell.h"

namespace {

// A lone run of bytes that never becomes an audio frame goes out on its
// own once it grows this long, so nothing is held without limit.
constexpr size_t kMaxHeldJunk = 64 * 1024;

bool StartsUnit(BYTE code)
{
    return code == 0xB3 || code == 0xB8 || code == 0x00; // sequence, GOP, picture
}

} // namespace

void CElementarySplitter::Feed(const BYTE* data, size_t length, LONGLONG pts, LONGLONG dts, const CUnitSink& sink)
{
    if (data == nullptr || length == 0)
        return;
    CPacketStamp stamp;
    stamp.position = m_fed;
    stamp.pts = pts;
    stamp.dts = dts != TRIMWELL_NO_TIME_STAMP ? dts : pts;
    m_stamps.Add(stamp);
    m_fed += length;
    m_held.insert(m_held.end(), data, data + length);
    if (m_kind == Kind::Video)
        SplitVideo(sink);
    else
        SplitAudio(sink, false);
}

void CElementarySplitter::Flush(const CUnitSink& sink)
{
    // First cuts what can be cut; a truncated frame or fewer than four bytes may remain and go out
    // as one unit below.
    if (m_kind == Kind::MpegAudio)
        SplitAudio(sink, true);
    if (!m_held.empty()) {
        LONGLONG pts = m_unitPts;
        LONGLONG dts = m_unitDts;
        if (m_kind == Kind::MpegAudio && !TakeStamp(m_heldPosition, pts, dts))
            pts = dts = TRIMWELL_NO_TIME_STAMP;
        Emit(m_held.size(), pts, dts, sink);
    }
    m_held.clear();
    m_stamps.Clear();
    m_heldPosition = m_fed = 0;
    m_scanned = 0;
    m_hasPicture = false;
    m_unitPts = m_unitDts = TRIMWELL_NO_TIME_STAMP;
    m_nextAudioPts = TRIMWELL_NO_TIME_STAMP;
}

bool CElementarySplitter::TakeStamp(ULONGLONG position, LONGLONG& pts, LONGLONG& dts)
{
    const CPacketStamp* stamp = m_stamps.Take(position);
    if (stamp == nullptr)
        return false;
    pts = stamp->pts;
    dts = stamp->dts;
    return true;
}

void CElementarySplitter::Emit(size_t length, LONGLONG pts, LONGLONG dts, const CUnitSink& sink)
{
    CElementaryUnit unit;
    unit.data = m_held.data();
    unit.length = length;
    unit.pts = pts;
    unit.dts = dts;
    // The unit points into m_held, and the erase below moves those bytes: the sink has to copy
    // what it wants to keep.
    sink(unit);
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(length));
    m_heldPosition += length;
    m_stamps.Drop(m_heldPosition);
}

void CElementarySplitter::SplitVideo(const CUnitSink& sink)
{
    size_t p = m_scanned;
    // A start code needs four bytes, so up to three are left to scan again with the next packet;
    // this finds codes split between packets.
    while (p + 4 <= m_held.size()) {
        const BYTE* b = m_held.data();
        if (b[p] != 0 || b[p + 1] != 0 || b[p + 2] != 1) {
            ++p;
            continue;
        }
        const BYTE code = b[p + 3];
        if (StartsUnit(code) && m_hasPicture) {
            // The held unit ends here: its picture is complete.
            Emit(p, m_unitPts, m_unitDts, sink);
            m_hasPicture = false;
            m_unitPts = m_unitDts = TRIMWELL_NO_TIME_STAMP;
            // The code that ended the unit is now at the front; with m_hasPicture cleared it is
            // scanned again as the start of the next unit.
            p = 0;
            continue;
        }
        if (code == 0x00) {
            m_hasPicture = true;
            LONGLONG pts = TRIMWELL_NO_TIME_STAMP;
            LONGLONG dts = TRIMWELL_NO_TIME_STAMP;
            if (TakeStamp(m_heldPosition + p, pts, dts)) {
                m_unitPts = pts;
                m_unitDts = dts;
            }
        }
        p += 4;
    }
    m_scanned = p;
}

void CElementarySplitter::SplitAudio(const CUnitSink& sink, bool flushing)
{
    while (m_held.size() >= 4) {
        MpegAudioInfo info;
        CAudioFrame frame;
        if (ParseMpegAudioHeader(m_held.data(), m_held.size(), info, frame) && frame.length >= 4) {
            if (m_held.size() < frame.length)
                return; // the rest of the frame comes with a later packet (or with Flush)
            LONGLONG pts = TRIMWELL_NO_TIME_STAMP;
            LONGLONG dts = TRIMWELL_NO_TIME_STAMP;
            if (!TakeStamp(m_heldPosition, pts, dts))
                pts = dts = m_nextAudioPts;
            // 1152 samples at 48000 Hz last 2160 ticks of the 90000 Hz clock, so a second frame in
            // a packet stamped 9000 gets 11160.
            m_nextAudioPts = pts != TRIMWELL_NO_TIME_STAMP && frame.samplingRate > 0
                ? pts + static_cast<LONGLONG>(frame.samples) * 90000 / frame.samplingRate
                : TRIMWELL_NO_TIME_STAMP;
            Emit(frame.length, pts, pts, sink);
            continue;
        }
        // Bytes that are no frame: up to the next frame, as a unit of their own.
        const size_t next = FindMpegAudioFrame(m_held.data() + 1, m_held.size() - 1, info, frame) + 1;
        // With no further frame in sight, the bytes wait for more data, unless this is a flush or
        // 64 KiB are held.
        if (next >= m_held.size() && !flushing && m_held.size() < kMaxHeldJunk)
            return;
        Emit(next, TRIMWELL_NO_TIME_STAMP, TRIMWELL_NO_TIME_STAMP, sink);
    }
}
