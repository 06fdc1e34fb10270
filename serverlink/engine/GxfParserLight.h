#pragma once
// The GXF parser of a transfer. It opens a clip on a byte stream: the
// leading map, field locator and UMF packets, and on a local file the
// last map of its last MiB; it publishes what they say in its members and
// in two VekCore format objects; then it pumps the clip's media packets
// one at a time to the processors. The packets are made once per parser,
// each with its media buffer from VekCore, and recycled: the pump takes a
// free one from the front, the consumer gives it back to the end. The
// parser runs on the conversion thread; the queues have no lock. Only the
// abort flag is written from another thread.

#include "makerlibs/vekcore/VekCore.h"
#include "serverlink/engine/ByteStream.h"
#include "serverlink/engine/GxfMetadata.h"
#include "serverlink/engine/GxfPacket.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <deque>

class CGxfParserLight {
public:
    CGxfParserLight() = default;
    ~CGxfParserLight();
    CGxfParserLight(const CGxfParserLight&) = delete;
    CGxfParserLight& operator=(const CGxfParserLight&) = delete;

    static constexpr size_t kPacketCount = 64;
    // How long the pump waits for a consumer to give a packet back.
    static constexpr DWORD kFreePacketWaitMs = 1000;

    // Opens the clip: 0, or 1 when no leader followed within 1024 bytes
    // before a UMF packet and the tail scan (local files only) met no map;
    // negative on failure, the queues then empty. Once per parser.
    HRESULT Open(const boost::shared_ptr<CByteStream>& stream);
    // The next media packet, handed out with a reference (0); 1 at the end
    // of the clip; or a failure. The result is also kept as last result.
    HRESULT GetNextMediaPacket(IGxfMediaPacket** out);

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
    // Puts a packet handed out back at the end of the free queue; 0. Every
    // packet of the pump comes back before its holder lets it go.
    HRESULT ReturnMediaPacket(IGxfMediaPacket* packet);

    // With the stream at byte 16 of the map packet `info` describes: the
    // map's values into the members and the format objects; the stream is
    // left at the packet's end unless a stream error cut the walk short.
    // Always 0.
    HRESULT ParseMap(const GxfPacketInfo& info, CByteStream& stream);
    // With the stream at byte 16 of the first UMF packet: the UMF data,
    // collected over as many packets as it fills, and the movie text after
    // it. 0, E_FAIL when the data is shorter than its tables need,
    // 0x8004F008 for data without a first packet, cut short, beyond its
    // declared total or above kGxfMaxUmfData, 0x8004F009 for a stream error.
    HRESULT ParseUmf(CByteStream& stream);
    // The movie XML: its Construction and MovieId. 0, 0x8004F00A when the
    // text does not load, 0x8004F00B for any other failure.
    HRESULT ParseMovieXml(LPCWSTR text);

    std::deque<CComPtr<IGxfMediaPacket>> m_allPackets;
    std::deque<CComPtr<IGxfMediaPacket>> m_freePackets;
    // Cleared together at each open, from here to the audio bits.
    DWORD m_videoType { 0 };
    DWORD m_audioType { 0 };
    DWORD m_timecodeType { 0 };
    BYTE m_growing { 0 };
    // The DV track is DVCAM; the DV co-processor may set it too.
    BYTE m_dvcam { 0 };
    GUID m_movieId {};
    DWORD m_firstAudioTrack { 0 };
    BYTE m_iPictures { 0 };
    BYTE m_pPictures { 0 };
    BYTE m_bPictures { 0 };
    // Bits per sample of audio track m_firstAudioTrack + i.
    BYTE m_audioBits[kGxfMaxAudioTracks] {};
    boost::shared_ptr<CByteStream> m_stream;
    CComPtr<IVekCoreVideoFormat> m_videoFormat;
    CComPtr<IVekCoreAudioFormat> m_audioFormat;
    // Set by the converter's thread; seen at the next packet.
    std::atomic<bool> m_abort { false };
    HRESULT m_lastResult { S_OK };
    BYTE m_endSeen { 0 };

private:
    HRESULT ReadLeadingPackets();
    HRESULT ScanTail(HRESULT result);
    HRESULT PumpPacket(CComPtr<IGxfMediaPacket>& packet);
    // Steps 2 to 5 of a read; S_FALSE when the data ends inside the packet.
    HRESULT FillMediaPacket(CByteStream& stream, const GxfPacketInfo& info, CGxfMediaPacket& packet);
    void ApplyMap(const GxfMap& map);
    void ApplyUmf(const BYTE* data, DWORD size);
};
