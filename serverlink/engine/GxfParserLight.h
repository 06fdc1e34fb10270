#pragma once
// The GXF parser of a transfer. What is here: its pool of media packets
// and the reading of one media packet into it. The packets are made once
// per parser, each with its media buffer from VekCore, and recycled: the
// pump takes a free one from the front, the consumer gives it back to the
// end. The parser runs on the conversion thread; the queues have no lock.

#include "serverlink/engine/ByteStream.h"
#include "serverlink/engine/GxfPacket.h"

#include <deque>

class CGxfParserLight {
public:
    CGxfParserLight() = default;
    CGxfParserLight(const CGxfParserLight&) = delete;
    CGxfParserLight& operator=(const CGxfParserLight&) = delete;

    static constexpr size_t kPacketCount = 64;

    // Makes the pool: kPacketCount packets, each with its media buffer, in
    // both queues. A creation that fails throws its HRESULT.
    void AllocatePackets();
    // With the stream right after the header of a media packet: the packet
    // read into a free one, handed out with a reference (0). 1 when the
    // stream cannot give the packet whole (the end of the data), so the
    // clip ends before it; 0x8004F007 for a length below 32 or above
    // kGxfMaxMediaPacket, 0x8004F006 for a stream error, 0x8004F00C
    // without a free packet, else what the media buffer gave. Nothing is
    // handed out unless it is 0, and the packet is back in the free queue.
    HRESULT ReadMediaPacket(CByteStream& stream, const GxfPacketInfo& info, IGxfMediaPacket** out);
    // Puts a packet handed out back at the end of the free queue; 0.
    HRESULT ReturnMediaPacket(IGxfMediaPacket* packet);

    std::deque<CComPtr<IGxfMediaPacket>> m_allPackets;
    std::deque<CComPtr<IGxfMediaPacket>> m_freePackets;

private:
    // Steps 2 to 5 of a read; S_FALSE when the data ends inside the packet.
    HRESULT FillMediaPacket(CByteStream& stream, const GxfPacketInfo& info, CGxfMediaPacket& packet);
};
