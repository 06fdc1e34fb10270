#pragma once
// One demultiplexer handle: cuts the stream it is fed into PES payloads and
// hands each to the packet callback as an MpegDemuxPacket. Elementary
// streams pass through as they come, one packet per call.

#include "makerlibs/flowkit/CPesSplitter.h"
#include "makerlibs/flowkit/Flowkit.h"

#include <memory>

class CTransportStreamSplitter;

class CMpsDemux final : private IPesSink {
public:
    CMpsDemux(MpegStreamType type, FlowkitPacketCallback callback);

    void SetVideoPid(WORD pid);
    void SetAudioPid(WORD pid);
    void Reset();
    void Demux(const BYTE* data, size_t length, void* user);

private:
    void OnPes(const CPesPiece& piece) override;

    MpegStreamType m_type { MPEG_STREAM_PROGRAM };
    FlowkitPacketCallback m_callback { nullptr };
    std::unique_ptr<CPesSplitter> m_splitter; // null for elementary streams
    CTransportStreamSplitter* m_transport { nullptr };
    void* m_user { nullptr };
};
