/*
 * Turns the media packets pumped by the parser into video and audio units for the converter. The
 * processor opens the parser, picks a DV or MPEG co-processor from the video type found in the
 * clip, and passes later calls on to it. The co-processor keeps a fixed pool of units: a read
 * takes packets until one completes a unit, and the caller gives the unit back through
 * ReleaseUnit, which also returns its packets to the parser. Open must succeed before units can be
 * read, and units held too long stall both pools. Abort reaches the parser through a pointer that
 * is swapped atomically.
 */
#include "serverlink/engine/GxfProcessor.h"

#include "serverlink/engine/DvCoProcessor.h"
#include "serverlink/engine/MpegCoProcessor.h"

#include "platform/base/WinError.h"
#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/Timecode.h"
#include "skinlib/VekCoreLoaders.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <new>

namespace {

// Media types that OnAudioPacket accepts. The two PCM types take the same path; the sample width
// comes from the packet's unitSize, not from the type.
constexpr BYTE kPcm24 = 9;
constexpr BYTE kPcm16 = 10;
constexpr BYTE kAc3 = 17;
// The validity bitmap after a time-code packet's entries.
constexpr DWORD kTimecodeBitmapSize = 64;
// The bitmap's 512 bits stand for one entry each, so at most 4096 bytes of entries can be marked
// valid.
constexpr DWORD kTimecodeEntrySize = 8;
// A bit of m_flags: when set, FinishPcmUnit leaves the tracks in their packets and does not
// interleave them.
constexpr DWORD kMxfOutput = 2;

} // namespace

// A packet's buffer wins over the unit's own. ReleaseUnit drops it, so a recycled unit falls back
// to its own buffer.
BYTE* CAviPacket::GetData() const
{
    if (sourceBuffer)
        return sourceBuffer->GetData();
    return ownBuffer ? ownBuffer->GetData() : nullptr;
}

// The size of the whole buffer, chosen as in GetData. It is not the unit's count, which is payload
// bytes, or samples for PCM.
DWORD CAviPacket::GetSize() const
{
    if (sourceBuffer)
        return sourceBuffer->GetSize();
    return ownBuffer ? ownBuffer->GetSize() : 0;
}

HRESULT CreateAviPacket(CAviPacket** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new (std::nothrow) CAviPacket();
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The co-processor.

CGxfCoProcessor::CGxfCoProcessor(const boost::shared_ptr<CGxfParserLight>& parser,
    const boost::shared_ptr<CByteStream>& source, DWORD flags)
    : m_parser(parser)
    , m_source(source)
    , m_flags(flags)
{
}

CGxfCoProcessor::~CGxfCoProcessor() { Close(); }

// Fills the pool and takes the formats the parser published. After a failure, the units already
// made stay in m_allUnits until Close releases them.
HRESULT CGxfCoProcessor::Open()
{
    HRESULT result = S_OK;
    try {
        for (size_t k = 0; k < kUnitCount; ++k) {
            CAviPacket* unit = nullptr;
            HRESULT hr = CreateAviPacket(&unit);
            if (FAILED(hr))
                throw hr;
            hr = CreateVekCoreBuffer("GxfProcessor", 255, unit->ownBuffer.ReceiveVoid());
            if (FAILED(hr)) {
                // The unit is in neither list yet, so Close would not find it.
                unit->Release();
                throw hr;
            }
            // m_allUnits owns the creation reference. m_freeUnits holds the same bare pointers
            // without a reference of its own.
            m_allUnits.push_back(unit);
            m_freeUnits.push_back(unit);
        }
        if (m_parser && m_parser->m_videoFormat)
            m_parser->m_videoFormat->HandOut(&m_video);
        if (m_parser && m_parser->m_audioFormat)
            m_parser->m_audioFormat->HandOut(&m_audio);
    } catch (HRESULT) {
        result = SL_E_UNIT_POOL;
    } catch (...) {
        result = SL_E_UNIT_POOL_EXCEPTION;
    }
    // Start with the timecodes from the clip; the switch to computed ones comes when they run out
    // or pile up.
    m_computedTimecodes = 0;
    return result;
}

void CGxfCoProcessor::ReturnPacket(IGxfMediaPacket* packet)
{
    if (m_parser && packet)
        m_parser->ReturnMediaPacket(packet);
}

// The packets go back to the parser while the unit still holds its references, and only then does
// the unit let go of them.
void CGxfCoProcessor::TakeBackPackets(CAviPacket& unit)
{
    for (CComPtr<IGxfMediaPacket>& packet : unit.packets)
        ReturnPacket(packet);
    unit.packets.clear();
}

// The order matters: ReturnPacket does nothing without m_parser, so units and look-ahead give
// their packets back before the parser is let go. A second call finds empty lists and changes
// nothing.
HRESULT CGxfCoProcessor::Close()
{
    m_video.Release();
    m_audio.Release();
    // A unit the converter still holds keeps its own data; the packets it
    // was made of go back to the parser with everyone else's.
    for (CAviPacket* unit : m_allUnits) {
        TakeBackPackets(*unit);
        unit->Release();
    }
    m_allUnits.clear();
    m_freeUnits.clear();
    m_timecodes.clear();
    for (CComPtr<IGxfMediaPacket>& packet : m_lookAhead)
        ReturnPacket(packet);
    m_lookAhead.clear();
    if (m_parser) {
        // The processor holds the parser too, so resetting the pointer alone would not free the
        // packets.
        m_parser->m_allPackets.clear();
        m_parser->m_freePackets.clear();
        m_parser.reset();
    }
    m_source.reset();
    return S_OK;
}

// Loops until a packet completes a unit. The check for a free unit comes before the pump, so no
// packet is taken while the pool is empty. With a null out the unit is made and recycled at once,
// which skips it.
HRESULT CGxfCoProcessor::ReadUnit(IUnknown** out)
{
    while (!m_freeUnits.empty()) {
        CComPtr<IGxfMediaPacket> packet;
        const HRESULT hr = NextPacket(&packet);
        // The end of the clip (1) and Serverlink codes pass unchanged; any other failure becomes
        // SL_E_PACKET_SOURCE.
        if (hr != S_OK)
            return FAILED(hr) && !IsServerlinkCode(hr) ? SL_E_PACKET_SOURCE : hr;
        int result = 0;
        switch (GxfMediaPacketOf(packet)->kind) {
        case GxfPacketKindVideo: result = OnVideoPacket(packet, out); break;
        case GxfPacketKindAudio: result = OnAudioPacket(packet, out); break;
        case GxfPacketKindTimecode: result = OnTimecodePacket(packet, out); break;
        default: result = OnOtherPacket(packet, out); break;
        }
        // Drops only the local reference; a unit, the look-ahead or the parser's queue holds its
        // own.
        packet.Release();
        if (result == kNeedMore)
            continue;
        if (result == kUnitReady)
            return S_OK;
        // Handler failures, such as SL_E_PCM_WIDTH, are folded into one code here.
        return result == kNoFreeUnit ? SL_E_NO_FREE_BUFFER : SL_E_PACKET_HANDLER;
    }
    return SL_E_NO_FREE_BUFFER;
}

// A packet that found no unit earlier comes before anything new from the parser, which keeps the
// clip's order. Detach passes the queue's reference to the caller.
HRESULT CGxfCoProcessor::NextPacket(IGxfMediaPacket** out)
{
    if (!m_lookAhead.empty()) {
        *out = m_lookAhead.front().Detach();
        m_lookAhead.pop_front();
        return S_OK;
    }
    if (!m_parser)
        return E_UNEXPECTED;
    return m_parser->GetNextMediaPacket(out);
}

// The unit must be out of the free queue when it comes here. The reference GiveOut added is not
// dropped; that stays with its holder.
HRESULT CGxfCoProcessor::ReleaseUnit(CAviPacket* unit)
{
    if (!unit)
        return E_INVALIDARG;
    // Let go of the buffer before its packet returns to the parser, which may refill it for the
    // next read.
    unit->sourceBuffer.Release();
    TakeBackPackets(*unit);
    m_freeUnits.push_back(unit);
    return S_OK;
}

GxfCodecInfo CGxfCoProcessor::GetCodecInfo(int) { return {}; }

boost::shared_ptr<CAviHeadersBase> CGxfCoProcessor::BuildAviHeaders(const boost::shared_ptr<CAviHeadersBase>& headers)
{
    headers->Reset();
    headers->Build(m_video, m_audio);
    return headers;
}

// Null when every free unit already holds packets. With A gathering audio in front of B and C, B
// is taken and A stays in front, where OnAudioPacket looks for it.
CAviPacket* CGxfCoProcessor::TakeFreeVideoUnit()
{
    // The front unit may be gathering an audio set (it holds packets
    // already); a video packet between the tracks leaves it whole.
    for (auto it = m_freeUnits.begin(); it != m_freeUnits.end(); ++it) {
        if ((*it)->packets.empty()) {
            CAviPacket* unit = *it;
            m_freeUnits.erase(it);
            return unit;
        }
    }
    return nullptr;
}

// The caller gets a reference on top of the pool's. Without an out pointer the unit goes straight
// back to the free queue.
void CGxfCoProcessor::GiveOut(CAviPacket* unit, IUnknown** out)
{
    if (out) {
        unit->AddRef();
        *out = static_cast<IAviPacket*>(unit);
    } else {
        ReleaseUnit(unit);
    }
}

int CGxfCoProcessor::OnVideoPacket(IGxfMediaPacket* packet, IUnknown** out)
{
    return GiveVideoUnit(packet, out, true);
}

int CGxfCoProcessor::GiveVideoUnit(IGxfMediaPacket* packet, IUnknown** out, bool withTimecode)
{
    CAviPacket* unit = TakeVideoUnit(packet, withTimecode);
    if (!unit)
        return kNoFreeUnit;
    // The frame is not copied. The packet stays in unit->packets, so the parser cannot reuse it
    // until the unit is released.
    unit->sourceBuffer = GxfMediaPacketOf(packet)->buffer;
    GiveOut(unit, out);
    return kUnitReady;
}

CAviPacket* CGxfCoProcessor::TakeVideoUnit(IGxfMediaPacket* packet, bool withTimecode)
{
    CAviPacket* unit = TakeFreeVideoUnit();
    if (!unit) {
        // Kept for the next read, so a shortage of units does not lose the frame.
        m_lookAhead.push_front(CComPtr<IGxfMediaPacket>(packet));
        return nullptr;
    }
    CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
    unit->packets.push_back(CComPtr<IGxfMediaPacket>(packet));
    unit->isVideo = 1;
    unit->ownData = 0;
    if (withTimecode) {
        unit->timecode = NextUnitTimecode();
    } else {
        if (m_timecodes.empty())
            m_computedTimecodes = 1;
        // A unit back from an earlier frame must not keep its timecode.
        unit->timecode = -1;
    }
    // Counted after the timecode is chosen, so the first unit computes with 0 and gets the start
    // timecode itself.
    ++m_videoUnits;
    unit->count = media.GetPayloadLength();
    return unit;
}

// Gathers PCM in the front free unit, one packet per channel, and leaves that unit in the queue
// until the set is full. With 4 channels, three packets return kNeedMore and the fourth completes
// the unit. AC-3 needs no set: each packet is a unit, counted in bytes.
int CGxfCoProcessor::OnAudioPacket(IGxfMediaPacket* packet, IUnknown** out)
{
    CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
    const BYTE type = media.mediaType;
    // A type no unit can be made of: nothing gathers it, and the caller
    // hears of it instead of getting a success without a unit.
    if ((type != kPcm24 && type != kPcm16 && type != kAc3) || m_freeUnits.empty()) {
        ReturnPacket(packet);
        return E_FAIL;
    }
    CAviPacket* unit = m_freeUnits.front();
    unit->packets.push_back(CComPtr<IGxfMediaPacket>(packet));
    unit->isVideo = 0;
    if (type == kAc3) {
        m_freeUnits.pop_front();
        unit->count = media.GetPayloadLength();
        unit->blockSize = 1;
        unit->sourceBuffer = media.buffer;
        unit->ownData = 0;
        GiveOut(unit, out);
        return kUnitReady;
    }
    unit->ownData = 1;
    // Without an audio format this stays 0, so the first packet already completes the set.
    LONG channels = 0;
    if (m_audio)
        m_audio->GetChannelCount(&channels);
    if (static_cast<LONGLONG>(unit->packets.size()) < channels)
        return kNeedMore;
    m_freeUnits.pop_front();
    return FinishPcmUnit(*unit, out);
}

// The last packet's sizes stand for the whole set. A payload of 4800 bytes with 3-byte samples
// gives 1600 samples, and two packets make a block of 6 bytes. Bytes beyond the last full sample
// are not counted.
int CGxfCoProcessor::FinishPcmUnit(CAviPacket& unit, IUnknown** out)
{
    const CGxfMediaPacket& last = *GxfMediaPacketOf(unit.packets.back());
    const DWORD sampleBytes = last.unitSize;
    const DWORD samples = last.GetPayloadLength() / sampleBytes;
    const DWORD channels = static_cast<DWORD>(unit.packets.size());
    unit.count = samples;
    unit.blockSize = sampleBytes * channels;
    HRESULT hr = S_OK;
    if (!(m_flags & kMxfOutput)) {
        try {
            hr = InterleavePcm(unit, sampleBytes, samples, channels);
        } catch (...) {
            hr = E_FAIL;
        }
    }
    unit.ownData = 1;
    if (FAILED(hr)) {
        // Puts the unit and its packets back into circulation, since the caller gets nothing to
        // release.
        ReleaseUnit(&unit);
        return hr;
    }
    GiveOut(&unit, out);
    return kUnitReady;
}

HRESULT CGxfCoProcessor::InterleavePcm(CAviPacket& unit, DWORD sampleBytes, DWORD samples, DWORD channels)
{
    LONG bits = 0;
    if (m_audio)
        m_audio->GetBitsPerSample(&bits);
    // The format and the packet must agree on the width: 24 bits go with 3 bytes, 16 bits with 2.
    if ((bits != 16 && bits != 24) || static_cast<DWORD>(bits) != 8 * sampleBytes)
        return SL_E_PCM_WIDTH;
    // Bounds the index into sources below.
    if (channels > kGxfMaxAudioTracks)
        return E_FAIL;
    const DWORD payload = GxfMediaPacketOf(unit.packets.back())->GetPayloadLength();
    const DWORD firstTrack = m_parser ? m_parser->m_firstAudioTrack : 0;
    const BYTE* sources[kGxfMaxAudioTracks] {};
    for (DWORD i = 0; i < channels; ++i) {
        // The track number comes from the file: it must name one of the
        // packets of the set, and every track must carry as many bytes.
        const DWORD track = GxfMediaPacketOf(unit.packets[i])->trackNumber;
        // Used as an index into the set. With first track 4 and two channels, tracks 4 and 5 give
        // 0 and 1; track 6 gives 2 and fails.
        const DWORD t = track - firstTrack;
        if (track < firstTrack || t >= channels)
            return E_FAIL;
        const CGxfMediaPacket& source = *GxfMediaPacketOf(unit.packets[t]);
        // The copy loop reads the same number of bytes from every source, so a shorter track would
        // be read past its end.
        if (source.GetPayloadLength() != payload)
            return E_FAIL;
        sources[i] = source.GetPayload();
    }
    // Multiplied in 64 bits, so a large product meets the limit check instead of wrapping. 3
    // bytes, 1600 samples and 2 channels give 9600.
    const ULONGLONG total = ULONGLONG { sampleBytes } * samples * channels;
    if (total > kVekCoreMaxBufferSize || !unit.ownBuffer || FAILED(unit.ownBuffer->SetSize(static_cast<DWORD>(total))))
        return E_FAIL;
    BYTE* to = unit.ownBuffer->GetData();
    // One sample from each source in turn: with two channels of 3 bytes, bytes 0 to 2 come from
    // the first, 3 to 5 from the second, 6 to 8 from the first again.
    for (DWORD n = 0; n < samples; ++n) {
        for (DWORD i = 0; i < channels; ++i) {
            std::memcpy(to, sources[i], sampleBytes);
            to += sampleBytes;
            sources[i] += sampleBytes;
        }
    }
    return S_OK;
}

// Queues the entries marked valid for NextUnitTimecode. Their values are copied, so the packet
// goes back at once and no unit is made.
int CGxfCoProcessor::OnTimecodePacket(IGxfMediaPacket* packet, IUnknown**)
{
    // Too many unused timecodes: computed ones take over, and later packets are no longer read.
    if (m_timecodes.size() > kMaxQueuedTimecodes)
        m_computedTimecodes = 1;
    const CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
    const DWORD length = media.GetPayloadLength();
    if (!m_computedTimecodes && length > kTimecodeBitmapSize) {
        const BYTE* payload = media.GetPayload();
        const DWORD entriesEnd = length - kTimecodeBitmapSize;
        const BYTE* bitmap = payload + entriesEnd;
        for (DWORD w = 0; w < kTimecodeBitmapSize / 4; ++w) {
            const BYTE* p = bitmap + 4 * w;
            // Little-endian, so bit b of word w stands for entry 32 * w + b. Bit 3 of word 1 is
            // entry 35, at offset 280.
            const DWORD word = DWORD { p[0] } | DWORD { p[1] } << 8 | DWORD { p[2] } << 16 | DWORD { p[3] } << 24;
            for (DWORD b = 0; b < 32; ++b) {
                const DWORD offset = (32 * w + b) * kTimecodeEntrySize;
                // A bit may be set for an entry the packet has no room for; reading it would run
                // into the bitmap.
                if (!(word >> b & 1) || offset + kTimecodeEntrySize > entriesEnd)
                    continue;
                DWORD bcd = 0, userBits = 0;
                ConvertGxfTimecode(payload + offset, &bcd, &userBits);
                // User bits in the upper half, BCD timecode in the lower, the same layout
                // NextUnitTimecode returns.
                m_timecodes.push_back(ULONGLONG { userBits } << 32 | bcd);
            }
        }
    }
    ReturnPacket(packet);
    return kNeedMore;
}

int CGxfCoProcessor::OnOtherPacket(IGxfMediaPacket* packet, IUnknown**)
{
    ReturnPacket(packet);
    return kNeedMore;
}

// Takes the oldest queued timecode, or computes one from the format's start timecode and the
// number of units so far. Returns -1 when there is no usable start.
LONGLONG CGxfCoProcessor::NextUnitTimecode()
{
    if (m_timecodes.empty())
        m_computedTimecodes = 1;
    if (!m_computedTimecodes) {
        const ULONGLONG value = m_timecodes.front();
        m_timecodes.pop_front();
        // Unless the format has one field per frame, one value serves the unit and the rest are
        // dropped. The next unit then needs a new timecode packet first, or computing takes over.
        if (!m_timecodes.empty() && (!m_video || m_video->GetFieldOrderCode() != kVekCoreOneFieldPerFrame))
            m_timecodes.clear();
        return static_cast<LONGLONG>(value);
    }
    DWORD start = kVekCoreNoTimecode, num = 0, den = 0;
    if (m_video) {
        m_video->GetTimecode(&start);
        m_video->GetFrameRate(&num, &den);
    }
    if (start == kVekCoreNoTimecode)
        return -1;
    // Bit 6 of the BCD start is the drop-frame flag; the result is written with the same counting.
    const LONG drop = (start >> 6) & 1;
    const LONG first = BcdTimecodeToFrames(start, num, den);
    if (first == kInvalidFrameCount)
        return -1;
    // m_videoUnits also counts units that had a queued timecode, so the computed value fits the
    // unit's place in the clip. At 25 frames per second, start 01:00:00:00 is 90000; after ten
    // units it is 90010, or 01:00:00:10.
    LONG frames = first + static_cast<LONG>(static_cast<DWORD>(m_videoUnits));
    frames = WrapFrames24h(frames, num, den, drop);
    const DWORD bcd = FramesToBcdTimecode(frames, drop, num, den);
    // All ones stand where a queued timecode has its user bits.
    return static_cast<LONGLONG>(ULONGLONG { 0xFFFFFFFF } << 32 | bcd);
}

// The processor.

DWORD ApplicationMxfSetting()
{
    IServerlinkApp* app = GetServerlinkApp();
    return app != nullptr ? app->Settings().MXF : 1;
}

// Types without a co-processor give None; Open then reports SL_E_NO_VIDEO for type 0 and
// SL_E_VIDEO_TYPE for the others.
GxfCoProcessorKind CoProcessorKindOf(DWORD videoType)
{
    switch (videoType) {
    case 13: case 14: case 15: case 16: return GxfCoProcessorKind::Dv;
    case 11: case 12: case 20: return GxfCoProcessorKind::Mpeg;
    default: return GxfCoProcessorKind::None;
    }
}

CGxfProcessor::CGxfProcessor(const boost::shared_ptr<CByteStream>& source, DWORD flags)
    : m_source(source)
    , m_flags(flags)
{
}

CGxfProcessor::~CGxfProcessor() { Close(); }

boost::shared_ptr<CGxfCoProcessor> CGxfProcessor::CreateCoProcessor(GxfCoProcessorKind kind,
    const boost::shared_ptr<CGxfParserLight>& parser)
{
    switch (kind) {
    case GxfCoProcessorKind::Dv: return boost::make_shared<CGxfDvCoProcessor>(parser, m_source, m_flags);
    case GxfCoProcessorKind::Mpeg: return boost::make_shared<CGxfMpegCoProcessor>(parser, m_source, m_flags);
    default: return {};
    }
}

HRESULT CGxfProcessor::Open()
{
    auto parser = boost::make_shared<CGxfParserLight>();
    // Published before the open, so Abort on another thread can already reach this parser.
    boost::atomic_store(&m_parser, parser);
    HRESULT hr = parser->Open(m_source);
    // An abort that came during the open (which starts with a clear flag)
    // still holds.
    if (m_abort)
        parser->m_abort = true;
    // A result of 1 from the parser is not a failure; the video type then decides whether the open
    // goes on.
    if (FAILED(hr))
        return hr;
    const DWORD videoType = parser->m_videoType;
    const GxfCoProcessorKind kind = CoProcessorKindOf(videoType);
    if (kind != GxfCoProcessorKind::None) {
        if (boost::shared_ptr<CGxfCoProcessor> coProcessor = CreateCoProcessor(kind, parser))
            m_coProcessor = coProcessor;
    }
    if (!m_coProcessor)
        return videoType == 0 ? SL_E_NO_VIDEO : SL_E_VIDEO_TYPE;
    return m_coProcessor->Open();
}

HRESULT CGxfProcessor::ReadUnit(IUnknown** out)
{
    return m_coProcessor ? m_coProcessor->ReadUnit(out) : SL_E_NO_HOST_OR_COPROCESSOR;
}

HRESULT CGxfProcessor::ReleaseUnit(CAviPacket* unit)
{
    return m_coProcessor ? m_coProcessor->ReleaseUnit(unit) : SL_E_NO_HOST_OR_COPROCESSOR;
}

// The pointer is borrowed: the co-processor's reference keeps the parser alive, and Close ends
// that.
HRESULT CGxfProcessor::GetMaterialInfo(const CGxfParserLight** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_coProcessor || !m_coProcessor->m_parser)
        return E_FAIL;
    *out = m_coProcessor->m_parser.get();
    return S_OK;
}

// Success does not promise a description; a format the clip lacks leaves its pointer null.
HRESULT CGxfProcessor::GetDescriptions(IVekCoreVideoDescription** video, IVekCoreAudioDescription** audio)
{
    if (!m_coProcessor)
        return SL_E_NO_HOST_OR_COPROCESSOR;
    if (video) {
        *video = nullptr;
        if (m_coProcessor->m_video)
            m_coProcessor->m_video->HandOut(video);
    }
    if (audio) {
        *audio = nullptr;
        if (m_coProcessor->m_audio)
            m_coProcessor->m_audio->HandOut(audio);
    }
    return S_OK;
}

boost::shared_ptr<CAviHeadersBase> CGxfProcessor::GetAviHeaders()
{
    return m_coProcessor ? m_coProcessor->GetAviHeaders() : boost::shared_ptr<CAviHeadersBase>();
}

GxfCodecInfo CGxfProcessor::GetCodecInfo() { return m_coProcessor ? m_coProcessor->GetCodecInfo(2) : GxfCodecInfo {}; }

// The co-processor closes first, as it hands its packets back to the parser. The pointer is
// cleared atomically because Abort may be loading it.
HRESULT CGxfProcessor::Close()
{
    if (m_coProcessor)
        m_coProcessor->Close();
    m_coProcessor.reset();
    boost::atomic_store(&m_parser, boost::shared_ptr<CGxfParserLight>());
    m_source.reset();
    return S_OK;
}

// Sets the processor's flag before looking for the parser. An abort that finds no parser yet is
// then still passed on by Open, and the loaded pointer keeps the parser alive if Close runs
// meanwhile.
void CGxfProcessor::Abort()
{
    m_abort = true;
    if (boost::shared_ptr<CGxfParserLight> parser = boost::atomic_load(&m_parser))
        parser->m_abort = true;
}

// Needs both the end of the clip and enough frames: with 250 declared, 249 fails and 250 passes.
// Without a video description 0 frames are declared, so the end mark alone decides.
bool ClipIsWhole(const CGxfParserLight& clip, IVekCoreVideoDescription* video, LONGLONG frames)
{
    if (!clip.m_endSeen)
        return false;
    const LONGLONG declared = video != nullptr ? video->GetFrameCount() : 0;
    return frames >= declared;
}
