/*
 * Cuts the input into 188-byte packets, learns the streams from the PAT and PMT, and gathers the
 * PES of wanted PIDs in one state per PID. OnPacket routes a packet either to OnSection or into
 * its PES state, and Finish and Emit pass the payload to the sink. A PES with a length goes out
 * when complete, one without when the next one starts on that PID or at EndOfInput. Emitted pieces
 * point into the state's bytes, so they are valid only during OnPes.
 */
#include "makerlibs/flowkit/CTransportStreamSplitter.h"

#include <algorithm>

namespace {

constexpr size_t kPacket = 188;
constexpr size_t kMaxHeldPes = 16 << 20; // a PES never grows beyond this

} // namespace

void CTransportStreamSplitter::Reset(ULONGLONG offset)
{
    // The PMT PIDs, the stream list and the chosen PIDs stay, so after a jump PES can come out
    // before the tables turn up again.
    m_buffer.clear();
    m_bufferOffset = offset;
    m_pes.clear();
}

void CTransportStreamSplitter::Feed(const BYTE* data, size_t length, IPesSink& sink)
{
    m_buffer.insert(m_buffer.end(), data, data + length);
    const BYTE* b = m_buffer.data();
    const size_t size = m_buffer.size();
    size_t p = 0;
    while (size - p >= kPacket) {
        // A sync byte counts when the next packet, if already here, has one too.
        if (b[p] != 0x47 || (size - p > kPacket && b[p + kPacket] != 0x47)) {
            // Each further 0x47 has to pass the same test; without one, the whole buffer is
            // dropped.
            const BYTE* next = std::find(b + p + 1, b + size, BYTE { 0x47 });
            p = static_cast<size_t>(next - b);
            continue;
        }
        OnPacket(b + p, m_bufferOffset + p, sink);
        p += kPacket;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(p));
    m_bufferOffset += p;
}

void CTransportStreamSplitter::EndOfInput(IPesSink& sink)
{
    // Only a PES without a length can end here. One that is still short of its stated length, or
    // of its header, does not go out.
    for (auto& [pid, state] : m_pes) {
        if (state.active && state.headerDone && !state.bounded)
            Emit(state, sink);
    }
}

bool CTransportStreamSplitter::Wanted(WORD pid) const
{
    // 0 means that no PID is set, so it must not match. A chosen PID goes through even before a
    // PMT has listed it.
    if (pid == m_videoPid || pid == m_audioPid)
        return pid != 0;
    for (const CStreamEntry& entry : m_streams) {
        if (entry.pid == pid)
            return (entry.Video() && m_videoPid == 0) || (entry.Audio() && m_audioPid == 0);
    }
    return false;
}

void CTransportStreamSplitter::OnPacket(const BYTE* packet, ULONGLONG offset, IPesSink& sink)
{
    if ((packet[1] & 0x80) != 0)
        return; // transport error
    const bool unitStart = (packet[1] & 0x40) != 0;
    const WORD pid = static_cast<WORD>(((packet[1] & 0x1F) << 8) | packet[2]);
    const BYTE control = (packet[3] >> 4) & 3;
    size_t pos = 4;
    // The adaptation field takes its length byte plus the count in it: a count of 7 puts the
    // payload at byte 12.
    if ((control & 2) != 0)
        pos += 1 + packet[4];
    // Leaves when there is no payload, or when the adaptation field fills the packet, which would
    // make the length below wrap.
    if ((control & 1) == 0 || pos >= kPacket)
        return;
    const BYTE* payload = packet + pos;
    const size_t length = kPacket - pos;

    if (pid == 0 || std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) != m_pmtPids.end()) {
        // The first payload byte tells how many bytes to skip before the section begins.
        if (unitStart && length > 0 && 1u + payload[0] < length)
            OnSection(pid, payload + 1 + payload[0], length - 1 - payload[0]);
        return;
    }
    if (!Wanted(pid))
        return;
    CPesState& state = m_pes[pid];
    if (unitStart) {
        // The start of a new PES is what ends one without a length.
        if (state.active)
            Finish(state, sink);
        state = CPesState {};
        state.active = true;
        state.piece.unitOffset = offset;
        state.piece.pid = pid;
    } else if (!state.active) {
        return; // the middle of a PES whose start we never saw
    }
    state.bytes.insert(state.bytes.end(), payload, payload + length);
    if (!state.headerDone) {
        const BYTE* h = state.bytes.data();
        // The header may be spread over packets. Nine bytes are needed before h[8], the MPEG-2
        // header length, can be read.
        if (state.bytes.size() < 9)
            return;
        if (h[0] != 0 || h[1] != 0 || h[2] != 1) {
            state = CPesState {};
            return;
        }
        const size_t packetLength = (static_cast<size_t>(h[4]) << 8) | h[5];
        size_t headerLength = 6;
        if ((h[6] & 0xC0) == 0x80)
            headerLength = 9 + h[8];
        if (state.bytes.size() < headerLength)
            return;
        CPesPiece parsed;
        if (!ParsePesPacket(h, state.bytes.size(), parsed)) {
            state = CPesState {};
            return;
        }
        // parsed.data points into state.bytes, which the erase below shifts, so only its distance
        // from the start is used and the other fields are copied one by one.
        const size_t headerBytes = static_cast<size_t>(parsed.data - h);
        state.piece.streamId = parsed.streamId;
        state.piece.pts = parsed.pts;
        state.piece.dts = parsed.dts;
        // A length of 0 leaves the end open, as transport streams allow for video.
        state.bounded = packetLength != 0;
        if (state.bounded) {
            if (packetLength + 6 < headerBytes) {
                state = CPesState {};
                return;
            }
            // The length field counts from byte 6: a length of 2000 with 14 header bytes leaves
            // 1992 payload bytes.
            state.remaining = packetLength + 6 - headerBytes;
        }
        state.bytes.erase(state.bytes.begin(), state.bytes.begin() + static_cast<std::ptrdiff_t>(headerBytes));
        state.headerDone = true;
    }
    if (state.bounded && state.bytes.size() >= state.remaining) {
        // Bytes behind the stated end are cut off. Finish then clears the state, so further
        // packets are ignored until the next unit start.
        state.bytes.resize(state.remaining);
        Finish(state, sink);
    } else if (state.bytes.size() > kMaxHeldPes) {
        // Sends what has gathered but keeps the state, so the same PES goes on in later pieces.
        Emit(state, sink);
    }
}

void CTransportStreamSplitter::Emit(CPesState& state, IPesSink& sink)
{
    if (state.bytes.empty())
        return;
    CPesPiece piece = state.piece;
    // Only the first piece of a PES carries its time stamps; repeating them would date later data
    // too early.
    if (state.timeGiven)
        piece.pts = piece.dts = 0x7FFFFFFFFFFFFFFF;
    piece.data = state.bytes.data();
    piece.length = state.bytes.size();
    state.timeGiven = true;
    if (state.bounded)
        state.remaining -= std::min(state.remaining, piece.length);
    sink.OnPes(piece);
    state.bytes.clear();
}

void CTransportStreamSplitter::Finish(CPesState& state, IPesSink& sink)
{
    if (state.headerDone)
        Emit(state, sink);
    state = CPesState {};
}

void CTransportStreamSplitter::OnSection(WORD pid, const BYTE* s, size_t length)
{
    if (length < 3)
        return;
    const size_t sectionLength = ((static_cast<size_t>(s[1]) & 0x0F) << 8) | s[2];
    if (3 + sectionLength > length || sectionLength < 9)
        return; // sections spread over packets are not expected for these tables
    // The section length counts from byte 3 and includes the four CRC bytes: a PAT with length 13
    // ends at 12 and holds one entry, at 8.
    const size_t end = 3 + sectionLength - 4; // before the CRC
    if (pid == 0 && s[0] == 0x00) {
        for (size_t i = 8; i + 4 <= end; i += 4) {
            const WORD program = static_cast<WORD>((s[i] << 8) | s[i + 1]);
            const WORD pmt = static_cast<WORD>(((s[i + 2] & 0x1F) << 8) | s[i + 3]);
            // Program 0 names the network table, not a PMT. The PAT is repeated in the stream,
            // hence the check for known PIDs.
            if (program != 0 && std::find(m_pmtPids.begin(), m_pmtPids.end(), pmt) == m_pmtPids.end())
                m_pmtPids.push_back(pmt);
        }
    } else if (s[0] == 0x02) {
        if (end < 12)
            return;
        const size_t programInfo = ((static_cast<size_t>(s[10]) & 0x0F) << 8) | s[11];
        for (size_t i = 12 + programInfo; i + 5 <= end;) {
            CStreamEntry entry;
            entry.streamType = s[i];
            entry.pid = static_cast<WORD>(((s[i + 1] & 0x1F) << 8) | s[i + 2]);
            const size_t infoLength = ((static_cast<size_t>(s[i + 3]) & 0x0F) << 8) | s[i + 4];
            entry.ac3 = entry.streamType == 0x81;
            // A descriptor is a tag, a length and that many bytes; both the stream's own info
            // length and the section end bound the walk.
            for (size_t d = i + 5; d + 2 <= i + 5 + infoLength && d + 2 <= end; d += 2 + s[d + 1]) {
                const bool registration = s[d] == 0x05 && s[d + 1] >= 4 && d + 6 <= end && s[d + 2] == 'A'
                    && s[d + 3] == 'C' && s[d + 4] == '-' && s[d + 5] == '3';
                // Type 0x06 only says private data, so a descriptor has to tell that it is AC-3.
                if (entry.streamType == 0x06 && (s[d] == 0x6A || registration))
                    entry.ac3 = true;
            }
            i += 5 + infoLength;
            // A repeated PMT updates the entry in place, which keeps the order and avoids
            // duplicates.
            const auto known = std::find_if(m_streams.begin(), m_streams.end(),
                [&](const CStreamEntry& e) { return e.pid == entry.pid; });
            if (known == m_streams.end())
                m_streams.push_back(entry);
            else
                *known = entry;
        }
    }
}
