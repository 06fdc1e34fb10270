/*
 * Turns the pictures of an MPEG clip into output units, after a short read-ahead that settles what
 * the later steps rely on. Open runs the base's open first, then queues packets while
 * CheckVideoPacket fills the video description, the stored sequence start and the first picture's
 * record. OnVideoPacket later either forwards a packet or has FillAviFrame build the frame in the
 * unit's own buffer, where the stored start is put before a picture that lacks one. GetCodecInfo
 * answers from the record, so it has nothing to give before the read-ahead.
 */
#include "serverlink/engine/MpegCoProcessor.h"

#include "serverlink/engine/ResultCodes.h"
#include "skinlib/VekCoreLoaders.h"

#include <boost/make_shared.hpp>

#include <cstring>

namespace {

constexpr DWORD kAc3 = 17;
constexpr DWORD kCompressed24 = 18;
constexpr BYTE kPredicted = 2;
constexpr BYTE kBidirectional = 3;
constexpr DWORD kAviOutput = 1;

void Put32(BYTE* at, DWORD value)
{
    // Shifting fixes the order at low byte first, whatever the alignment of the target.
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
    at[2] = static_cast<BYTE>(value >> 16);
    at[3] = static_cast<BYTE>(value >> 24);
}

} // namespace

HRESULT CGxfMpegCoProcessor::Open()
{
    HRESULT hr = CGxfCoProcessor::Open();
    if (FAILED(hr))
        return hr;
    if (!m_parser)
        return E_UNEXPECTED;
    try {
        if (m_parser->m_audioType == kAc3 || m_parser->m_audioType == kCompressed24)
            return SL_E_COMPRESSED_AUDIO;
        int pictures = 0;
        hr = S_OK;
        // Packets of each kind use up a round, so the loop can end after 32 of them with fewer
        // than two pictures seen.
        for (int k = 0; k < kMaxReadAhead && pictures < kPicturesInspected; ++k) {
            CComPtr<IGxfMediaPacket> packet;
            hr = m_parser->GetNextMediaPacket(&packet);
            if (hr != S_OK || !packet)
                break;
            const GxfPacketKind kind = GxfMediaPacketOf(packet)->kind;
            if (kind == GxfPacketKindVideo) {
                const HRESULT checked = CheckVideoPacket(packet, pictures++);
                if (FAILED(checked)) {
                    // The refused packet is not in the look-ahead queue yet, so it has to go back
                    // to the parser here.
                    ReturnPacket(packet);
                    hr = IsServerlinkCode(checked) ? checked : SL_E_VIDEO_CHECK;
                    break;
                }
                m_lookAhead.push_back(packet);
            } else if (kind == GxfPacketKindTimecode && m_timecodes.empty()) {
                // Queues the values and gives the packet back.
                OnTimecodePacket(packet, nullptr);
            } else {
                // Audio, and time-code packets that come once values are queued, keep their place
                // among the pictures.
                m_lookAhead.push_back(packet);
            }
        }
        // A clip of a single picture ends the loop with S_FALSE and pictures at 1, which is still
        // a good open.
        if (hr == S_FALSE && pictures > 0)
            hr = S_OK;
        if (m_timecodes.empty())
            m_computedTimecodes = 1;
        return hr;
    } catch (HRESULT thrown) {
        return thrown;
    } catch (...) {
        return SL_E_MPEG_OPEN;
    }
}

HRESULT CGxfMpegCoProcessor::CheckVideoPacket(IGxfMediaPacket* packet, int)
{
    const CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
    const BYTE* payload = media.GetPayload();
    const DWORD length = media.GetPayloadLength();
    // Tried for each picture until one succeeds, so the second can supply the header when the
    // first has none.
    if (!m_storedHeader)
        StoreSequenceStart(payload, length);
    MPEG_INFO info;
    HRESULT hr = ParseMpegHeaders(payload, length, &info);
    if (FAILED(hr))
        return hr;
    // The refusal is only noted here, so the first picture's record below is kept even when the
    // picture is refused.
    if ((info.picture_coding_type == kPredicted || info.picture_coding_type == kBidirectional) && MxfSetting() == 0)
        hr = SL_E_PREDICTED_PICTURE;
    if (!m_pictureInfo) {
        // The GOP counts come from the parser's track data, as a single picture cannot tell them;
        // without a parser they are 0.
        info.gop_i_pictures = m_parser ? m_parser->m_iPictures : 0;
        info.gop_p_pictures = m_parser ? m_parser->m_pPictures : 0;
        info.gop_b_pictures = m_parser ? m_parser->m_bPictures : 0;
        m_pictureInfo.reset(new BYTE[sizeof info]);
        std::memcpy(m_pictureInfo.get(), &info, sizeof info);
    }
    return hr;
}

void CGxfMpegCoProcessor::StoreSequenceStart(const BYTE* payload, DWORD length)
{
    MPEG_INFO sequence;
    std::memset(&sequence, 0, sizeof sequence);
    if (ParseSequenceHeaderOnly(payload, length, &sequence) != S_OK)
        return;
    if (m_video) {
        m_video->SetFrameSize(sequence.horizontal_size_value, sequence.vertical_size_value);
        // A zero would make no valid ratio, so the description then keeps the value it had; the
        // frame rate below is guarded alike.
        if (sequence.aspect_vertical != 0)
            m_video->SetAspectRatio(static_cast<LONG>(sequence.aspect_horizontal), static_cast<LONG>(sequence.aspect_vertical));
        if (sequence.frame_rate_denominator != 0)
            m_video->SetFrameRate(sequence.frame_rate_numerator, sequence.frame_rate_denominator);
    }
    // Without the stored bytes a picture lacking its sequence header goes
    // out as it came; nothing else depends on them.
    CComPtr<IVekCoreBuffer> buffer;
    if (FAILED(GetVekCoreService()) || FAILED(CreateVekCoreBuffer("GxfCoProcMpeg", 276, buffer.ReceiveVoid()))
        || !buffer || FAILED(buffer->SetSize(kMpegSequenceStartSize)))
        return;
    std::memcpy(buffer->GetData(), payload, kMpegSequenceStartSize);
    // Assigned only once the bytes are copied, so a non-null m_storedHeader is always filled.
    m_storedHeader = buffer;
}

int CGxfMpegCoProcessor::OnVideoPacket(IGxfMediaPacket* packet, IUnknown** out)
{
    if (!(m_flags & kAviOutput))
        return GiveVideoUnit(packet, out, true);
    // On null the packet is already back in the look-ahead queue, so it must not be returned to
    // the parser here.
    CAviPacket* unit = TakeVideoUnit(packet, true);
    if (!unit)
        return kNoFreeUnit;
    // The unit's bytes now come from its own buffer, while the packet stays with the unit until
    // ReleaseUnit.
    unit->sourceBuffer.Release();
    unit->ownData = 1;
    if (!FillAviFrame(*unit, *GxfMediaPacketOf(packet))) {
        // Gives back the packet along with the unit, so neither is lost on failure.
        ReleaseUnit(unit);
        return E_OUTOFMEMORY;
    }
    GiveOut(unit, out);
    return kUnitReady;
}

bool CGxfMpegCoProcessor::FillAviFrame(CAviPacket& unit, const CGxfMediaPacket& media)
{
    const BYTE* payload = media.GetPayload();
    const DWORD length = media.GetPayloadLength();
    const bool insert = m_storedHeader && !IsSequenceHeaderStart(payload, length);
    // Summed in 64 bits so that a huge length cannot wrap past the size check. A picture of 50000
    // bytes without its own header needs 32 + 76 + 50000 = 50108.
    const ULONGLONG total = ULONGLONG { kAviFrameHeaderSize } + (insert ? kMpegSequenceStartSize : 0) + length;
    if (!unit.ownBuffer || total > kVekCoreMaxBufferSize || FAILED(unit.ownBuffer->SetSize(static_cast<DWORD>(total))))
        return false;
    BYTE* to = unit.ownBuffer->GetData();
    std::memcpy(to, "INFO", 4);
    // The size field leaves out the tag and itself: 32 - 8 = 24.
    Put32(to + 4, kAviFrameHeaderSize - 8);
    const ULONGLONG timecode = static_cast<ULONGLONG>(unit.timecode);
    // Low half first: the BCD timecode, then the user bits. A timecode of -1 would fill both with
    // ones.
    Put32(to + 8, static_cast<DWORD>(timecode));
    Put32(to + 12, static_cast<DWORD>(timecode >> 32));
    Put32(to + 16, 1);
    Put32(to + 20, 1);
    std::memset(to + 24, 0, 8);
    to += kAviFrameHeaderSize;
    if (insert) {
        std::memcpy(to, m_storedHeader->GetData(), kMpegSequenceStartSize);
        to += kMpegSequenceStartSize;
    }
    if (length > 0)
        std::memcpy(to, payload, length);
    return true;
}

boost::shared_ptr<CAviHeadersBase> CGxfMpegCoProcessor::GetAviHeaders()
{
    return BuildAviHeaders(boost::make_shared<CAviMpegHeaders>());
}

GxfCodecInfo CGxfMpegCoProcessor::GetCodecInfo(int kind)
{
    DWORD size = 0;
    if (kind == kSequenceInfo)
        size = kMpegSequencePartSize;
    else if (kind == kPictureInfo)
        size = sizeof(MPEG_INFO);
    // An unknown kind leaves the size at 0 and ends here too.
    if (!m_pictureInfo || size == 0)
        return {};
    GxfCodecInfo info;
    info.data.reset(new BYTE[size]);
    // Kind 1 copies just the front of the record, so the sequence fields must stay first in
    // MPEG_INFO.
    std::memcpy(info.data.get(), m_pictureInfo.get(), size);
    info.size = size;
    return info;
}
