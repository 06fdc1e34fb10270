/*
 * Finds packets in the byte stream and holds what a media packet carries. A caller runs
 * FindGxfLeader first and ReadGxfPacketHeader right after it, since the header's start is counted
 * back from the end of the leader. The parser then fills a CGxfMediaPacket and sets its kind from
 * the media type, on which the sample range, the payload pointer and the payload length depend.
 * The time-code functions bring both binary counts and SMPTE digits to one BCD word.
 */
#include "serverlink/engine/GxfPacket.h"

#include "platform/ui/CException.h"

#include <algorithm>
#include <new>

int FindGxfLeader(CByteStream& stream, DWORD budget)
{
    // Five bytes read, not five assumed: bytes before the search began
    // (or before the stream's start) never make up part of a leader.
    constexpr ULONGLONG kLeader = 0x0000000001;
    constexpr ULONGLONG kFiveBytes = 0xFFFFFFFFFF;
    ULONGLONG last = 0;
    try {
        for (DWORD read = 0; read < budget; ++read) {
            const BYTE* p = nullptr;
            if (stream.Read(1, &p) < 1)
                return 1;
            // The mask keeps a sliding window of five bytes, so extra zeros before the leader do
            // no harm: in 00 00 00 00 00 01 the first zero has dropped out when the 01 arrives.
            last = ((last << 8) | *p) & kFiveBytes;
            if (read >= 4 && last == kLeader)
                return 0;
        }
    } catch (CException* e) {
        // A stream error counts as no leader found, so callers can't tell it from the end of the
        // data. An HRESULT thrown by the stream is not caught here.
        e->Delete();
    }
    return 1;
}

GxfPacketInfo ReadGxfPacketHeader(CByteStream& stream)
{
    GxfPacketInfo info;
    // The stream stands right after the five leader bytes, hence the 5.
    info.start = stream.GetPosition() - 5;
    info.type = stream.ReadByte();
    info.length = stream.ReadU32BE();
    // Leader, type and length make 10 of the 16 header bytes; this passes the other 6.
    stream.Skip(static_cast<LONGLONG>(info.start + kGxfHeaderSize - stream.GetPosition()));
    return info;
}

bool IsGxfVideoType(DWORD mediaType)
{
    switch (mediaType) {
    case 3: case 4: case 11: case 12: case 13: case 14: case 15: case 16: case 20:
        return true;
    default:
        return false;
    }
}

bool IsGxfAudioType(DWORD mediaType)
{
    return mediaType == 9 || mediaType == 10 || mediaType == 17 || mediaType == 18;
}

bool IsGxfTimecodeType(DWORD mediaType) { return mediaType == 7 || mediaType == 8 || mediaType == 24; }

void CGxfMediaPacket::SetKindFromMediaType()
{
    if (IsGxfVideoType(mediaType)) {
        kind = GxfPacketKindVideo;
        unitSize = 1;
    } else if (IsGxfAudioType(mediaType)) {
        kind = GxfPacketKindAudio;
        // The size of one sample in bytes, by which GetSampleRange multiplies its sample numbers.
        unitSize = mediaType == 9 ? 3 : 2; // 9 is 24-bit PCM
    } else if (IsGxfTimecodeType(mediaType)) {
        kind = GxfPacketKindTimecode;
        unitSize = 8;
    } else {
        kind = GxfPacketKindOther;
        unitSize = 1;
    }
}

GxfSampleRange CGxfMediaPacket::GetSampleRange() const
{
    GxfSampleRange range;
    if (kind != GxfPacketKindAudio || !buffer)
        return range;
    // The field information is kept as the file has it: the big-endian
    // first sample in its first two bytes, the end sample in the next two.
    const DWORD first = ((fieldInformation & 0xFF) << 8) | ((fieldInformation >> 8) & 0xFF);
    const DWORD end = ((fieldInformation >> 16) & 0xFF) << 8 | (fieldInformation >> 24);
    const ULONGLONG size = buffer->GetSize();
    // The samples named come from the file: a range beyond the payload is
    // held inside it, so the valid bytes never reach outside the buffer.
    const ULONGLONG lead = std::min<ULONGLONG>(ULONGLONG { first } * unitSize, size);
    // With lead as the lower bound, an end before the first sample gives an empty range, not a
    // negative one.
    const ULONGLONG endByte = std::clamp<ULONGLONG>(ULONGLONG { end } * unitSize, lead, size);
    range.lead = static_cast<DWORD>(lead);
    range.trail = static_cast<DWORD>(size - endByte);
    return range;
}

BYTE* CGxfMediaPacket::GetPayload() const
{
    if (!buffer)
        return nullptr;
    return buffer->GetData() + GetSampleRange().lead;
}

DWORD CGxfMediaPacket::GetPayloadLength() const
{
    if (!buffer)
        return 0;
    const GxfSampleRange range = GetSampleRange();
    return buffer->GetSize() - range.lead - range.trail;
}

void* CGxfMediaPacket::AnswerInterface(REFIID iid)
{
    // Adds no reference: CSelfUnknown does that once it has the pointer, and answers IID_IUnknown
    // itself.
    if (iid == IID_IGxfMediaPacket || iid == IID_IGxfMediaPacketAlias)
        return static_cast<IGxfMediaPacket*>(this);
    return nullptr;
}

HRESULT CreateGxfMediaPacket(IGxfMediaPacket** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new (std::nothrow) CGxfMediaPacket();
    // The new object's count starts at 1, and that reference is the caller's.
    return *out ? S_OK : E_OUTOFMEMORY;
}

DWORD GxfBcdTimecode(DWORD frames, DWORD seconds, DWORD minutes, DWORD hours, bool dropFrame, bool colourFrame)
{
    const auto units = [](DWORD value) { return value % 10; };
    // The mask keeps a tens digit that is too large out of the flag bits beside it: 45 frames give
    // 05. A time of 10:03:59 and frame 29 with drop frame gives 0x10035969.
    const auto tens = [](DWORD value, DWORD mask) { return (value / 10) % 10 & mask; };
    DWORD word = units(frames) | tens(frames, 3) << 4;
    word |= DWORD { dropFrame } << 6;
    word |= DWORD { colourFrame } << 7;
    word |= units(seconds) << 8 | tens(seconds, 7) << 12;
    word |= units(minutes) << 16 | tens(minutes, 7) << 20;
    word |= units(hours) << 24 | tens(hours, 3) << 28;
    return word;
}

void ConvertGxfTimecode(const BYTE* bytes, DWORD* bcd, DWORD* userBits)
{
    // The low four bits of a byte hold a digit of the time or part of one with flags, the high
    // four a binary group. The tens are masked to drop those flags, which are taken separately
    // below.
    const DWORD frames = (bytes[0] & 15) + 10 * (bytes[1] & 3);
    const DWORD seconds = (bytes[2] & 15) + 10 * (bytes[3] & 7);
    const DWORD minutes = (bytes[4] & 15) + 10 * (bytes[5] & 7);
    const DWORD hours = (bytes[6] & 15) + 10 * (bytes[7] & 3);
    *bcd = GxfBcdTimecode(frames, seconds, minutes, hours, (bytes[1] >> 2) & 1, (bytes[1] >> 3) & 1)
        | ((bytes[3] >> 3) & 1u) << 15;

    DWORD groups = 0;
    for (int k = 0; k < 8; ++k)
        groups |= static_cast<DWORD>(bytes[k] >> 4) << (4 * k);
    *userBits = (groups >> 24) | ((groups >> 8) & 0xFF00) | ((groups << 8) & 0xFF0000) | (groups << 24);
}
