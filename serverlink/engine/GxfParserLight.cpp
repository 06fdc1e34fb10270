#include "serverlink/engine/GxfParserLight.h"

#include "platform/ui/CException.h"
#include "serverlink/engine/MemoryPrimitives.h"
#include "serverlink/engine/ResultCodes.h"
#include "skinlib/VekCoreLoaders.h"

namespace {

DWORD BigEndian32(const BYTE* p) { return DWORD { p[0] } << 24 | DWORD { p[1] } << 16 | DWORD { p[2] } << 8 | p[3]; }

DWORD LittleEndian32(const BYTE* p) { return DWORD { p[3] } << 24 | DWORD { p[2] } << 16 | DWORD { p[1] } << 8 | p[0]; }

} // namespace

void CGxfParserLight::AllocatePackets()
{
    for (size_t i = 0; i < kPacketCount; ++i) {
        CComPtr<IGxfMediaPacket> packet;
        HRESULT hr = CreateGxfMediaPacket(&packet);
        if (FAILED(hr))
            throw hr;
        hr = CreateVekCoreBuffer(__FILE__, __LINE__, GxfMediaPacketOf(packet)->buffer.ReceiveVoid());
        if (FAILED(hr))
            throw hr;
        m_allPackets.push_back(packet);
        m_freePackets.push_back(packet);
    }
}

HRESULT CGxfParserLight::ReturnMediaPacket(IGxfMediaPacket* packet)
{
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
    if (hr == S_OK) {
        *out = packet.Detach();
        return S_OK;
    }
    m_freePackets.push_back(std::move(packet));
    return hr;
}

HRESULT CGxfParserLight::FillMediaPacket(CByteStream& stream, const GxfPacketInfo& info, CGxfMediaPacket& packet)
{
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

    packet.SetKindFromMediaType();

    if (info.length < kGxfHeaderSize + kGxfPreambleSize || info.length > kGxfMaxMediaPacket)
        return SL_E_MEDIA_PACKET_SHORT;
    const DWORD payloadLength = info.length - kGxfHeaderSize - kGxfPreambleSize;

    HRESULT hr = packet.buffer->SetSize(payloadLength);
    if (FAILED(hr))
        return hr;
    BYTE* into = packet.buffer->GetData();
    const BYTE* payload = nullptr;
    if (stream.Read(payloadLength, &payload) < payloadLength)
        return S_FALSE;
    CopyMemoryAligned8(into, payload, payloadLength);
    return S_OK;
}
