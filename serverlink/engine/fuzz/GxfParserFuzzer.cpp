// The GXF parser over a damaged clip read from a file: the open (leading
// packets, UMF, movie text, the tail scan when the stream can seek) and
// then the pump to the end, packets given back at once or held up to one
// short of the pool. The first byte chooses: bit 0 hold, bit 1 a stream
// that cannot seek, bits 5 to 7 the stream's block size.

#include "serverlink/engine/fuzz/GxfFuzzClip.h"
#include "serverlink/engine/GxfParserLight.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <vector>

namespace {

class CForwardOnlyStream : public CByteStream {
public:
    using CByteStream::CByteStream;
    BOOL CanSeek() const override { return FALSE; }
};

} // namespace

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
    const bool forwardOnly = (data[0] & 2) != 0;
    const UINT blockSize = 16u << (data[0] >> 5);
    const std::shared_ptr<CFile> file = OpenFuzzClip(data, size);
    boost::shared_ptr<CByteStream> stream = forwardOnly ? boost::make_shared<CForwardOnlyStream>(file)
                                                        : boost::make_shared<CByteStream>(file);
    stream->SetBlockSize(blockSize);

    CGxfParserLight parser;
    const HRESULT opened = parser.Open(stream);
    if (FAILED(opened)) {
        if (!parser.m_allPackets.empty() || !parser.m_freePackets.empty())
            __builtin_trap();
        return 0;
    }
    if (parser.m_allPackets.size() != CGxfParserLight::kPacketCount)
        __builtin_trap();

    std::vector<CComPtr<IGxfMediaPacket>> held;
    unsigned sum = 0;
    int ends = 0;
    for (int calls = 0; calls < 512; ++calls) {
        CComPtr<IGxfMediaPacket> packet;
        const HRESULT hr = parser.GetNextMediaPacket(&packet);
        if (hr != parser.m_lastResult || (hr == S_OK) != static_cast<bool>(packet))
            __builtin_trap();
        if (hr != S_OK) {
            // Past an end-of-stream packet the search goes on.
            if (hr == S_FALSE && parser.m_endSeen && ++ends < 3)
                continue;
            break;
        }
        const CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
        const BYTE* payload = media.GetPayload();
        for (DWORD i = 0, length = media.GetPayloadLength(); i < length; ++i)
            sum += payload[i];
        if (holdPackets && held.size() + 1 < CGxfParserLight::kPacketCount) {
            held.push_back(packet);
        } else {
            parser.ReturnMediaPacket(packet);
        }
        if (parser.m_freePackets.size() + held.size() != CGxfParserLight::kPacketCount)
            __builtin_trap();
    }
    for (CComPtr<IGxfMediaPacket>& packet : held)
        parser.ReturnMediaPacket(packet);
    return sum == 0xFFFFFFFF ? 1 : 0;
}
