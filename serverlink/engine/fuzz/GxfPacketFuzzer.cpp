// The GXF packet layer over a damaged clip read from a file, as the pump
// reads it: leaders, headers, media packets into the pool (returned after
// each one, or held until the pool runs dry when the first byte says so),
// their sample ranges and every payload byte, and the time codes of
// time-code packets.

#include "serverlink/engine/fuzz/GxfFuzzClip.h"
#include "serverlink/engine/GxfPacket.h"
#include "serverlink/engine/GxfParserLight.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterVekCoreModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool holdPackets = (data[0] & 1) != 0;
    const UINT blockSize = 16u << (data[0] >> 5);
    CByteStream stream(OpenFuzzClip(data, size));
    stream.SetBlockSize(blockSize);

    CGxfParserLight parser;
    parser.AllocatePackets();
    std::vector<CComPtr<IGxfMediaPacket>> held;
    unsigned sum = 0;
    for (int packets = 0; packets < 256 && FindGxfLeader(stream, kGxfLeaderWindow) == 0; ++packets) {
        GxfPacketInfo info;
        try {
            info = ReadGxfPacketHeader(stream);
            if (info.type != kGxfPacketMedia) {
                if (info.type == kGxfPacketEndOfStream)
                    break;
                stream.Skip(static_cast<LONGLONG>(info.length) - 16);
                continue;
            }
        } catch (CException* e) {
            e->Delete();
            break;
        }
        CComPtr<IGxfMediaPacket> packet;
        const HRESULT hr = parser.ReadMediaPacket(stream, info, &packet);
        if (hr != S_OK) {
            if (packet)
                __builtin_trap();
            if (hr == S_FALSE)
                break;
            continue;
        }
        const CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
        const GxfSampleRange range = media.GetSampleRange();
        const DWORD length = media.GetPayloadLength();
        if (ULONGLONG { range.lead } + range.trail + length != media.buffer->GetSize())
            __builtin_trap();
        const BYTE* payload = media.GetPayload();
        for (DWORD i = 0; i < length; ++i)
            sum += payload[i];
        if (media.kind == GxfPacketKindTimecode && length >= 8) {
            DWORD bcd = 0, userBits = 0;
            ConvertGxfTimecode(payload, &bcd, &userBits);
            sum += bcd ^ userBits;
        }
        if (holdPackets)
            held.push_back(packet);
        else
            parser.ReturnMediaPacket(packet);
    }
    for (CComPtr<IGxfMediaPacket>& packet : held)
        parser.ReturnMediaPacket(packet);
    return sum == 0xFFFFFFFF ? 1 : 0;
}
