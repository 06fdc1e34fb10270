/*
 * Opens a clip and then hands out its media packets one at a time from a fixed pool. Open reads
 * maps up to the UMF, and on a seekable stream looks for later maps in the tail before it goes
 * back to where the media reading starts. ApplyMap and ApplyUmf both write to the same format
 * objects and share m_dvcam and m_growing, so the order in which they run decides which value
 * stands. GetNextMediaPacket takes a free packet, fills it and passes it on; ReturnMediaPacket has
 * to bring it back, or the pool runs dry.
 */
#include "serverlink/engine/GxfParserLight.h"

#include "platform/kernel/SystemTime.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/CException.h"
#include "serverlink/engine/MemoryPrimitives.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/XmlLib.h"
#include "skinlib/VekCoreLoaders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The least room a packet's buffer is given.
constexpr DWORD kPacketRoomStep = 64 * 1024;

DWORD BigEndian32(const BYTE* p) { return DWORD { p[0] } << 24 | DWORD { p[1] } << 16 | DWORD { p[2] } << 8 | p[3]; }

// Used for the field information, whose file order CGxfMediaPacket::GetSampleRange expects with
// the first byte lowest.
DWORD LittleEndian32(const BYTE* p) { return DWORD { p[3] } << 24 | DWORD { p[2] } << 16 | DWORD { p[1] } << 8 | p[0]; }

// A failure of a callee that is not one of ours becomes `own`.
HRESULT OwnCode(HRESULT hr, HRESULT own) { return FAILED(hr) && !IsServerlinkResult(hr) ? own : hr; }

// The body of a packet whose header the stream just passed. A length below
// the header's own would move backwards, to the same leader again: such a
// packet has no body.
void SkipBody(CByteStream& stream, const GxfPacketInfo& info)
{
    if (info.length > kGxfHeaderSize)
        stream.Skip(static_cast<LONGLONG>(info.length - kGxfHeaderSize));
}

} // namespace

CGxfParserLight::~CGxfParserLight()
{
    // Drops the parser's own references. A packet still held elsewhere has its own count and lives
    // on until its last Release.
    m_audioFormat.Release();
    m_videoFormat.Release();
    m_stream.reset();
    m_freePackets.clear();
    m_allPackets.clear();
}

HRESULT CGxfParserLight::Open(const boost::shared_ptr<CByteStream>& stream)
{
    if (!stream)
        return E_POINTER;
    m_stream = stream;
    m_abort = false;
    m_videoType = m_audioType = m_timecodeType = 0;
    m_growing = m_dvcam = 0;
    m_movieId = GUID {};
    m_firstAudioTrack = 0;
    m_iPictures = m_pPictures = m_bPictures = 0;
    std::fill(std::begin(m_audioBits), std::end(m_audioBits), BYTE { 0 });

    HRESULT hr = S_OK;
    try {
        // The pool and both format objects must exist before the first packet is read, since
        // ParseMap and ParseUmf write to the formats straight away. Failures in here are thrown as
        // HRESULT and kept as they are.
        AllocatePackets();
        hr = CreateVekCoreObject(IID_IVekCoreVideoFormat, m_videoFormat.ReceiveVoid());
        if (FAILED(hr))
            throw hr;
        hr = CreateVekCoreObject(IID_IVekCoreAudioFormat, m_audioFormat.ReceiveVoid());
        if (FAILED(hr))
            throw hr;
        hr = ReadLeadingPackets();
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (CException* e) {
        e->Delete();
        hr = SL_E_NO_ICMP_OR_LEADER_READ;
    }
    // S_FALSE, when the leading packets ran out before a UMF, counts as success too, so a map
    // found in the tail can still turn the result into S_OK.
    if (SUCCEEDED(hr) && m_stream->CanSeek())
        hr = ScanTail(hr);
    // A failed open leaves no pool behind, so a later GetNextMediaPacket waits out its time and
    // reports SL_E_NO_FREE_BUFFER.
    if (FAILED(hr)) {
        m_freePackets.clear();
        m_allPackets.clear();
    }
    return hr;
}

HRESULT CGxfParserLight::ReadLeadingPackets()
{
    CByteStream& stream = *m_stream;
    for (;;) {
        // No leader within the window, or no more data, is the end of the clip and not an error.
        if (FindGxfLeader(stream, kGxfLeaderWindow) != 0)
            return S_FALSE;
        const GxfPacketInfo info = ReadGxfPacketHeader(stream);
        HRESULT hr = S_OK;
        switch (info.type) {
        case kGxfPacketMap:
            // A map whose length is below its own header is not parsed; the search goes on right
            // after that header.
            if (info.length >= kGxfHeaderSize)
                hr = ParseMap(info, stream);
            break;
        case kGxfPacketFieldLocator:
            SkipBody(stream, info);
            break;
        case kGxfPacketUmf:
            hr = ParseUmf(stream);
            // The map came first, when m_growing was still 0, and may have set a frame count. The
            // UMF has now shown that the clip still grows, and without seeking no later map can be
            // looked up, so the count is withdrawn.
            if (m_growing && !stream.CanSeek())
                m_videoFormat->SetFrameCount(0);
            // The UMF is the last packet read here; the media packets after it are left to
            // GetNextMediaPacket.
            return hr;
        default:
            // Any other type before the UMF, a media packet included, ends the opening with a
            // failure.
            hr = E_FAIL;
            break;
        }
        hr = OwnCode(hr, SL_E_NO_REPLY_OR_BAD_LEADER);
        if (m_abort)
            return SL_E_ABORTED;
        if (FAILED(hr))
            return hr;
    }
}

HRESULT CGxfParserLight::ScanTail(HRESULT result)
{
    CByteStream& stream = *m_stream;
    // Kept so that the media reading can go on from here after the scan.
    const ULONGLONG position = stream.GetPosition();
    try {
        const ULONGLONG length = stream.GetLength();
        // A file of 5 MiB is scanned from 4 MiB on, one shorter than the window from its start.
        stream.Seek(length > kGxfTailScanWindow ? length - kGxfTailScanWindow : 0);
        while (FindGxfLeader(stream, kGxfTailScanWindow) == 0) {
            // The header is read by hand, not with ReadGxfPacketHeader, because the start may fall
            // inside a payload where the leader's bytes stand by chance. The length must be judged
            // before the stream skips to the header's end.
            const ULONGLONG start = stream.GetPosition() - 5;
            const BYTE type = stream.ReadByte();
            const DWORD packetLength = stream.ReadU32BE();
            // Damage, or no packet at all: the search goes on right here.
            if (packetLength < kGxfHeaderSize || packetLength >= kGxfTailScanWindow)
                continue;
            stream.Skip(static_cast<LONGLONG>(start + kGxfHeaderSize - stream.GetPosition()));
            const GxfPacketInfo info { start, packetLength, 0, type };
            if (type == kGxfPacketMap) {
                // Each map found is applied over the one before, so the last in the file stands.
                // This runs after the UMF, so m_dvcam and m_growing already have their values.
                ParseMap(info, stream);
                result = S_OK;
            } else {
                SkipBody(stream, info);
            }
        }
    } catch (HRESULT thrown) {
        result = thrown;
    } catch (CException* e) {
        e->Delete();
        result = SL_E_TAIL_SCAN;
    }
    try {
        // Done after a failed scan as well. A failure to go back replaces a success but not an
        // earlier error.
        stream.Seek(position);
    } catch (CException* e) {
        e->Delete();
        if (SUCCEEDED(result))
            result = SL_E_TAIL_SCAN;
    }
    return result;
}

HRESULT CGxfParserLight::GetNextMediaPacket(IGxfMediaPacket** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const DWORD waitStart = timeGetTime();
    while (m_freePackets.empty()) {
        // The unsigned difference stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (timeGetTime() - waitStart >= kFreePacketWaitMs) {
            m_lastResult = SL_E_NO_FREE_BUFFER;
            return m_lastResult;
        }
        Sleep(10);
    }
    CComPtr<IGxfMediaPacket> packet;
    HRESULT hr;
    try {
        hr = PumpPacket(packet);
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (CException* e) {
        e->Delete();
        hr = SL_E_NEXT_PACKET;
    }
    m_lastResult = hr;
    // PumpPacket can give both a packet and a failure, namely when an abort came while the packet
    // was read. The packet then returns to the pool; on success its reference passes to the
    // caller.
    if (packet) {
        if (SUCCEEDED(hr))
            *out = packet.Detach();
        else
            ReturnMediaPacket(packet);
    }
    return m_lastResult;
}

HRESULT CGxfParserLight::PumpPacket(CComPtr<IGxfMediaPacket>& packet)
{
    CByteStream& stream = *m_stream;
    for (;;) {
        if (FindGxfLeader(stream, kGxfLeaderWindow) != 0)
            return S_FALSE;
        const GxfPacketInfo info = ReadGxfPacketHeader(stream);
        HRESULT hr = S_OK;
        bool stop = false;
        switch (info.type) {
        case kGxfPacketMap:
            // Maps are followed in a growing clip, where a later one may bring new field numbers.
            // In a finished clip the one applied by Open stays.
            if (m_growing && info.length >= kGxfHeaderSize)
                hr = OwnCode(ParseMap(info, stream), SL_E_GROWING_MAP);
            else
                SkipBody(stream, info);
            break;
        case kGxfPacketMedia:
            hr = ReadMediaPacket(stream, info, &packet);
            stop = true;
            break;
        case kGxfPacketEndOfStream:
            // Bodies are skipped by length, not searched: payload bytes could look like a leader,
            // and a long body would use up the search window.
            SkipBody(stream, info);
            m_endSeen = 1;
            // S_FALSE tells the caller that the clip has ended, with no packet.
            hr = S_FALSE;
            stop = true;
            break;
        default:
            SkipBody(stream, info);
            break;
        }
        // Tested before stop, so an abort outranks a packet that was just read.
        if (m_abort)
            return SL_E_ABORTED;
        if (stop || FAILED(hr))
            return hr;
    }
}

void CGxfParserLight::AllocatePackets()
{
    for (size_t i = 0; i < kPacketCount; ++i) {
        CComPtr<IGxfMediaPacket> packet;
        // A packet and its buffer are made together and reused for the whole clip. Failures are
        // thrown for Open to catch, which then clears both lists.
        HRESULT hr = CreateGxfMediaPacket(&packet);
        if (FAILED(hr))
            throw hr;
        hr = CreateVekCoreBuffer(__FILE__, __LINE__, GxfMediaPacketOf(packet)->buffer.ReceiveVoid());
        if (FAILED(hr))
            throw hr;
        // This second list keeps a reference while a packet is out of the free list.
        m_allPackets.push_back(packet);
        m_freePackets.push_back(packet);
    }
}

HRESULT CGxfParserLight::ReturnMediaPacket(IGxfMediaPacket* packet)
{
    // The list takes a reference of its own; the caller's stays with the caller.
    m_freePackets.push_back(CComPtr<IGxfMediaPacket>(packet));
    return S_OK;
}

HRESULT CGxfParserLight::ReadMediaPacket(CByteStream& stream, const GxfPacketInfo& info, IGxfMediaPacket** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_freePackets.empty())
        return SL_E_NO_FREE_BUFFER;
    // Taken from the front while returned packets join at the back, so the one that has been free
    // longest is used first.
    CComPtr<IGxfMediaPacket> packet = std::move(m_freePackets.front());
    m_freePackets.pop_front();

    HRESULT hr = S_OK;
    try {
        hr = FillMediaPacket(stream, info, *GxfMediaPacketOf(packet));
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (CException* e) {
        e->Delete();
        hr = SL_E_MEDIA_PACKET_READ;
    }
    // S_FALSE, for data that ended inside the packet, is a success code but has no complete
    // packet. It takes the same way as a failure: back to the free list, so the pool doesn't
    // shrink.
    if (hr == S_OK) {
        *out = packet.Detach();
        return S_OK;
    }
    m_freePackets.push_back(std::move(packet));
    return hr;
}

HRESULT CGxfParserLight::FillMediaPacket(CByteStream& stream, const GxfPacketInfo& info, CGxfMediaPacket& packet)
{
    // Kept so that the skip below lands right after the 16 preamble bytes, counted from where they
    // began.
    const ULONGLONG preambleStart = stream.GetPosition();
    packet.info = info;
    // The preamble in one read, so that a short one shows; its fields as
    // the typed reads give them, the field information in the file's order.
    const BYTE* preamble = nullptr;
    if (stream.Read(kGxfPreambleSize, &preamble) < kGxfPreambleSize)
        return S_FALSE;
    packet.mediaType = preamble[0];
    packet.trackNumber = preamble[1];
    packet.mediaFieldNumber = BigEndian32(preamble + 2);
    packet.fieldInformation = LittleEndian32(preamble + 6);
    packet.timeLineFieldNumber = BigEndian32(preamble + 10);
    packet.flags = preamble[14];
    packet.reservedByte = preamble[15];
    stream.Skip(static_cast<LONGLONG>(preambleStart + kGxfPreambleSize - stream.GetPosition()));

    // Needs mediaType from the preamble just read. The packet is a reused one, so its kind and
    // unit size are still those of its last use.
    packet.SetKindFromMediaType();

    // Must come before the subtraction, which would wrap for a length below 32. A length of
    // exactly 32 is a packet with no payload.
    if (info.length < kGxfHeaderSize + kGxfPreambleSize || info.length > kGxfMaxMediaPacket)
        return SL_E_MEDIA_PACKET_SHORT;
    // For the reserve below, 70,000 bytes round up to 131,072, and 10 bytes take the least step of
    // 65,536. The limit just tested keeps the rounded size at 16 MiB or less.
    const DWORD payloadLength = info.length - kGxfHeaderSize - kGxfPreambleSize;

    // The pool's buffers take packets of every size in turn: each grows in
    // steps of powers of two, not again for every larger packet.
    HRESULT hr = packet.buffer->Reserve(std::bit_ceil(std::max(payloadLength, kPacketRoomStep)));
    if (SUCCEEDED(hr))
        hr = packet.buffer->SetSize(payloadLength);
    if (FAILED(hr))
        return hr;
    BYTE* into = packet.buffer->GetData();
    const BYTE* payload = nullptr;
    // A short read means that the data ended inside the packet, which is reported as S_FALSE, not
    // as an error.
    if (stream.Read(payloadLength, &payload) < payloadLength)
        return S_FALSE;
    CopyMemoryAligned8(into, payload, payloadLength);
    return S_OK;
}

HRESULT CGxfParserLight::ParseMap(const GxfPacketInfo& info, CByteStream& stream)
{
    // The map's payload as the packet holds it: nothing behind the packet
    // is read as map data.
    GxfMap map;
    try {
        const ULONGLONG end = info.start + info.length;
        const ULONGLONG at = stream.GetPosition();
        // A length that ends before the current position gives size 0, not a wrapped one.
        // ReadGxfMap then returns before it touches the null payload.
        const UINT size = end > at ? static_cast<UINT>(std::min<ULONGLONG>(end - at, kGxfMaxMapPayload)) : 0;
        const BYTE* payload = nullptr;
        const UINT got = size > 0 ? stream.Read(size, &payload) : 0;
        map = ReadGxfMap(payload, got);
        // Passes what lies beyond the largest usable payload, so the stream stands at the next
        // packet. After a short read there is nothing left to pass.
        if (got == size && end > stream.GetPosition())
            stream.Skip(static_cast<LONGLONG>(end - stream.GetPosition()));
    } catch (CException* e) {
        // What was read before the error is still applied: an empty map if the read failed, the
        // full one if just the skip did.
        e->Delete();
    }
    ApplyMap(map);
    return S_OK;
}

void CGxfParserLight::ApplyMap(const GxfMap& map)
{
    IVekCoreVideoFormat& video = *m_videoFormat;
    IVekCoreAudioFormat& audio = *m_audioFormat;
    // Larger than any track number of a map, so the first audio track replaces it. It stays when
    // the map has no audio.
    DWORD firstAudio = 0x7FFFFFFF;
    DWORD audioTracks = 0;
    struct AudioTrack {
        DWORD number;
        BYTE bits;
    };
    std::vector<AudioTrack> audioBits;
    for (const GxfTrackRecord& track : map.tracks) {
        switch (GxfClassOf(track.mediaType)) {
        case GxfTrackClass::Video: {
            m_videoType = track.mediaType;
            const GxfVideoType type = GxfVideoTypeOf(track.mediaType);
            DWORD numerator = type.rateNumerator, denominator = type.rateDenominator;
            // An unknown code returns false and leaves the type's default rate in place.
            GxfFrameRate(track.frameRateCode, &numerator, &denominator);
            const bool oneField = track.fieldsPerFrame == 1;
            // The first map is applied before the UMF could set m_dvcam, so the DVCAM code is
            // chosen here for later maps.
            video.SetFourCC(m_dvcam ? type.fourCCDvcam : type.fourCC);
            if (type.sized) {
                LONG width = 720;
                LONG height = type.height;
                if (type.hd) {
                    // An nl16 of 45 gives 720 lines and a width of 1280; 30 gives 480 lines and
                    // 720. Any other value is taken as 1920 by 1080, so 68, which is 1088 coded
                    // lines, comes out as 1080.
                    height = LONG { track.mpeg.nl16 } * 16;
                    if (height == 720)
                        width = 1280;
                    else if (height != 480)
                        width = 1920, height = 1080;
                } else if (!type.dv) {
                    // For MPEG in standard definition the auxiliary text comes first, then the
                    // track's line count, then the type's own height. An nl16 of 32 gives 512
                    // lines.
                    if (track.mpeg.nl16 != 0)
                        height = LONG { track.mpeg.nl16 } * 16;
                    else if (track.linesPerFrame != 0)
                        height = static_cast<LONG>(track.linesPerFrame);
                }
                video.SetFrameSize(width, height);
                // The DV rows have no aspect, so a 16:9 set for them by ApplyUmf survives a later
                // map.
                if (type.aspectX != 0)
                    video.SetAspectRatio(type.aspectX, type.aspectY);
            }
            if (numerator != 0)
                video.SetFrameRate(numerator, denominator);
            video.SetBitCount(24);
            // Must be set before the frame count is worked out below, which reads it back to tell
            // fields from frames.
            video.SetFieldOrder(!type.sized || oneField ? kVekCoreOneFieldPerFrame : type.dv ? 1 : 0);
            break;
        }
        case GxfTrackClass::Audio: {
            m_audioType = track.mediaType;
            firstAudio = std::min(firstAudio, track.number);
            ++audioTracks;
            const LONG bits = GxfAudioBits(track.mediaType);
            audioBits.push_back({ track.number, static_cast<BYTE>(bits) });
            audio.SetFormatName(GxfAudioName(track.mediaType));
            audio.SetBitsPerSample(bits);
            audio.SetSampleRate(48000);
            break;
        }
        case GxfTrackClass::Timecode:
            m_timecodeType = track.mediaType;
            // Byte 3 is the hours byte. An invalid code is not stored; if the format then still
            // has none, ApplyUmf takes the mark-in time code.
            if ((track.auxiliary[3] & kGxfTimecodeInvalid) == 0)
                video.SetTimecode(GxfTimecodeWordOf(track.auxiliary));
            break;
        case GxfTrackClass::None:
            break;
        }
    }
    m_firstAudioTrack = firstAudio;
    audio.SetChannelCount(static_cast<LONG>(audioTracks));
    // The converters take at most kGxfMaxAudioTracks tracks; a number the
    // map lacks has no bits.
    for (DWORD i = 0; i < std::min<DWORD>(audioTracks, kGxfMaxAudioTracks); ++i) {
        // Slot i belongs to track firstAudio + i, whatever the order in the map. Tracks 3 and 2
        // with 16 and 24 bits give the slots 24 and 16.
        const auto found = std::find_if(audioBits.begin(), audioBits.end(),
            [&](const AudioTrack& track) { return track.number == firstAudio + i; });
        m_audioBits[i] = found != audioBits.end() ? found->bits : 0;
    }
    // Replaces the value left by the last track in the loop with that of the lowest-numbered one.
    audio.SetBitsPerSample(m_audioBits[0]);

    LONGLONG frames = 0;
    // A last field before the first would wrap the subtraction below, so the count is then 0, as
    // it is when a field is missing.
    if (!(m_growing && !m_stream->CanSeek()) && map.hasFirstField && map.hasLastField
        && map.lastField >= map.firstField) {
        LONG fieldOrder = 0;
        video.GetFieldOrder(&fieldOrder);
        const DWORD fields = map.lastField - map.firstField;
        // Fields 0 to 600 make 300 frames, or 600 when a frame is one field.
        frames = fieldOrder == kVekCoreOneFieldPerFrame ? fields : fields / 2;
    }
    video.SetFrameCount(frames);
}

HRESULT CGxfParserLight::ParseUmf(CByteStream& stream)
{
    try {
        CComPtr<IVekCoreBuffer> buffer;
        HRESULT hr = CreateVekCoreBuffer(__FILE__, __LINE__, buffer.ReceiveVoid());
        if (FAILED(hr))
            throw hr;
        bool started = false;
        DWORD total = 0;
        DWORD collected = 0;
        for (;;) {
            // The data may be spread over several packets, each with a flag and a length before
            // its part. Flag 1 opens the data, 2 closes it and 3 does both; any other value is a
            // part in between.
            const BYTE flag = stream.ReadByte();
            DWORD length = stream.ReadU32BE();
            if (flag == 1 || flag == 3) {
                if (length < 4)
                    return SL_E_UMF_OR_EXPORT_BEGIN;
                total = stream.ReadU32(FALSE);
                // ApplyUmf reads a preamble of this size without a further test.
                if (total < kGxfUmfPreambleSize)
                    return E_FAIL;
                if (total > kGxfMaxUmfData)
                    return SL_E_UMF_OR_EXPORT_BEGIN;
                hr = buffer->SetSize(total);
                if (FAILED(hr))
                    throw hr;
                // The total is itself the first word of the data. It is put back because the
                // offsets in the preamble count from there.
                std::memcpy(buffer->GetData(), &total, 4);
                collected = 4;
                // The part's length included the total: with 600 declared, 596 bytes are still to
                // come and collected reaches 600.
                length -= 4;
                started = true;
            } else if (!started) {
                // Without an opening part neither the total nor the buffer's size is known.
                return SL_E_UMF_OR_EXPORT_BEGIN;
            }
            // Data beyond the declared total has no place.
            if (length > total - collected)
                return SL_E_UMF_OR_EXPORT_BEGIN;
            const BYTE* data = nullptr;
            if (length > 0 && stream.Read(length, &data) < length)
                return SL_E_UMF_OR_EXPORT_BEGIN;
            if (length > 0)
                std::memcpy(buffer->GetData() + collected, data, length);
            collected += length;
            if (flag == 2 || flag == 3)
                break;
            if (FindGxfLeader(stream, kGxfLeaderWindow) != 0)
                return SL_E_UMF_OR_EXPORT_BEGIN;
            // Called for its effect on the stream, which then stands at the next part's flag.
            ReadGxfPacketHeader(stream);
        }
        // Damage inside the data shows as an HRESULT thrown by the cursor, which the handler below
        // returns as it is.
        ApplyUmf(buffer->GetData(), total);
    } catch (HRESULT thrown) {
        return thrown;
    } catch (CException* e) {
        e->Delete();
        return SL_E_UMF_READ;
    }
    return S_OK;
}

void CGxfParserLight::ApplyUmf(const BYTE* data, DWORD size)
{
    UmfCursor cursor(data, size);
    // Twelve words of 4 bytes are the 48 of kGxfUmfPreambleSize, whose presence ParseUmf has
    // checked.
    DWORD preamble[12];
    for (DWORD& word : preamble)
        word = cursor.ReadU32();
    const DWORD total = preamble[0];
    const DWORD trackCount = preamble[2];
    const DWORD mediaOffset = preamble[6];
    const DWORD userOffset = preamble[8];
    const DWORD userSize = preamble[9];

    const DWORD attributes = cursor.ReadU32();
    cursor.Skip(16); // longest and shortest track, mark in and out
    const DWORD markInTimecode = cursor.ReadU32();
    cursor.Skip(4 + 16 + 2);
    // The values read here are not used; the reads just move the cursor on.
    cursor.ReadU16(); // audio tracks
    cursor.ReadU16(); // time-code tracks
    cursor.Skip(2);
    cursor.ReadU16(); // MPEG tracks

    DWORD timecode = 0;
    m_videoFormat->GetTimecode(&timecode);
    // A time code from the map takes precedence; the mark-in fills the gap when the map gave none.
    if (timecode == kVekCoreNoTimecode) {
        // Undoes the little-endian read, so that the bytes stand in the file's order again, with
        // the fields first.
        const BYTE bytes[4] = { BYTE(markInTimecode), BYTE(markInTimecode >> 8), BYTE(markInTimecode >> 16),
            BYTE(markInTimecode >> 24) };
        m_videoFormat->SetTimecode(GxfTimecodeWordOf(bytes));
    }

    constexpr DWORD kMediaDescriptionSize = 160;
    constexpr DWORD kTypeAt = 112;
    constexpr DWORD kSpecificAt = 128;
    // MoveTo goes forward only, and the cursor stands at 102 by now: a smaller media offset throws
    // E_FAIL.
    cursor.MoveTo(mediaOffset);
    for (DWORD i = 0; i < trackCount; ++i) {
        // Take throws when the block would pass the data, so a damaged track count ends here and
        // not beyond the buffer. The part from 128 on has 32 bytes, enough for the highest index
        // used, 20.
        const BYTE* description = cursor.Take(kMediaDescriptionSize);
        const BYTE* specific = description + kSpecificAt;
        const DWORD trackType = DWORD { description[kTypeAt] } | DWORD { description[kTypeAt + 1] } << 8
            | DWORD { description[kTypeAt + 2] } << 16 | DWORD { description[kTypeAt + 3] } << 24;
        switch (trackType) {
        case 4:
        case 7:
        case 9:
            // Words 4, 5 and 6 of the block: I, P and B pictures per GOP.
            m_iPictures = specific[12];
            m_pPictures = specific[16];
            m_bPictures = specific[20];
            break;
        case 5:
            if (specific[0] & 0x20) {
                // Tells ApplyMap to use the DVCAM code in the maps that are still to come.
                m_dvcam = 1;
                m_videoFormat->SetFourCC(GxfFourCC("RJQA"));
            }
            // Type 5 needs the aspect test as well.
            [[fallthrough]];
        case 6:
            if (specific[0] & 0x80)
                m_videoFormat->SetAspectRatio(16, 9);
            break;
        default:
            break;
        }
    }

    cursor.MoveTo(userOffset);
    for (ULONGLONG used = 0; used < userSize;) {
        const DWORD entry = cursor.ReadU32();
        // An entry's length counts its own 4 bytes, which are already read. A value below 4 would
        // ask for a step backwards.
        if (entry < 16)
            throw HRESULT { E_FAIL };
        cursor.Skip(LONGLONG { entry } - 4);
        used += entry;
    }

    const ULONGLONG end = std::min<ULONGLONG>(total, size);
    // The movie text is optional: data that ends with the user entries is complete without it.
    if (cursor.GetOffset() < end) {
        cursor.Skip(8);
        const DWORD textSize = cursor.ReadU32();
        cursor.Skip(4);
        // The minimum keeps the difference from wrapping.
        const ULONGLONG left = end - std::min(end, cursor.GetOffset());
        // The declared size serves as a test of plausibility; what is taken is everything left,
        // cut to whole UTF-16 units. With 101 bytes left, 100 are taken and give 50 units.
        if (textSize <= left && left >= 2) {
            // The text ends at its NUL or at the end of the data.
            const BYTE* bytes = cursor.Take(left & ~ULONGLONG { 1 });
            std::u16string text(static_cast<size_t>(left / 2), u'\0');
            // Copied as bytes because the text may start at an odd address, where it can't be read
            // as char16_t.
            std::memcpy(text.data(), bytes, text.size() * 2);
            text.resize(std::min(text.find(u'\0'), text.size()));
            // The result is not looked at, so a movie text that can't be read doesn't fail the
            // opening.
            if (!text.empty() && text[0] == u'<')
                ParseMovieXml(text.c_str());
        }
    }
    // Comes after the movie text on purpose of order: with any of these bits set the clip counts
    // as growing, even if the text has just said DoneConstruction.
    if (attributes & 0xE0800000)
        m_growing = 1;
}

HRESULT CGxfParserLight::ParseMovieXml(LPCWSTR text)
{
    try {
        CXmlLib xml;
        if (FAILED(xml.LoadXml(text)))
            throw SL_E_MOVIE_XML_LOAD;
        const CString construction = xml.GetAttribute(u"XML/Data/Movie/Attributes", u"Construction");
        // Any other value, or none, leaves m_growing as it was.
        if (construction.CompareNoCase(u"DoneConstruction") == 0)
            m_growing = 0;
        else if (construction.CompareNoCase(u"CodecConstruction") == 0
            || construction.CompareNoCase(u"CopyConstruction") == 0
            || construction.CompareNoCase(u"RestoreConstruction") == 0)
            m_growing = 1;
        // Read after the construction state, so a failure here leaves m_growing already updated.
        m_movieId = ReadGxfMovieId(xml.GetAttribute(u"XML/Data/Movie", u"MovieId"));
    } catch (HRESULT thrown) {
        return thrown == SL_E_MOVIE_XML_LOAD ? thrown : SL_E_MOVIE_XML;
    } catch (CException* e) {
        e->Delete();
        return SL_E_MOVIE_XML;
    }
    return S_OK;
}
